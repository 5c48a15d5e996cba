#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "CVLBase/Date/Date.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTestSupport/Process/SyncRecorder.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Holds the delayed write until the test lets the time pass.
struct ManualClock {
  std::vector<std::function<void()>> pending;
  std::vector<std::chrono::milliseconds> delays;

  CommandHistoryStore::Scheduler scheduler() {
    return [this](std::chrono::milliseconds delay, std::function<void()> job) {
      delays.push_back(delay);
      pending.push_back(job);
      auto cancelled = std::make_shared<bool>(false);
      pending.back() = [job = std::move(job), cancelled] {
        if (!*cancelled) job();
      };
      return [cancelled] { *cancelled = true; };
    };
  }
  void pass() {
    auto due = std::move(pending);
    pending.clear();
    for (auto& job : due) job();
  }
};

class CommandHistoryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder / "data" / "CorvelSSH" / "command-history.json"; }
  std::unique_ptr<CommandHistoryStore> makeStore() {
    return std::make_unique<CommandHistoryStore>(file(), clock.scheduler());
  }
  nlohmann::json written() const {
    std::ifstream in(file());
    return nlohmann::json::parse(in);
  }
  static mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }
  void writeFile(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }

  TemporaryDirectory folder;
  ManualClock clock;
  const UUID web, db;
  const Date monday = DateCoding::fromSecondsSinceReferenceDate(800000000);
  const Date tuesday = DateCoding::fromSecondsSinceReferenceDate(800086400);
};

TEST_F(CommandHistoryStoreTest, RepeatsCountOnOneEntryPerHost) {
  auto store = makeStore();
  store->record("  ls  ", web, monday);
  store->record("\tls", web, tuesday);
  store->record("ls", db, monday);
  EXPECT_EQ(store->history(web), (std::vector<CommandHistoryEntry>{{"ls", 2, tuesday}}));
  EXPECT_EQ(store->history(db), (std::vector<CommandHistoryEntry>{{"ls", 1, monday}}));
  EXPECT_TRUE(store->history(UUID()).empty());
}

TEST_F(CommandHistoryStoreTest, RefusesEmptyLongAndSecretCommands) {
  auto store = makeStore();
  const std::string longest(CommandHistoryStore::maxCommandCharacters, 'a');
  store->record(longest, web, monday);
  store->record(longest + "a", web, monday);
  store->record("   ", web, monday);
  store->record("mysql --password=hunter2 db", web, monday);
  store->record("curl -H 'Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789' x", web, monday);
  ASSERT_EQ(store->history(web).size(), 1u);
  EXPECT_EQ(store->history(web)[0].command, longest);
}

// Passwords and tokens that common tools take on their command lines never reach the file.
TEST_F(CommandHistoryStoreTest, KeepsNoCommandThatCarriesAToolsSecret) {
  auto store = makeStore();
  const std::vector<std::string> secretCommands{
      "docker login -p SECRET registry.example.com",
      "mongo -u admin -p SECRET",
      "redis-cli -a SECRET",
      "ldapsearch -x -w SECRET -b dc=example",
      "zip -P SECRET out.zip file",
      "7z a -pSECRET out.7z dir",
      "openssl enc -aes-256-cbc -k SECRET -in a -out b",
      "smbclient //server/share -U bob%SECRET",
      "echo SECRET | sudo -S apt update",
      "vault login SECRET",
  };
  for (const auto& command : secretCommands) store->record(command, web, monday);
  store->record("docker run -p 8080:80 nginx", web, monday);
  store->flush();
  ASSERT_EQ(store->history(web).size(), 1u);
  std::ifstream stream(file());
  const std::string stored((std::istreambuf_iterator<char>(stream)), {});
  EXPECT_EQ(stored.find("SECRET"), std::string::npos);
  EXPECT_NE(stored.find("8080:80"), std::string::npos);
}

