#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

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

// A change does not wait for the disk (the start and the views make changes on the main thread):
// here the writer is held up by a temporary file that is a FIFO nobody reads yet, and the change
// returns all the same; reading the FIFO then gets the written values.
TEST(UserDefaults, AChangeDoesNotWaitForTheFileToBeWritten) {
  TemporaryDirectory folder;
  const auto file = folder / "preferences.json";
  ASSERT_EQ(::mkfifo((file.string() + ".tmp").c_str(), 0600), 0);
  UserDefaults defaults(file);
  defaults.setObject("dark", "theme");
  EXPECT_EQ(defaults.object("theme"), nlohmann::json("dark"));
  std::ifstream held(file.string() + ".tmp");
  const std::string written{std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()};
  EXPECT_NE(written.find("\"theme\": \"dark\""), std::string::npos) << written;
}

}  // namespace
}  // namespace cvl
