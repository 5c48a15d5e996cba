/*
 * Runs the path and private-file functions against a throwaway tree under /tmp, steered by
 * environment variables that SetUp redirects and TearDown restores. The tests check where each
 * folder lands, which mode it gets, and that a file, a link, loose permissions or a foreign owner
 * at the expected spot raises an Error. The environment belongs to the whole process, so these
 * tests can't run beside others that read it on another thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/System/AppPaths.h"

namespace {

using cvl::AppIdentifier;
using cvl::Error;

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports on itself and not on its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class AppPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = std::getenv(name);
      // An empty optional marks a variable that was unset, which TearDown must unset again rather
      // than set to an empty string.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and root_
    // is taken from it afterwards.
    char pattern[] = "/tmp/cvl-apppaths-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "tmp");
    // Folders are created under the umask, which commonly lets group and others in, and a runtime
    // folder open to others would be passed over.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    set("HOME", root_ / "home");
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    set("TMPDIR", root_ / "tmp");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(root_);
  }

  static void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Pairs a variable with the folder under HOME that applies without it and the function that reads
// it, so that each test runs over both folders.
struct XdgCase {
  const char* variable;
  const char* fallback;
  std::function<fs::path()> folder;
};

const XdgCase xdgCases[] = {
    {"XDG_DATA_HOME", ".local/share", &cvl::AppPaths::applicationSupportDirectory},
    {"XDG_CONFIG_HOME", ".config", &cvl::AppPaths::configDirectory},
};

TEST_F(AppPaths, XdgFoldersAreCreatedOwnerOnly) {
  for (const auto& xdg : xdgCases) {
    SCOPED_TRACE(xdg.variable);
    set(xdg.variable, root_ / xdg.variable / "nested");
    const auto folder = xdg.folder();
    EXPECT_EQ(folder, root_ / xdg.variable / "nested" / "CorvelSSH");
    EXPECT_EQ(modeOf(folder), 0700u);
    // The parent did not exist either, so it was created by the same call and must be just as
    // private.
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    // The second call finds the folder in place and must accept it.
    EXPECT_EQ(xdg.folder(), folder);
  }
}

TEST_F(AppPaths, XdgFoldersFallBackToTheHomeFolder) {
  for (const auto& xdg : xdgCases) {
    SCOPED_TRACE(xdg.variable);
    // Unset, empty and relative all count as no setting; a relative path would depend on the
    // current directory. The cast gives the list one element type.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path"}) {
      if (value) {
        ::setenv(xdg.variable, value, 1);
      } else {
        ::unsetenv(xdg.variable);
      }
      EXPECT_EQ(xdg.folder(), root_ / "home" / xdg.fallback / "CorvelSSH");
    }
  }
}

TEST_F(AppPaths, AFileInTheWayIsAnError) {
  set("XDG_DATA_HOME", root_ / "data");
  // The parent is made first, so the only obstacle left is the file that carries the folder's
  // name.
  fs::create_directories(root_ / "data");
  ::close(cvl::AppPaths::createPrivateFile(root_ / "data" / "CorvelSSH"));
  EXPECT_THROW(cvl::AppPaths::applicationSupportDirectory(), Error);
}

TEST_F(AppPaths, PrivateTemporaryFoldersAreFreshAndOwnerOnly) {
  const auto first = cvl::AppPaths::makePrivateTemporaryDirectory("CorvelSSH-Edit-");
  const auto second = cvl::AppPaths::makePrivateTemporaryDirectory("CorvelSSH-Edit-");
  EXPECT_NE(first, second);
  for (const auto& folder : {first, second}) {
    EXPECT_EQ(folder.parent_path(), root_ / "runtime");
    // A match of rfind at position 0 means that the name starts with the prefix; the part after it
    // makes the two folders differ.
    EXPECT_EQ(folder.filename().string().rfind("CorvelSSH-Edit-", 0), 0u);
    EXPECT_EQ(modeOf(folder), 0700u);
  }
  // A prefix with a slash could lead out of the parent folder, so it is refused.
  EXPECT_THROW(cvl::AppPaths::makePrivateTemporaryDirectory("../escape"), Error);
}

TEST_F(AppPaths, ARuntimeFolderOthersCanEnterIsNotUsed) {
  // Mode 0750: access for the group alone is enough to move on to TMPDIR.
  fs::permissions(root_ / "runtime", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(cvl::AppPaths::makePrivateTemporaryDirectory("x").parent_path(), root_ / "tmp");
  // Outside the runtime folder the name carries the effective user id, for example CorvelSSH-1000,
  // so that users of a shared temporary folder don't collide.
  EXPECT_EQ(cvl::AppPaths::temporaryDirectory(), root_ / "tmp" / ("CorvelSSH-" + std::to_string(geteuid())));
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
  const auto fallback = cvl::AppPaths::makePrivateTemporaryDirectory("cvl-apppaths-fallback-");
  EXPECT_EQ(fallback.parent_path(), fs::path("/tmp"));
  // This one lies directly in /tmp, outside root_, where TearDown would not reach it.
  fs::remove(fallback);
}

TEST_F(AppPaths, TheTemporaryFolderIsMadeOnceAndChecked) {
  const auto folder = cvl::AppPaths::temporaryDirectory();
  EXPECT_EQ(folder, root_ / "runtime" / "CorvelSSH");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(cvl::AppPaths::temporaryDirectory(), folder);

  // Mode 0705: a folder that is already there is checked on each call, and one that others can
  // read raises an error.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_THROW(cvl::AppPaths::temporaryDirectory(), Error);

  fs::remove(folder);
  // The link leads to an existing folder, and is refused all the same.
  fs::create_directory_symlink(root_ / "tmp", folder);
  EXPECT_THROW(cvl::AppPaths::temporaryDirectory(), Error);
}

TEST_F(AppPaths, ATemporaryFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const auto folder = root_ / "runtime" / "CorvelSSH";
  fs::create_directory(folder);
  // With mode 0700 in place, the owner is all that is left to object to.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_THROW(cvl::AppPaths::temporaryDirectory(), Error);
}

TEST_F(AppPaths, PrivateFilesAreExclusiveOwnerOnlyAndCloseOnExec) {
  const auto path = cvl::AppPaths::makePrivateTemporaryDirectory("files-") / "data";
  const int fd = cvl::AppPaths::createPrivateFile(path);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_THROW(cvl::AppPaths::createPrivateFile(path), Error);
  // Creation must fail on a link too, instead of opening the file it leads to.
  fs::create_symlink(path, path.parent_path() / "link");
  EXPECT_THROW(cvl::AppPaths::createPrivateFile(path.parent_path() / "link"), Error);
}

TEST(AppIdentifier, IsTheBuildSetting) {
  EXPECT_EQ(AppIdentifier::bundleIdentifier(), "com.corvelssh.CorvelSSH");
}

}  // namespace
