#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "CVLTestSupport/Process/ApplicationProfile.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CorvelSSH/QtPluginFolder.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

// The folder is taken when it lies beside the executable and the user names no plugin folders.
TEST(QtPluginFolder, IsChosenBesideTheExecutableUnlessTheUserNamesPluginFolders) {
  TemporaryDirectory folder;
  fs::create_directories(folder / "with/bin");
  fs::create_directories(folder / "with/lib/corvelssh/qt6-plugins/platforms");
  fs::create_directories(folder / "without/bin");
  const struct {
    const char* executable;
    std::optional<std::string> userPaths;
    std::optional<std::string> chosen;
  } cases[] = {
      {"with/bin/corvelssh", std::nullopt, "with/lib/corvelssh/qt6-plugins"},
      {"with/bin/corvelssh", "", "with/lib/corvelssh/qt6-plugins"},
      {"with/bin/corvelssh", "/opt/plugins", std::nullopt},
      {"without/bin/corvelssh", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " " + c.userPaths.value_or("(unset)"));
    if (c.userPaths)
      ::setenv("QT_PLUGIN_PATH", c.userPaths->c_str(), 1);
    else
      ::unsetenv("QT_PLUGIN_PATH");
    const auto chosen = QtPluginFolder::chosen(folder / c.executable);
    EXPECT_EQ(chosen, c.chosen ? std::optional<fs::path>(folder / *c.chosen) : std::nullopt);
  }
  ::unsetenv("QT_PLUGIN_PATH");
}

bool mapped(pid_t pid, const std::string& file) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/" + file) != std::string::npos) return true;
  }
  return false;
}

// The built application reads its first images with only the image format it uses loaded
// (Qt would load every one it has to find the reader), on the platform it was asked for, and
// without the HTTPS library or Qt's network library (the single-instance socket needs neither).
TEST(QtPluginFolder, TheApplicationLoadsOnlyThePluginsItUses) {
  const auto application =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "corvelssh";
  if (!fs::exists(application)) GTEST_SKIP() << "the application is not built";
  TemporaryDirectory folder("cvl-plugins");
  ChildProcess::Options options;
  options.environment = applicationProfile(folder.path());
  options.environment["QT_PLUGIN_PATH"] = std::nullopt;
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::null;
  ChildProcess running({application.string()}, options);
  // The menu bar's first icon is the first image read, and it loads the readers there are.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!mapped(running.pid(), "libqtiff.so") && running.running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(mapped(running.pid(), "libqtiff.so"));
  EXPECT_TRUE(mapped(running.pid(), "libqoffscreen.so"));
  for (const char* unused : {"libqgif.so", "libqjpeg.so", "libqwebp.so", "libqico.so", "libqmng.so",
                             "libcurl.so.4", "libQt6Network.so.6"})
    EXPECT_FALSE(mapped(running.pid(), unused)) << unused;
  running.terminate();
}

}  // namespace
}  // namespace cvl
