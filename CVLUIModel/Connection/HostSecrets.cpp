#include "CVLUIModel/Connection/HostSecrets.h"

#include "CVLBase/Date/Date.h"
#include "CVLCore/Secrets/SecretOptions.h"
#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

void removeSecretQuietly(SecretStore& secrets, const std::string& reference) {
  try {
    secrets.remove(reference);
  } catch (const std::exception&) {
  }
}

SSHHost replaceHostSecret(const AppDatabase& database, SecretStore& secrets, SSHHost host,
                          std::optional<std::string> SSHHost::*reference, const SecretBytes& secret) {
  const auto old = host.*reference;
  std::optional<std::string> fresh;
  if (!secret.empty()) {
    fresh = SecretReference::newSecretReference();
    secrets.writeLabelled(secret.view(), *fresh, SecretOptions::standard(), hostSecretLabel(host, reference));
  }
  host.*reference = fresh;
  SSHHost saved;
  try {
    saved = database.saveRecord(std::move(host), Date::clock::now());
  } catch (...) {
    if (fresh) removeSecretQuietly(secrets, *fresh);
    throw;
  }
  if (old) removeSecretQuietly(secrets, *old);
  return saved;
}

}  // namespace cvl
