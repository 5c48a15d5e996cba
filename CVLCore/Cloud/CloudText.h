#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Remote/ServerOS.h"

namespace cvl {

// Text rules for values that come from a cloud service.
namespace CloudText {

// Drops C0/C1 controls and the invisible formatting and bidirectional scalars.
std::string removingControlCharacters(std::string_view text);
// Controls removed, trimmed, then cut to maxLength characters (grapheme clusters).
std::string clean(std::string_view text, std::size_t maxLength);
// The trimmed address when it is a plausible host name or address.
std::optional<std::string> address(const std::optional<std::string>& text);
// The present parts joined by single blanks.
std::string joinPresent(const std::vector<std::optional<std::string>>& parts);

}  // namespace CloudText

namespace CloudOSHeuristics {

// The first keyword entry found in the lower-cased text, or none.
std::optional<ServerOS> serverOS(std::string_view text);
std::string defaultUsername(CloudProviderKind provider, std::optional<ServerOS> os, bool isWindows);

}  // namespace CloudOSHeuristics

}  // namespace cvl
