#include "CVLCore/Records/RecordCoding.h"

namespace cvl::RecordCoding {

std::optional<std::vector<UUID>> compactUUIDArray(std::string_view text) {
  constexpr std::size_t quotedLength = 38;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<UUID> ids;
  std::size_t at = 1;
  while (at + quotedLength < text.size()) {
    if (text[at] != '"' || text[at + quotedLength - 1] != '"') return std::nullopt;
    auto id = UUID::fromString(text.substr(at + 1, quotedLength - 2));
    if (!id) return std::nullopt;
    ids.push_back(*id);
    at += quotedLength;
    if (text[at] == ',') {
      ++at;
    } else if (at != text.size() - 1) {
      return std::nullopt;
    }
  }
  if (at != text.size() - 1 || text[at - 1] == ',') return std::nullopt;
  return ids;
}

}  // namespace cvl::RecordCoding
