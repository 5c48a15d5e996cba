#pragma once

#include <optional>
#include <string>

#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// Secrets as generic items of the Secret Service's default collection, found by the
// attributes "service" and "account" (the reference), with "accessGroup" when one is set.
// Each item also carries its options as the attributes "accessible" and "synchronizable", so
// they read back. Every call blocks on the session bus and must not run on the main thread.
// libsecret is opened by the first call; while it is missing every call throws
// SecretStoreError::libraryMissing.
class KeychainSecretStore : public SecretOptionsReading {
 public:
  // The bundle identifier.
  static std::string defaultService();
  // What the desktop's keyring manager shows for the item of a reference.
  static std::string itemLabel(std::string_view reference);

  explicit KeychainSecretStore(std::string service, std::optional<std::string> accessGroup = std::nullopt)
      : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

  const std::string& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }

  // Stores the new item before it removes any item of the reference with other options, so
  // a failed store leaves the old secret in place.
  void write(ByteView data, std::string_view reference, SecretOptions options) override;
  // The item's label is "CorvelSSH " and `label`.
  void writeLabelled(ByteView data, std::string_view reference, SecretOptions options,
                     const std::string& label) override;
  std::optional<SecretBytes> read(std::string_view reference) override;
  void remove(std::string_view reference) override;
  std::optional<SecretOptions> options(std::string_view reference) override;

 private:
  void store(ByteView data, std::string_view reference, SecretOptions options, const std::string& label);

  std::string service_;
  std::optional<std::string> accessGroup_;
};

}  // namespace cvl
