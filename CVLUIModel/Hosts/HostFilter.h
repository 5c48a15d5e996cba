#pragma once

#include <string_view>
#include <vector>

#include "CVLCore/Records/SSHHost.h"
#include "CVLUIModel/Hosts/SidebarItem.h"
#include "CVLUIModel/Library/Library.h"

namespace cvl::HostFilter {

inline constexpr std::size_t maxQueryCharacters = 256;

// The hosts of the item, in library order, whose label, address, user name or tag names
// contain the search text (trimmed, first 256 characters) ignoring case.
std::vector<SSHHost> hosts(const Library& library, const SidebarItem& item, std::string_view searchText);

// The same hosts, pointing into the library's list: valid until that list is replaced.
std::vector<const SSHHost*> matches(const Library& library, const SidebarItem& item, std::string_view searchText);

}  // namespace cvl::HostFilter
