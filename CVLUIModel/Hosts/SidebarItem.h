#pragma once

#include <optional>
#include <variant>

#include "CVLBase/Core/UUID.h"

namespace cvl {

// What the sidebar has selected.
struct SidebarItem {
  enum class Case { allHosts, group, tag, identities, keys, snippets, knownHosts };

  Case kind = Case::allHosts;
  // The group's or tag's id; none for the other cases.
  std::optional<UUID> id;

  static SidebarItem allHosts() { return {Case::allHosts, std::nullopt}; }
  static SidebarItem group(const UUID& id) { return {Case::group, id}; }
  static SidebarItem tag(const UUID& id) { return {Case::tag, id}; }
  static SidebarItem identities() { return {Case::identities, std::nullopt}; }
  static SidebarItem keys() { return {Case::keys, std::nullopt}; }
  static SidebarItem snippets() { return {Case::snippets, std::nullopt}; }
  static SidebarItem knownHosts() { return {Case::knownHosts, std::nullopt}; }

  // The group id of a group item.
  std::optional<UUID> groupID() const { return kind == Case::group ? id : std::nullopt; }
  // The items whose middle column is the host list.
  bool listsHosts() const { return kind == Case::allHosts || kind == Case::group || kind == Case::tag; }

  bool operator==(const SidebarItem&) const = default;
  auto operator<=>(const SidebarItem&) const = default;
};

}  // namespace cvl
