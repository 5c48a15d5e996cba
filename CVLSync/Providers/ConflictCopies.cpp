#include "CVLSync/Providers/ConflictCopies.h"

#include <regex>

#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

std::optional<std::string> ConflictCopies::originalName(const std::string& name) {
  static const std::regex syncthing(
      R"(^(.+)\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z0-9]{7}(\.[A-Za-z0-9]+)?$)");
  static const std::regex conflicted(
      R"(^(.+?) \([^()/]*conflicted copy[^()/]*\)( \([0-9]+\))?(\.[A-Za-z0-9]+)?$)");
  if (name.size() > 512) return std::nullopt;
  std::smatch match;
  std::string original;
  if (std::regex_match(name, match, syncthing)) {
    original = match[1].str() + match[2].str();
  } else if (std::regex_match(name, match, conflicted)) {
    original = match[1].str() + match[3].str();
  } else {
    return std::nullopt;
  }
  if (!RemoteName::isValid(original)) return std::nullopt;
  return original;
}

}  // namespace cvl
