/*
 * Keeps secrets in the desktop's Secret Service through libsecret functions looked up at run time.
 * Each operation first refuses the main thread, validates the reference and obtains the function
 * table, then builds an attribute query that identifies the item. The helpers above the class
 * methods wrap GLib tables, lists and errors, so that tables and lists are released by destructors
 * and a GError becomes a SecretStoreError. Writing stores the new item first and afterwards
 * deletes those of the same reference whose options differ.
 */
#include "CVLCore/Secrets/KeychainSecretStore.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string_view>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLCore/Secrets/MainThreadRefusal.h"
#include "CVLCore/Secrets/SecretLibrary.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {

namespace {

// These names and values are what stored items carry: store writes them and options reads them
// back. Changing one would make options misread the items already in the keyring.
constexpr const char* accessibleAttribute = "accessible";
constexpr const char* synchronizableAttribute = "synchronizable";
constexpr std::string_view afterFirstUnlock = "afterFirstUnlock";
constexpr std::string_view afterFirstUnlockThisDeviceOnly = "afterFirstUnlockThisDeviceOnly";
// The classes that options reports as bound to this device. Store writes only the first; the other
// two are just recognised when reading.
constexpr std::array<std::string_view, 3> thisDeviceOnlyClasses{
    afterFirstUnlockThisDeviceOnly, "whenUnlockedThisDeviceOnly", "whenPasscodeSetThisDeviceOnly"};

// Items are written as generic ones and found by their attributes alone, whichever client
// stored them.
const SecretSchema* genericSchema() {
  // Static because callers receive a pointer to it. The entry with the null name ends the
  // attribute list.
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {accessibleAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {synchronizableAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

using Attributes = std::map<std::string, std::string>;

// libsecret, opened by the first call; every call fails with the same error while it is missing.
const SecretLibrary& secretLibrary() {
  const SecretLibrary* library = SecretLibrary::load();
  if (!library) throw SecretStoreError::libraryMissing(SecretLibrary::soname);
  return *library;
}

// The deleter carries the function table because g_hash_table_unref is reached through a loaded
// pointer and not by linking.
struct HashTableUnref {
  const SecretLibrary* secret;
  void operator()(GHashTable* table) const { secret->hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

// Takes over the caller's reference to the table and drops it when the result goes out of scope.
HashTable adopt(const SecretLibrary& secret, GHashTable* table) { return HashTable(table, {&secret}); }

// A table of borrowed strings; the attributes must outlive it.
HashTable hashTable(const SecretLibrary& secret, const Attributes& attributes) {
  // A table made by g_hash_table_new has no destroy functions, so it frees neither keys nor
  // values. That is what allows the strings to be borrowed and the const casts in the loop.
  auto table = adopt(secret, secret.hash_table_new(secret.str_hash, secret.str_equal));
  for (const auto& [key, value] : attributes)
    secret.hash_table_insert(table.get(), const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
  return table;
}

// No session bus, or nobody on it answers for the Secret Service.
bool isServiceMissing(const SecretLibrary& secret, const GError* error) {
  // Error codes are unique only within their domain, so the domain is compared before the code.
  if (error->domain == secret.dbus_error_quark()) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
  }
  return error->domain == secret.io_error_quark() &&
         (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED);
}

// Takes ownership of the error and ends in an exception, so callers must release their own raw
// handles before calling it.
[[noreturn]] void throwStatus(const SecretLibrary& secret, GError* error) {
  auto status = static_cast<std::int32_t>(error->code);
  // The message is copied and the error classified before error_free, as both need its fields.
  std::string detail = std::string(secret.quark_to_string(error->domain)) + ": " + error->message;
  const bool missing = isServiceMissing(secret, error);
  secret.error_free(error);
  if (missing) throw SecretStoreError::serviceUnavailable(detail);
  throw SecretStoreError::unexpectedStatus(status, detail);
}

std::string attribute(const SecretLibrary& secret, GHashTable* attributes, const char* name) {
  auto value = static_cast<const char*>(secret.hash_table_lookup(attributes, name));
  // An absent attribute reads as an empty string. The result is a copy, so it may outlive the
  // table.
  return value ? value : "";
}

// Owns a search result: the destructor drops the reference to each item and frees the list nodes.
// A null list, meaning no match, is fine.
struct ItemList {
  const SecretLibrary& secret;
  GList* items = nullptr;
  ~ItemList() { secret.list_free_full(items, secret.object_unref); }
};

// The flags decide how much is found: with SECRET_SEARCH_ALL every match is returned, with
// SECRET_SEARCH_NONE at most one.
ItemList searchItems(const SecretLibrary& secret, const Attributes& query, SecretSearchFlags flags) {
  GError* error = nullptr;
  auto table = hashTable(secret, query);
  ItemList list{secret,
                secret.service_search_sync(nullptr, genericSchema(), table.get(), flags, nullptr, &error)};
  if (error) throwStatus(secret, error);
  return list;
}

// Holds what identifies an item and leaves the options out, so a query finds the item whatever
// options it was stored with.
Attributes baseQuery(const std::string& service, const std::optional<std::string>& accessGroup,
                     std::string_view reference) {
  Attributes query{{"service", service}, {"account", std::string(reference)}};
  if (accessGroup) query.emplace("accessGroup", *accessGroup);
  return query;
}

}  // namespace

std::string KeychainSecretStore::defaultService() { return AppIdentifier::bundleIdentifier(); }

// The fixed names are tried first, then the prefix of generated references; other references
// appear as they are. For example, "cvl-app-pin" gives a label ending in "app PIN".
std::string KeychainSecretStore::itemLabel(std::string_view reference) {
  static const std::map<std::string_view, std::string_view> fixed = {
      {AISecretReference::reference, "assistant API key"},
      {"cvl-app-pin", "app PIN"},
      {"cvl-app-pin-attempts", "app PIN attempts"},
      {"cvl-google-drive-refresh-token", "Google Drive sign-in"},
      {"cvl-sync-vault-key", "sync vault key"},
      {"cvl-sync-vault-key-gdrive", "Google Drive sync vault key"},
      {"cvl-vault-restore-pending", "secrets of a backup being restored"},
  };
  std::string label = "CorvelSSH ";
  if (const auto it = fixed.find(reference); it != fixed.end()) return label + std::string(it->second);
  // Records name their passwords, passphrases and keys with generated references.
  if (reference.starts_with(SecretReference::prefix)) return label + "password or key";
  return label + std::string(reference);
}

void KeychainSecretStore::write(ByteView data, std::string_view reference, SecretOptions options) {
  store(data, reference, options, itemLabel(reference));
}

void KeychainSecretStore::writeLabelled(ByteView data, std::string_view reference, SecretOptions options,
                                        const std::string& label) {
  store(data, reference, options, "CorvelSSH " + label);
}

// The shared body of write and writeLabelled, which differ only in the label. The order matters: a
// failure to store throws before any older item is touched.
void KeychainSecretStore::store(ByteView data, std::string_view reference, SecretOptions options,
                                const std::string& label) {
  refuseMainThread();
  SecretReference::validate(reference);
  const SecretLibrary& secret = secretLibrary();
  auto query = baseQuery(service_, accessGroup_, reference);
  // The query is kept apart from the full attributes because the search further down must also
  // match items with other options.
  auto attributes = query;
  attributes[accessibleAttribute] =
      options.thisDeviceOnly ? afterFirstUnlockThisDeviceOnly : afterFirstUnlock;
  // Device-only wins over synchronizable: with both set, the item is stored as "false" and options
  // later reports it as not synchronizable.
  attributes[synchronizableAttribute] = options.synchronizable && !options.thisDeviceOnly ? "true" : "false";

  // The table borrows the strings in attributes, which must stay unchanged until the store call
  // returns.
  auto table = hashTable(secret, attributes);
  // The size is passed along, so data containing zero bytes is stored whole.
  SecretValue* value = secret.value_new(reinterpret_cast<const gchar*>(data.data()),
                                        static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  // An item with the very same attributes is replaced in place.
  secret.service_store_sync(nullptr, genericSchema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                            value, nullptr, &error);
  // Released before the error check, because throwStatus does not return.
  secret.value_unref(value);
  if (error) throwStatus(secret, error);

  // Items of the reference stored with other options go only once the new one stands.
  auto items = searchItems(secret, query, SECRET_SEARCH_ALL);
  // The search runs after the store, so the list can include the item just written.
  for (GList* node = items.items; node; node = node->next) {
    auto item = static_cast<SecretItem*>(node->data);
    auto stored = adopt(secret, secret.item_get_attributes(item));
    // Equal options mark the new item, which must be kept. After a change from synchronizable
    // "true" to "false", the item still carrying "true" fails this test and is deleted.
    if (attribute(secret, stored.get(), accessibleAttribute) == attributes[accessibleAttribute] &&
        attribute(secret, stored.get(), synchronizableAttribute) == attributes[synchronizableAttribute]) {
      continue;
    }
    // A false result without an error is passed over. If this throws, the new secret is already
    // stored, but older items may remain beside it.
    if (!secret.item_delete_sync(item, nullptr, &error) && error) throwStatus(secret, error);
  }
}

std::optional<SecretBytes> KeychainSecretStore::read(std::string_view reference) {
  refuseMainThread();
  SecretReference::validate(reference);
  const SecretLibrary& secret = secretLibrary();
  auto query = baseQuery(service_, accessGroup_, reference);
  auto table = hashTable(secret, query);
  GError* error = nullptr;
  SecretValue* value = secret.service_lookup_sync(nullptr, genericSchema(), table.get(), nullptr, &error);
  if (error) throwStatus(secret, error);
  // No value and no error means that nothing matched, which is not a failure.
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret.value_get(value, &length);
  // The bytes belong to the value, so the result is built before the unref.
  SecretBytes result(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length));
  secret.value_unref(value);
  return result;
}

void KeychainSecretStore::remove(std::string_view reference) {
  refuseMainThread();
  SecretReference::validate(reference);
  const SecretLibrary& secret = secretLibrary();
  auto query = baseQuery(service_, accessGroup_, reference);
  // With the options absent from the query, items of the reference match whichever options they
  // carry.
  auto table = hashTable(secret, query);
  GError* error = nullptr;
  // False without an error when nothing matched.
  if (!secret.service_clear_sync(nullptr, genericSchema(), table.get(), nullptr, &error) && error) {
    throwStatus(secret, error);
  }
}

std::optional<SecretOptions> KeychainSecretStore::options(std::string_view reference) {
  refuseMainThread();
  SecretReference::validate(reference);
  const SecretLibrary& secret = secretLibrary();
  // Asks for one match and does not request its secret, since the attributes alone hold the
  // options.
  auto items = searchItems(secret, baseQuery(service_, accessGroup_, reference), SECRET_SEARCH_NONE);
  if (!items.items) return std::nullopt;
  auto stored = adopt(secret, secret.item_get_attributes(static_cast<SecretItem*>(items.items->data)));
  auto accessible = attribute(secret, stored.get(), accessibleAttribute);
  SecretOptions options;
  options.thisDeviceOnly = std::find(thisDeviceOnlyClasses.begin(), thisDeviceOnlyClasses.end(),
                                     accessible) != thisDeviceOnlyClasses.end();
  // An item lacking these attributes reads as empty strings, so both options come out false.
  options.synchronizable = attribute(secret, stored.get(), synchronizableAttribute) == "true";
  return options;
}

}  // namespace cvl
