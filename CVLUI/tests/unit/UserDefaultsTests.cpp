#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

TEST(UserDefaults, KeepsValuesInAnOwnerOnlyFile) {
  TemporaryDirectory folder;
  const auto file = folder / "config" / "preferences.json";
  {
    UserDefaults defaults(file);
    defaults.setObject(true, "flag");
    defaults.setData(Bytes{0, 255, 10}, "blob");
    defaults.setObject("gone", "removed");
    defaults.setObject(std::nullopt, "removed");
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  UserDefaults reloaded(file);
  EXPECT_TRUE(reloaded.boolValue("flag"));
  EXPECT_EQ(reloaded.data("blob"), (Bytes{0, 255, 10}));
  EXPECT_FALSE(reloaded.object("removed"));
  EXPECT_FALSE(reloaded.data("flag"));
}

TEST(UserDefaults, AnUnreadableFileStartsEmpty) {
  TemporaryDirectory folder;
  UserDefaults defaults(folder.writeFile("preferences.json", "{ not json"));
  EXPECT_FALSE(defaults.object("anything"));
  EXPECT_FALSE(defaults.boolValue("anything"));
}

}  // namespace
}  // namespace cvl
