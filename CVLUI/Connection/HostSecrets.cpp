#include "CVLUI/Connection/HostSecrets.h"

#include "CVLBase/Date/Date.h"
#include "CVLCore/Secrets/SecretOptions.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

void removeSecretQuietly(SecretStore& secrets, const std::string& reference) {
  try {
    secrets.remove(reference);
  } catch (const std::exception&) {
  }
}

std::string hostSecretLabel(const SSHHost& host, std::optional<std::string> SSHHost::*reference) {
  const bool proxy = reference == &SSHHost::proxyPasswordSecretRef;
  std::string place = proxy ? host.proxyHost.value_or("") : host.address;
  const auto& user = proxy ? host.proxyUsername : host.username;
  if (user && !user->empty() && !place.empty()) place = *user + "@" + place;
  const std::string name = host.label.empty() ? place : host.label;
  std::string label = uiText(proxy ? "proxy password of %1" : "password of %1", {"\u201C" + name + "\u201D"});
  if (!place.empty() && place != name) label += " (" + place + ")";
  return label;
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
