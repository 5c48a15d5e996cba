/*
 * Checks CorvelSSH as a user would receive it: installed into a staging folder, packed as Debian
 * packages, driven through the project's make targets, and started under a headless Wayland
 * compositor. The tests drive outside tools with runCommand and judge their exit codes, their
 * output and the files they leave. Tests on the fixture find the build tree first and skip without
 * a built executable; missing tools lead to a skip too. The tests that inspect the finished
 * package share one copy, built and unpacked on first use, from the tree CVL_PACKAGE_TREE names or
 * else from the tests' own. The README test instead builds, packs, installs and uninstalls in that
 * release tree itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The build tree the tests run from: the nearest folder above the test executable with a CMake cache.
fs::path buildTree() {
  std::error_code error;
  // A failed read of the link gives an empty path, so the loop does not run and the result is
  // empty, which SetUp takes as "not built".
  for (auto folder = fs::read_symlink("/proc/self/exe", error).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt")) return folder;
    // The parent of "/" is "/" again, so without this break the loop would never end. The root
    // itself has been checked by then.
    if (folder == folder.root_path()) break;
  }
  return {};
}

// `command -v` is built into the shell, hence the sh. The name is pasted into the command line
// unquoted, so it must be a plain program name.
bool hasProgram(const std::string& name) {
  return runCommand({"sh", "-c", "command -v " + name}).exitCode == 0;
}

// A file that cannot be opened gives an empty string, not an error, so callers cannot tell a
// missing file from an empty one. Where that matters they assert that the text or the path is not
// empty.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files an install must place, relative to the staging folder, for the prefix /usr.
const std::vector<std::string>& installedFiles() {
  // The entries must not begin with a slash: `stage / file` would then drop the stage and test the
  // running system. The package test puts "./" before them to match the names in dpkg-deb's
  // listing.
  static const std::vector<std::string> files = {
      "usr/bin/corvelssh",
      "usr/share/CorvelSSH/CVLKit_CVLUI.bundle/Info.json",
      "usr/share/applications/com.corvelssh.CorvelSSH.desktop",
      "usr/share/metainfo/com.corvelssh.CorvelSSH.metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/com.corvelssh.CorvelSSH.svg",
      "usr/share/icons/hicolor/48x48/apps/com.corvelssh.CorvelSSH.png",
      "usr/share/icons/hicolor/256x256/apps/com.corvelssh.CorvelSSH.png",
      "usr/share/CorvelSSH/CVLKit_CVLUI.bundle/GPL-3.0.txt",
      "usr/share/doc/corvelssh/copyright",
      "usr/share/doc/corvelssh/changelog.gz",
      "usr/share/man/man1/corvelssh.1.gz",
      "usr/share/lintian/overrides/corvelssh",
      "etc/pam.d/corvelssh",
  };
  return files;
}

// One value of a tree's CMake cache ("NAME:TYPE=value").
std::string cacheValue(const fs::path& tree, const std::string& name) {
  std::istringstream cache(readFile(tree / "CMakeCache.txt"));
  for (std::string line; std::getline(cache, line);) {
    // The colon belongs to the match, so a longer name that begins the same way is not taken. For
    // CMAKE_BUILD_TYPE the line "CMAKE_BUILD_TYPE:STRING=Release" gives "Release". An entry or a
    // cache that is missing gives an empty string.
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
  }
  return {};
}

// The archives of other projects the executable links in, by name ("libssh2"), read from its
// link line in the tree.
std::vector<std::string> linkedInLibraries(const fs::path& tree) {
  std::istringstream ninja(readFile(tree / "build.ninja"));
  std::vector<std::string> names;
  bool linking = false;
  for (std::string line; std::getline(ninja, line);) {
    // The executable's own build statement turns the search on, and the first LINK_LIBRARIES line
    // after it ends the search. Link lines of targets that come earlier in the file are passed
    // over.
    if (line.rfind("build bin/corvelssh:", 0) == 0) linking = true;
    if (!linking || line.find("LINK_LIBRARIES = ") == std::string::npos) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      const fs::path archive(word);
      // Only archives given by absolute path count as another project's; relative ones are left
      // out. For example "/deps/lib/libssh2.a" gives "libssh2", while "lib/libOwn.a" and "-lm"
      // give nothing.
      if (archive.is_absolute() && archive.extension() == ".a") names.push_back(archive.stem().string());
    }
    break;
  }
  return names;
}

// The package built once from the tree the tests check: CVL_PACKAGE_TREE (the hardened release
// tree `make test` passes) or the test's own.
struct BuiltPackage {
  fs::path tree;
  fs::path deb;
  fs::path ddeb;
  std::string output;
  TemporaryDirectory folder{"cvl-package"};
  // Where the package's files were unpacked.
  fs::path root() const { return folder / "root"; }
};

// The variable counts only if its tree holds a built executable; otherwise the caller's own tree
// is used without a word. Tests that depend on the kind of tree therefore ask this function and
// then read that tree's cache.
fs::path packageTree(const fs::path& own) {
  const char* given = std::getenv("CVL_PACKAGE_TREE");
  if (given && fs::exists(fs::path(given) / "bin" / "corvelssh")) return given;
  return own;
}

// The package is made on the first call and kept for the rest of the process, so the argument of
// later calls has no effect. A failed attempt is kept as well: each later test sees the same empty
// paths and the same output instead of packing again.
const BuiltPackage& builtPackage(const fs::path& own) {
  static const std::unique_ptr<BuiltPackage> package = [&] {
    auto built = std::make_unique<BuiltPackage>();
    built->tree = packageTree(own);
    const auto packed =
        runCommand({"cpack", "-G", "DEB", "--config", (built->tree / "CPackConfig.cmake").string(), "-B",
                    built->folder.path().string(), "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"},
                   {}, {}, 280s);
    built->output = packed.standardOutput + packed.standardError;
    for (const auto& entry : fs::directory_iterator(built->folder.path())) {
      const auto name = entry.path().filename().string();
      // The underscore ends the package name in a Debian file name, so "corvelssh_" does not match
      // the "corvelssh-dbgsym_" file and the two tests cannot take each other's package.
      if (name.rfind("corvelssh_", 0) == 0 && entry.path().extension() == ".deb") built->deb = entry.path();
      if (name.rfind("corvelssh-dbgsym_", 0) == 0 && entry.path().extension() == ".ddeb")
        built->ddeb = entry.path();
    }
    // Only the main package is unpacked here. The test that needs the contents of the -dbgsym
    // package extracts it into a folder of its own.
    if (packed.exitCode == 0 && !built->deb.empty())
      runCommand({"dpkg-deb", "--extract", built->deb.string(), built->root().string()}, {}, {}, 120s);
    return built;
  }();
  return *package;
}

bool hasPackageTools() {
  return hasProgram("cpack") && hasProgram("dpkg-deb") && hasProgram("dpkg-shlibdeps");
}

// googletest makes a new fixture for each test, so the tree is looked up again every time. A skip
// in SetUp keeps the test body from running, so the bodies may rely on `build` holding an
// executable.
class InstalledApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    build = buildTree();
    if (build.empty() || !fs::exists(build / "bin" / "corvelssh")) GTEST_SKIP() << "corvelssh is not built";
  }
  fs::path build;
};

TEST_F(InstalledApplication, InstallPutsEveryFileWhereADistributionWouldAndTheyValidate) {
  if (!hasProgram("desktop-file-validate") || !hasProgram("appstreamcli")) {
    GTEST_SKIP() << missingPackage("desktop-file-utils appstream",
                                   "desktop-file-validate or appstreamcli is missing");
  }
  TemporaryDirectory stage("cvl-install");
  ChildProcess::Options options;
  // DESTDIR goes in front of the prefix, so /usr/bin/corvelssh lands in <stage>/usr/bin/corvelssh
  // while the project still installs as if for /usr. The system's own /usr is left alone.
  options.environment["DESTDIR"] = stage.path().string();
  const auto installed =
      runCommand({"cmake", "--install", build.string(), "--prefix", "/usr"}, {}, options, 240s);
  ASSERT_EQ(installed.exitCode, 0) << installed.standardError;
  for (const auto& file : installedFiles()) EXPECT_TRUE(fs::exists(stage / file)) << file;
  // The Qt plugins the application uses are linked into its own folder, relative to Qt's, so the
  // links hold once installed.
  const fs::path plugins = "usr/lib/corvelssh";
  for (const char* plugin :
       {"qt6-plugins/platforms/libqxcb.so", "qt6-plugins/platforms/libqwayland-egl.so",
        "qt6-plugins/platforms/libqoffscreen.so", "qt6-image-plugins/imageformats/libqtiff.so",
        "qt6-plugins/platforminputcontexts"}) {
    const auto link = stage / plugins / plugin;
    // The link is tested as a link, because its relative target need not exist inside the stage.
    // The check must stop the test on failure, since read_symlink throws on a path that is no
    // link.
    ASSERT_TRUE(fs::is_symlink(link)) << plugin;
    const auto target = fs::read_symlink(link);
    EXPECT_TRUE(target.is_relative()) << target;
    // The target is resolved from the place the link will have once installed, not from the stage.
    // From /usr/lib/corvelssh/qt6-plugins/platforms, a target "../../../qt/libqxcb.so" climbs
    // three folders to /usr/lib and gives /usr/lib/qt/libqxcb.so, which must exist on this
    // machine.
    const auto seen = ((fs::path("/") / plugins / plugin).parent_path() / target).lexically_normal();
    EXPECT_TRUE(fs::exists(seen)) << seen;
  }
  // No link dangles: a category this Qt lacks has none.
  for (const auto& entry : fs::recursive_directory_iterator(stage / plugins)) {
    if (!entry.is_symlink()) continue;
    const auto seen = (fs::path("/") / entry.path().lexically_relative(stage.path())).parent_path() /
                      fs::read_symlink(entry.path());
    EXPECT_TRUE(fs::exists(seen.lexically_normal())) << entry.path() << " -> " << seen;
  }

  const auto desktop = stage / "usr/share/applications/com.corvelssh.CorvelSSH.desktop";
  const auto entry = runCommand({"desktop-file-validate", desktop.string()});
  EXPECT_EQ(entry.exitCode, 0) << entry.standardOutput << entry.standardError;
  // The exit code covers only what the validator counts as a failure; an empty output also rules
  // out remarks it prints while still succeeding.
  EXPECT_EQ(entry.standardOutput, "") << "no warnings either";
  EXPECT_NE(readFile(desktop).find("Icon=com.corvelssh.CorvelSSH\n"), std::string::npos);
  const auto metainfo = stage / "usr/share/metainfo/com.corvelssh.CorvelSSH.metainfo.xml";
  // --no-net keeps the validator from checking the web addresses in the file, so the result does
  // not depend on a connection. --pedantic makes it report its smallest remarks too.
  const auto appstream =
      runCommand({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo.string()});
  EXPECT_EQ(appstream.exitCode, 0) << appstream.standardOutput << appstream.standardError;

  // Another prefix keeps the PAM file under its own etc/.
  TemporaryDirectory local("cvl-install");
  options.environment["DESTDIR"] = local.path().string();
  ASSERT_EQ(runCommand({"cmake", "--install", build.string(), "--prefix", "/usr/local"}, {}, options, 240s)
                .exitCode,
            0);
  EXPECT_TRUE(fs::exists(local / "usr/local/etc/pam.d/corvelssh"));
  EXPECT_FALSE(fs::exists(local / "etc"));
}

TEST_F(InstalledApplication, DebianPackageCarriesTheFilesAndItsRunTimeDependencies) {
  if (!hasPackageTools())
    GTEST_SKIP() << missingPackage("cmake dpkg-dev", "cpack, dpkg-deb or dpkg-shlibdeps is missing");
  const auto& package = builtPackage(build);
  ASSERT_FALSE(package.deb.empty()) << package.output;
  const auto deb = package.deb;

  // The listing has one line for each entry, with names that start with "./", and shows a link as
  // "name -> target". The search for "libqxcb.so -> " further down therefore proves that the entry
  // is there and that it is a link.
  const auto contents = runCommand({"dpkg-deb", "--contents", deb.string()}).standardOutput;
  for (const auto& file : installedFiles()) EXPECT_NE(contents.find("./" + file), std::string::npos) << file;
  EXPECT_EQ(contents.find("README"), std::string::npos) << contents;
  EXPECT_EQ(runCommand({"dpkg-deb", "--field", deb.string(), "Package"}).standardOutput, "corvelssh\n");
  const auto depends = runCommand({"dpkg-deb", "--field", deb.string(), "Depends"}).standardOutput;
  for (const char* package : {"qt6-wayland", "libqt6widgets6", "libsodium23"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  }
  // libssh2 and libvterm are linked in: the system's older copies must not be pulled in.
  for (const char* linkedIn : {"libssh2", "libvterm"}) {
    // A search for part of the name is enough here and stricter: "libssh2" also catches a package
    // name with a suffix, such as "libssh2-1".
    EXPECT_EQ(depends.find(linkedIn), std::string::npos) << linkedIn << " in " << depends;
  }
  const auto recommends = runCommand({"dpkg-deb", "--field", deb.string(), "Recommends"}).standardOutput;
  EXPECT_NE(recommends.find("gnome-keyring"), std::string::npos) << recommends;
  EXPECT_NE(recommends.find("adwaita-icon-theme"), std::string::npos) << recommends;
  EXPECT_NE(
      runCommand({"dpkg-deb", "--field", deb.string(), "Suggests"}).standardOutput.find("pocketsphinx-en-us"),
      std::string::npos);
  EXPECT_NE(contents.find("./usr/lib/corvelssh/qt6-plugins/platforms/libqxcb.so -> "), std::string::npos);
  // The whole output is compared, so a second configuration file in the package would fail the
  // test just as a missing one would.
  EXPECT_EQ(runCommand({"dpkg-deb", "--info", deb.string(), "conffiles"}).standardOutput,
            "/etc/pam.d/corvelssh\n");
  // The executable is stripped, with a debug link to the symbols kept in the -dbgsym package.
  const auto binary = (package.root() / "usr/bin/corvelssh").string();
  const auto sections = runCommand({"readelf", "--section-headers", "--wide", binary}).standardOutput;
  // A stripped program still has its dynamic symbols, but they stand in .dynsym, which this search
  // does not match.
  EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "not stripped";
  EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos);
  EXPECT_FALSE(package.ddeb.empty()) << package.output;
  // apt resolves what the package asks for (simulated: nothing is installed).
  if (hasProgram("apt-get")) {
    // The argument is a path with slashes, which makes apt-get read that file instead of looking
    // for a package of that name. A dependency that the configured sources cannot meet makes the
    // simulation fail.
    const auto simulated = runCommand({"apt-get", "install", "--simulate", deb.string()}, {}, {}, 120s);
    EXPECT_EQ(simulated.exitCode, 0) << simulated.standardOutput << simulated.standardError;
    EXPECT_NE(simulated.standardOutput.find("Inst corvelssh"), std::string::npos) << simulated.standardOutput;
  }
}

// Without a maintainer the package is refused with the project's settings that name one.
TEST_F(InstalledApplication, PackingWithoutAMaintainerNamesTheSettingsThatGiveOne) {
  if (!hasPackageTools())
    GTEST_SKIP() << missingPackage("cmake dpkg-dev", "cpack, dpkg-deb or dpkg-shlibdeps is missing");
  // This test packs into a folder of its own and does not use builtPackage, whose one result is
  // shared and made with the maintainer setting left as it is.
  TemporaryDirectory folder("cvl-package");
  const auto packed =
      runCommand({"cpack", "-G", "DEB", "--config", (packageTree(build) / "CPackConfig.cmake").string(), "-B",
                  folder.path().string(), "-D", "CPACK_DEBIAN_PACKAGE_MAINTAINER="},
                 {}, {}, 280s);
  const auto output = packed.standardOutput + packed.standardError;
  EXPECT_NE(packed.exitCode, 0) << output;
  for (const char* setting : {"-DCVL_PACKAGE_MAINTAINER=", "DEBFULLNAME", "DEBEMAIL"})
    EXPECT_NE(output.find(setting), std::string::npos) << setting << "\n" << output;
  // CPack's own complaint about a missing maintainer names CPACK_PACKAGE_CONTACT. Its absence
  // shows that the project's check spoke first.
  EXPECT_EQ(output.find("CPACK_PACKAGE_CONTACT"), std::string::npos) << output;
}

// CVL_SOURCE_DIR must be set for the tests that call this; there is no default and no skip.
fs::path sourceTree() { return std::getenv("CVL_SOURCE_DIR"); }

// One row of cmake/run-time-libraries: a library opened at run time and how the package names it.
struct RunTimeLibrary {
  std::string soname;
  std::string package;
  std::string field;
};

std::vector<RunTimeLibrary> runTimeLibraries() {
  std::istringstream table(readFile(sourceTree() / "cmake/run-time-libraries"));
  std::vector<RunTimeLibrary> rows;
  for (std::string line; std::getline(table, line);) {
    // Blank lines and lines that start with "#" are skipped; other lines are split at white space,
    // as in "libfoo.so.1 libfoo1 Recommends". A line with fewer words leaves the remaining members
    // empty, and an empty field then fails the table test.
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    RunTimeLibrary row;
    words >> row.soname >> row.package >> row.field;
    rows.push_back(row);
  }
  return rows;
}

// The sonames the product's code names (what it opens with dlopen), from its sources.
std::set<std::string> sonamesInTheCode() {
  // The raw string needs its own delimiter because the pattern contains `)"`, which would end a
  // plain one. The quotes are part of the match, so "libfoo.so.1" is found as a whole literal,
  // while "libfoo.so" and "libfoo.so.1.2" are not. Group 1 is the name without the quotes.
  const std::regex soname(R"re("(lib[A-Za-z0-9_+.-]+\.so\.[0-9]+)")re");
  std::set<std::string> found;
  for (const auto& module : fs::directory_iterator(sourceTree())) {
    const auto name = module.path().filename().string();
    if (!module.is_directory() || (name.rfind("CVL", 0) != 0 && name != "CorvelSSH") ||
        name == "CVLTestSupport")
      continue;
    // The loop is written out because skipping a folder needs the iterator itself, which a
    // range-based for does not give. After disable_recursion_pending the next step goes past
    // "tests" instead of into it, so sonames that only tests mention do not count.
    for (auto entry = fs::recursive_directory_iterator(module.path());
         entry != fs::recursive_directory_iterator(); ++entry) {
      if (entry->is_directory() && entry->path().filename() == "tests") {
        entry.disable_recursion_pending();
        continue;
      }
      const auto extension = entry->path().extension();
      if (extension != ".h" && extension != ".cpp") continue;
      // The match iterator points into this string, so the text must stay in a variable for as
      // long as the loop runs.
      const auto text = readFile(entry->path());
      for (std::sregex_iterator match(text.begin(), text.end(), soname); match != std::sregex_iterator();
           ++match)
        found.insert((*match)[1]);
    }
  }
  return found;
}

// Every library the code opens at run time has its row, and each row's package ships that library
// (asked of dpkg where the library is installed, as on the machines the tests run on).
TEST(RunTimeLibraries, TheTableNamesEveryLibraryTheCodeOpensWithItsPackage) {
  std::set<std::string> tabled;
  for (const auto& row : runTimeLibraries()) {
    tabled.insert(row.soname);
    EXPECT_TRUE(row.field == "Recommends" || row.field == "Suggests") << row.soname << ": " << row.field;
    // dpkg answers in the form "libfoo1:amd64: /usr/lib/…/libfoo.so.1". The colon in the
    // comparison below keeps the package "libfoo1" from passing for "libfoo10". A library that is
    // not installed gives a failing exit code, and its row is then not compared.
    const auto owner = runCommand({"dpkg-query", "--search", "*/" + row.soname});
    if (owner.exitCode == 0) {
      EXPECT_EQ(owner.standardOutput.rfind(row.package + ":", 0), 0u)
          << row.soname << ": " << owner.standardOutput;
    }
  }
  // Comparing the two sets works both ways: a library opened in the code without a row fails, and
  // so does a row for a library the code no longer names.
  EXPECT_EQ(tabled, sonamesInTheCode());
}

