#pragma once

#include <optional>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Records/Tag.h"

namespace cvl {

// The application's snapshot of the library's live records, each list in display order.
struct Library {
  std::vector<SSHHost> hosts;
  std::vector<HostGroup> groups;
  std::vector<Tag> tags;
  std::vector<Identity> identities;
  std::vector<SSHKeyRecord> keys;
  std::vector<Snippet> snippets;
  std::vector<PortForwardRule> portForwards;

  const HostGroup* group(const std::optional<UUID>& id) const;
  const Identity* identity(const std::optional<UUID>& id) const;
  const SSHKeyRecord* key(const std::optional<UUID>& id) const;
  const Snippet* snippet(const std::optional<UUID>& id) const;

  // Stable sorts under the localized standard comparison (case ignored, digits by value).
  static void sortByLabel(std::vector<SSHHost>& hosts);
  template <class T>
  static void sortByName(std::vector<T>& records);
  static void sortPortForwards(std::vector<PortForwardRule>& rules);

  bool operator==(const Library&) const = default;
};

}  // namespace cvl
