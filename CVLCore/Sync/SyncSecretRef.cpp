/*
 * Lists which secrets belong to a record, by reference and without reading any secret. These
 * overloads are preferred to the header's template, which gives other record types an empty list.
 */
#include "CVLCore/Sync/SyncSecretRef.h"

#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

namespace {

void appendPresent(std::vector<SyncSecretRef>& references, const std::optional<std::string>& reference) {
  // An absent reference adds no entry, so a host with only a proxy password yields a list of one.
  if (reference) references.push_back({*reference, false});
}

}  // namespace

std::vector<SyncSecretRef> SyncSecretRef::references(const SSHHost& host) {
  std::vector<SyncSecretRef> references;
  appendPresent(references, host.passwordSecretRef);
  appendPresent(references, host.proxyPasswordSecretRef);
  return references;
}

std::vector<SyncSecretRef> SyncSecretRef::references(const Identity& identity) {
  std::vector<SyncSecretRef> references;
  appendPresent(references, identity.passwordSecretRef);
  return references;
}

std::vector<SyncSecretRef> SyncSecretRef::references(const SSHKeyRecord& key) {
  return {{key.privateKeySecretRef, key.thisDeviceOnly}};
}

// The record is not read: every settings row yields the same fixed reference.
std::vector<SyncSecretRef> SyncSecretRef::references(const AppSettings&) {
  return {{std::string(AISecretReference::reference), false}};
}

std::vector<SyncSecretRef> SyncSecretRef::references(const CloudAccount& account) {
  std::vector<SyncSecretRef> references;
  appendPresent(references, account.credentialsSecretRef);
  return references;
}

}  // namespace cvl
