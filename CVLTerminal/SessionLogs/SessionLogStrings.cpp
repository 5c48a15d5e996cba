#include "CVLTerminal/SessionLogs/SessionLogStrings.h"

#include <cstdio>
#include <ctime>

namespace cvl {

std::string replacingPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(placeholder, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string localInternetDateTime(Date date) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", (local.tm_year + 1900) % 10000,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = text;
  const long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  const long magnitude = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
  return out + text;
}

std::string SessionLogStrings::headerText(std::string_view host, Date startedAt) const {
  return replacingPlaceholder(replacingPlaceholder(header, "{host}", host), "{date}", localInternetDateTime(startedAt));
}

std::string SessionLogStrings::continuedText(std::int64_t part) const {
  return replacingPlaceholder(continued, "{part}", std::to_string(part));
}

std::string SessionLogStrings::bookmarkText(std::string_view name) const {
  return replacingPlaceholder(bookmark, "{name}", name);
}

std::string SessionLogStrings::droppedText(std::uint64_t bytes) const {
  return replacingPlaceholder(dropped, "{bytes}", std::to_string(bytes));
}

std::string SessionLogStrings::unwrittenText(std::uint64_t bytes) const {
  return replacingPlaceholder(unwritten, "{bytes}", std::to_string(bytes));
}

}  // namespace cvl

std::size_t std::hash<cvl::SessionLogStrings>::operator()(const cvl::SessionLogStrings& strings) const noexcept {
  std::size_t seed = 0;
  for (const auto* text : {&strings.header, &strings.continued, &strings.bookmark, &strings.dropped,
                           &strings.stopped, &strings.unwritten})
    seed ^= std::hash<std::string>()(*text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