// The files of a package's data part that are not links, with their modes and dates.
struct PackedFile {
  std::string mode;
  std::string date;
};

std::map<std::string, PackedFile> packedFiles(const fs::path& deb) {
  // The path is handed to the shell as "$0" and not pasted into the command, so spaces or quotes
  // in it do no harm. Full times in UTC make the dates comparable, as text, with those of
  // lastCommitDate.
  const auto listing = runCommand(
      {"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -tv --full-time --utc", deb.string()}, {}, {}, 240s);
  std::map<std::string, PackedFile> files;
  std::istringstream lines(listing.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string mode, owner, size, day, time, path;
    words >> mode >> owner >> size >> day >> time >> path;
    // A mode that starts with "-" marks a regular file; folders ("d") and links ("l") are dropped.
    // Keys keep tar's leading "./". If the listing fails the map is empty, so callers must check
    // that before they loop over it.
    if (!mode.empty() && mode.front() == '-') files[path] = {mode, day + " " + time};
  }
  return files;
}

// The format and the UTC time zone match what packedFiles makes of tar's listing, since the two
// are compared as strings. The line end that git prints has to go for the same reason.
std::string lastCommitDate() {
  auto date = runCommand({"git", "-C", sourceTree().string(), "log", "-1", "--format=%cd",
                          "--date=format-local:%Y-%m-%d %H:%M:%S"},
                         {},
                         [] {
                           ChildProcess::Options options;
                           options.environment["TZ"] = "UTC";
                           return options;
                         }())
                  .standardOutput;
  while (!date.empty() && date.back() == '\n') date.pop_back();
  return date;
}

