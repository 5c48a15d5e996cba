#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// What the keyring shows for the host's secret of that reference: the kind of secret and the
// host's label and address.
std::string hostSecretLabel(const SSHHost& host, std::optional<std::string> SSHHost::*reference);
// What the keyring shows for the password of an identity and the private key of a key record.
std::string identitySecretLabel(const std::string& identityName);
std::string keySecretLabel(const std::string& keyName);

// The label of the item that a stored host, identity or key names by this reference, as the
// editor writing it gives; none when no record names it.
std::optional<std::string> recordSecretLabel(Database& database, std::string_view reference);

// Writes each item under the label of the record naming it, read from the database as the item
// is written: what a restore writes after its records reads as what the editors write.
class RecordLabellingSecretStore final : public SecretStore {
 public:
  RecordLabellingSecretStore(SecretStore& store, AppDatabase database)
      : store_(store), database_(std::move(database)) {}

  void write(ByteView data, std::string_view reference, SecretOptions options) override;
  std::optional<SecretBytes> read(std::string_view reference) override { return store_.read(reference); }
  void remove(std::string_view reference) override { store_.remove(reference); }
  void writeLabelled(ByteView data, std::string_view reference, SecretOptions options,
                     const std::string& label) override {
    store_.writeLabelled(data, reference, options, label);
  }

 private:
  SecretStore& store_;
  AppDatabase database_;
};

}  // namespace cvl
