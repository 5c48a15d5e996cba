/*
 * Runs the database preparation and then the application's start on temporary folders, and checks
 * that the model works with whatever the preparation found or made. Both steps get a startup
 * description built from the same path, so they agree on the file. Results are read back as host
 * labels from the model's database, or as its startup error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/System/AppIdentifier.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CorvelSSH/DatabasePreparation.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

// Installs its own main executor for the length of each test. The tests never run it themselves,
// so what they check has to be in place when start() returns.
class DatabasePreparationTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override { MainExecutor::install(nullptr); }

  AppModel::Startup startup(fs::path databaseFile) {
    // The data folder callback refers to the fixture, so a startup must not outlive it; the
    // database path is copied into its callback.
    return {{folder / "home", [this] { return folder / "data"; }, false},
            std::make_shared<UserDefaults>(folder / "preferences.json"),
            [databaseFile] { return databaseFile; },
            "com.corvelssh.tests",
            {}};
  }

  static std::vector<std::string> hostLabels(AppModel& model) {
    std::vector<std::string> labels;
    for (const auto& host : model.database().fetchRecords<SSHHost>()) labels.push_back(host.label);
    return labels;
  }

  static SSHHost host(std::string label) {
    SSHHost record;
    record.label = std::move(label);
    record.address = "example.com";
    return record;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  TemporaryDirectory folder;
};

// The library a sandboxed build left in its container still moves in: the preparation migrates
// before it creates a database where there was none.
TEST_F(DatabasePreparationTest, TheStartFindsTheLibraryOfASandboxContainer) {
  const auto container = folder / "home" / "Library" / "Containers" / AppIdentifier::bundleIdentifier() /
                         "Data" / "Library" / "Application Support" / "CorvelSSH";
  // The test keeps no handle to this database; the host can reach the model only through the file
  // left in the container.
  AppDatabase::openDatabase(container / std::string(AppDatabase::fileName)).saveRecord(host("moved"), Date());
  const auto file = folder / "data" / std::string(AppDatabase::fileName);
  auto model = AppModel::start(startup(file), DatabasePreparation(startup(file)).take());
  EXPECT_EQ(model->startupError(), std::nullopt);
  EXPECT_EQ(hostLabels(*model), std::vector<std::string>{"moved"});
}

// A first start works on the very database the preparation opened and keeps what is saved in
// it; where no database can be made, the start reports the preparation's failure as before.
TEST_F(DatabasePreparationTest, TheStartOpensThePreparedDatabaseAndReportsWhatCouldNotBeMade) {
  const auto file = folder / "data" / std::string(AppDatabase::fileName);
  {
    auto opened = DatabasePreparation(startup(file)).take();
    ASSERT_TRUE(opened.database);
    EXPECT_TRUE(fs::exists(file));
    // The address is noted before the result is moved away. Finding the same one in the model
    // proves that the database was handed over, not opened a second time.
    const auto* prepared = &opened.database->writer();
    auto model = AppModel::start(startup(file), std::move(opened));
    EXPECT_EQ(model->startupError(), std::nullopt);
    EXPECT_EQ(&model->database().writer(), prepared);
    model->database().saveRecord(host("kept"), Date());
  }
  // The first model ended with the block above, so the host can only come from the file.
  auto model = AppModel::start(startup(file), DatabasePreparation(startup(file)).take());
  EXPECT_EQ(hostLabels(*model), std::vector<std::string>{"kept"});

  // A plain file stands where the folder would have to be, so no database can be created below it.
  const auto blocked = folder.writeFile("blocked", "x") / std::string(AppDatabase::fileName);
  auto fallback = AppModel::start(startup(blocked), DatabasePreparation(startup(blocked)).take());
  // The start still returns a model when the database fails, and the error must be present before
  // its text is read.
  ASSERT_TRUE(fallback->startupError());
  EXPECT_NE(fallback->startupError()->find("The host database could not be opened"), std::string::npos);
}

}  // namespace
}  // namespace cvl
