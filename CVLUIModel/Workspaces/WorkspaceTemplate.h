#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLUIModel/Workspaces/PaneTree.h"

namespace cvl {

// A saved layout: the pane tree with the saved host that fills each pane. Its pane and
// split ids are its own, never session ids; every pane has exactly one slot.
struct WorkspaceTemplate {
  struct Slot {
    UUID pane;
    UUID hostID;
    bool operator==(const Slot&) const = default;
  };

  static constexpr std::size_t maxNameLength = 100;

  // Line breaks become spaces, the ends are trimmed, the first 100 characters kept; none when
  // nothing is left.
  static std::optional<std::string> normalizedName(std::string_view text);
  // From a live layout: panes without a host are left out, the others get fresh ids. None
  // for an empty cleaned name or when no pane has a host.
  static std::optional<WorkspaceTemplate> make(std::string_view name, const PaneNode& layout,
                                               const std::function<std::optional<UUID>(const UUID&)>& hostLookup,
                                               Date now = std::chrono::system_clock::now());

  // The layout without the panes whose host is gone, with the kept slots in reading order;
  // none when nothing is kept.
  std::optional<std::pair<PaneNode, std::vector<Slot>>> keepingHosts(const std::set<UUID>& hostIDs) const;

  UUID id;
  std::string name;
  PaneNode layout;
  // One per pane, in reading order when made; stored under "slots" (a Qt keyword here).
  std::vector<Slot> paneSlots;
  Date createdAt;

  bool operator==(const WorkspaceTemplate&) const = default;
};

// The stored document: a compact JSON array of templates with sorted keys.
namespace WorkspaceTemplateCoding {
// None when a value cannot be written (a ratio that is not finite).
std::optional<std::string> encode(const std::vector<WorkspaceTemplate>& templates);
// Never fails: an unreadable document gives nothing, unreadable or inconsistent entries are
// dropped.
std::vector<WorkspaceTemplate> decode(std::string_view document);
}  // namespace WorkspaceTemplateCoding

}  // namespace cvl
