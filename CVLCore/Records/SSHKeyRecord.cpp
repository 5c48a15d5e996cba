#include "CVLCore/Records/SSHKeyRecord.h"

namespace cvl {

SSHKeyRecord::SSHKeyRecord(UUID id, std::string name, SSHKeyType keyType, std::string publicKey,
                           std::string privateKeySecretRef, bool hasPassphrase, bool thisDeviceOnly,
                           SSHKeyStorage storage, bool userVerification, Date updatedAt,
                           std::uint64_t version, std::optional<Date> deletedAt)
    : id(id),
      name(std::move(name)),
      keyType(keyType),
      publicKey(std::move(publicKey)),
      privateKeySecretRef(std::move(privateKeySecretRef)),
      hasPassphrase(hasPassphrase),
      thisDeviceOnly(thisDeviceOnly),
      storage(rawValue(storage)),
      userVerification(userVerification),
      updatedAt(updatedAt),
      version(version),
      deletedAt(deletedAt) {}

SSHKeyStorage SSHKeyRecord::storageKind() const {
  return fromRawValue<SSHKeyStorage>(storage).value_or(SSHKeyStorage::software);
}

bool SSHKeyRecord::isHardwareBacked() const { return storage == "secureEnclave" || storage == "securityKey"; }

bool SSHKeyRecord::isInSecureEnclave() const { return storage == "secureEnclave"; }

bool isSyncEligible(const SSHKeyRecord& key) { return !key.isInSecureEnclave(); }

}  // namespace cvl
