/*
 * Tests how the folder with the interface's resources is found and how its string table is used. A
 * list of candidate folders is searched in order; the first one holding the bundle is taken, and
 * when a bundle is required but absent the process ends. The tests build such folders in temporary
 * directories, and one compiles a small German table to check translation and the filling in of
 * arguments. The last two look at the real search path and the real bundle.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/ScopedVariable.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Text/ResourceBundle.h"

namespace cvl {
namespace {

TEST(ResourceBundle, FirstCandidateHoldingTheBundleWins) {
  TemporaryDirectory folder;
  const auto resources = folder.path() / "share";
  const auto application = folder.path() / "bin";
  // Both folders hold a bundle, so the order of the candidates alone decides; the missing folder
  // ahead of them is passed over.
  std::filesystem::create_directories(resources / ResourceBundle::bundleName);
  std::filesystem::create_directories(application / ResourceBundle::bundleName);

  auto bundle = ResourceBundle::find({folder.path() / "missing", resources, application});
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->path(), resources / ResourceBundle::bundleName);
  // The bundle folder is empty, so there is no table and the source text comes back as it is.
  EXPECT_EQ(bundle->translate("Enter a name."), "Enter a name.");
}

TEST(ResourceBundle, NoCandidateGivesNone) {
  TemporaryDirectory folder;
  std::filesystem::create_directories(folder.path() / "empty");
  EXPECT_FALSE(ResourceBundle::find({folder.path() / "empty", folder.path() / "missing"}));
}

TEST(ResourceBundle, NoBundleStopsTheProcess) {
  TemporaryDirectory folder;
  // The statement runs in a child process, and the expected text is matched against what that
  // child writes to standard error.
  EXPECT_DEATH(ResourceBundle::require({folder.path()}), "unable to find bundle named CVLKit_CVLUI");
}

TEST(ResourceBundle, UsesTheStringTableOfTheLocale) {
  const auto lrelease = std::filesystem::path("/usr/lib/qt6/bin/lrelease");
  // The table has to be compiled by lrelease; without that tool the test is skipped, not failed.
  if (!std::filesystem::exists(lrelease))
    GTEST_SKIP() << missingPackage("qt6-l10n-tools", "lrelease is missing");
  TemporaryDirectory folder;
  const auto tables = folder.path() / ResourceBundle::bundleName / "translations";
  const auto source = folder.writeFile("CVLUI_de.ts", R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
  <name>CVLUI</name>
  <message><source>Enter a name.</source><translation>Gib einen Namen ein.</translation></message>
  <message>
    <source>The server refused the operation on “%1” (SFTP status %2).</source>
    <translation>Status %2 für „%1“.</translation>
  </message>
</context>
</TS>
)");
  // The folder must exist before lrelease writes the compiled table into it.
  std::filesystem::create_directories(tables);
  ASSERT_EQ(
      runCommand({lrelease.string(), "-silent", source.string(), "-qm", (tables / "CVLUI_de.qm").string()})
          .exitCode,
      0);

  // The default locale belongs to the whole process, so it is put back straight after opening. The
  // German texts below still appear, which shows that the table is chosen when the bundle is
  // opened.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto bundle = ResourceBundle::open(folder.path());
  QLocale::setDefault(previous);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->text("Enter a name.", {}), "Gib einen Namen ein.");
  // The translation swaps the placeholders, and the first argument itself contains %2. It has to
  // stay as typed: filling in the arguments one after the other would turn "/tmp/%2" into
  // "/tmp/3".
  EXPECT_EQ(bundle->text("The server refused the operation on “%1” (SFTP status %2).", {"/tmp/%2", "3"}),
            QString::fromUtf8("Status 3 für „/tmp/%2“."));
  EXPECT_EQ(bundle->text("Not in the table: %1", {"x"}), "Not in the table: x");
}

// An installed binary looks for its bundle only where it is installed: in share/CorvelSSH beside
// its bin folder and beside itself. A folder of the build is looked in only when the environment
// names one, as the tests' does.
TEST(ResourceBundle, LooksWhereTheBinaryIsInstalledUnlessTheEnvironmentNamesAFolder) {
  const auto executable = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  {
    // The variable is cleared first because the environment of the test run may already name a
    // folder.
    ScopedVariable unset("CVL_UI_BUNDLE_FOLDER", std::nullopt);
    EXPECT_EQ(ResourceBundle::candidateFolders(),
              (std::vector<std::filesystem::path>{executable.parent_path() / "share" / "CorvelSSH", executable}));
  }
  ScopedVariable named("CVL_UI_BUNDLE_FOLDER", "/opt/bundles");
  // The named folder comes after the installed share folder and before the binary's own, so an
  // installed bundle still wins.
  EXPECT_EQ(ResourceBundle::candidateFolders(),
            (std::vector<std::filesystem::path>{executable.parent_path() / "share" / "CorvelSSH", "/opt/bundles",
                                                executable}));
}

TEST(ResourceBundle, TheBuildTreeCarriesOne) {
  EXPECT_TRUE(bundleModule().path().filename() == ResourceBundle::bundleName);
}

}  // namespace
}  // namespace cvl
