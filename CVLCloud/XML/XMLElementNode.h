#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A small element tree of an XML answer: local names, concatenated text, element order.
struct XMLElementNode {
  std::string name;
  std::string text;
  std::vector<XMLElementNode> children;

  static constexpr std::size_t maxDepth = 64;

  // The root element, or none for a malformed document, one nested deeper than maxDepth, or
  // one with a document type declaration (entities are never expanded).
  static std::optional<XMLElementNode> parse(ByteView data);

  const XMLElementNode* child(std::string_view named) const;
  // The "item" children of the first child with the name.
  std::vector<const XMLElementNode*> items(std::string_view in) const;
  // The trimmed text at the path, none when missing or blank.
  std::optional<std::string> string(const std::vector<std::string_view>& at) const;

  bool operator==(const XMLElementNode&) const = default;
};

}  // namespace cvl
