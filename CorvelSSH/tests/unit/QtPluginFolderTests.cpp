#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "CVLTestSupport/Process/ApplicationProfile.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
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
  EXPECT_EQ(QtPluginFolder::imageFormats(folder / "with/lib/corvelssh/qt6-plugins"),
            folder / "with/lib/corvelssh/qt6-image-plugins");
}

fs::path builtApplication() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "corvelssh";
}

// A start reads no TIFF (its reader and the libraries it brings are not there yet); once the
// image formats are added, as after the first paint, a dropped TIFF image reads again.
TEST(QtPluginFolder, ATiffImageReadsOnceTheImageFormatsAreAdded) {
  if (!QtPluginFolder::chosen(builtApplication()))
    GTEST_SKIP() << "the application's plugin folder is not built";
  // 2×1 pixels, 8-bit grey, uncompressed: black then white.
  static const char tiffFile[] =
      "II*\x00\x08\x00\x00\x00\x09\x00"
      "\x00\x01\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00"
      "\x02\x01\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00"
      "\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x11\x01\x04\x00\x01\x00\x00\x00\x7a\x00\x00\x00"
      "\x15\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x16\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00"
      "\x17\x01\x04\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\xff";
  const QByteArray tiff(tiffFile, sizeof tiffFile - 1);
  QtPluginFolder::apply(builtApplication());
  EXPECT_TRUE(QImage::fromData(tiff, "TIFF").isNull());
  EXPECT_FALSE(isLibraryLoaded("libtiff.so.6"));
  QtPluginFolder::addImageFormats();
  const QImage image = QImage::fromData(tiff, "TIFF");
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(qGray(image.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(image.pixel(1, 0)), 255);
}

bool mapped(pid_t pid, const std::string& file) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/" + file) != std::string::npos) return true;
  }
  return false;
}

std::string fileText(const fs::path& file) {
  std::ifstream stream(file);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The built application paints its first window with no image-format plugin known (Qt would load
// every one it knows to read the first icon) and adds the one it uses right after; it runs on the
// platform it was asked for, without the HTTPS library or Qt's network library.
TEST(QtPluginFolder, TheApplicationLoadsOnlyThePluginsItUses) {
  const auto application = builtApplication();
  if (!fs::exists(application)) GTEST_SKIP() << "the application is not built";
  TemporaryDirectory folder("cvl-plugins");
  ChildProcess::Options options;
  options.environment = applicationProfile(folder.path());
  options.environment["QT_PLUGIN_PATH"] = std::nullopt;
  options.environment["QT_DEBUG_PLUGINS"] = "1";
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = folder / "plugins.log";
  ChildProcess running({application.string()}, options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (fileText(options.stderrFile).find("qt6-image-plugins") == std::string::npos && running.running() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto log = fileText(options.stderrFile);
  const auto added = log.find("qt6-image-plugins");
  ASSERT_NE(added, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, added).find("imageformats/lib"), std::string::npos) << log.substr(0, added);
  EXPECT_TRUE(mapped(running.pid(), "libqoffscreen.so"));
  for (const char* unused : {"libqgif.so", "libqjpeg.so", "libqwebp.so", "libqico.so", "libqmng.so",
                             "libcurl.so.4", "libQt6Network.so.6"})
    EXPECT_FALSE(mapped(running.pid(), unused)) << unused;
  running.terminate();
}

}  // namespace
}  // namespace cvl