// The README's commands, in its order, on the release tree `make test` builds: `make build-release`,
// then `make package` and `make install DESTDIR=…`, each on what the one before left. The package
// names every library the application opens at run time, and its -dbgsym package holds the
// executable's debugging information as Debian's do.
TEST(ReadmeCommands, BuildReleaseThenPackageThenInstall) {
  const char* given = std::getenv("CVL_PACKAGE_TREE");
  if (given == nullptr || !fs::exists(fs::path(given) / "CMakeCache.txt"))
    GTEST_SKIP() << "make test runs these on the release tree it builds (CVL_PACKAGE_TREE)";
  const fs::path tree = given;
  ChildProcess::Options options;
  // A make of its own, not a part of the one that runs the tests.
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "DESTDIR"})
    options.environment[name] = std::nullopt;
  // The arguments are taken by value because the common part is put in front of them: {"package"}
  // becomes `make -C <source> RELEASE_DIR=<tree> package`. RELEASE_DIR keeps all the steps on the
  // one tree.
  const auto make = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"make", "-C", sourceTree().string(), "RELEASE_DIR=" + tree.string()});
    return runCommand(arguments, {}, options, 1000s);
  };
  const auto built = make({"build-release"});
  ASSERT_EQ(built.exitCode, 0) << built.standardOutput << built.standardError;
  // Packages left by an earlier run go first, so that the ones found in the tree later must come
  // from this `make package`.
  for (const auto& entry : fs::directory_iterator(tree))
    if (entry.path().extension() == ".deb" || entry.path().extension() == ".ddeb") fs::remove(entry.path());
  const auto packed = make({"package"});
  ASSERT_EQ(packed.exitCode, 0) << packed.standardOutput << packed.standardError;
  TemporaryDirectory stage("cvl-install");
  const auto installed = make({"install", "DESTDIR=" + stage.path().string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.standardOutput << installed.standardError;
  for (const char* file :
       {"usr/local/bin/corvelssh", "usr/local/share/doc/corvelssh/changelog.gz",
        "usr/local/share/man/man1/corvelssh.1.gz", "usr/local/share/doc/corvelssh/copyright",
        "usr/local/lib/corvelssh/qt6-plugins/platforms/libqxcb.so"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(stage / file))) << file;
  // The plugin links are relative, so they name the system's plugins once the stage is the root.
  const fs::path xcbLink = "usr/local/lib/corvelssh/qt6-plugins/platforms/libqxcb.so";
  if (fs::is_symlink(stage / xcbLink)) {
    const auto target = fs::read_symlink(stage / xcbLink);
    EXPECT_TRUE(fs::exists((fs::path("/") / xcbLink.parent_path() / target).lexically_normal())) << target;
  }
  // Installed stripped, as the package ships it.
  const auto installedSections =
      runCommand({"readelf", "--section-headers", "--wide", (stage / "usr/local/bin/corvelssh").string()})
          .standardOutput;
  EXPECT_EQ(installedSections.find(".symtab"), std::string::npos) << "not stripped";
  EXPECT_EQ(installedSections.find(".debug_info"), std::string::npos) << "not stripped";
  // The README's way back: `make uninstall` with the same DESTDIR leaves nothing, a second one
  // finds nothing to do, and an install elsewhere is not touched.
  TemporaryDirectory elsewhere("cvl-install");
  ASSERT_EQ(make({"install", "DESTDIR=" + elsewhere.path().string()}).exitCode, 0);
  const auto removed = make({"uninstall", "DESTDIR=" + stage.path().string()});
  ASSERT_EQ(removed.exitCode, 0) << removed.standardOutput << removed.standardError;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(stage.path()))
    left.push_back(entry.path().lexically_relative(stage.path()).string());
  // googletest evaluates the message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(left.empty()) << left.size() << " entries left, the first " << left.front();
  const auto again = make({"uninstall", "DESTDIR=" + stage.path().string()});
  EXPECT_EQ(again.exitCode, 0) << again.standardOutput << again.standardError;
  EXPECT_TRUE(fs::exists(elsewhere / "usr/local/bin/corvelssh"));
  EXPECT_TRUE(fs::is_symlink(elsewhere / "usr/local/lib/corvelssh/qt6-plugins/platforms/libqxcb.so"));
  ASSERT_EQ(make({"uninstall", "DESTDIR=" + elsewhere.path().string()}).exitCode, 0);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  fs::path deb, ddeb;
  for (const auto& entry : fs::directory_iterator(tree)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("corvelssh_", 0) == 0 && entry.path().extension() == ".deb") deb = entry.path();
    if (name.rfind("corvelssh-dbgsym_", 0) == 0 && entry.path().extension() == ".ddeb") ddeb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << packed.standardOutput;
  ASSERT_FALSE(ddeb.empty()) << packed.standardOutput;

  // Each library opened at run time, in the field its row names, never as a dependency.
  const auto field = [&](const char* name) {
    return ", " + runCommand({"dpkg-deb", "--field", deb.string(), name}).standardOutput;
  };
  const auto depends = field("Depends");
  for (const auto& row : runTimeLibraries()) {
    const auto named = field(row.field.c_str());
    EXPECT_TRUE(named.find(", " + row.package + ",") != std::string::npos ||
                named.find(", " + row.package + "\n") != std::string::npos)
        << row.package << " (" << row.soname << ") in " << row.field << ": " << named;
    EXPECT_EQ(depends.find(", " + row.package + " "), std::string::npos) << row.package << " in " << depends;
  }

  // The files are dated by the last commit, not by the build.
  const auto date = lastCommitDate();
  const auto files = packedFiles(deb);
  // Without this, an empty listing would pass the date check below, as the loop would have nothing
  // to compare.
  ASSERT_FALSE(files.empty());
  for (const auto& [path, file] : files) EXPECT_EQ(file.date, date) << path;

  // The debugging information under the executable's build id, a plain file with relative
  // md5sums and the main package's documents.
  TemporaryDirectory unpacked("cvl-dbgsym");
  ASSERT_EQ(runCommand({"dpkg-deb", "--raw-extract", ddeb.string(), unpacked.path().string()}, {}, {}, 240s)
                .exitCode,
            0);
  // Takes just the executable out of the main package, by writing it to standard output. Its build
  // id has to come from the shipped file, because that is the one a debugger will look up.
  const auto notes =
      runCommand({"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xO ./usr/bin/corvelssh > \"$1\"",
                  deb.string(), (unpacked / "corvelssh").string()},
                 {}, {}, 240s);
  ASSERT_EQ(notes.exitCode, 0) << notes.standardError;
  std::smatch id;
  const auto header = runCommand({"readelf", "--notes", (unpacked / "corvelssh").string()}).standardOutput;
  // The first two digits of the id name the folder and the rest the file, so "ab12cd" leads to
  // .build-id/ab/12cd.debug. The match refers to the text in `header`, which must therefore
  // outlive `id`.
  ASSERT_TRUE(std::regex_search(header, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)"))) << header;
  const std::string debugFile = "usr/lib/debug/.build-id/" + id[1].str() + "/" + id[2].str() + ".debug";
  ASSERT_TRUE(fs::is_regular_file(unpacked / debugFile)) << debugFile;
  const auto sections =
      runCommand({"readelf", "--section-headers", "--wide", (unpacked / debugFile).string()}).standardOutput;
  for (const char* section : {".debug_info", ".debug_line", ".symtab"})
    EXPECT_NE(sections.find(section), std::string::npos) << section << "\n" << sections;
  const auto debugFiles = packedFiles(ddeb);
  // packedFiles lists regular files only, so being in the map also proves that the entry in the
  // package is no link.
  ASSERT_TRUE(debugFiles.contains("./" + debugFile));
  EXPECT_EQ(debugFiles.at("./" + debugFile).mode, "-rw-r--r--");
  const auto sums = readFile(unpacked / "DEBIAN/md5sums");
  std::istringstream lines(sums);
  std::size_t listed = 0;
  for (std::string line; std::getline(lines, line); ++listed) {
    // A line is a checksum, two spaces and a path, hence the 2. The path must be relative: with a
    // leading slash `unpacked / path` would drop the folder and look at the running system.
    const auto path = line.substr(line.find("  ") + 2);
    EXPECT_NE(path.front(), '/') << line;
    EXPECT_TRUE(fs::is_regular_file(unpacked / path)) << line;
  }
  // One line is expected, for the debug file. The documents entry is a link to the main package's
  // folder and has no checksum.
  EXPECT_EQ(listed, 1u) << sums;
  EXPECT_EQ(fs::read_symlink(unpacked / "usr/share/doc/corvelssh-dbgsym"), "corvelssh");
  // The "= " ties the symbols to one exact version of the program, as they fit no other build. The
  // line break before "Depends" keeps a field whose name merely ends that way from matching.
  EXPECT_NE(readFile(unpacked / "DEBIAN/control").find("\nDepends: corvelssh (= "), std::string::npos);
}

// One licence in COPYING, the metainfo and the copyright file; every library linked in statically
// has its paragraph there, with the notice the bundle ships for About.
TEST_F(InstalledApplication, PackageCarriesOneLicenceAndTheNoticeOfEveryLinkedInLibrary) {
  if (!hasPackageTools())
    GTEST_SKIP() << missingPackage("cmake dpkg-dev", "cpack, dpkg-deb or dpkg-shlibdeps is missing");
  const auto& package = builtPackage(build);
  ASSERT_FALSE(package.deb.empty()) << package.output;
  const auto copying = readFile(fs::path(std::getenv("CVL_SOURCE_DIR")) / "COPYING");
  // The bound does two jobs: the title must stand at the top of the file, and a title that is not
  // found gives npos, which is far above 40.
  ASSERT_LT(copying.find("GNU GENERAL PUBLIC LICENSE\n                       Version 3,"), 40u) << "GPL-3.0";
  const auto metainfo = readFile(package.root() / "usr/share/metainfo/com.corvelssh.CorvelSSH.metainfo.xml");
  EXPECT_NE(metainfo.find("<project_license>GPL-3.0-only</project_license>"), std::string::npos) << metainfo;
  EXPECT_EQ(readFile(package.root() / "usr/share/CorvelSSH/CVLKit_CVLUI.bundle/GPL-3.0.txt"), copying);

  const auto copyright = readFile(package.root() / "usr/share/doc/corvelssh/copyright");
  EXPECT_EQ(
      copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("Files: *\nCopyright: "), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nLicense: GPL-3.0-only\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("/usr/share/common-licenses/GPL-3"), std::string::npos);
  // nlohmann-json's headers are compiled in.
  EXPECT_NE(copyright.find("\nFiles: nlohmann-json/*\nCopyright: "), std::string::npos) << copyright;

  // The link line must come from the tree the package was made from, which need not be the tests'
  // own. The list is expected not to be empty because the loop below would otherwise check
  // nothing.
  const auto linkedIn = linkedInLibraries(package.tree);
  EXPECT_FALSE(linkedIn.empty()) << "libssh2 and libvterm come from .deps";
  const auto bundle = package.root() / "usr/share/CorvelSSH/CVLKit_CVLUI.bundle";
  for (const auto& name : linkedIn) {
    EXPECT_NE(copyright.find("\nFiles: " + name + "/*\n"), std::string::npos) << name << " in\n" << copyright;
    fs::path notice;
    for (const auto& entry : fs::directory_iterator(bundle))
      if (entry.path().filename().string().rfind(name + "-", 0) == 0) notice = entry.path();
    ASSERT_FALSE(notice.empty()) << name << " has no licence resource in the bundle";
    // The notice's longest line stands in the copyright file too.
    std::istringstream lines(readFile(notice));
    std::string longest;
    for (std::string line; std::getline(lines, line);)
      if (line.size() > longest.size() && line.find("Copyright") == std::string::npos) longest = line;
    while (!longest.empty() && (longest.front() == ' ' || longest.front() == '*')) longest.erase(0, 1);
    EXPECT_NE(copyright.find(longest), std::string::npos) << name << ": " << longest;
  }
}

// Debian's baseline for a program that parses network input, and a clean lintian report. Only a
// release tree carries the hardening flags; the sanitized test build does not.
TEST_F(InstalledApplication, PackagedBinaryIsHardenedAndLintianClean) {
  if (!hasPackageTools())
    GTEST_SKIP() << missingPackage("cmake dpkg-dev", "cpack, dpkg-deb or dpkg-shlibdeps is missing");
  const auto tree = packageTree(build);
  // The kind of tree is checked before builtPackage is called, so an unsuitable tree does not cost
  // a packing run.
  if (cacheValue(tree, "CMAKE_BUILD_TYPE") == "Debug" || cacheValue(tree, "CVL_SANITIZE") == "ON") {
    GTEST_SKIP() << tree << " is a debug tree; CVL_PACKAGE_TREE names a release tree (make test does)";
  }
  const auto& package = builtPackage(build);
  ASSERT_FALSE(package.deb.empty()) << package.output;
  const auto binary = (package.root() / "usr/bin/corvelssh").string();
  EXPECT_NE(runCommand({"readelf", "--file-header", binary}).standardOutput.find("DYN (Position-Independent"),
            std::string::npos);
  const auto dynamic = runCommand({"readelf", "--dynamic", binary}).standardOutput;
  // BIND_NOW has the loader resolve all symbols at start, and GNU_RELRO then lets it make the
  // table of their addresses read-only. Either one alone would leave part of that table writable.
  EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("Flags: NOW PIE"), std::string::npos) << dynamic;
  EXPECT_NE(runCommand({"readelf", "--program-headers", binary}).standardOutput.find("GNU_RELRO"),
            std::string::npos);
  const auto imports = runCommand({"nm", "--dynamic", "--undefined-only", binary}).standardOutput;
  // These imports are traces of compiler flags: the first appears when functions get stack
  // protection, and the _chk variants when _FORTIFY_SOURCE replaces calls whose buffer size is
  // known.
  EXPECT_NE(imports.find("__stack_chk_fail"), std::string::npos);
  for (const char* fortified : {"__memcpy_chk", "__snprintf_chk"})
    EXPECT_NE(imports.find(fortified), std::string::npos) << fortified;

  // A skip at this point does not hide the checks above: a test that has already failed is still
  // reported as failed.
  if (!hasProgram("lintian")) GTEST_SKIP() << missingPackage("lintian", "lintian is not installed");
  ASSERT_FALSE(package.ddeb.empty()) << package.output;
  for (const auto& file : {package.deb, package.ddeb}) {
    const auto lintian = runCommand(
        {"lintian", "-EvIL", "+pedantic", "--fail-on", "error,warning", file.string()}, {}, {}, 600s);
    EXPECT_EQ(lintian.exitCode, 0) << file << "\n" << lintian.standardOutput << lintian.standardError;
    // The added line break lets the search find a message on the very first line of the output,
    // which has no line break before it.
    for (const char* level : {"\nE: ", "\nW: "})
      EXPECT_EQ(("\n" + lintian.standardOutput).find(level), std::string::npos) << lintian.standardOutput;
  }
}

