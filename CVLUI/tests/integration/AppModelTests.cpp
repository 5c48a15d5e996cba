/*
 * Exercises AppModel against database files in temporary folders, and its presence check against
 * an in-memory database. The fixture installs a ManualExecutor as the main executor, so what the
 * database's readers post to the main thread runs only when a test calls waitAndRunOne() or
 * drain(). Tests that observe the database therefore loop on the executor until the model shows
 * the expected state, with a time limit on each wait.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QObject>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Database/StandInDatabase.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

// The executor is installed before a test creates its model and removed after the test body, when
// the models, being locals of the tests, are already gone.
class AppModelStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override { MainExecutor::install(nullptr); }

  // Data folder and preferences lie under the test's own temporary folder, so tests share no state
  // through them. The database path is a parameter because the start-up tests point it at places
  // that cannot be opened.
  AppModel::Startup startup(std::filesystem::path databaseFile) {
    return {{folder.path(), [this] { return folder / "data"; }, false},
            std::make_shared<UserDefaults>(folder / "preferences.json"),
            [databaseFile] { return databaseFile; },
            "com.corvelssh.tests", {}};
  }

  // The start-up sentence for the error that opening the database at the place raises.
  static std::string fallbackSentence(const std::filesystem::path& databaseFile) {
    // A real attempt at the same path supplies the error text, so the expectation follows the
    // cause of each case instead of being spelled out. If the database does open, the test fails
    // here.
    try {
      AppDatabase::openDatabase(databaseFile);
    } catch (const std::exception& error) {
      return "The host database could not be opened; changes will not be saved. " + ErrorText::message(error);
    }
    ADD_FAILURE() << "the database opened";
    return {};
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  TemporaryDirectory folder;
};

// Only the label varies, so the tests tell their hosts apart by it.
SSHHost host(std::string label) {
  SSHHost record;
  record.label = std::move(label);
  record.address = "example.com";
  return record;
}

// The inner scope destroys the first model before the second one starts, so the single host found
// afterwards must have come from the file. The test never creates the data folder, so starting has
// to do that too.
TEST_F(AppModelStartupTest, OpensTheFileDatabase) {
  const auto file = folder / "data" / "corvelssh.sqlite";
  {
    auto model = AppModel::start(startup(file));
    EXPECT_EQ(model->startupError(), std::nullopt);
    model->database().saveRecord(host("kept"), Date());
  }
  auto model = AppModel::start(startup(file));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(model->database().fetchRecords<SSHHost>().size(), 1u);
  EXPECT_FALSE(model->themes().entries.empty());
}

TEST_F(AppModelStartupTest, FallsBackToMemoryWithTheStartupSentence) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> prepare;
  };
  // Each case breaks the opening at a different point: a parent path that is a regular file, and a
  // file of 4096 bytes that has no SQLite header.
  std::vector<Case> cases{
      {"folder is a file",
       [this] {
         return folder.writeFile("blocked", "a file where the folder should be") / "corvelssh.sqlite";
       }},
      {"not a database",
       [this] { return folder.writeFile("other/corvelssh.sqlite", std::string(4096, 'x')); }},
  };
  // Root reads any folder, so the unreadable folder is only tried without it.
  if (::geteuid() != 0) {
    // The path goes one level below the locked folder, so with no permissions on it the data
    // folder can be neither found nor created.
    cases.push_back({"unreadable folder", [this] {
                       const auto locked = folder / "locked";
                       std::filesystem::create_directories(locked);
                       std::filesystem::permissions(locked, std::filesystem::perms::none);
                       return locked / "data" / "corvelssh.sqlite";
                     }});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The place is prepared first, then opened once for the expected sentence, and only then given
    // to the model, so that both attempts meet the same obstacle.
    const auto file = c.prepare();
    const auto expected = fallbackSentence(file);
    auto model = AppModel::start(startup(file));
    ASSERT_TRUE(model->startupError());
    EXPECT_EQ(*model->startupError(), expected);
    // Secrets still go to the Secret Service; the window says that nothing can be kept, and no
    // edit is taken that would be lost.
    auto* keychain = dynamic_cast<KeychainSecretStore*>(model->secrets().wrapped().get());
    // The cast gives null for any other kind of store, so this shows that losing the database did
    // not replace the secret store as well.
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(keychain->service(), "com.corvelssh.tests");
    ASSERT_TRUE(model->databaseUnavailable());
    EXPECT_NE(model->databaseUnavailable()->find(
                  "Your hosts cannot be shown, and nothing you change now can be kept."),
              std::string::npos)
        << *model->databaseUnavailable();
    // The save has to throw, and the read after it has to work and find nothing: the refused host
    // must not linger in memory either.
    EXPECT_THROW(model->database().saveRecord(host("in memory"), Date()), std::exception);
    EXPECT_TRUE(model->database().fetchRecords<SSHHost>().empty());
  }
  // Access is given back so that the folder can be deleted. As root the locked folder was never
  // made, so the error of that call is ignored.
  std::error_code ignored;
  std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all, ignored);
}

// Started on a full disk: the hosts show as last saved, the model says that nothing changed now
// is kept and refuses a save with the full disk's sentence; once there is room the file opens,
// and what is saved then is kept.
TEST_F(AppModelStartupTest, OnAFullDiskNothingIsTakenThatWouldBeLostUntilTheFileOpens) {
  FillableFilesystem disk(2048);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const auto file = disk.path() / "CorvelSSH" / "corvelssh.sqlite";
  // The host is written through a temporary that ends with this statement, before the disk is
  // filled; it is the record the model must still show later.
  AppDatabase::openDatabase(file).saveRecord(host("kept"), Date());
  disk.fill();
  auto model = AppModel::start(startup(file));
  EXPECT_EQ(model->databaseUnavailable(),
            "The disk is full: the host database cannot be written until some space is freed. Your hosts are "
            "shown as they were last saved, but nothing you change now can be kept. The database opens again "
            "by itself once it can.");
  model->startObserving();
  while (model->library().hosts.size() < 1) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(60)));
  // Turns a save into a value to compare: nullopt when it was accepted, otherwise the sentence the
  // user would read.
  const auto save = [&](const std::string& label) -> std::optional<std::string> {
    try {
      model->database().saveRecord(host(label), Date());
    } catch (...) {
      return ErrorText::message(std::current_exception());
    }
    return std::nullopt;
  };
  EXPECT_EQ(save("dropped"), "The disk is full. Free some space and save again.");

  disk.empty();
  // The spy is attached before the retry, so the change cannot slip past it uncounted.
  QSignalSpy cleared(model.get(), &AppModel::databaseUnavailableChanged);
  dynamic_cast<StandInDatabase&>(model->database().writer()).retryNow();
  while (model->databaseUnavailable()) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(60)));
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_EQ(model->startupError(), std::nullopt);
  EXPECT_EQ(save("added"), std::nullopt);
  while (model->library().hosts.size() < 2) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(60)));
  // The model is destroyed before the file is opened again, so the labels are what was really
  // stored. The refused "dropped" must be missing from them, and sorting makes the comparison
  // independent of the fetch order.
  model.reset();
  std::vector<std::string> labels;
  for (const auto& record : AppDatabase::openDatabase(file).fetchRecords<SSHHost>()) labels.push_back(record.label);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"added", "kept"}));
}

// The host list arrives in the order the library shows (numbers by value, case aside), sorted
// before it reaches the main thread.
TEST_F(AppModelStartupTest, TheHostListArrivesSorted) {
  const auto file = folder / "data" / "corvelssh.sqlite";
  {
    auto database = AppDatabase::openDatabase(file);
    // The labels are chosen so that a plain byte comparison fails: it would give Web9, alpha,
    // web10, web2, with capitals first and 10 before 2.
    for (const char* label : {"web10", "Web9", "alpha", "web2"}) database.saveRecord(host(label), Date());
  }
  auto model = AppModel::start(startup(file));
  model->startObserving();
  while (model->library().hosts.size() < 4) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(30)));
  std::vector<std::string> labels;
  for (const auto& record : model->library().hosts) labels.push_back(record.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"alpha", "web2", "Web9", "web10"}));
}

TEST_F(AppModelStartupTest, ObservationDeliversSavesAndReportsAFailingStreamOnce) {
  auto model = AppModel::start(startup(folder / "data" / "corvelssh.sqlite"));
  int libraryChanges = 0;
  int errorChanges = 0;
  int themeChanges = 0;
  QObject::connect(model.get(), &AppModel::themesChanged, [&] { ++themeChanges; });
  QObject::connect(model.get(), &AppModel::libraryChanged, [&] { ++libraryChanges; });
  QObject::connect(model.get(), &AppModel::lastErrorChanged, [&] { ++errorChanges; });

  // Values arrive from the database's readers; each wait runs what they post.
  auto waitUntil = [&](const std::function<bool()>& done) {
    while (!done()) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(30)));
  };

  // The second call must add nothing, so the count stays at nine observations. The wait then lets
  // the first deliveries settle at seven library changes, the base for the counts below.
  model->startObserving();
  model->startObserving();
  EXPECT_EQ(model->observationCount(), 9u);
  waitUntil([&] { return libraryChanges == 7; });

  model->database().saveRecord(host("web"), Date());
  waitUntil([&] { return model->library().hosts.size() == 1; });
  // One save gives exactly one more change: 7 + 1 = 8.
  EXPECT_EQ(libraryChanges, 8);
  EXPECT_EQ(model->library().hosts[0].label, "web");

  // Plain SQL gets past the record type and stores an id that cannot be read back as a UUID. The
  // counter makes the ids differ, "not a uuid 1" and then "not a uuid 2", so the second insert is
  // a new row.
  int unreadable = 0;
  auto insertUnreadableTag = [&] {
    model->database().writer().write([&](Database& database) {
      database.execute("INSERT INTO tag (id, name, updatedAt, version) VALUES (?, 'x', ?, 1)",
                       {"not a uuid " + std::to_string(++unreadable), "2026-01-01 00:00:00.000"});
    });
  };
  insertUnreadableTag();
  waitUntil([&] { return errorChanges == 1; });
  EXPECT_TRUE(model->lastError());
  EXPECT_TRUE(model->library().tags.empty());

  // Dismissing the error is itself a change, which takes the count from 1 to 2. The second
  // unreadable row must not add a third, since the stream has already reported its failure.
  model->setLastError(std::nullopt);
  insertUnreadableTag();
  // Commits are delivered in order: once the next host arrives, the tags would have too.
  model->database().saveRecord(host("db"), Date());
  waitUntil([&] { return model->library().hosts.size() == 2; });
  // Runs whatever is still queued, so that a late second report would be counted before the
  // checks.
  executor->drain();
  EXPECT_EQ(errorChanges, 2) << "only the dismissal changed it";
  EXPECT_EQ(themeChanges, 0) << "the custom themes arrived unchanged";
  EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(AppModelStartupTest, SettersNotifyByTheirRules) {
  auto model = AppModel::start(startup(folder / "data" / "corvelssh.sqlite"));
  int library = 0, sessions = 0, settings = 0, themes = 0;
  QObject::connect(model.get(), &AppModel::libraryChanged, [&] { ++library; });
  QObject::connect(model.get(), &AppModel::sessionsChanged, [&] { ++sessions; });
  QObject::connect(model.get(), &AppModel::settingsChanged, [&] { ++settings; });
  QObject::connect(model.get(), &AppModel::themesChanged, [&] { ++themes; });

  // Each setter gets the value the model already holds. Library, settings and themes stay silent
  // when nothing differs, but setSessions() notifies even then.
  model->setLibrary(model->library());
  model->setSettings(model->settings());
  model->setThemes(model->themes());
  model->setSessions(model->sessions());
  EXPECT_EQ(library, 0);
  EXPECT_EQ(settings, 0);
  EXPECT_EQ(themes, 0);
  EXPECT_EQ(sessions, 1);

  // Works on a copy, so the setter can see a difference from the stored library; the one added
  // host brings the count from 0 to 1.
  auto changed = model->library();
  changed.hosts.push_back(host("new"));
  model->setLibrary(changed);
  EXPECT_EQ(library, 1);
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

using cvl::testing::FixedAuthenticator;

// Device authentication decides whenever it is available, and a confirmation dialog only stands in
// when it is not. With neither, the answer is no.
TEST(AppModelPresence, NeverConfirmsWithoutAsking) {
  struct Case {
    const char* name;
    bool canAuthenticate;
    DeviceAuthResult result;
    std::optional<bool> confirmation;
    bool expected;
  };
  // The cancelled and failed rows carry a confirmation that would say yes, to show that it is not
  // used as a second chance: the authenticator is asked once, the dialog not at all, and the
  // answer stays false.
  std::vector<Case> cases{
      {"authenticated", true, DeviceAuthResult::success(), std::nullopt, true},
      {"cancelled", true, DeviceAuthResult::cancelled(), true, false},
      {"failed", true, DeviceAuthResult::failed("wrong"), true, false},
      {"no authentication, confirmed", false, DeviceAuthResult::unavailable(), true, true},
      {"no authentication, refused", false, DeviceAuthResult::unavailable(), false, false},
      {"no way to ask", false, DeviceAuthResult::unavailable(), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto authenticator = std::make_shared<FixedAuthenticator>(c.canAuthenticate, c.result);
    AppModel model(AppDatabase::inMemoryDatabase(), nullptr, nullptr, authenticator);
    int confirmations = 0;
    // Without a scripted confirmation the callback stays unset, which is the "no way to ask" row.
    if (c.confirmation) {
      model.askConfirmation = [&](const std::string&, std::function<void(bool)> answer) {
        ++confirmations;
        answer(*c.confirmation);
      };
    }
    // Starts empty so that an answer that never came differs from a refusal. It is compared right
    // after the call, so the callback must have run by then.
    std::optional<bool> answer;
    model.confirmPresence("Allow this", [&](bool allowed) { answer = allowed; });
    EXPECT_EQ(answer, c.expected);
    // The condition groups as (canAuthenticate or confirmation) ? 1 : 0. So the user is asked
    // exactly once in total, by one means or the other, and not at all in the last row.
    EXPECT_EQ(authenticator->asked + confirmations, c.canAuthenticate || c.confirmation ? 1 : 0);
  }
}

}  // namespace
}  // namespace cvl
