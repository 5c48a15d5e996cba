#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryDirectory, IsPrivateAndRemovedWithItsTree) {
  fs::path kept;
  {
    TemporaryDirectory first;
    TemporaryDirectory second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(fs::status(first.path()).permissions(), fs::perms::owner_all);
    first.writeFile("a/b/c.txt", "deep");
    EXPECT_EQ(readTextFile(first / "a/b/c.txt"), "deep");
    kept = first.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TemporaryDirectory, FilesGetTheRequestedModeWhateverTheUmask) {
  TemporaryDirectory directory;
  mode_t previous = ::umask(077);
  fs::path path = directory.writeFile("shared", "one\n", fs::perms(0644));
  ::umask(previous);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
  appendTextFile(path, "two\n", fs::perms(0600));
  EXPECT_EQ(readTextFile(path), "one\ntwo\n");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
  writeTextFile(path, "three\n");
  EXPECT_EQ(readTextFile(path), "three\n");
  EXPECT_THROW(readTextFile(directory / "missing"), std::system_error);
}

}  // namespace
}  // namespace cvl
