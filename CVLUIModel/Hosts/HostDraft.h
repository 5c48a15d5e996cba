#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/MoshSettings.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SerialSettings.h"
#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLUIModel/Connection/HostDraftConnection.h"
#include "CVLUIModel/Hosts/HostRouteDraft.h"

namespace cvl {

// One row of a host's environment in the editor; the id is never stored.
struct EnvironmentEntry {
  UUID id;
  std::string name;
  std::string value;

  // The row's own problem while the user types; none for a blank row.
  std::optional<HostEnvironment::Problem> problem() const;

  bool operator==(const EnvironmentEntry&) const = default;
};

// The editable form of a host: numbers as text, the password as an intention.
struct HostDraft {
  std::optional<UUID> id;
  std::string label;
  std::string address;
  std::string port;
  std::string username;
  std::optional<UUID> groupID;
  std::vector<UUID> tagIDs;
  std::optional<UUID> identityID;
  std::optional<UUID> keyID;
  bool allowLegacyAlgorithms = false;
  std::optional<std::string> themeName;
  std::string notes;
  bool hasSavedPassword = false;
  std::optional<std::string> newPassword;
  bool removePassword = false;
  std::vector<EnvironmentEntry> environment;
  std::optional<UUID> startupSnippetID;
  HostRouteDraft route;
  std::string connectionKind = "ssh";
  SerialSettings serialSettings;
  MoshSettings moshSettings;

  static HostDraft empty(std::optional<UUID> groupID = std::nullopt);
  explicit HostDraft(const SSHHost& host);

  // The connection fields and their kind rules.
  HostDraftConnection connection() const;
  bool isValid() const { return connection().isValid(); }
  // Throws HostDraftError or MoshSettingsError at the first field that fails.
  SSHHost makeHost(const std::optional<SSHHost>& existing) const;
  // None for a blank text; throws HostDraftError invalidPort for anything but 1 to 65535.
  static std::optional<std::int64_t> parsePort(std::string_view text);

  bool operator==(const HostDraft&) const = default;

 private:
  HostDraft() = default;
};

// The editable form of a group.
struct GroupDraft {
  std::optional<UUID> id;
  std::string name;
  std::optional<UUID> parentID;
  std::string username;
  std::string port;
  std::optional<UUID> identityID;
  std::optional<std::string> themeName;
  std::optional<UUID> jumpHostID;

  static GroupDraft empty(std::optional<UUID> parentID = std::nullopt);
  explicit GroupDraft(const HostGroup& group);

  // The groups serve the cycle check only. Throws HostDraftError.
  HostGroup makeGroup(const std::optional<HostGroup>& existing, const std::vector<HostGroup>& groups) const;

  bool operator==(const GroupDraft&) const = default;

 private:
  GroupDraft() = default;
};

}  // namespace cvl
