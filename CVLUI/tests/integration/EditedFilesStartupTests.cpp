#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

// A copy of a remote file opened before a crash is removed by the next start, before any file
// is opened again; the folder itself stays.
TEST(EditedFilesStartupTest, LeftoversOfAnEarlierRunAreGoneAfterTheStart) {
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  TemporaryDirectory folder;
  const auto root = folder / "edits";
  fs::create_directories(root / "0AFB3C2D-LEFT-OVER");
  folder.writeFile("edits/0AFB3C2D-LEFT-OVER/.env", "DATABASE_PASSWORD=hunter2\n");
  const AppModel::Startup startup{{folder.path(), [&folder] { return folder / "data"; }, false},
                                  std::make_shared<UserDefaults>(folder / "preferences.json"),
                                  [&folder] { return folder / "data" / "corvelssh.sqlite"; },
                                  "com.corvelssh.tests",
                                  [root] { return root; }};
  auto model = AppModel::start(startup);
  // The removal runs off the main thread; the test waits for it, not for a time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::exists(root / "0AFB3C2D-LEFT-OVER") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(root / "0AFB3C2D-LEFT-OVER"));
  EXPECT_TRUE(fs::exists(root));
  model.reset();
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