// Nothing in the package names a folder of the machine it was built on: the binary is built
// with the source folder mapped to "." (so one commit built in two folders gives the same
// package), and it looks for its resources only where it is installed.
TEST_F(InstalledApplication, PackagedBinaryNamesNoFolderOfTheBuildMachine) {
  if (!hasPackageTools())
    GTEST_SKIP() << missingPackage("cmake dpkg-dev", "cpack, dpkg-deb or dpkg-shlibdeps is missing");
  const auto tree = packageTree(build);
  if (cacheValue(tree, "CMAKE_BUILD_TYPE") != "Release")
    GTEST_SKIP() << tree << " is not a release tree; CVL_PACKAGE_TREE names one (make test does)";
  const auto& package = builtPackage(build);
  ASSERT_FALSE(package.deb.empty()) << package.output;
  const auto binary = readFile(package.root() / "usr/bin/corvelssh");
  ASSERT_FALSE(binary.empty());
  // The tree is searched for in two spellings, as given and with its links resolved, because a
  // build may have recorded either one.
  for (const auto& folder : {sourceTree().string(), fs::canonical(tree).string(), tree.string()}) {
    EXPECT_EQ(binary.find(folder), std::string::npos) << folder;
  }
  EXPECT_EQ(binary.find("CVL_UI_BUILD_RESOURCES"), std::string::npos);
  // Nor do the folder and file names of its debugging information.
  ASSERT_FALSE(package.ddeb.empty()) << package.output;
  TemporaryDirectory unpacked("cvl-dbgsym");
  ASSERT_EQ(runCommand({"dpkg-deb", "--extract", package.ddeb.string(), unpacked.path().string()}, {}, {}, 240s)
                .exitCode,
            0);
  std::size_t debugFiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked.path())) {
    if (entry.path().extension() != ".debug") continue;
    ++debugFiles;
    const auto names =
        runCommand({"readelf", "--decompress", "--string-dump=.debug_line_str", entry.path().string()}, {}, {}, 240s);
    ASSERT_EQ(names.exitCode, 0) << names.standardError;
    // Finding a known source file shows that the dump really holds the names. Without it, an empty
    // dump would pass the next check.
    EXPECT_NE(names.standardOutput.find("CorvelSSH/main.cpp"), std::string::npos);
    EXPECT_EQ(names.standardOutput.find(sourceTree().string()), std::string::npos);
  }
  // Guards against a loop that found no debug file and so checked nothing.
  EXPECT_EQ(debugFiles, 1u);
}

