#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/HostPattern.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// Host pattern lists against hosts, and authority lines: a parsed line writes a marker line
// that parses to the same entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const std::string_view patterns = in.pieceText();
  const std::string_view host = in.pieceText();
  const std::int64_t port = flags % 4 == 0 ? 22 : 2022;
  HostPattern::wildcardMatch(host, patterns);
  HostPattern::isValidList(patterns);
  HostPattern::matches(patterns, host, port);
  const auto marker =
      (flags & 4) ? HostKeyAuthority::Marker::revoked : HostKeyAuthority::Marker::certAuthority;
  const std::optional<std::string> given =
      (flags & 8) ? std::nullopt : std::optional<std::string>(std::string(patterns));
  const auto entry =
      fuzz::parsedOrNothing([&] { return HostKeyAuthority::parse(in.restText(), marker, given); });
  if (!entry) return 0;
  entry->isValid();
  entry->keyData();
  entry->matchesHost(host, port);
  const auto line = entry->knownHostsLine();
  fuzz::require(HostKeyAuthority::parse(line, marker, std::nullopt).knownHostsLine() == line);
  return 0;
}
