#include "CVLUIModel/Session/RemoteUploadName.h"

#include "CVLBase/Text/Text.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"

namespace cvl::RemoteUploadName {

namespace {

bool isLetterOrNumber(const std::string& character) {
  const char32_t first = Text::firstScalar(character);
  return Text::hasProperty(first, Text::ScalarProperty::alphabetic) ||
         Text::hasProperty(first, Text::ScalarProperty::numeric);
}

}  // namespace

std::string sanitized(std::string_view name, std::size_t maxLength) {
  std::string result;
  std::size_t count = 0;
  bool leading = true;
  for (const auto& character : Text::characters(name)) {
    std::string mapped = character;
    if (!isLetterOrNumber(character) && character != "." && character != "-" && character != "_")
      mapped.assign(1, '_');
    if (leading && (mapped == "." || mapped == "-")) continue;
    leading = false;
    if (count == maxLength) break;
    result += mapped;
    ++count;
  }
  return result.empty() ? "file" : result;
}

std::string path(std::string_view directory, std::string_view name, std::string_view tag) {
  std::string result(directory);
  if (!result.empty() && result.back() == '/') result.pop_back();
  result += "/corvel-";
  result += tag;
  result += "-";
  result += sanitized(name, maxNameLength);
  return result;
}

std::string quotedIfNeeded(std::string_view path) {
  static constexpr std::string_view safe = "/._-+=:,@";
  for (const auto& character : Text::characters(path)) {
    if (isLetterOrNumber(character)) continue;
    if (character.size() == 1 && safe.find(character[0]) != std::string_view::npos) continue;
    return shellQuoted(path);
  }
  return std::string(path);
}

}  // namespace cvl::RemoteUploadName
