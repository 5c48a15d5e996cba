#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/HostConnectionKind.h"
#include "CVLCore/Records/HostProxyType.h"
#include "CVLCore/Records/MoshSettings.h"
#include "CVLCore/Records/SerialSettings.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// One entry of the host library. It never holds a secret: passwords are secret
// references, keys and identities record ids. Member defaults are the values of keys
// missing from a stored row or document.
struct SSHHost {
  static constexpr std::string_view databaseTableName = "host";
  static constexpr std::size_t maxConnectionKindBytes = 32;

  UUID id;
  std::string label;
  std::string address;
  std::optional<std::int64_t> port;
  std::optional<std::string> username;
  std::optional<UUID> groupID;
  std::vector<UUID> tagIDs;
  std::optional<UUID> identityID;
  std::optional<std::string> passwordSecretRef;
  std::optional<UUID> keyID;
  bool allowLegacyAlgorithms = false;
  std::optional<std::string> themeName;
  std::string notes;
  std::optional<UUID> startupSnippetID;
  std::map<std::string, std::string> environment;
  std::optional<std::string> osHint;
  std::vector<UUID> jumpHostIDs;
  std::optional<std::string> proxyType;
  std::optional<std::string> proxyHost;
  std::optional<std::int64_t> proxyPort;
  std::optional<std::string> proxyUsername;
  std::optional<std::string> proxyPasswordSecretRef;
  bool agentForwarding = false;
  std::string connectionKind = "ssh";
  std::optional<SerialSettings> serialSettings;
  std::optional<MoshSettings> moshSettings;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  // The kind of the stored text, none for a text that is no raw value.
  std::optional<HostConnectionKind> kind() const;
  bool usesSSH() const;
  std::optional<HostProxyType> proxyKind() const;
  // An HTTP or SOCKS5 proxy with a non-empty host and a port.
  bool usesProxy() const;
  // The stored kind text is exactly "ssh".
  bool isSSH() const;
  // The kind text is 1 to 32 bytes and the serial and Mosh settings present pass their checks.
  bool hasValidConnectionSettings() const;

  bool operator==(const SSHHost&) const = default;
};

template <class V>
void fields(V& v, SSHHost& r) {
  v("id", r.id);
  v("label", r.label);
  v("address", r.address);
  v("port", r.port);
  v("username", r.username);
  v("groupID", r.groupID);
  v("tagIDs", r.tagIDs, Defaulted{});
  v("identityID", r.identityID);
  v("passwordSecretRef", r.passwordSecretRef);
  v("keyID", r.keyID);
  v("allowLegacyAlgorithms", r.allowLegacyAlgorithms, Defaulted{});
  v("themeName", r.themeName);
  v("notes", r.notes, Defaulted{});
  v("startupSnippetID", r.startupSnippetID);
  v("environment", r.environment, Defaulted{});
  v("osHint", r.osHint);
  v("jumpHostIDs", r.jumpHostIDs, Defaulted{});
  v("proxyType", r.proxyType);
  v("proxyHost", r.proxyHost);
  v("proxyPort", r.proxyPort);
  v("proxyUsername", r.proxyUsername);
  v("proxyPasswordSecretRef", r.proxyPasswordSecretRef);
  v("agentForwarding", r.agentForwarding, Defaulted{});
  v("connectionKind", r.connectionKind, Defaulted{});
  v("serialSettings", r.serialSettings);
  v("moshSettings", r.moshSettings);
  syncFields(v, r);
}

}  // namespace cvl
