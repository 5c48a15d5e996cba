/*
 * Builds connection plans from saved hosts, reading the database and the secret store and throwing
 * when something required is missing. target() reads the stored connection kind and hands over to
 * plan(), moshPlan() or directPlan(). plan() runs hopPlan() for the host and then for each jump
 * host on its route, and adds the proxy and the keys for agent forwarding. hopPlan() collects the
 * username, keys and passwords of a single hop.
 */
#include "CVLUIModel/Connection/ConnectionPlanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Remote/TextFields.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLUIModel/Connection/HostDraftError.h"

namespace cvl {

namespace {

// Synced and imported hosts skip the editor, so a local shell is checked again here: an
// absolute path (else the editor's error) to an existing regular file that may be executed.
bool isRunnableShell(const std::string& path) {
  // c_str() ends at the first NUL, so without this test "/bin/sh" followed by a NUL and more text
  // would be checked as "/bin/sh".
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  // stat() follows symbolic links, so a link to a shell passes. The regular-file test is needed
  // because directories usually carry execute permission as well.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string displayLabel(const SSHHost& host) { return host.label.empty() ? host.address : host.label; }

// Leaves hasPassphrase false and the certificate unset, so the caller must first rule out keys
// with a passphrase, as forwardableKeys() does.
PlannedKey passphraselessKey(const SSHKeyRecord& record, const SecretBytes& stored) {
  PlannedKey key;
  key.keyID = record.id;
  key.name = record.name;
  key.pem = decodedSecret(stored);
  key.storage = record.storageKind();
  key.publicKey = record.publicKey;
  return key;
}

// Well-formed text comes back unchanged. Otherwise the result can be longer than the input, since
// U+FFFD takes three bytes in UTF-8. The zero fill must stay after decoded has been built from
// text.
SecretBytes decodedSecret(const SecretBytes& bytes) {
  if (Text::isValidUTF8(bytes.view())) return bytes;
  std::string text = Text::decodeUTF8(bytes.view());
  SecretBytes decoded{std::string_view(text)};
  std::fill(text.begin(), text.end(), '\0');
  return decoded;
}

// Only the choice of algorithms differs between hops. Each hop passes its own host's flag, so
// allowing legacy algorithms on the destination does not allow them on its jump hosts.
SSHConnectionOptions ConnectionPlanner::hopOptions(bool allowLegacyAlgorithms) {
  return SSHConnectionOptions::make(SSHAlgorithmPolicy::standard(allowLegacyAlgorithms), keepaliveInterval,
                                    keepaliveMaxMissed, shellOutputBufferLimit);
}

ConnectionTarget ConnectionPlanner::target(const UUID& hostID) const {
  const auto host = database_.fetchRecord<SSHHost>(hostID);
  if (!host) throw ConnectFlowError::hostNotFound();
  const auto kind = connectionKind(host->connectionKind);
  if (!kind) throw ConnectionKindError::unknownKind(host->connectionKind);
  switch (*kind) {
    case HostConnectionKind::mosh:
      return {ConnectionTarget::Mosh{moshPlan(hostID)}};
    case HostConnectionKind::ssh:
      return {ConnectionTarget::SSH{plan(hostID)}};
    // Takes every kind other than SSH and Mosh, including any added to the enum later. The record
    // already read is passed on, while the two branches above fetch it again by ID.
    default:
      return {ConnectionTarget::Direct{directPlan(*host, *kind)}};
  }
}

DirectPlan ConnectionPlanner::directPlan(const SSHHost& host, HostConnectionKind kind) const {
  // Missing settings are no error here, unlike in hopPlan(), because only the theme name is taken
  // from them.
  const auto settings = database_.effectiveSettings(host.id);
  DirectPlan plan;
  plan.address = std::string(TextFields::trimmingSpacesAndTabs(host.address));
  if (kind == HostConnectionKind::serial && plan.address.empty())
    throw ConnectionKindError::missingSerialDevice();
  // An empty address means the login shell and skips both checks. "bin/zsh" fails the first one,
  // and an absolute path to a file that does not exist fails the second.
  if (kind == HostConnectionKind::local && !plan.address.empty()) {
    if (plan.address.front() != '/') throw HostDraftError::invalidShellPath();
    if (!isRunnableShell(plan.address)) throw LocalShellError::notExecutable(plan.address);
  }
  plan.hostID = host.id;
  plan.label = displayLabel(host);
  plan.kind = kind;
  // A stored port wins for every kind. Without one, Telnet gets 23 and serial and local sessions
  // get 0.
  plan.port = host.port.value_or(kind == HostConnectionKind::telnet ? telnetPort : 0);
  if (kind == HostConnectionKind::serial)
    plan.serial = serialLineConfig(host.serialSettings.value_or(SerialSettings{}));
  if (settings) plan.themeName = settings->themeName;
  if (kind == HostConnectionKind::local) plan.environment = host.environment;
  return plan;
}

ConnectionPlan ConnectionPlanner::plan(const UUID& hostID) const {
  const auto host = database_.fetchRecord<SSHHost>(hostID);
  if (!host) throw ConnectFlowError::hostNotFound();
  const auto kind = connectionKind(host->connectionKind);
  // usesSSH() has to accept Mosh as well, because moshPlan() gets its SSH part from this method.
  if (!kind || !usesSSH(*kind))
    throw ConnectionKindError::requiresSSH(displayLabel(*host), host->connectionKind);
  // Planned before the route is resolved, so a problem with the host itself is reported ahead of
  // any problem with its jump hosts. Its label is also needed for the error in the loop below.
  auto result = hopPlan(*host, false);

  std::vector<UUID> route;
  try {
    route = HostRoute::resolve(hostID, database_);
  } catch (const HostRouteError& error) {
    throw routeError(error);
  }
  // Keeps the records in route order because the hop plans carry no proxy settings, and the first
  // record is needed for them below. hopPlan() must run before the record is moved away.
  std::vector<SSHHost> jumpHosts;
  for (const auto& jumpID : route) {
    auto jumpHost = database_.fetchRecord<SSHHost>(jumpID);
    if (!jumpHost) throw ConnectFlowError::missingJumpHost(result.label);
    result.jumpHosts.push_back(hopPlan(*jumpHost, true));
    jumpHosts.push_back(std::move(*jumpHost));
  }

  // The host's own proxy wins; failing that, the proxy of the first jump host on the route is
  // used. Proxy settings of later jump hosts are not consulted.
  result.proxy = proxy(*host);
  if (!result.proxy && !jumpHosts.empty()) result.proxy = proxy(jumpHosts.front());

  if (host->agentForwarding) {
    result.agentForwarding = true;
    // Keys already planned for the destination are left out of agentKeys. Keys planned for jump
    // hosts are not in this set.
    std::set<UUID> planned;
    for (const auto& key : result.keys) planned.insert(key.keyID);
    result.agentKeys = forwardableKeys(planned);
  }
  return result;
}

MoshPlan ConnectionPlanner::moshPlan(const UUID& hostID) const {
  auto ssh = plan(hostID);
  // The host is read a second time because the SSH plan does not carry the Mosh settings. It is
  // checked again as the record may have gone since plan() read it.
  const auto host = database_.fetchRecord<SSHHost>(hostID);
  if (!host) throw ConnectFlowError::hostNotFound();
  return {std::move(ssh), host->moshSettings.value_or(MoshSettings{})};
}

// Jump hosts and the destination go through the same steps; the jump flag mainly selects the
// error, so that a failing jump host is named.
ConnectionPlan ConnectionPlanner::hopPlan(const SSHHost& host, bool jump) const {
  const auto label = displayLabel(host);
  if (jump && !host.isSSH()) throw ConnectionKindError::jumpHostNotSSH(label);
  const auto settings = database_.effectiveSettings(host.id);
  if (!settings) {
    if (jump) throw ConnectFlowError::missingJumpHost(label);
    throw ConnectFlowError::hostNotFound();
  }
  std::optional<Identity> identity;
  if (settings->identityID) identity = database_.fetchRecord<Identity>(*settings->identityID);

  std::string username;
  // The username from the effective settings comes before the identity's, and a blank one counts
  // as missing: "  " in the settings and " root " in the identity give "root".
  std::vector<std::string> candidates;
  if (settings->username) candidates.push_back(*settings->username);
  if (identity) candidates.push_back(identity->username);
  for (const auto& candidate : candidates) {
    username = std::string(TextFields::trimmingSpacesAndTabs(candidate));
    if (!username.empty()) break;
  }
  if (username.empty()) {
    if (jump) throw ConnectFlowError::jumpHostMissingUsername(label);
    throw ConnectFlowError::missingUsername();
  }

  ConnectionPlan plan;
  const auto ownerName = identity ? identity->name : host.label;
  // The host's own key comes before the identity's, and a key already in plan.keys is not added
  // again. A key on another computer is only noted, but one that is gone makes plannedKey() throw
  // and ends the whole plan.
  for (const auto& keyID : {host.keyID, identity ? identity->keyID : std::nullopt}) {
    if (!keyID) continue;
    const bool planned = std::any_of(plan.keys.begin(), plan.keys.end(),
                                     [&](const PlannedKey& key) { return key.keyID == *keyID; });
    if (planned) continue;
    auto key = plannedKey(*keyID, ownerName);
    if (auto* elsewhere = std::get_if<KeyElsewhere>(&key))
      plan.keysElsewhere.push_back(std::move(*elsewhere));
    else
      plan.keys.push_back(std::move(std::get<PlannedKey>(key)));
  }

  for (const auto& reference :
       {host.passwordSecretRef, identity ? identity->passwordSecretRef : std::nullopt}) {
    if (!reference) continue;
    auto stored = readSecret(*reference);
    // A password that cannot be read or is empty is skipped without an error. Duplicates are
    // compared after decoding, so one password stored under two references is kept once.
    if (!stored || stored->empty()) continue;
    auto password = decodedSecret(*stored);
    if (std::find(plan.storedPasswords.begin(), plan.storedPasswords.end(), password) ==
        plan.storedPasswords.end()) {
      plan.storedPasswords.push_back(std::move(password));
    }
  }

  plan.hostID = host.id;
  plan.label = label;
  plan.endpoint = {settings->address, settings->port, username};
  plan.themeName = settings->themeName;
  plan.options = hopOptions(host.allowLegacyAlgorithms);
  return plan;
}

std::variant<PlannedKey, KeyElsewhere> ConnectionPlanner::plannedKey(const UUID& keyID,
                                                                     const std::string& ownerName) const {
  const auto record = database_.fetchRecord<SSHKeyRecord>(keyID);
  if (!record) {
    // A key deleted here leaves a tombstone; one that never came here leaves nothing, as a TPM
    // key of another computer never syncs.
    if (!database_.fetchRecord<SSHKeyRecord>(keyID, true)) return KeyElsewhere{keyID, {}};
    // No live record means no key name to show, so the error carries the name of the identity or
    // host that refers to the key.
    throw ConnectFlowError::missingKey(ownerName);
  }
  auto pem = readSecret(record->privateKeySecretRef);
  if (!pem || pem->empty()) {
    // A device-only secret never leaves the computer it was made on.
    if (record->thisDeviceOnly || record->isInSecureEnclave()) return KeyElsewhere{keyID, record->name};
    throw ConnectFlowError::missingKey(record->name);
  }
  PlannedKey key;
  key.keyID = record->id;
  key.name = record->name;
  key.pem = decodedSecret(*pem);
  key.hasPassphrase = record->hasPassphrase;
  if (record->certificate && !record->certificate->empty()) key.certificate = record->certificate;
  key.storage = record->storageKind();
  key.publicKey = record->publicKey;
  return key;
}

std::vector<PlannedKey> ConnectionPlanner::forwardableKeys(const std::set<UUID>& leaveOut) const {
  auto records = database_.fetchRecords<SSHKeyRecord>();
  // Has to drop keys with a passphrase, since passphraselessKey() does not carry that flag over.
  std::erase_if(records, [&](const SSHKeyRecord& record) {
    return leaveOut.contains(record.id) || record.hasPassphrase;
  });
  std::stable_sort(records.begin(), records.end(), [](const SSHKeyRecord& a, const SSHKeyRecord& b) {
    return Text::localizedStandardCompare(a.name, b.name) < 0;
  });
  std::vector<PlannedKey> keys;
  for (const auto& record : records) {
    auto pem = readSecret(record.privateKeySecretRef);
    // A key without a readable secret is left out here, where plannedKey() would throw or report
    // it as elsewhere. An unusable extra key thus does not stop the connection.
    if (!pem || pem->empty()) continue;
    keys.push_back(passphraselessKey(record, *pem));
  }
  return keys;
}

std::optional<SSHProxy> ConnectionPlanner::proxy(const SSHHost& host) const {
  if (!host.usesProxy()) return std::nullopt;
  SSHProxy proxy;
  // Kind, host and port are dereferenced unchecked, so usesProxy() may be true only when all three
  // are set. Any kind other than HTTP becomes SOCKS5.
  proxy.kind = *host.proxyKind() == HostProxyType::http ? SSHProxy::Kind::http : SSHProxy::Kind::socks5;
  proxy.host = *host.proxyHost;
  proxy.port = *host.proxyPort;
  if (host.proxyUsername && !host.proxyUsername->empty()) proxy.username = host.proxyUsername;
  if (host.proxyPasswordSecretRef) {
    if (auto password = readSecret(*host.proxyPasswordSecretRef)) proxy.password = decodedSecret(*password);
  }
  return proxy;
}

ConnectFlowError ConnectionPlanner::routeError(const HostRouteError& error) const {
  switch (error.errorCase()) {
    case HostRouteError::Case::missingJumpHost:
      // referencedBy() must be set for this case, as it is dereferenced without a check.
      return ConnectFlowError::missingJumpHost(hostName(*error.referencedBy()));
    case HostRouteError::Case::cycle: {
      std::vector<std::string> labels;
      for (const auto& id : error.path()) labels.push_back(hostName(id));
      return ConnectFlowError::jumpHostCycle(std::move(labels));
    }
    case HostRouteError::Case::tooManyJumpHosts:
      break;
  }
  return ConnectFlowError::tooManyJumpHosts();
}

std::string ConnectionPlanner::hostName(const UUID& hostID) const {
  // Passing true also finds deleted records, so a host that was removed can still be named in the
  // error; "?" remains for one that left no record.
  const auto host = database_.fetchRecord<SSHHost>(hostID, true);
  return host ? displayLabel(*host) : "?";
}

std::optional<SecretBytes> ConnectionPlanner::readSecret(const std::string& reference) const {
  return secrets_->read(reference);
}

}  // namespace cvl
