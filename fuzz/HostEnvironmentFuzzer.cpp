#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLCore/Remote/StartupInput.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A host's environment entries (name and value pieces) and its start-up script (the rest),
// turned into what is typed into a new session.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  std::vector<std::pair<std::string, std::string>> entries(in.byte() % 8);
  HostEnvironment::Variables variables;
  for (auto& [name, value] : entries) {
    name = in.pieceText();
    value = in.longPieceText();
    HostEnvironment::isValidName(name);
    HostEnvironment::validateEntry(name, value);
    variables[name] = value;
  }
  fuzz::expectingErrors([&] {
    for (const auto& [name, value] : HostEnvironment::validate(entries)) {
      fuzz::require(HostEnvironment::isValidName(name) && !HostEnvironment::validateEntry(name, value));
    }
  });
  HostEnvironment::exportCommand(variables);
  const std::optional<std::string> script =
      in.empty() ? std::nullopt : std::optional<std::string>(std::string(in.restText()));
  StartupInput::build(variables, script);
  return 0;
}
