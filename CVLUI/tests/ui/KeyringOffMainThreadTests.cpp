/*
 * Drives the screens and model calls that touch stored secrets over a real keyring, so a store
 * call made on the main thread ends the test. The fixture puts an in-memory database, a keyring
 * store and a model together; each of its tests acts through widgets or the model, pumps events
 * until the background work has landed, and then compares the reference in the record with what
 * the keyring holds. The death test at the end builds its own model in child processes where the
 * bus, the keyring or the library is absent.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/tests/support/PrivateBus.h"
#include "CVLUI/tests/support/SharedSecretService.h"
#include "CVLUI/tests/ui/AIAssistantWorld.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Connection/QuickConnectTarget.h"
#include "CVLUIModel/Credentials/KeyImport.h"

// fontconfig keeps its caches for the life of the process; the death test's child exits with
// them held.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

// The views that reach the secret store, driven over the real keyring while the store aborts on
// a main-thread call.
namespace cvl {
namespace {

using namespace cvl::testing;

// Waiting goes through QTest::qWait because it runs the event loop: results posted back to the
// main thread could not arrive during a plain sleep. The condition is evaluated once more after
// the loop, so a result that lands right at the 60 second limit still counts.
bool waitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < end) QTest::qWait(10);
  return condition();
}

// Sends key events instead of calling setText, so the field reacts as it does to a user, including
// signals that Qt emits only for user edits. Selecting all and pressing Backspace first makes the
// text replace what was there.
void type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// Presses the sheet's confirming button and waits until the sheet is done or shows an error.
bool confirm(EditorChrome& sheet) {
  // An error left from an earlier attempt would satisfy the wait below before the new attempt has
  // ended.
  sheet.setError(std::nullopt);
  QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
  // The wait ends on acceptance, or on an error once the sheet is idle; an error while it still
  // works is not taken as final. The result is then checked again, so both an error and a timeout
  // return false.
  return waitFor(
             [&] { return sheet.result() == QDialog::Accepted || (!sheet.isWorking() && sheet.error()); }) &&
         sheet.result() == QDialog::Accepted;
}

// Each test gets its own database, store, model and folder. Helpers that touch the store wrap the
// call in offMainThread, because the test body itself runs on the main thread.
class KeyringOffMainThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at this point, so without a keyring session the store and the
    // model stay null.
    if (!SharedSecretService::session()) GTEST_SKIP() << *SecretServiceSession::skipReason();
    QtMainExecutor::install();
    // The test's name is part of the store's name, as in "offmain.AnIdentityKeepsItsPassword",
    // which keeps the entries of one test apart from those of another in the shared session.
    secrets = SharedSecretService::store(std::string("offmain.") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
    model->startObserving();
  }
  // Runs after a skipped SetUp too, hence the null check. Sessions are dropped before the model,
  // and events still queued are then processed while the database and the store exist.
  void TearDown() override {
    if (model) model->setSessions({});
    model.reset();
    QCoreApplication::processEvents();
  }

  // Gives nullopt both for a record without a reference and for a reference the keyring no longer
  // knows. Tests that mean the second case must therefore pass a reference that is set.
  std::optional<std::string> stored(const std::optional<std::string>& reference) {
    if (!reference) return std::nullopt;
    auto value = offMainThread([&] { return secrets->read(*reference); });
    if (!value) return std::nullopt;
    return std::string(value->text());
  }
  // The value is written before the reference is handed out, so a record that carries the
  // reference never points at a secret still to be stored.
  std::string storeSecret(const std::string& value) {
    const auto reference = SecretReference::newSecretReference();
    offMainThread([&] { secrets->write(SecretBytes(std::string_view(value)).view(), reference, {}); });
    return reference;
  }
  SSHHost hostWithPassword(const std::string& address, std::int64_t port, const std::string& password) {
    SSHHost host;
    host.label = "stored";
    host.address = address;
    host.port = port;
    host.username = "root";
    host.passwordSecretRef = storeSecret(password);
    return database.saveRecord(std::move(host), Date::clock::now());
  }
  // A key made by ssh-keygen, stored as the application stores one.
  SSHKeyRecord libraryKey(const std::string& name) {
    const auto path = folder.path() / name;
    // The empty -N argument means no passphrase, so ssh-keygen does not stop to ask for one. It
    // writes the private key to the path and the public key next to it with .pub added.
    runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path.string()});
    NewKey key;
    key.name = name;
    key.keyType = SSHKeyType::ed25519;
    // The .pub file ends in a newline, which is stripped so the record holds the bare key line.
    // The private key below keeps its text unchanged, final newline included.
    key.publicKey = readFile(path.string() + ".pub");
    while (!key.publicKey.empty() && key.publicKey.back() == '\n') key.publicKey.pop_back();
    key.secret = SecretBytes(std::string_view(readFile(path)));
    return offMainThread([&] { return storeNewKey(database, *secrets, key, Date::clock::now()); });
  }
  // Binary mode keeps the bytes as they are, which the exact comparison of an imported key relies
  // on. A file that cannot be opened gives an empty string.
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // A port with nothing listening: connects fail fast, after the plan was made.
  static std::int64_t closedPort() { return 1; }

  // Members are destroyed in reverse order, so the model goes before the store and the database
  // even if TearDown has not reset it.
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<KeychainSecretStore> secrets;
  std::unique_ptr<AppModel> model;
  TemporaryDirectory folder;
};

TEST_F(KeyringOffMainThread, SavingAHostStoresItsPasswordAndForgettingRemovesIt) {
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  type(editor.labelField(), "web");
  type(editor.addressField(), "web.example");
  type(editor.usernameField(), "deploy");
  type(editor.passwordField(), "s3cret pass");
  ASSERT_TRUE(confirm(editor)) << editor.error().value_or("").toStdString();
  const auto host = database.fetchRecord<SSHHost>(*editor.draft().id);
  ASSERT_TRUE(host);
  EXPECT_EQ(stored(host->passwordSecretRef), "s3cret pass");

  // The second editor starts from the saved record, so it changes the same row instead of adding
  // one.
  HostEditorView again(*model, HostDraft(*host));
  again.show();
  again.forgetPasswordToggle()->setChecked(true);
  ASSERT_TRUE(confirm(again)) << again.error().value_or("").toStdString();
  EXPECT_FALSE(database.fetchRecord<SSHHost>(host->id)->passwordSecretRef);
  // The copy fetched before the second save still holds the old reference. Looking that up shows
  // that the secret itself is gone, not just the row's link to it.
  EXPECT_EQ(stored(host->passwordSecretRef), std::nullopt);
}

TEST_F(KeyringOffMainThread, DeletingAHostRemovesItsPassword) {
  const auto host = hostWithPassword("gone.example", 22, "old password");
  MainWindowState state;
  HostListView list(*model, state, SidebarItem::allHosts());
  list.deleteHost(host);
  // The keyring is polled because the removal may finish after deleteHost has returned.
  ASSERT_TRUE(waitFor([&] { return !stored(host.passwordSecretRef); }));
  EXPECT_FALSE(database.fetchRecord<SSHHost>(host.id));
}

TEST_F(KeyringOffMainThread, GeneratedAndImportedKeysReachTheKeyring) {
  KeyGenerateView generator(*model);
  generator.show();
  type(generator.nameField(), "made here");
  ASSERT_TRUE(confirm(generator)) << generator.error().value_or("").toStdString();
  ASSERT_TRUE(generator.generated());
  // A generated key differs on every run, so only its header can be checked. The imported key
  // further down is compared with its file in full.
  EXPECT_NE(stored(generator.generated()->privateKeySecretRef)->find("OPENSSH PRIVATE KEY"),
            std::string::npos);

  const auto path = folder.path() / "imported";
  runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "imported@test", "-f", path.string()});
  KeyImportView importer(*model);
  importer.show();
  importer.privateKeyField()->setPlainText(QString::fromStdString(readFile(path)));
  ASSERT_TRUE(confirm(importer)) << importer.error().value_or("").toStdString();
  ASSERT_TRUE(importer.imported());
  EXPECT_EQ(stored(importer.imported()->privateKeySecretRef), readFile(path));
}

TEST_F(KeyringOffMainThread, AnIdentityKeepsItsPassword) {
  IdentityEditorView editor(*model, std::nullopt);
  editor.show();
  type(editor.nameField(), "ops");
  type(editor.usernameField(), "ops");
  type(editor.passwordField(), "identity pass");
  ASSERT_TRUE(confirm(editor)) << editor.error().value_or("").toStdString();
  const auto identities = database.fetchRecords<Identity>();
  // The database starts empty for each test, so the one row must be the identity just saved. The
  // assertion also guards the call to front() below.
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(stored(identities.front().passwordSecretRef), "identity pass");
}

TEST_F(KeyringOffMainThread, TheAssistantKeyIsReadSavedAndRemovedInSettings) {
  aitest::AIFakeEndpoint endpoint{false};
  // Every request gets status 200 and an empty JSON object, which is enough for the key test to
  // end as passed.
  endpoint.setHandler([](const aitest::AIFakeEndpoint::Request&, std::size_t, httplib::Response& res) {
    res.status = 200;
    res.set_content("{}", "application/json");
  });
  // The controller, the AI model and the section are declared in the order they depend on each
  // other, so the section is destroyed first.
  AICommandController controller{std::make_shared<InMemoryStore>(), aitest::endpointProviders(endpoint)};
  controller.turnOn();
  AppModelAI ai{*model, controller};
  AISettingsSection section(ai);
  section.show();
  // The key field need not be visible as soon as the section is shown, and typing has to wait for
  // it.
  ASSERT_TRUE(waitFor([&] { return section.keyField()->isVisible(); }));
  type(section.keyField(), "sk-keyring-key");
  QTest::mouseClick(section.saveKeyButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return section.hasKey() && !section.isWorking(); }));
  EXPECT_EQ(stored(std::string(AISecretReference::reference)), "sk-keyring-key");
  // The key test reports through the controller, apart from the section's own working flag, so it
  // needs a wait of its own.
  ASSERT_TRUE(waitFor([&] { return controller.keyTest() == AICommandController::KeyTestState::passed(); }));

  section.removeKey();
  ASSERT_TRUE(waitFor([&] { return !section.hasKey() && !section.isWorking(); }));
  EXPECT_EQ(stored(std::string(AISecretReference::reference)), std::nullopt);
}

TEST_F(KeyringOffMainThread, OpeningAHostWithAStoredPasswordPlansOffTheMainThread) {
  const auto host = hostWithPassword("127.0.0.1", closedPort(), "stored password");
  const auto session = model->openHost(host.id);
  // The host's port refuses the connection, so the session ends without a server. Getting this far
  // means the stored password was read for the plan without the store aborting the process.
  ASSERT_TRUE(waitFor([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
  EXPECT_TRUE(session->state().reason);
}

TEST_F(KeyringOffMainThread, QuickConnectReadsTheLibraryKeysOffTheMainThread) {
  libraryKey("quick");
  // The model learns of the key by observing the database. Connecting before the key shows up in
  // the library would leave the plan with no library key to read.
  ASSERT_TRUE(waitFor([&] { return model->library().keys.size() == 1; }));
  const auto target = QuickConnectTarget::parse("root@127.0.0.1:" + std::to_string(closedPort()));
  ASSERT_TRUE(target);
  const auto session = model->openQuickConnect(*target);
  ASSERT_TRUE(session);
  ASSERT_TRUE(waitFor([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
}

TEST_F(KeyringOffMainThread, CopyingAPrivateKeyReadsItAfterTheConfirmation) {
  const auto key = libraryKey("copied");
  // Answers yes within the call, in place of a user. The clipboard hook below catches the text, so
  // the test needs no system clipboard.
  model->askConfirmation = [](const std::string&, std::function<void(bool)> answer) { answer(true); };
  std::optional<std::string> copied;
  model->clipboardCopy = [&](const std::string& text, AppModel::ClipboardKind) { copied = text; };
  model->copyPrivateKey(key);
  // The key is read in the background, so the text can arrive after copyPrivateKey has returned.
  ASSERT_TRUE(waitFor([&] { return copied.has_value(); }));
  EXPECT_NE(copied->find("OPENSSH PRIVATE KEY"), std::string::npos);
}

// Without a keyring, or without the library that reaches it, the store refuses with a sentence
// the user can act on; the host row stays and the process lives on. Each case runs in a process
// of its own, whose first bus is the one it is given and which has not opened libsecret yet.
TEST(KeyringMissingDeathTest, SavingAHostWithAPasswordSaysWhatIsMissing) {
  // In this style the child starts the test binary afresh instead of only forking, so it inherits
  // no threads, open bus connection or loaded library from the tests before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class Missing { keyring, bus, library };
  // A bus without a keyring and no bus at all share one sentence, since the user's remedy is the
  // same; a library that cannot be loaded is named instead.
  const std::vector<std::tuple<Missing, const char*, std::string>> cases = {
      {Missing::keyring, "a bus without a keyring", "no keyring (Secret Service) is running"},
      {Missing::bus, "no session bus", "no keyring (Secret Service) is running"},
      {Missing::library, "no libsecret", "Using the keyring needs libsecret-1.so.0, which is not installed."},
  };
  for (const auto& [missing, name, expected] : cases) {
    // The child must end itself: it exits with 0 only if the save failed, the expected sentence
    // was shown, and the single host row stayed, without a password reference and with the editor
    // still open. What went wrong is printed before the exit. The bus folder is removed by hand,
    // because std::exit does not run the destructors of local objects. The library case gets a
    // private bus too, so the library is what it lacks.
    EXPECT_EXIT(
        {
          std::unique_ptr<PrivateBus> bus;
          if (missing == Missing::bus) {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cvl-no-bus", 1);
          } else {
            // The bus is started without a keyring, and its address must be in the environment
            // before anything in the child connects.
            bus = std::make_unique<PrivateBus>("no-keyring", false);
            setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
          }
          if (missing == Missing::library)
            setenv("CVL_LIBRARY_LIBSECRET_1", "/nonexistent/libsecret-1.so.0", 1);
          QtMainExecutor::install();
          const auto database = AppDatabase::inMemoryDatabase();
          AppModel model(database, std::make_shared<KeychainSecretStore>("com.corvelssh.tests.nokeyring"),
                         nullptr, nullptr);
          HostEditorView editor(model, HostDraft::empty());
          editor.show();
          type(editor.addressField(), "kept.example");
          type(editor.passwordField(), "unstorable");
          const bool saved = confirm(editor);
          const auto error = editor.error().value_or("").toStdString();
          const auto hosts = database.fetchRecords<SSHHost>();
          const bool told = error.find(expected) != std::string::npos;
          const bool kept = hosts.size() == 1 && hosts.front().address == "kept.example" &&
                            !hosts.front().passwordSecretRef && editor.isVisible();
          if (!told) std::fprintf(stderr, "error shown: %s\n", error.c_str());
          if (!kept) std::fprintf(stderr, "hosts: %zu, editor shown: %d\n", hosts.size(), editor.isVisible());
          std::error_code ignored;
          if (bus) std::filesystem::remove_all(bus->folder(), ignored);
          std::exit(!saved && told && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << name;
  }
}

}  // namespace
}  // namespace cvl
