#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"

namespace cvl::testing {

// An in-memory library with helpers that store hosts, identities, keys and their secrets.
struct LibraryFixture {
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();

  std::string storeSecret(const std::string& value) {
    auto reference = SecretReference::newSecretReference();
    secrets->write(ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()), reference,
                   {});
    return reference;
  }

  SSHHost addHost(const std::string& label, const std::string& address,
                  std::optional<std::string> username = "root",
                  std::optional<std::int64_t> port = std::nullopt) {
    SSHHost host;
    host.label = label;
    host.address = address;
    host.username = std::move(username);
    host.port = port;
    return save(std::move(host));
  }

  SSHHost save(SSHHost host) { return database.saveRecord(std::move(host), Date::clock::now()); }

  Identity addIdentity(const std::string& name, const std::string& username) {
    Identity identity;
    identity.name = name;
    identity.username = username;
    return database.saveRecord(std::move(identity), Date::clock::now());
  }
  Identity save(Identity identity) { return database.saveRecord(std::move(identity), Date::clock::now()); }

  SSHKeyRecord addKey(const std::string& name, const std::string& privateKey,
                      const std::string& publicKey = "", bool hasPassphrase = false,
                      std::string storage = "software") {
    SSHKeyRecord key;
    key.name = name;
    key.publicKey = publicKey;
    key.privateKeySecretRef = storeSecret(privateKey);
    key.hasPassphrase = hasPassphrase;
    key.storage = std::move(storage);
    return database.saveRecord(std::move(key), Date::clock::now());
  }
  SSHKeyRecord save(SSHKeyRecord key) { return database.saveRecord(std::move(key), Date::clock::now()); }

  template <class T>
  void remove(const T& record) {
    database.softDeleteRecord<T>(record.id, Date::clock::now());
  }
};

inline SecretBytes secretText(const std::string& text) { return SecretBytes(std::string_view(text)); }

}  // namespace cvl::testing
