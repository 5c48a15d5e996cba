#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/HostConnectionKind.h"
#include "CVLCore/Records/MoshSettings.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SerialSettings.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// The connection fields of a host being edited and the rules that depend on its kind, with
// the handling of a stored host's two password secrets.
struct HostDraftConnection {
  static constexpr std::size_t maxAddressCharacters = 255;
  static constexpr std::size_t maxSerialDeviceBytes = 255;
  static constexpr std::size_t maxShellPathBytes = 1024;

  std::string address;
  std::string connectionKind = "ssh";
  SerialSettings serialSettings;
  MoshSettings moshSettings;

  std::optional<HostConnectionKind> kind() const;
  bool usesSSH() const;
  // Whether Save may be pressed; the full rules run on save.
  bool isValid() const;
  // The trimmed address to store; throws HostDraftError.
  std::string validatedAddress() const;
  // The label of a host saved without one.
  std::string defaultLabel(const std::string& validatedAddress) const;
  // Writes the kind and its settings into the record; throws HostDraftError.
  void applyConnectionSettings(SSHHost& record) const;

  // An absent or empty password removes the stored one. Throws ConnectFlowError::hostNotFound,
  // and the secret store's and database's errors.
  static SSHHost savePassword(const AppDatabase& database, SecretStore& secrets,
                              const std::optional<SecretBytes>& password, const UUID& hostID);
  static SSHHost saveProxyPassword(const AppDatabase& database, SecretStore& secrets,
                                   const std::optional<SecretBytes>& password, const UUID& hostID);
  static std::optional<SecretBytes> storedPassword(SecretStore& secrets, const SSHHost& host);
  // Soft-deletes the host and its forwards, then deletes its two secrets.
  static void deleteHost(const AppDatabase& database, SecretStore& secrets, const SSHHost& host);
};

}  // namespace cvl
