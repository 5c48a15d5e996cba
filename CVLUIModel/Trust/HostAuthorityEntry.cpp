// Kept apart from the Qt sources: Qt's "forever" macro clashes with the certificate reader.
#include "CVLUIModel/Trust/HostAuthorityEntry.h"

#include "CVLCore/Trust/HostKeyAuthorityStore.h"

namespace cvl {
namespace {

// The result is a view into `text`, which must outlive it. For "  ab " the first kept index is 2
// and the last 3, giving length 2.
std::string_view trimmed(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace

void addAuthorityLine(const AppDatabase& database, std::string_view keyLine, HostKeyAuthority::Marker marker,
                      std::string_view patterns, Date now) {
  const auto key = trimmed(keyLine, " \t\n\r\v\f");
  const auto hosts = trimmed(patterns, " \t");
  // Blank patterns are passed as none, not as an empty string. Parsing comes before storing, so a
  // refused line leaves the database untouched.
  const auto authority = HostKeyAuthority::parse(
      key, marker, hosts.empty() ? std::nullopt : std::optional<std::string>(std::string(hosts)));
  addHostAuthority(database, authority, now);
}

}  // namespace cvl
