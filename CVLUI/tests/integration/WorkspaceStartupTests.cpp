/*
 * Starts the AppModel three times over one temporary folder to check where workspace templates are
 * kept. The first run saves a template, the second finds it again through the same preferences
 * file, and the third is given a database path that cannot be opened and falls back to memory.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

// Templates saved in one run come back in the next; on the in-memory fallback they stay in memory.
TEST(WorkspaceStartupTest, TemplatesLiveInThePreferencesOnlyWithTheFileDatabase) {
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  TemporaryDirectory folder;
  // Each call makes a new UserDefaults over the same file, so a template can pass between runs
  // only through what was written there.
  const auto startup = [&](std::filesystem::path databaseFile) {
    return AppModel::Startup{{folder.path(), [&folder] { return folder / "data"; }, false},
                             std::make_shared<UserDefaults>(folder / "preferences.json"),
                             [databaseFile] { return databaseFile; },
                             "com.corvelssh.tests", {}};
  };
  const auto file = folder / "data" / "corvelssh.sqlite";
  const auto saved = WorkspaceTemplate::make("Kept", PaneNode::pane(UUID()), [](const UUID&) {
    return std::optional<UUID>(UUID());
  });
  {
    auto model = AppModel::start(startup(file));
    EXPECT_EQ(model->workspaces().maxPanes(), 16);
    EXPECT_NE(dynamic_cast<UserDefaultsWorkspaceTemplateStore*>(model->workspaceTemplates().store().get()), nullptr);
    model->workspaceTemplates().add(*saved);
  }
  auto model = AppModel::start(startup(file));
  ASSERT_EQ(model->workspaceTemplates().templates().size(), 1u);
  EXPECT_EQ(model->workspaceTemplates().templates().front().id, saved->id);

  // A plain file stands where the database's folder should be, so no database can be created below
  // it.
  auto fallback = AppModel::start(startup(folder.writeFile("blocked", "x") / "corvelssh.sqlite"));
  ASSERT_TRUE(fallback->startupError());
  EXPECT_NE(dynamic_cast<InMemoryWorkspaceTemplateStore*>(fallback->workspaceTemplates().store().get()), nullptr);
  // The preferences file still holds the saved template, so an empty list shows that the fallback
  // does not read it.
  EXPECT_TRUE(fallback->workspaceTemplates().templates().empty());
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
