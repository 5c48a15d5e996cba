/*
 * Composes the names that stored secrets carry in the keyring. recordSecretLabel() searches the
 * database for the record that holds a reference and passes it to the matching label function; the
 * store's write() uses that result to choose between a labelled and a plain write.
 */
#include "CVLUIModel/Vault/RecordSecretLabels.h"

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// The member pointer selects the fields: the proxy's for proxyPasswordSecretRef, the host's own
// for anything else.
std::string hostSecretLabel(const SSHHost& host, std::optional<std::string> SSHHost::*reference) {
  const bool proxy = reference == &SSHHost::proxyPasswordSecretRef;
  std::string place = proxy ? host.proxyHost.value_or("") : host.address;
  const auto& user = proxy ? host.proxyUsername : host.username;
  // An empty place stays empty, so a user name never stands alone as "root@".
  if (user && !user->empty() && !place.empty()) place = *user + "@" + place;
  const std::string name = host.label.empty() ? place : host.label;
  std::string label = uiText(proxy ? "proxy password of %1" : "password of %1", {"\u201C" + name + "\u201D"});
  // Label "Web" at root@db1 gives “Web” (root@db1). Without a label the name is already the place,
  // which is then not repeated.
  if (!place.empty() && place != name) label += " (" + place + ")";
  return label;
}

std::string identitySecretLabel(const std::string& identityName) {
  return uiText("password of identity %1", {"\u201C" + identityName + "\u201D"});
}

std::string keySecretLabel(const std::string& keyName) {
  return uiText("private key %1", {"\u201C" + keyName + "\u201D"});
}

// Hosts are searched first, then identities, then keys, and the first match wins. A field that is
// not set equals no reference, not even an empty one.
std::optional<std::string> recordSecretLabel(Database& database, std::string_view reference) {
  for (const SSHHost& host : AppDatabase::liveRecords<SSHHost>().fetchAll(database)) {
    for (auto field : {&SSHHost::passwordSecretRef, &SSHHost::proxyPasswordSecretRef}) {
      if (host.*field == reference) return hostSecretLabel(host, field);
    }
  }
  for (const Identity& identity : AppDatabase::liveRecords<Identity>().fetchAll(database)) {
    if (identity.passwordSecretRef == reference) return identitySecretLabel(identity.name);
  }
  for (const SSHKeyRecord& key : AppDatabase::liveRecords<SSHKeyRecord>().fetchAll(database)) {
    if (key.privateKeySecretRef == reference) return keySecretLabel(key.name);
  }
  return std::nullopt;
}

void RecordLabellingSecretStore::write(ByteView data, std::string_view reference, SecretOptions options) {
  // The read has returned before the store is called, so no database read is held open during the
  // keyring write.
  const auto label = database_.writer().read([&](Database& db) { return recordSecretLabel(db, reference); });
  if (label) {
    store_.writeLabelled(data, reference, options, *label);
  } else {
    store_.write(data, reference, options);
  }
}

}  // namespace cvl