// Waits for a condition, checking every 50 ms, for at most the limit.
template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition comes first, so one that already holds returns without a wait. It is tested once
  // more after the last sleep, so the call can run over the limit by about one sleep plus the time
  // the condition takes. The steady clock is not moved by changes to the system time.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST_F(InstalledApplication, StartsNativelyUnderAWaylandCompositor) {
  const fs::path plugin = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so";
  if (!hasProgram("weston") || !hasProgram("dbus-run-session") || !fs::exists(plugin)) {
    GTEST_SKIP() << missingPackage("weston dbus qt6-wayland",
                                   "weston, dbus-run-session or Qt's Wayland plugin is missing");
  }
  TemporaryDirectory home("cvl-wayland");
  const auto runtime = home / "run";
  fs::create_directory(runtime);
  // The runtime folder of a Wayland session must belong to its user alone, mode 0700. The mode
  // create_directory gives depends on the umask, so it is set outright.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ChildProcess::Options compositorOptions;
  // Without the caller's displays the compositor cannot attach itself to a desktop that is already
  // running.
  compositorOptions.environment = {
      {"XDG_RUNTIME_DIR", runtime.string()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  compositorOptions.stdoutMode = compositorOptions.stderrMode = ChildProcess::Stream::file;
  compositorOptions.stdoutFile = compositorOptions.stderrFile = home / "weston.log";
  ChildProcess compositor(
      {"weston", "--backend=headless-backend.so", "--socket=cvl-wayland", "--idle-time=0"},
      compositorOptions);
  // The wait also ends when the compositor dies, so a failed start is reported at once and not
  // after 60 seconds. The assertion that follows tells the two endings apart.
  ASSERT_TRUE(waitFor([&] { return fs::exists(runtime / "cvl-wayland") || !compositor.running(); }, 60s));
  ASSERT_TRUE(compositor.running()) << readFile(home / "weston.log");

  // The client's protocol log shows the window it maps.
  ChildProcess::Options appOptions;
  // WAYLAND_DEBUG makes the client library print each protocol message to stderr, which goes to
  // app.log. With the platform fixed to wayland and DISPLAY unset, the application cannot pass by
  // falling back to X11. HOME and the XDG folders point into the temporary folder, so settings of
  // the user running the tests play no part.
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
  // dbus-run-session gives the application a session bus of its own, so the test needs no desktop
  // session. `app` is declared after `compositor` and `home`, so it is destroyed before them.
  ChildProcess app({"dbus-run-session", "--", (build / "bin" / "corvelssh").string()}, appOptions);
  // Both the toplevel window and its title must appear in the log. The file is read anew on each
  // call because the application is still writing it.
  const auto mapped = [&] {
    const auto log = readFile(home / "app.log");
    return log.find("xdg_toplevel@") != std::string::npos &&
           log.find(".set_title(\"CorvelSSH\")") != std::string::npos;
  };
  EXPECT_TRUE(waitFor([&] { return mapped() || !app.running(); }, 240s));
  EXPECT_TRUE(mapped()) << readFile(home / "app.log").substr(0, 4000);
  // The wait above also ends when the application exits, and a window may be logged before a
  // crash, so being alive is checked separately.
  EXPECT_TRUE(app.running()) << "the application lives on Wayland";
  app.terminate();
}

}  // namespace
}  // namespace cvl
