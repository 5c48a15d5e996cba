#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/SFTP/SFTPExternalEditor.h"
#include "CVLUIModel/SFTP/SFTPLocalApplications.h"

namespace cvl {
namespace {

TEST(SFTPLocalApplicationsTest, LaunchableFilesByExtensionAndContentType) {
  TemporaryDirectory folder;
  for (const char* name :
       {"Setup.PKG", "x.desktop", "run.sh", "tool.AppImage", "app.jar", "setup.exe", "pkg.deb"}) {
    EXPECT_TRUE(SFTPExternalEditor::isLaunchable(folder / name)) << name;
  }
  EXPECT_TRUE(SFTPExternalEditor::isLaunchable(folder.writeFile("noextension", "#!/bin/sh\necho hi\n")));
  EXPECT_TRUE(SFTPExternalEditor::isLaunchable(folder.writeFile("program", std::string("\x7f"
                                                                                       "ELF\x02\x01\x01",
                                                                                       7))));
  EXPECT_FALSE(SFTPExternalEditor::isLaunchable(folder / "photo.png"));
  EXPECT_TRUE(SFTPExternalEditor::launchableExtensions().contains("desktop"));
}

// The desktop's applications come from a private data folder: a terminal emulator that claims
// plain text as its default, a shell launcher and an editor. GIO reads the folders once per
// process, so the checks run in a child of their own; its exit status says which failed. GIO
// is opened by the first of them.
TEST(SFTPLocalApplicationsTest, TerminalsAndInterpretersAreNeverOfferedAsEditors) {
  TemporaryDirectory desktop;
  const auto program = desktop.writeFile("bin/program", "#!/bin/sh\n", std::filesystem::perms(0755));
  auto entry = [&](const std::string& name, const std::string& exec, const std::string& extra) {
    desktop.writeFile("data/applications/" + name, "[Desktop Entry]\nType=Application\nName=" + name +
                                                       "\nExec=" + exec + " %f\nMimeType=text/plain;\n" +
                                                       extra);
  };
  entry("evilterm.desktop", program.string(), "Categories=System;TerminalEmulator;\n");
  entry("runit.desktop", "/bin/sh", "");
  entry("goodedit.desktop", program.string(), "");
  desktop.writeFile("config/mimeapps.list",
                    "[Default Applications]\ntext/plain=evilterm.desktop\n[Added Associations]\n"
                    "text/plain=evilterm.desktop;runit.desktop;goodedit.desktop;\n");
  const auto notes = desktop.writeFile("notes.txt", "hello\n");
  const auto launcher = desktop.writeFile("x.desktop", "[Desktop Entry]\n");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", (desktop / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (desktop / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (desktop / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (desktop / "none").c_str(), 1);
    int failed = isLibraryLoaded("libgio-2.0.so.0") ? 64 : 0;
    failed |= SFTPLocalApplications::isRefused("evilterm.desktop") ? 0 : 1;
    failed |= SFTPLocalApplications::isRefused("runit.desktop") ? 0 : 2;
    failed |= SFTPLocalApplications::isRefused("goodedit.desktop") ? 4 : 0;
    const auto editors = SFTPLocalApplications::editorsFor(notes);
    failed |= editors.size() == 1 && editors[0].id == "goodedit.desktop" ? 0 : 8;
    failed |= SFTPLocalApplications::applicationFor(notes) == "goodedit.desktop" ? 0 : 16;
    failed |= SFTPLocalApplications::applicationFor(launcher) == "goodedit.desktop" ? 0 : 32;
    failed |= isLibraryLoaded("libgio-2.0.so.0") && !SFTPLocalApplications::missingLibraryText() ? 0 : 128;
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

// This process has not opened GIO yet; the loader is pointed at a file that does not exist. No
// application is offered or chosen, nothing opens, and the user is told why.
TEST(SFTPLocalApplicationsTest, OffersNothingAndNamesTheLibraryWhenGIOIsMissing) {
  TemporaryDirectory folder;
  const auto notes = folder.writeFile("notes.txt", "hello\n");
  ::setenv("CVL_LIBRARY_LIBGIO_2_0", "/nonexistent/libgio-2.0.so.0", 1);
  EXPECT_EQ(SFTPLocalApplications::missingLibraryText(),
            "Opening a file in an application needs libgio-2.0.so.0, which is not installed.");
  EXPECT_TRUE(SFTPLocalApplications::editorsFor(notes).empty());
  EXPECT_EQ(SFTPLocalApplications::applicationFor(notes), std::nullopt);
  SFTPLocalApplications::openInLocalEditor(notes, std::nullopt);
  SFTPLocalApplications::openInLocalEditor(notes, "goodedit.desktop");
  EXPECT_TRUE(SFTPLocalApplications::isRefused("xterm.desktop"));
  EXPECT_FALSE(SFTPLocalApplications::isRefused("goodedit.desktop"));
  EXPECT_TRUE(SFTPExternalEditor::isLaunchable(folder / "run.sh"));
  ::unsetenv("CVL_LIBRARY_LIBGIO_2_0");
  EXPECT_FALSE(isLibraryLoaded("libgio-2.0.so.0"));
}

}  // namespace
}  // namespace cvl
