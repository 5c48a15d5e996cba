/*
 * Runs KeychainSecretStore against a real Secret Service daemon and checks the outcome from both
 * sides: through the store's own calls and through what secret-tool lists. The tests share one
 * daemon session, started on first use, and are kept apart by a service name for each test. Each
 * test begins with the skip macro, then makes its store through the helper that brings the session
 * up. The last test also locks the daemon's login collection and opens it again over a D-Bus
 * connection of its own, to see what a refused write leaves behind.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"

namespace cvl {
namespace {

// GLib's shared session connection keeps the first bus it saw: one keyring per process.
SecretServiceSession& keyring() {
  // Built on the first call, so a test that skips before reaching this starts no session of its
  // own.
  static SecretServiceSession session;
  return session;
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would end the helper and let the test body run on.
#define SKIP_WITHOUT_KEYRING()                                                     \
  do {                                                                             \
    if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason; \
  } while (false)

// A service of its own per test, so items of one test never meet another's.
KeychainSecretStore storeFor(const std::string& test) {
  // Called for its effect alone: the session has to exist before the store's first call, as GLib
  // would otherwise settle on whatever bus it finds then.
  keyring();
  return KeychainSecretStore("com.corvelssh.test." + test);
}

// What secret-tool finds of the service: labels, attributes and secrets of every item.
std::string searchAll(const KeychainSecretStore& store) {
  // Both streams are joined, so the searches below do not depend on which one secret-tool uses for
  // a given line.
  auto result = keyring().run({"secret-tool", "search", "--all", "--unlock", "service", store.service()});
  return result.standardOutput + result.standardError;
}

// Counts the "[/" that opens the object path heading of a listed item. A label or secret
// containing "[/" would be counted too, so test data must avoid it.
std::size_t itemCount(const std::string& searchOutput) {
  std::size_t count = 0;
  for (std::size_t at = searchOutput.find("[/"); at != std::string::npos;
       at = searchOutput.find("[/", at + 1))
    ++count;
  return count;
}

// Gives a missing secret a text of its own, so that a comparison can tell it from an empty one and
// a failure message shows it.
std::string text(const std::optional<SecretBytes>& secret) {
  return secret ? std::string(secret->text()) : "<none>";
}

// This process opens libsecret with the store's first call.
TEST(KeychainSecretStore, WritesReadsAndRemovesBinarySecrets) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("binary");
  auto reference = SecretReference::newSecretReference();
  // The zero at the front would leave nothing of this value if it were handled as a C string; the
  // zero in the middle, the 0xFF and the line feed catch cuts, text conversion and trimming.
  Bytes data{0x00, 0x01, 0xFF, 0x0A, 0x00, 'k', 'e', 'y'};
  // Holds only while nothing in this process has loaded libsecret, so no store call may come
  // before it.
  EXPECT_FALSE(isLibraryLoaded("libsecret-1.so.0"));
  store.write(data, reference, SecretOptions::standard());
  EXPECT_TRUE(isLibraryLoaded("libsecret-1.so.0"));
  auto read = store.read(reference);
  ASSERT_TRUE(read);
  EXPECT_EQ(Bytes(read->view().begin(), read->view().end()), data);

  auto found = searchAll(store);
  EXPECT_EQ(itemCount(found), 1u) << found;
  EXPECT_NE(found.find("attribute.account = " + reference), std::string::npos) << found;
  // The line end is part of the search: without it "afterFirstUnlockThisDeviceOnly" would match as
  // well.
  EXPECT_NE(found.find("attribute.accessible = afterFirstUnlock\n"), std::string::npos) << found;
  EXPECT_NE(found.find("attribute.synchronizable = false"), std::string::npos) << found;

  // An empty secret is still a stored one.
  store.write({}, reference, SecretOptions::standard());
  auto empty = store.read(reference);
  // This tests the optional, that is whether an item was found; the next line tests its content.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Afterwards reading and asking for options give nothing instead of throwing, and removing an
  // item that is already gone is no error.
  store.remove(reference);
  EXPECT_FALSE(store.read(reference));
  EXPECT_FALSE(store.options(reference));
  EXPECT_NO_THROW(store.remove(reference));
  EXPECT_EQ(itemCount(searchAll(store)), 0u);
}

TEST(KeychainSecretStore, ItemsCarryLabelsAPersonCanRead) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("labels");
  // Pairs of account and expected label. The last one shows the fallback for an account without a
  // label of its own: the account name follows the product name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {SecretReference::newSecretReference(), "CorvelSSH password or key"},
      {std::string(AISecretReference::reference), "CorvelSSH assistant API key"},
      {"cvl-app-pin", "CorvelSSH app PIN"},
      {"cvl-sync-vault-key", "CorvelSSH sync vault key"},
      {"other-account", "CorvelSSH other-account"},
  };
  for (const auto& [reference, label] : cases) {
    store.write(bytesFromString("x"), reference, SecretOptions::standard());
    auto found = searchAll(store);
    EXPECT_NE(found.find("label = " + label + "\n"), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.account = " + reference), std::string::npos) << found;
    // Clears the item before the next round, so that each search output holds just the item under
    // test.
    store.remove(reference);
  }
}

TEST(KeychainSecretStore, OverwriteLeavesOneItemWithTheNewOptions) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("overwrite");
  auto reference = SecretReference::newSecretReference();
  // The first flag is synchronizable and the second this-device-only, as the attribute table of
  // the options test shows.
  store.write(bytesFromString("first"), reference, SecretOptions{true, false});
  EXPECT_EQ(store.options(reference), (SecretOptions{true, false}));
  // Both flags: this-device-only wins and the item is not synchronizable.
  store.write(bytesFromString("second"), reference, SecretOptions{true, true});
  EXPECT_EQ(text(store.read(reference)), "second");
  EXPECT_EQ(store.options(reference), SecretOptions::deviceOnly());
  auto found = searchAll(store);
  // The accessible attribute differs between the two writes. Had the second write merely added an
  // item, the search would find two and a later read could return either.
  EXPECT_EQ(itemCount(found), 1u) << found;
  EXPECT_NE(found.find("attribute.accessible = afterFirstUnlockThisDeviceOnly"), std::string::npos) << found;
  // The same options again replace the item in place.
  store.write(bytesFromString("third"), reference, SecretOptions{true, true});
  EXPECT_EQ(text(store.read(reference)), "third");
  EXPECT_EQ(itemCount(searchAll(store)), 1u);
  // Back to synchronizable: the device-only item goes, and removing finds the new one.
  store.write(bytesFromString("fourth"), reference, SecretOptions{true, false});
  EXPECT_EQ(text(store.read(reference)), "fourth");
  EXPECT_EQ(itemCount(searchAll(store)), 1u);
  store.remove(reference);
  EXPECT_FALSE(store.read(reference));
  EXPECT_EQ(itemCount(searchAll(store)), 0u);
}

TEST(KeychainSecretStore, ReadsOptionsOfItemsOtherClientsStored) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("options");
  struct Case {
    // Names and values in turn, appended as they are to the secret-tool command line.
    std::vector<std::string> attributes;
    SecretOptions expected;
  };
  // An accessible value ending in ThisDeviceOnly sets the second flag, and synchronizable counts
  // when it is "true" but not when it is "1". Missing attributes give false for both. The first
  // case reads back as {true, true}, so the rule that device-only wins belongs to writing, not to
  // reading.
  const std::vector<Case> cases = {
      {{"accessible", "whenUnlockedThisDeviceOnly", "synchronizable", "true"}, {true, true}},
      {{"accessible", "whenPasscodeSetThisDeviceOnly"}, {false, true}},
      {{"accessible", "whenUnlocked", "synchronizable", "1"}, {false, false}},
      {{}, {false, false}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    auto reference = "cvl-options-" + std::to_string(index);
    std::vector<std::string> argv{"secret-tool", "store",  "--label=other client", "service", store.service(),
                                  "account",     reference};
    argv.insert(argv.end(), cases[index].attributes.begin(), cases[index].attributes.end());
    // secret-tool takes the secret from its standard input, here "value". Without a stored item
    // the checks below would mean nothing, hence the assertion.
    ASSERT_EQ(keyring().run(argv, "value").exitCode, 0) << keyring().log();
    EXPECT_EQ(store.options(reference), cases[index].expected) << index;
    EXPECT_EQ(text(store.read(reference)), "value");
  }
}

TEST(KeychainSecretStore, ServicesAndAccessGroupsKeepTheirItemsApart) {
  SKIP_WITHOUT_KEYRING();
  auto first = storeFor("apart-one");
  auto second = storeFor("apart-two");
  // Shares the service name with the first store and differs from it by the group alone.
  KeychainSecretStore grouped(first.service(), "team.group");
  first.write(bytesFromString("one"), "cvl-app-pin", SecretOptions::deviceOnly());
  EXPECT_FALSE(second.read("cvl-app-pin"));
  EXPECT_FALSE(second.options("cvl-app-pin"));
  // Removing through another service must leave the first store's item of the same account in
  // place, which the next read confirms.
  second.remove("cvl-app-pin");
  EXPECT_EQ(text(first.read("cvl-app-pin")), "one");
  grouped.write(bytesFromString("grouped"), "cvl-app-pin", SecretOptions::standard());
  EXPECT_EQ(text(grouped.read("cvl-app-pin")), "grouped");
  // Without a group the query matches the grouped item as well, as a Keychain query does.
  first.remove("cvl-app-pin");
  EXPECT_FALSE(grouped.read("cvl-app-pin"));
}

TEST(KeychainSecretStore, KeepsNoSecretInClearOnDisk) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("disk");
  const std::string secret = "CLEAR-TEXT-MARKER-4f1c9a";
  auto reference = SecretReference::newSecretReference();
  store.write(bytesFromString(secret), reference, SecretOptions::standard());
  // The daemon writes its collection file when an item changes.
  EXPECT_EQ(text(store.read(reference)), secret);
  bool sawKeyring = false;
  // The walk starts one level above the session's home, so files beside the home directory are
  // searched as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(keyring().home().parent_path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (entry.path().extension() == ".keyring") sawKeyring = true;
    EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
  }
  // Guards against an empty success: if the walk met no collection file, finding no clear text
  // would prove nothing.
  EXPECT_TRUE(sawKeyring);
  // The search output contains the secret itself, so the check looks for it directly after "label
  // = " and not anywhere in the text.
  EXPECT_EQ(searchAll(store).find("label = " + secret), std::string::npos);
}

TEST(KeychainSecretStore, ServesSeveralThreadsAtOnce) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("threads");
  std::vector<std::thread> workers;
  // Sized before the threads start, so the vector never reallocates and each thread writes to an
  // element of its own without a lock.
  std::vector<std::string> results(4);
  for (std::size_t index = 0; index < results.size(); ++index) {
    // The index is copied because the loop goes on changing it; the rest is captured by reference
    // and outlives the threads, which are joined below.
    workers.emplace_back([&, index] {
      auto reference = "cvl-thread-" + std::to_string(index);
      for (int round = 0; round < 5; ++round)
        store.write(bytesFromString(reference + "/" + std::to_string(round)), reference,
                    SecretOptions::standard());
      results[index] = text(store.read(reference));
    });
  }
  for (auto& worker : workers) worker.join();
  // Rounds run from 0 to 4 on one account per thread, so thread 2 must end with "cvl-thread-2/4",
  // and four threads leave four items, not twenty.
  for (std::size_t index = 0; index < results.size(); ++index)
    EXPECT_EQ(results[index], "cvl-thread-" + std::to_string(index) + "/4");
  EXPECT_EQ(itemCount(searchAll(store)), results.size());
}

// This process has not opened libsecret yet; the loader is pointed at a file that does not
// exist. Every call fails naming the library, and nothing reaches the keyring in its place.
TEST(KeychainSecretStore, EveryCallNamesTheLibraryWhenItIsMissing) {
  SKIP_WITHOUT_KEYRING();
  // Made before the variable is set, so the session is up by the time the loader is misdirected.
  auto store = storeFor("missing-library");
  const auto reference = SecretReference::newSecretReference();
  ::setenv("CVL_LIBRARY_LIBSECRET_1", "/nonexistent/libsecret-1.so.0", 1);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"write", [&] { store.write(bytesFromString("kept nowhere"), reference, SecretOptions::standard()); }},
      {"read", [&] { store.read(reference); }},
      {"options", [&] { store.options(reference); }},
      {"remove", [&] { store.remove(reference); }},
  };
  for (const auto& [name, call] : calls) {
    // Caught by hand because the error's case and library are checked too, which EXPECT_THROW
    // alone does not do. An exception of another type leaves the loop and fails the test.
    try {
      call();
      ADD_FAILURE() << name << " did not fail";
    } catch (const SecretStoreError& error) {
      EXPECT_EQ(error.errorCase(), SecretStoreError::Case::libraryMissing) << name << ": " << error.what();
      EXPECT_EQ(error.library(), "libsecret-1.so.0") << name;
    }
  }
  ::unsetenv("CVL_LIBRARY_LIBSECRET_1");
  // The search runs after the variable is cleared and shows that the failed write stored nothing
  // by another route.
  EXPECT_EQ(itemCount(searchAll(store)), 0u);
}

// Unlocks the login collection with its password over a connection of this test's own.
void unlockLoginCollection() {
  GError* error = nullptr;
  // A private connection can be closed below without touching the shared one the store may be
  // using. The message bus flag makes GLib register with the bus, which has to happen before other
  // calls.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      keyring().busAddress().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // A failed assertion returns from this helper, not from the test that called it; the test then
  // goes on with the collection still locked.
  ASSERT_TRUE(connection) << error->message;
  // With this on, GLib would end the whole test process if the bus closed the connection.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The "plain" algorithm negotiates no key, so the password below travels unencrypted over the
  // bus.
  GVariant* opened = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(opened) << error->message;
  const char* session = nullptr;
  GVariant* output = nullptr;
  // The "&" lends a pointer into the reply instead of copying the path, so the reply must stay
  // alive until the path has been packed below. The output variant is a new reference and is
  // released separately.
  g_variant_get(opened, "(v&o)", &output, &session);
  const std::string password = SecretServiceSession::kKeyringPassword;
  // A secret in Secret Service form: session path, parameters (an empty array for a plain
  // session), value and content type. The new variants are floating, and the calls that take them
  // consume them, so they are not released here.
  GVariant* master = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  GVariant* unlocked = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", master), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // The error is still null after a success, hence the guard around its message.
  EXPECT_TRUE(unlocked) << (error ? error->message : "");
  if (unlocked) g_variant_unref(unlocked);
  if (error) g_error_free(error);
  g_variant_unref(output);
  g_variant_unref(opened);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

TEST(KeychainSecretStore, FailedWriteKeepsTheOldSecret) {
  SKIP_WITHOUT_KEYRING();
  auto store = storeFor("failed-write");
  auto reference = SecretReference::newSecretReference();
  store.write(bytesFromString("old"), reference, SecretOptions::standard());
  // Waiting for the reply means that the daemon has answered the lock request before the write
  // begins.
  auto locked = keyring().run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                               "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                               "array:objpath:/org/freedesktop/secrets/collection/login"});
  ASSERT_EQ(locked.exitCode, 0) << locked.standardError;
  // Nobody answers the unlock prompt of the locked collection, so the new item is refused.
  EXPECT_THROW(store.write(bytesFromString("new"), reference, SecretOptions::deviceOnly()), SecretStoreError);
  // The collection has to be open again before the item can be read back.
  unlockLoginCollection();
  // The old secret and its old options survive together, so a write that changes options must not
  // delete the existing item before the new one is stored.
  EXPECT_EQ(text(store.read(reference)), "old");
  EXPECT_EQ(store.options(reference), SecretOptions::standard());
}

}  // namespace
}  // namespace cvl
