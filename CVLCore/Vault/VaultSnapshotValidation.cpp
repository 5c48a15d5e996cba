#include <algorithm>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Records/HostRoute.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLCore/Vault/VaultImportError.h"
#include "CVLCore/Vault/VaultSnapshot.h"

namespace cvl {

namespace {

void require(bool holds, const char* text) {
  if (!holds) throw VaultImportError::invalidContent(text);
}

template <class T, class Predicate>
void requireEach(const std::vector<T>& records, Predicate predicate, const char* text) {
  require(std::all_of(records.begin(), records.end(), predicate), text);
}

// Count, unique ids and versions of one list.
template <class T>
void checkList(const std::vector<T>& records, const std::string& kindName,
               const VaultSnapshotLimits& limits) {
  if (static_cast<std::int64_t>(records.size()) > limits.maxRecordsPerType) {
    throw VaultImportError::invalidContent("too many " + kindName + " records");
  }
  std::set<UUID> ids;
  for (const auto& record : records) {
    if (!ids.insert(record.id).second)
      throw VaultImportError::invalidContent("duplicate " + kindName + " id");
  }
  for (const auto& record : records) {
    if (record.version > VaultSnapshot::maxRecordVersion) {
      throw VaultImportError::invalidContent(kindName + " version");
    }
  }
}

bool isPort(std::int64_t port) { return port >= 1 && port <= 65535; }

bool isAbsentOrPort(const std::optional<std::int64_t>& port) { return !port || isPort(*port); }

bool isSingleCertificateLine(const SSHKeyRecord& key) {
  if (!key.certificate) return true;
  auto scalars = Text::scalars(*key.certificate);
  return key.certificate->size() <= SSHCertificate::maxLineBytes &&
         std::none_of(scalars.begin(), scalars.end(), Text::isNewline);
}

}  // namespace

void VaultSnapshot::validate(const VaultSnapshotLimits& limits) const {
  checkList(hosts, "host", limits);
  checkList(groups, "group", limits);
  checkList(tags, "tag", limits);
  checkList(identities, "identity", limits);
  checkList(keys, "key", limits);
  checkList(knownHosts, "knownHost", limits);
  checkList(snippets, "snippet", limits);
  checkList(customThemes, "customTheme", limits);
  checkList(portForwards, "portForward", limits);
  requireEach(
      portForwards, [](const PortForwardRule& rule) { return rule.isValid(); }, "port forwarding rule");
  checkList(hostAuthorities, "hostAuthority", limits);
  requireEach(
      hostAuthorities, [](const HostKeyAuthority& entry) { return entry.isValid(); },
      "host CA or revoked key");
  requireEach(keys, isSingleCertificateLine, "key certificate");
  checkList(cloudAccounts, "cloudAccount", limits);
  checkList(cloudHostLinks, "cloudHostLink", limits);
  requireEach(
      cloudAccounts, [](const CloudAccount& account) { return account.isValid(); }, "cloud account");
  requireEach(
      cloudHostLinks, [](const CloudHostLink& link) { return link.isValid(); }, "cloud host link");
  requireEach(
      hosts, [](const SSHHost& host) { return host.jumpHostIDs.size() <= HostRoute::maxJumpHosts; },
      "too many jump hosts");
  requireEach(
      hosts, [](const SSHHost& host) { return host.hasValidConnectionSettings(); }, "host connection kind");
  requireEach(
      customThemes,
      [](const CustomTheme& theme) { return theme.themeJSON.size() <= CustomTheme::maxThemeJSONBytes; },
      "custom theme too large");
  requireEach(
      snippets,
      [](const Snippet& snippet) {
        return snippet.script.size() <= Snippet::maxScriptBytes &&
               snippet.summary.size() <= Snippet::maxSummaryBytes;
      },
      "snippet too large");
  require(!settings || settings->id == AppSettings::fixedID(), "settings id");
  require(!settings || settings->version <= maxRecordVersion, "settings version");
  requireEach(
      hosts, [](const SSHHost& host) { return isAbsentOrPort(host.port) && isAbsentOrPort(host.proxyPort); },
      "port out of range");
  requireEach(
      groups, [](const HostGroup& group) { return isAbsentOrPort(group.port); }, "port out of range");
  requireEach(
      knownHosts, [](const KnownHost& known) { return isPort(known.port); }, "port out of range");
  requireEach(
      secretReferences(),
      [](const SyncSecretRef& reference) {
        return SecretReference::isValidSecretReference(reference.reference);
      },
      "invalid secret reference");
  requireEach(
      keys,
      [](const SSHKeyRecord& key) {
        return SecretReference::isValidSecretReference(key.privateKeySecretRef);
      },
      "invalid secret reference");
  require(static_cast<std::int64_t>(secrets.size()) <= limits.maxSecrets, "too many secrets");
  std::set<std::string> seen;
  for (const auto& secret : secrets) {
    require(SecretReference::isValidSecretReference(secret.reference), "invalid secret reference");
    require(static_cast<std::int64_t>(secret.data.size()) <= limits.maxSecretBytes, "secret too large");
    require(seen.insert(secret.reference).second, "duplicate secret reference");
  }
}

}  // namespace cvl
