#pragma once

#include <string>
#include <vector>

#include "CVLCore/Sync/SyncRecordTypes.h"

namespace cvl {

// One secret reference a record carries, and whether the record keeps that secret on this
// device.
struct SyncSecretRef {
  std::string reference;
  bool recordSaysDeviceOnly = false;

  // The references a stored record carries: a host's password, then its proxy password; an
  // identity's password; a key's private key; the settings' assistant key; an account's
  // credentials. Other kinds carry none.
  static std::vector<SyncSecretRef> references(const SSHHost& host);
  static std::vector<SyncSecretRef> references(const Identity& identity);
  static std::vector<SyncSecretRef> references(const SSHKeyRecord& key);
  static std::vector<SyncSecretRef> references(const AppSettings& settings);
  static std::vector<SyncSecretRef> references(const CloudAccount& account);
  template <SyncableRecord T>
  static std::vector<SyncSecretRef> references(const T&) {
    return {};
  }

  bool operator==(const SyncSecretRef&) const = default;
};

}  // namespace cvl
