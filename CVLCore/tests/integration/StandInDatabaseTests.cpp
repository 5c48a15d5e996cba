#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Database/DatabaseQueue.h"
#include "CVLCore/Database/StandInDatabase.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

SSHHost host(std::string label) {
  SSHHost record;
  record.label = std::move(label);
  record.address = "example.com";
  return record;
}

std::vector<std::string> labels(const std::vector<SSHHost>& hosts) {
  std::vector<std::string> names;
  for (const auto& record : hosts) names.push_back(record.label);
  std::sort(names.begin(), names.end());
  return names;
}

// The failure opening the file raises, as the start-up catches it.
std::exception_ptr openingFailure(const fs::path& file) {
  try {
    AppDatabase::openDatabase(file);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

bool isDiskFull(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const DatabaseError& error) {
    return error.isDiskFull();
  }
  return false;
}

class StandInDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    AppDatabase database = AppDatabase::openDatabase(file);
    for (const char* label : {"alpha", "beta"}) database.saveRecord(host(label), Date());
  }

  FillableFilesystem disk{2048};
  fs::path file = disk.path() / "CorvelSSH" / "corvelssh.sqlite";
};

// A full disk keeps the file from opening (growing the log's index fails first); the stand-in
// shows the rows as last saved, refuses every write as a full disk, and once there is room the
// file takes over: observations deliver from it and what is saved then is kept.
TEST_F(StandInDatabaseTest, AFileOnAFullDiskIsShownAsSavedRefusesWritesAndOpensOnceThereIsRoom) {
  disk.fill();
  const auto failure = openingFailure(file);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(isDiskFull(failure));

  auto database = AppDatabase::standingIn(file, failure, std::chrono::hours(1));
  auto& standIn = dynamic_cast<StandInDatabase&>(database.writer());
  EXPECT_TRUE(standIn.showsSavedState());
  EXPECT_FALSE(standIn.isOpen());
  EXPECT_EQ(labels(database.fetchRecords<SSHHost>()), (std::vector<std::string>{"alpha", "beta"}));

  auto executor = std::make_shared<ManualExecutor>();
  std::vector<std::string> observed;
  const auto observation = database.observeFetch<std::vector<SSHHost>>(
      [](Database& db) { return AppDatabase::liveRecords<SSHHost>().fetchAll(db); }, executor,
      [&](std::vector<SSHHost> hosts) { observed = labels(hosts); });
  executor->drain();
  EXPECT_EQ(observed, (std::vector<std::string>{"alpha", "beta"}));

  std::promise<void> opened;
  standIn.whenOpened([&] { opened.set_value(); });
  try {
    database.saveRecord(host("dropped"), Date());
    ADD_FAILURE() << "the write was taken";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isDiskFull()) << error.what();
  }

  disk.empty();
  standIn.retryNow();
  ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(standIn.isOpen());
  database.saveRecord(host("gamma"), Date());
  while (observed.size() < 3) ASSERT_TRUE(executor->waitAndRunOne(std::chrono::seconds(60)));
  EXPECT_EQ(observed, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(labels(AppDatabase::openDatabase(file).fetchRecords<SSHHost>()),
            (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// What the stand-in reads meanwhile: the file's rows only where the file alone holds them all
// under the current schema; else an empty database.
TEST_F(StandInDatabaseTest, TheSavedStateIsReadOnlyWhereTheFileAloneHoldsItUnderTheCurrentSchema) {
  TemporaryDirectory elsewhere;
  const auto names = AppDatabase::migrator().migrationNames();
  const auto savedState = [&](const fs::path& location) {
    return StandInDatabase::savedStateOf(location, std::string(AppDatabase::label), names) != nullptr;
  };
  EXPECT_TRUE(savedState(file));
  EXPECT_FALSE(savedState(elsewhere / "missing.sqlite"));

  // Rows still in the log of an open database, as a crash leaves them.
  const auto logged = elsewhere / "logged" / "corvelssh.sqlite";
  {
    auto open = AppDatabase::openDatabase(file);
    open.saveRecord(host("in the log"), Date());
    fs::create_directories(logged.parent_path());
    fs::copy_file(file, logged);
    fs::copy_file(file.string() + "-wal", logged.string() + "-wal");
  }
  ASSERT_GT(fs::file_size(logged.string() + "-wal"), 0u);
  EXPECT_FALSE(savedState(logged));

  const auto older = elsewhere / "older.sqlite";
  AppDatabase::migrator().migrate(*std::make_shared<DatabaseQueue>(older.string()), "v1");
  EXPECT_FALSE(savedState(older));

  const auto named = elsewhere / "a name with spaces, #, ? and %" / "corvelssh.sqlite";
  fs::create_directories(named.parent_path());
  fs::copy_file(file, named);
  EXPECT_TRUE(savedState(named));

  const auto empty = AppDatabase::standingIn(
      elsewhere / "missing.sqlite", std::make_exception_ptr(DatabaseError::misuse("not opened")), std::chrono::hours(1));
  EXPECT_FALSE(dynamic_cast<StandInDatabase&>(empty.writer()).showsSavedState());
  EXPECT_TRUE(empty.fetchRecords<SSHHost>().empty());
}

}  // namespace
}  // namespace cvl
