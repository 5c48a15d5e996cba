#include "CVLCore/Remote/SnippetTemplate.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

// The parts written back as a script, each variable in its plainest form.
std::string written(const SnippetTemplate& snippet) {
  std::string script;
  for (const auto& part : snippet.parts) {
    if (const auto* text = std::get_if<SnippetTemplate::Text>(&part)) {
      script += text->text;
    } else {
      const auto& variable = std::get<SnippetTemplate::Variable>(part);
      script += "{{" + variable.name + (variable.quoted ? "|q}}" : "}}");
    }
  }
  return script;
}

}  // namespace

// A snippet script: its parts written back parse to the same parts; it renders with every
// value given, and fails without one; without variables it renders to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto parsed = SnippetTemplate::parse(script);
  fuzz::require(SnippetTemplate::parse(written(parsed)) == parsed);
  std::map<std::string, std::string> values;
  for (const auto& name : parsed.variableNames()) values[name] = "it's";
  const std::string rendered = parsed.render(values);
  fuzz::require(parsed.hasVariables() == !values.empty());
  if (values.empty()) {
    fuzz::require(rendered == script);
    return 0;
  }
  values.erase(values.begin());
  bool refused = false;
  try {
    parsed.render(values);
  } catch (const SnippetTemplate::RenderError&) {
    refused = true;
  }
  fuzz::require(refused);
  return 0;
}
