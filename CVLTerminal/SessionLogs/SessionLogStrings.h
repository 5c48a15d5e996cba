#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CVLBase/Date/Date.h"

namespace cvl {

// The sentences a writer puts into a log's text besides the output. Placeholders in braces
// are filled by plain replacement of every occurrence.
struct SessionLogStrings {
  std::string header = "CorvelSSH session log: {host}, started {date}. Output only; typed input is not recorded.";
  std::string continued = "Continued (part {part}).";
  std::string bookmark = "Bookmark: {name}";
  std::string dropped = "{bytes} bytes of output were not logged (output arrived faster than it could be written).";
  std::string stopped = "Recording stopped.";
  std::string unwritten = "{bytes} bytes of output were not logged (the log file could not be written).";

  // {host} first, then {date} in what that gave.
  std::string headerText(std::string_view host, Date startedAt) const;
  std::string continuedText(std::int64_t part) const;
  std::string bookmarkText(std::string_view name) const;
  std::string droppedText(std::uint64_t bytes) const;
  std::string unwrittenText(std::uint64_t bytes) const;

  bool operator==(const SessionLogStrings&) const = default;
};

// Every occurrence of `placeholder` replaced by `value`; the inserted text is not searched again.
std::string replacingPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value);

// ISO 8601 date-time in the process's time zone, whole seconds, "+hh:mm"/"-hh:mm" or "Z".
std::string localInternetDateTime(Date date);

}  // namespace cvl

template <>
struct std::hash<cvl::SessionLogStrings> {
  std::size_t operator()(const cvl::SessionLogStrings& strings) const noexcept;
};