TEST_F(CommandHistoryStoreTest, AFullListKeepsTheMostRecent) {
  auto store = makeStore();
  for (int i = 0; i < 500; ++i)
    store->record("cmd" + std::to_string(i), web, monday + std::chrono::seconds(i));
  store->record("cmd0", web, tuesday);
  EXPECT_EQ(store->history(web).size(), 500u);
  EXPECT_EQ(store->history(web)[0].command, "cmd0");
  store->record("new", web, tuesday + std::chrono::seconds(1));
  const auto list = store->history(web);
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list[0].command, "new");
  EXPECT_EQ(list[1].command, "cmd0");
  EXPECT_EQ(list[2].command, "cmd499");
  EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const auto& e) { return e.command == "cmd1"; }));
}

TEST_F(CommandHistoryStoreTest, OneWriteAfterTheDelayHoldsEveryChange) {
  auto store = makeStore();
  store->record("one", web, monday);
  store->record("two", web, monday);
  store->record("three", db, monday);
  EXPECT_EQ(clock.delays, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_FALSE(std::filesystem::exists(file()));
  clock.pass();
  store->flush();
  const auto document = written();
  EXPECT_EQ(document.size(), 2u);
  ASSERT_EQ(document[web.uuidString()].size(), 2u);
  EXPECT_EQ(document[web.uuidString()][0].dump(), R"({"command":"one","count":1,"lastUsed":800000000.0})");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(file().parent_path()), 0700u);
  EXPECT_EQ(modeOf(file().parent_path().parent_path()), 0700u);

  // A fresh store reads what was written.
  auto reader = makeStore();
  EXPECT_EQ(reader->history(web).size(), 2u);
}

TEST_F(CommandHistoryStoreTest, PendingChangesAreWrittenWhenFlushed) {
  auto store = makeStore();
  store->record("late", web, monday);
  store->flush();
  EXPECT_FALSE(store->hasPendingSave());
  EXPECT_EQ(written()[web.uuidString()][0]["command"], "late");
  clock.pass();
}

// The delayed write is started on the main thread; the file is written and synced off it, and a
// flush waits for that write.
TEST_F(CommandHistoryStoreTest, TheFileIsSyncedOffTheThreadThatSaves) {
  const SyncRecorder syncs(folder.path());
  auto store = makeStore();
  store->record("ls", web, monday);
  clock.pass();
  store->flush();
  EXPECT_EQ(written()[web.uuidString()][0]["command"], "ls");
  EXPECT_FALSE(syncs.threads().empty());
  EXPECT_FALSE(syncs.syncedOn(std::this_thread::get_id()));
}

TEST_F(CommandHistoryStoreTest, ClearDropsThePendingWriteAndTheFile) {
  auto store = makeStore();
  store->record("first", web, monday);
  clock.pass();
  store->record("second", web, monday);
  store->clear();
  clock.pass();
  store->flush();
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(store->history(web).empty());
}

TEST_F(CommandHistoryStoreTest, FileOfAnotherShapeIsIgnoredThenReplaced) {
  writeFile(R"({")" + web.uuidString() + R"(":[{"command":"ls","lastUsed":1}]})");
  auto store = makeStore();
  EXPECT_TRUE(store->history(web).empty());
  store->record("pwd", web, monday);
  clock.pass();
  store->flush();
  EXPECT_EQ(written()[web.uuidString()].size(), 1u);

  writeFile(R"({"not-a-uuid":[{"command":"x","count":1,"lastUsed":1}],")" + db.uuidString() +
            R"(":[{"command":"","count":1,"lastUsed":1},{"command":"ls","count":3,"lastUsed":2}]})");
  auto other = makeStore();
  EXPECT_EQ(other->history(db),
            (std::vector<CommandHistoryEntry>{{"ls", 3, DateCoding::fromSecondsSinceReferenceDate(2)}}));
}

TEST_F(CommandHistoryStoreTest, WithoutAFileNothingIsWritten) {
  CommandHistoryStore store(std::nullopt, clock.scheduler());
  store.record("ls", web, monday);
  EXPECT_TRUE(clock.pending.empty());
  EXPECT_EQ(store.history(web).size(), 1u);
}

}  // namespace
}  // namespace cvl
