#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

enum class SSHKeyType { ed25519, ecdsa, rsa };

template <>
struct EnumRawValues<SSHKeyType> {
  static constexpr std::array<std::pair<SSHKeyType, std::string_view>, 3> cases{{
      {SSHKeyType::ed25519, "ed25519"},
      {SSHKeyType::ecdsa, "ecdsa"},
      {SSHKeyType::rsa, "rsa"},
  }};
};

// Where the private part of a key lives.
enum class SSHKeyStorage { software, secureEnclave, securityKey };

template <>
struct EnumRawValues<SSHKeyStorage> {
  static constexpr std::array<std::pair<SSHKeyStorage, std::string_view>, 3> cases{{
      {SSHKeyStorage::software, "software"},
      {SSHKeyStorage::secureEnclave, "secureEnclave"},
      {SSHKeyStorage::securityKey, "securityKey"},
  }};
};

// One SSH key: its public line and the secret reference of its private part. The
// storage text is kept as stored so that unknown values survive.
struct SSHKeyRecord {
  static constexpr std::string_view databaseTableName = "sshKey";

  UUID id;
  std::string name;
  SSHKeyType keyType = SSHKeyType::ed25519;
  std::string publicKey;
  std::string privateKeySecretRef;
  bool hasPassphrase = false;
  bool thisDeviceOnly = false;
  std::optional<std::string> certificate;
  std::string storage = "software";
  bool userVerification = false;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  SSHKeyRecord() = default;
  // A new key never has a certificate; attaching one is a save of its own.
  SSHKeyRecord(UUID id, std::string name, SSHKeyType keyType, std::string publicKey,
               std::string privateKeySecretRef, bool hasPassphrase, bool thisDeviceOnly,
               SSHKeyStorage storage, bool userVerification, Date updatedAt, std::uint64_t version,
               std::optional<Date> deletedAt);

  // Unknown storage texts count as software.
  SSHKeyStorage storageKind() const;
  bool isHardwareBacked() const;
  bool isInSecureEnclave() const;
  bool canLeaveDevice() const { return !isInSecureEnclave(); }

  static SSHKeyRecord decode(const nlohmann::json& document) { return decodeJSON<SSHKeyRecord>(document); }
  nlohmann::json encode() const { return encodeJSON(*this); }

  bool operator==(const SSHKeyRecord&) const = default;
};

// Keys in the Secure Enclave never leave the device, so sync does not list them.
bool isSyncEligible(const SSHKeyRecord& key);

template <class V>
void fields(V& v, SSHKeyRecord& r) {
  v("id", r.id);
  v("name", r.name);
  v("keyType", r.keyType);
  v("publicKey", r.publicKey);
  v("privateKeySecretRef", r.privateKeySecretRef);
  v("hasPassphrase", r.hasPassphrase);
  v("thisDeviceOnly", r.thisDeviceOnly);
  v("storage", r.storage, Defaulted{});
  v("userVerification", r.userVerification, Defaulted{});
  v("certificate", r.certificate);
  syncFields(v, r);
}

}  // namespace cvl
