/*
 * Runs the host editor's save from draft to database and secret store, then reads both back. The
 * draft is passed by reference and takes on the id of the saved host, so saving the same draft
 * again updates that host. The tests cover passwords and forwards, a store that refuses a write
 * halfway, and a jump route that loops.
 */
#include <gtest/gtest.h>

#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Hosts/HostEditorSave.h"
#include "CVLUIModel/Hosts/PortForwardDraft.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using testing::LibraryFixture;

// A secret store that refuses writes while told to.
class RefusingSecretStore : public InMemorySecretStore {
 public:
  // Switched during a test. Only write is affected, so reading and counting still work while
  // writes are refused.
  bool refuse = false;
  void write(ByteView data, std::string_view reference, SecretOptions options) override {
    if (refuse) throw SecretStoreError::unexpectedStatus(-25308);
    InMemorySecretStore::write(data, reference, options);
  }
};

struct SaveFixture : LibraryFixture {
  RefusingSecretStore store;

  // Read afresh for each save, so the route check sees the hosts and groups as they are stored at
  // that moment.
  Library library() const {
    Library snapshot;
    snapshot.hosts = database.fetchRecords<SSHHost>();
    snapshot.groups = database.fetchRecords<HostGroup>();
    return snapshot;
  }
  // Hides the save of LibraryFixture, which is why a test that stores a plain record has to name
  // the base class.
  SSHHost save(HostDraft& draft) { return HostEditorSave::save(draft, database, store, library()); }
  // Gives an empty string when nothing is found, so comparing with the expected text also proves
  // that the item exists.
  std::string secret(const std::optional<std::string>& reference) {
    auto value = store.read(reference.value_or(""));
    return value ? std::string(value->view().begin(), value->view().end()) : std::string();
  }
};

TEST(HostEditorSaveTest, NewHostWithPasswordsAndForwards) {
  SaveFixture f;
  auto draft = HostDraft::empty();
  draft.address = "web.example";
  draft.newPassword = "login secret";
  draft.route.proxyType = HostProxyType::socks5;
  draft.route.proxyHost = "proxy";
  draft.route.proxyPort = "1080";
  draft.route.newProxyPassword = "proxy secret";
  PortForwardDraft forward(PortForwardKind::dynamic);
  forward.bindPort = "1080";
  // The rule is made with a random host id because the host does not exist yet; the save replaces
  // it with the real one.
  draft.route.forwards = {forward.makeRule(UUID(), std::nullopt)};

  auto saved = f.save(draft);
  EXPECT_EQ(draft.id, saved.id);
  EXPECT_EQ(f.secret(saved.passwordSecretRef), "login secret");
  EXPECT_EQ(f.secret(saved.proxyPasswordSecretRef), "proxy secret");
  EXPECT_EQ(f.store.count(), 2u);
  auto rules = f.database.portForwardRules(saved.id);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].hostID, saved.id);

  // Switching the proxy off removes its stored password.
  auto edit = HostDraft(saved);
  // A draft built from a host record has no access to its rules, so they are put in by hand.
  edit.route.forwards = rules;
  edit.route.proxyType.reset();
  // A password typed for a proxy that is then switched off must not be stored. The count of 1 is
  // the login password alone.
  edit.route.newProxyPassword = "dropped";
  auto after = f.save(edit);
  EXPECT_FALSE(after.proxyPasswordSecretRef);
  EXPECT_EQ(f.store.count(), 1u);
  EXPECT_EQ(f.database.portForwardRules(saved.id), rules);

  edit = HostDraft(after);
  edit.removePassword = true;
  EXPECT_FALSE(f.save(edit).passwordSecretRef);
  EXPECT_EQ(f.store.count(), 0u);
}

TEST(HostEditorSaveTest, RetryAfterRefusedSecretReusesTheHost) {
  SaveFixture f;
  auto draft = HostDraft::empty();
  draft.address = "web.example";
  draft.newPassword = "secret";
  f.store.refuse = true;
  try {
    f.save(draft);
    FAIL() << "the refused write was not reported";
  } catch (const SecretStoreError& error) {
    EXPECT_EQ(ErrorText::message(error), "The keyring refused the operation (status -25308).");
  }
  // The host row is stored although its secret was refused, but without a reference, so it does
  // not point to a missing item.
  ASSERT_EQ(f.database.fetchRecords<SSHHost>().size(), 1u);
  EXPECT_FALSE(f.database.fetchRecords<SSHHost>()[0].passwordSecretRef);

  f.store.refuse = false;
  // The same draft object is used again. A new one would bring no id and add a second host.
  auto saved = f.save(draft);
  auto hosts = f.database.fetchRecords<SSHHost>();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].id, saved.id);
  EXPECT_EQ(f.secret(hosts[0].passwordSecretRef), "secret");
}

TEST(HostEditorSaveTest, RouteLoopStoresNothingAndMissingJumpHostPasses) {
  SaveFixture f;
  auto a = f.addHost("a", "a.example");
  auto b = f.addHost("b", "b.example");
  b.jumpHostIDs = {a.id};
  f.LibraryFixture::save(b);
  HostDraft draft(a);
  draft.route.jumpHostIDs = {b.id};
  try {
    f.save(draft);
    FAIL() << "the loop was saved";
  } catch (const HostDraftError& error) {
    EXPECT_EQ(error.errorCase(), HostDraftError::Case::jumpHostCycle);
  }
  // An unchanged version shows that the refused save did not touch the stored record.
  EXPECT_EQ(f.database.fetchRecord<SSHHost>(a.id)->version, a.version);

  // An id that matches no host cannot close a loop, so it is accepted and kept in the list.
  draft.route.jumpHostIDs = {UUID()};
  EXPECT_EQ(f.save(draft).jumpHostIDs.size(), 1u);
}

}  // namespace
}  // namespace cvl
