/*
 * Runs the built application the way a distribution delivers it: as a staged cmake install, as a
 * Debian package and as a live process under a headless Wayland compositor. The fixture finds the
 * build tree by walking up from the test executable, and the tests then drive outside tools as
 * child processes and judge them by exit code, output and files. The install and package tests
 * check against one shared list, so both must deliver the same set. A test is skipped when the
 * binary or a tool it names is missing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The build tree the tests run from: the nearest folder above the test executable with a CMake cache.
fs::path buildTree() {
  std::error_code error;
  // With the error_code overload an unreadable link gives an empty path, so the loop body does not
  // run and the result is empty. For an executable in /b/CVLUI/tests the folders tried are
  // /b/CVLUI/tests, /b/CVLUI, /b and then the root.
  for (auto folder = fs::read_symlink("/proc/self/exe", error).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt")) return folder;
    // The parent of the root is the root itself, so without this break the empty() condition would
    // never end the loop.
    if (folder == folder.root_path()) break;
  }
  return {};
}

// "command -v" is built into the shell and not a program of its own, hence the sh. It exits with 0
// only when the name resolves.
bool hasProgram(const std::string& name) { return runCommand({"sh", "-c", "command -v " + name}).exitCode == 0; }

// A file that cannot be opened reads as an empty string, so a log can be polled before its process
// has created it.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files an install must place, relative to the staging folder, for the prefix /usr.
const std::vector<std::string>& installedFiles() {
  // Built on the first call and kept, so the returned reference stays valid. The PAM file is the
  // one entry outside usr/: for the prefix /usr, configuration belongs in /etc.
  static const std::vector<std::string> files = {
      "usr/bin/corvelssh",
      "usr/share/CorvelSSH/CVLKit_CVLUI.bundle/Info.json",
      "usr/share/applications/com.corvelssh.CorvelSSH.desktop",
      "usr/share/metainfo/com.corvelssh.CorvelSSH.metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/com.corvelssh.CorvelSSH.svg",
      "usr/share/icons/hicolor/48x48/apps/com.corvelssh.CorvelSSH.png",
      "usr/share/icons/hicolor/256x256/apps/com.corvelssh.CorvelSSH.png",
      "etc/pam.d/corvelssh",
  };
  return files;
}

class InstalledApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    build = buildTree();
    // A skip in SetUp keeps the test body from running, so the tests can use the build path
    // without checking it again.
    if (build.empty() || !fs::exists(build / "bin" / "corvelssh")) GTEST_SKIP() << "corvelssh is not built";
  }
  fs::path build;
};

TEST_F(InstalledApplication, InstallPutsEveryFileWhereADistributionWouldAndTheyValidate) {
  if (!hasProgram("desktop-file-validate") || !hasProgram("appstreamcli")) {
    GTEST_SKIP() << "desktop-file-utils or appstream missing";
  }
  TemporaryDirectory stage("cvl-install");
  ChildProcess::Options options;
  // DESTDIR is put in front of the absolute install paths: /usr/bin/corvelssh lands in the staging
  // folder as usr/bin/corvelssh, and the system's own /usr is left alone.
  options.environment["DESTDIR"] = stage.path().string();
  const auto installed = runCommand({"cmake", "--install", build.string(), "--prefix", "/usr"}, {}, options, 240s);
  ASSERT_EQ(installed.exitCode, 0) << installed.standardError;
  for (const auto& file : installedFiles()) EXPECT_TRUE(fs::exists(stage / file)) << file;

  const auto desktop = stage / "usr/share/applications/com.corvelssh.CorvelSSH.desktop";
  const auto entry = runCommand({"desktop-file-validate", desktop.string()});
  EXPECT_EQ(entry.exitCode, 0) << entry.standardOutput << entry.standardError;
  // The exit code is not enough here, because the validator can print a warning and still exit
  // with 0.
  EXPECT_EQ(entry.standardOutput, "") << "no warnings either";
  // The newline is part of the match, so a longer value, such as the icon name with a file
  // extension, does not pass.
  EXPECT_NE(readFile(desktop).find("Icon=com.corvelssh.CorvelSSH\n"), std::string::npos);
  const auto metainfo = stage / "usr/share/metainfo/com.corvelssh.CorvelSSH.metainfo.xml";
  // Without network access the result does not depend on whether the links in the metainfo can be
  // reached.
  const auto appstream = runCommand({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
  EXPECT_EQ(appstream.exitCode, 0) << appstream.standardOutput << appstream.standardError;

  // Another prefix keeps the PAM file under its own etc/.
  TemporaryDirectory local("cvl-install");
  options.environment["DESTDIR"] = local.path().string();
  ASSERT_EQ(runCommand({"cmake", "--install", build.string(), "--prefix", "/usr/local"}, {}, options, 240s).exitCode, 0);
  EXPECT_TRUE(fs::exists(local / "usr/local/etc/pam.d/corvelssh"));
  // A top-level etc in the second staging folder would mean that the install had written outside
  // its prefix.
  EXPECT_FALSE(fs::exists(local / "etc"));
}

TEST_F(InstalledApplication, DebianPackageCarriesTheFilesAndItsRunTimeDependencies) {
  if (!hasProgram("cpack") || !hasProgram("dpkg-deb") || !hasProgram("dpkg-shlibdeps")) {
    GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps missing";
  }
  TemporaryDirectory out("cvl-package");
  // -B sends the package into the temporary directory, so the scan below sees what this run made,
  // and -D overrides one variable of the build's own configuration.
  const auto packed = runCommand({"cpack", "-G", "DEB", "--config", (build / "CPackConfig.cmake").string(), "-B",
                                  out.path().string(), "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"},
                                 {}, {}, 280s);
  ASSERT_EQ(packed.exitCode, 0) << packed.standardOutput << packed.standardError;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    const auto name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, which makes it a prefix test. The
    // underscore ends the package name in a .deb file name, so a package called
    // corvelssh-something would not be taken.
    if (name.rfind("corvelssh_", 0) == 0 && entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << packed.standardOutput;

  const auto contents = runCommand({"dpkg-deb", "--contents", deb.string()}).standardOutput;
  // dpkg-deb lists paths with a leading "./", so usr/bin/corvelssh is looked up as
  // ./usr/bin/corvelssh.
  for (const auto& file : installedFiles()) EXPECT_NE(contents.find("./" + file), std::string::npos) << file;
  EXPECT_EQ(runCommand({"dpkg-deb", "--field", deb.string(), "Package"}).standardOutput, "corvelssh\n");
  const auto depends = runCommand({"dpkg-deb", "--field", deb.string(), "Depends"}).standardOutput;
  // A substring search lets an entry carry a version constraint, as in "libpam0g (>= 1.1)", or a
  // suffix after the name.
  for (const char* package : {"qt6-wayland", "libqt6widgets6", "libsecret-1-0", "libsodium23", "libpam0g"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }
  // libssh2 and libvterm are linked in: the system's older copies must not be pulled in.
  for (const char* linkedIn : {"libssh2", "libvterm"}) {
    EXPECT_EQ(depends.find(linkedIn), std::string::npos) << linkedIn << " in " << depends;
  }
  EXPECT_NE(runCommand({"dpkg-deb", "--field", deb.string(), "Recommends"}).standardOutput.find("gnome-keyring"),
            std::string::npos);
  // dpkg keeps an administrator's changes to a conffile on upgrade. Comparing the whole output
  // also shows that no second file is marked this way.
  EXPECT_EQ(runCommand({"dpkg-deb", "--info", deb.string(), "conffiles"}).standardOutput, "/etc/pam.d/corvelssh\n");
  // apt resolves what the package asks for (simulated: nothing is installed).
  if (hasProgram("apt-get")) {
    const auto simulated = runCommand({"apt-get", "install", "--simulate", deb.string()}, {}, {}, 120s);
    EXPECT_EQ(simulated.exitCode, 0) << simulated.standardOutput << simulated.standardError;
    EXPECT_NE(simulated.standardOutput.find("Inst corvelssh"), std::string::npos) << simulated.standardOutput;
  }
}

// Waits for a condition, checking every 50 ms, for at most the limit.
template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
  // A steady clock keeps the limit right when the system time is changed. The condition is tested
  // before the deadline, so it runs at least once, even with a limit of zero.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The compositor has to be listening before the client starts, so the test waits for its socket
// first. It then starts the application in a private D-Bus session and reads the client's protocol
// log until the window shows up.
TEST_F(InstalledApplication, StartsNativelyUnderAWaylandCompositor) {
  const fs::path plugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so";
  if (!hasProgram("weston") || !hasProgram("dbus-run-session") || !fs::exists(plugin)) {
    GTEST_SKIP() << "weston, dbus-run-session or Qt's Wayland plugin missing";
  }
  TemporaryDirectory home("cvl-wayland");
  const auto runtime = home / "run";
  fs::create_directory(runtime);
  // The runtime directory is meant to be accessible to its owner alone. Replacing the mode sets
  // exactly 0700, whatever the umask left.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ChildProcess::Options compositorOptions;
  compositorOptions.environment = {{"XDG_RUNTIME_DIR", runtime.string()}, {"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt}};
  compositorOptions.stdoutMode = compositorOptions.stderrMode = ChildProcess::Stream::file;
  compositorOptions.stdoutFile = compositorOptions.stderrFile = home / "weston.log";
  ChildProcess compositor({"weston", "--backend=headless-backend.so", "--socket=cvl-wayland", "--idle-time=0"},
                          compositorOptions);
  // The wait also ends when the compositor exits, so an early failure does not use up the 60
  // seconds. The next line tells the two outcomes apart.
  ASSERT_TRUE(waitFor([&] { return fs::exists(runtime / "cvl-wayland") || !compositor.running(); }, 60s));
  ASSERT_TRUE(compositor.running()) << readFile(home / "weston.log");

  // The client's protocol log shows the window it maps.
  ChildProcess::Options appOptions;
  // WAYLAND_DISPLAY names a socket inside XDG_RUNTIME_DIR, so both values must match what the
  // compositor was given. WAYLAND_DEBUG makes libwayland print the client's messages to standard
  // error, which is where the log gets them. The home and XDG folders keep the user's own settings
  // out of the run.
  appOptions.environment = {{"XDG_RUNTIME_DIR", runtime.string()},
                            {"WAYLAND_DISPLAY", "cvl-wayland"},
                            {"QT_QPA_PLATFORM", "wayland"},
                            {"WAYLAND_DEBUG", "client"},
                            {"DISPLAY", std::nullopt},
                            {"HOME", home.path().string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()}};
  appOptions.stdoutMode = appOptions.stderrMode = ChildProcess::Stream::file;
  appOptions.stdoutFile = appOptions.stderrFile = home / "app.log";
  ChildProcess app({"dbus-run-session", "--", (build / "bin" / "corvelssh").string()}, appOptions);
  // Reads the whole log again on each call. A toplevel object alone is not enough: the title
  // request must be there too, which ties the window to this application.
  const auto mapped = [&] {
    const auto log = readFile(home / "app.log");
    return log.find("xdg_toplevel@") != std::string::npos && log.find(".set_title(\"CorvelSSH\")") != std::string::npos;
  };
  EXPECT_TRUE(waitFor([&] { return mapped() || !app.running(); }, 240s));
  // Checked again because the wait also ends when the process exits or time runs out. The log can
  // be long, so a failure shows its first 4000 characters.
  EXPECT_TRUE(mapped()) << readFile(home / "app.log").substr(0, 4000);
  EXPECT_TRUE(app.running()) << "the application lives on Wayland";
  app.terminate();
}

}  // namespace
}  // namespace cvl
