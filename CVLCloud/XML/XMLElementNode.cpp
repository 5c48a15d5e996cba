#include "CVLCloud/XML/XMLElementNode.h"

#include <expat.h>

#include <memory>

#include "CVLBase/Text/Text.h"

namespace cvl {

using namespace Text;

namespace {

constexpr XML_Char namespaceSeparator = '\x01';

struct Builder {
  XML_Parser parser = nullptr;
  std::vector<XMLElementNode> stack;
  std::optional<XMLElementNode> root;
  bool aborted = false;

  void abort() {
    aborted = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

void startElement(void* context, const XML_Char* name, const XML_Char**) {
  auto* builder = static_cast<Builder*>(context);
  if (builder->stack.size() >= XMLElementNode::maxDepth) {
    builder->abort();
    return;
  }
  std::string_view qualified(name);
  // With namespaces on, expat reports "uri<sep>local"; keep the local name.
  if (auto at = qualified.rfind(namespaceSeparator); at != std::string_view::npos)
    qualified.remove_prefix(at + 1);
  builder->stack.push_back(XMLElementNode{std::string(qualified), {}, {}});
}

void characterData(void* context, const XML_Char* text, int length) {
  auto* builder = static_cast<Builder*>(context);
  if (builder->stack.empty()) return;
  builder->stack.back().text.append(text, static_cast<std::size_t>(length));
}

void endElement(void* context, const XML_Char*) {
  auto* builder = static_cast<Builder*>(context);
  if (builder->stack.empty()) return;
  XMLElementNode node = std::move(builder->stack.back());
  builder->stack.pop_back();
  if (builder->stack.empty()) {
    builder->root = std::move(node);
  } else {
    builder->stack.back().children.push_back(std::move(node));
  }
}

// A DTD could declare entities (billion laughs, external files): refuse the document.
void startDoctype(void* context, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Builder*>(context)->abort();
}

}  // namespace

std::optional<XMLElementNode> XMLElementNode::parse(ByteView data) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS(nullptr, namespaceSeparator), XML_ParserFree);
  if (!parser) return std::nullopt;
  Builder builder;
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), startElement, endElement);
  XML_SetCharacterDataHandler(parser.get(), characterData);
  XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  const auto status = XML_Parse(parser.get(), reinterpret_cast<const char*>(data.data()),
                                static_cast<int>(data.size()), XML_TRUE);
  if (status != XML_STATUS_OK || builder.aborted) return std::nullopt;
  return std::move(builder.root);
}

const XMLElementNode* XMLElementNode::child(std::string_view named) const {
  for (const auto& node : children) {
    if (node.name == named) return &node;
  }
  return nullptr;
}

std::vector<const XMLElementNode*> XMLElementNode::items(std::string_view in) const {
  std::vector<const XMLElementNode*> result;
  if (const XMLElementNode* list = child(in)) {
    for (const auto& node : list->children) {
      if (node.name == "item") result.push_back(&node);
    }
  }
  return result;
}

std::optional<std::string> XMLElementNode::string(const std::vector<std::string_view>& at) const {
  const XMLElementNode* node = this;
  for (std::string_view name : at) {
    node = node->child(name);
    if (!node) return std::nullopt;
  }
  std::string trimmed = trimmingWhitespaceAndNewlines(node->text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace cvl
