#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"

namespace cvl {

// The host fields an import writes.
enum class CloudHostField { label, address, username, osHint, group, notes, tags };

template <>
struct EnumRawValues<CloudHostField> {
  static constexpr std::array<std::pair<CloudHostField, std::string_view>, 7> cases{{
      {CloudHostField::label, "label"},
      {CloudHostField::address, "address"},
      {CloudHostField::username, "username"},
      {CloudHostField::osHint, "osHint"},
      {CloudHostField::group, "group"},
      {CloudHostField::notes, "notes"},
      {CloudHostField::tags, "tags"},
  }};
};

// What one import does (or did) with a listing: one item per considered instance, one gone
// entry per imported host whose instance is no longer listed.
struct CloudImportPlan {
  struct Action {
    enum class Case { update, create, unchanged, skippedNoAddress, skippedStopped, excluded, hostDeleted };
    Case kind = Case::unchanged;
    // The changed fields of update; never empty there, empty for every other case.
    std::set<CloudHostField> fields;

    static Action update(std::set<CloudHostField> fields) { return {Case::update, std::move(fields)}; }
    static Action of(Case kind) { return {kind, {}}; }

    bool operator==(const Action&) const = default;
  };

  struct Item {
    std::string instanceID;
    std::string name;
    std::string region;
    std::string state;
    std::optional<std::string> address;
    std::optional<UUID> hostID;
    Action action;

    bool operator==(const Item&) const = default;
  };

  struct Gone {
    UUID hostID;
    std::string label;
    std::string instanceID;
    Date goneSince;
    bool deleted = false;

    bool operator==(const Gone&) const = default;
  };

  std::vector<Item> items;
  std::vector<Gone> gone;

  std::vector<Item> createdItems() const;
  std::vector<Item> updatedItems() const;
  std::vector<Item> unchangedItems() const;
  // skippedNoAddress, skippedStopped and excluded; hostDeleted items are in no list.
  std::vector<Item> skippedItems() const;

  bool operator==(const CloudImportPlan&) const = default;
};

}  // namespace cvl
