/*
 * Tests the theme list, the editor and its preview against a model with a live theme library.
 * Saving or deleting a theme goes to the model first and shows in the library and the views later,
 * so tests wait for the entry before they look at it. Import and export work on another thread,
 * and isWorking tells when they have ended. Font and size checks compare with what the machine
 * offers, because its fonts and screen differ from one to the next.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/View/TerminalEngineView.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLTestSupport/Process/SyncRecorder.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Themes/ThemeEditorView.h"
#include "CVLUI/Themes/ThemeListView.h"
#include "CVLUI/Themes/ThemePreview.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

class ThemeViewsTest : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  // The list is made by its member initialiser before this body runs, so it is already there when
  // observing starts and has to take the library from the updates.
  ThemeViewsTest() { model->startObserving(); }

  // Stores a custom theme and waits until the library shows it.
  std::string store(const std::string& name, TerminalTheme theme = TerminalTheme::clearDark()) {
    // The theme comes by value, so the new name goes on a copy and a caller can store the same
    // theme under several names.
    theme.setName(name);
    const auto reference = model->saveCustomTheme(theme, std::nullopt);
    EXPECT_TRUE(reference);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->themes().entry(reference) != nullptr; }));
    // An empty reference stands for a failed save: EXPECT_TRUE records the failure without ending
    // the test, and this function still has to return something.
    return reference.value_or("");
  }

  // The reference must be one that the library holds, as the entry is dereferenced directly. After
  // a save that is the case once store has returned.
  const ThemeEntry& entry(const std::string& reference) { return *model->themes().entry(reference); }

  // Exports a theme to the path and waits until the file is written.
  void exportTheme(const std::string& reference, const std::filesystem::path& path) {
    // Two steps, as in the dialog: the first picks the theme to export, the second takes the path
    // and starts the write.
    list->exportTheme(entry(reference));
    list->exportTo(path.string());
    // The limit is 60 s and not the 5 s that qWaitFor has by default, since the write includes a
    // sync to disk, which can be slow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isWorking(); }, 60000));
  }

  std::unique_ptr<ThemeListView> list = std::make_unique<ThemeListView>(*model);
};

TEST_F(ThemeViewsTest, RowsSectionsAndTheDefaultMark) {
  list->resize(520, 480);
  list->show();
  // The hint shows only as long as there is no custom theme; the first one stored below takes it
  // away.
  EXPECT_TRUE(list->findChild<QLabel*>("customHint"));
  EXPECT_FALSE(list->rowFor("Clear Dark")->findChild<QPushButton*>("editTheme"));
  EXPECT_EQ(list->menuActions(entry("Clear Dark")), (QStringList{"Duplicate", "Export…"}));
  EXPECT_TRUE(list->rowFor("Clear Dark")->findChild<QLabel*>("defaultMark"));

  const auto ocean = store("Ocean");
  EXPECT_FALSE(list->findChild<QLabel*>("customHint"));
  EXPECT_TRUE(list->rowFor(ocean)->findChild<QPushButton*>("editTheme"));
  EXPECT_EQ(list->menuActions(entry(ocean)), (QStringList{"Edit", "Duplicate", "Export…", "Delete"}));
  // The mark belongs to the default and not to a certain theme, so choosing Ocean has to remove it
  // from Clear Dark.
  model->changeSettings([&](AppSettings& settings) { settings.defaultThemeRef = ocean; });
  EXPECT_EQ(list->defaultReference(), ocean);
  EXPECT_FALSE(list->rowFor("Clear Dark")->findChild<QLabel*>("defaultMark"));
  settle();
  saveScreenshot(*list, "theme-list");

  SSHHost host;
  host.label = "web";
  host.address = "web.example";
  host.themeName = ocean;
  // A host that uses the theme is stored before the delete, to see what becomes of its reference.
  model->database().saveRecord(host, Date::clock::now());
  auto* confirmation = list->confirmDelete(entry(ocean));
  confirmation->reject();
  EXPECT_TRUE(model->themes().entry(ocean)) << "dismissing changes nothing";
  // Asked again, because deleteTheme takes no argument and acts on the theme that was last put to
  // the question.
  list->confirmDelete(entry(ocean));
  list->deleteTheme();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->themes().entry(ocean); }));
  // Ocean was the default as well, so its deletion has to bring the default back to Clear Dark.
  // This is a second wait, since the list may follow the library a little later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->defaultReference() == "Clear Dark"; }));
  EXPECT_FALSE(model->database().fetchRecord<SSHHost>(host.id)->themeName) << "the host inherits again";
}

TEST_F(ThemeViewsTest, NewDuplicateExportAndImport) {
  // "New Theme" and "New Theme 2" are taken, so the next free name is number 3. "new theme 3"
  // differs in its capitals and does not take it.
  store("New Theme");
  store("New Theme 2");
  store("new theme 3");
  list->newTheme();
  ASSERT_TRUE(list->editor());
  EXPECT_EQ(list->editor()->draft().name(), "New Theme 3") << "names are compared with case";
  EXPECT_EQ(list->editor()->windowTitle(), "New Theme");
  list->duplicateTheme(entry("Clear Light"));
  EXPECT_EQ(list->editor()->draft().name(), "Clear Light copy");

  TemporaryDirectory folder;
  list->exportTheme(entry("Clear Dark"));
  EXPECT_EQ(list->exportName(), "Clear Dark.corvel-theme");
  const auto exported = (folder.path() / list->exportName()).string();
  exportTheme("Clear Dark", exported);
  ASSERT_FALSE(list->message());
  // One good file goes in with a broken one and a folder that has a theme file's extension. The
  // two bad ones must be reported without keeping the good one out.
  std::ofstream(folder.path() / "broken.itermcolors") << "not a plist";
  std::filesystem::create_directory(folder.path() / "folder.terminal");
  list->importThemes({QString::fromStdString(exported), QString::fromStdString((folder.path() / "broken.itermcolors").string()),
                      QString::fromStdString((folder.path() / "folder.terminal").string())});
  // The files are read off the main thread, under the busy cursor; the alert follows.
  EXPECT_FALSE(list->message());
  EXPECT_EQ(list->cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isWorking(); }, 60000));
  ASSERT_TRUE(list->message());
  const auto lines = QString::fromStdString(*list->message()).split('\n');
  // Two failures make two lines, each headed by the file's name; the theme that was imported adds
  // none.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("broken.itermcolors: "));
  EXPECT_TRUE(lines[1].startsWith("folder.terminal: "));
  // The built-in theme already has the name "Clear Dark", so the imported copy is stored as "Clear
  // Dark 2".
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const auto& entry : model->themes().entries)
      if (entry.theme.name() == "Clear Dark 2") return true;
    return false;
  }));
}

// The file is written and synced off the main thread under the busy cursor; a file that cannot be
// written shows the alert once its write has ended.
TEST_F(ThemeViewsTest, AnExportedFileIsWrittenOffTheMainThread) {
  TemporaryDirectory folder;
  // Made before the export starts, so that it can record the syncs of the write.
  const SyncRecorder syncs(folder.path());
  list->exportTheme(entry("Clear Dark"));
  list->exportTo((folder / "out.corvel-theme").string());
  // Holds as soon as exportTo returns, so the call has only started the write and not waited for
  // it.
  EXPECT_TRUE(list->isWorking());
  EXPECT_EQ(list->cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isWorking(); }, 60000));
  EXPECT_NE(list->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(list->message());
  EXPECT_EQ(ThemeDocument::readImportFile(folder / "out.corvel-theme"),
            CorvelThemeFile::encode(TerminalTheme::clearDark()));
  // Makes sure that some sync was recorded at all; with an empty record the next check would hold
  // without showing anything.
  EXPECT_FALSE(syncs.threads().empty());
  EXPECT_FALSE(syncs.syncedOn(std::this_thread::get_id()));

  // The folder "missing" does not exist, so the file cannot be created. The helper has waited for
  // the work to end, so the message is there to be read.
  exportTheme("Clear Dark", folder / "missing" / "out.corvel-theme");
  EXPECT_EQ(list->message(), "The theme file could not be saved.");
}

// One import takes at most 20 files; the alert names the ones it left out.
TEST_F(ThemeViewsTest, AnImportOfMoreThanTwentyFilesNamesTheFilesLeftOut) {
  TemporaryDirectory folder;
  const auto exported = folder.path() / "Clear Dark.corvel-theme";
  exportTheme("Clear Dark", exported);
  ASSERT_FALSE(list->message());
  // 21 leaves out one file and 23 leaves out three, which covers the singular and the plural of
  // the text.
  for (const int chosen : {21, 23}) {
    SCOPED_TRACE(chosen);
    QStringList paths;
    for (int index = 1; index <= chosen; ++index) {
      // The name carries both numbers, so the alert can be checked file by file: of 23 files, 23-1
      // to 23-20 are taken in the order given and 23-21 to 23-23 are left out.
      const auto path = folder.path() / (std::to_string(chosen) + "-" + std::to_string(index) + ".corvel-theme");
      std::filesystem::copy_file(exported, path, std::filesystem::copy_options::overwrite_existing);
      paths << QString::fromStdString(path.string());
    }
    const auto before = model->themes().entries.size();
    list->importThemes(paths);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isWorking(); }, 60000));
    ASSERT_TRUE(list->message());
    const std::string leftOut = chosen == 21 ? "1 file was not imported, since one import takes at most 20 files: 21-21.corvel-theme."
                                             : "3 files were not imported, since one import takes at most 20 files: "
                                               "23-21.corvel-theme, 23-22.corvel-theme, 23-23.corvel-theme.";
    EXPECT_EQ(*list->message(), leftOut);
    // All the files hold the same theme, and still each of the 20 becomes an entry of its own.
    // `before` is read anew in each round, as the first round has already added 20.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->themes().entries.size() == before + 20; }));
    auto* alert = list->findChild<QMessageBox*>("themesAlert");
    ASSERT_NE(alert, nullptr);
    // Closes this round's alert before the next import brings up its own.
    alert->done(0);
  }
}

TEST_F(ThemeViewsTest, EditorChecksReadabilityBlurAndNames) {
  const auto ocean = store("Ocean");
  auto theme = TerminalTheme::clearLight();
  theme.setBackground(TerminalColor::white());
  theme.setBackgroundOpacity(1);
  // #777777 on white has a contrast of about 4.48:1. Rounded, it reads 4.5:1, yet it is below the
  // limit of 4.5, so the button to raise the contrast has to show.
  theme.setForeground(*TerminalColor::fromHex("#777777"));
  // The customID makes save replace the stored theme; with no ID, as in the editor further down,
  // save adds a new one.
  ThemeEditorView editor(*model, ThemeEditorTarget{UUID(), entry(ocean).customID, theme});
  editor.show();
  EXPECT_EQ(editor.windowTitle(), "Edit Theme");
  QStringList ratios;
  for (auto* label : editor.findChildren<QLabel*>("contrastRatio")) ratios << label->text();
  EXPECT_TRUE(ratios.contains("4.5:1")) << ratios.join(",").toStdString();
  EXPECT_TRUE(editor.raiseContrastButton()->isVisibleTo(&editor));
  // One step darker, 118 in place of 119, gives about 4.54:1 and is just over the limit.
  editor.edit([](TerminalTheme& draft) { draft.setForeground(TerminalColor{118, 118, 118}); });
  editor.raiseContrast();
  // Counts the warnings and compares them with the theme's at the start, so other colours may
  // still fall short as long as there are fewer of them.
  EXPECT_TRUE(contrastWarnings(editor.draft(), 4.5).size() < contrastWarnings(theme, 4.5).size());

  // The least blur depends on the opacity: at 0.85 the slider starts at 5, while at 0.95 it may go
  // down to 0.
  editor.setOpacity(0.85);
  EXPECT_EQ(editor.draft().blur(), 0.5);
  EXPECT_EQ(editor.blurSlider()->minimum(), 5);
  editor.setOpacity(0.95);
  EXPECT_EQ(editor.blurSlider()->minimum(), 0);
  settle(200);
  saveScreenshot(editor, "theme-editor");

  editor.edit([](TerminalTheme& draft) { draft.setName("   "); });
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  // The button and save do not test the name alike: spaces alone disable the button, but a line
  // break passes it and is turned down only by save, with a message.
  editor.edit([](TerminalTheme& draft) { draft.setName("\n"); });
  EXPECT_TRUE(editor.actionButton()->isEnabled()) << "line breaks enable Save";
  EXPECT_FALSE(editor.save());
  EXPECT_EQ(editor.error(), "Enter a name.");
  // The spaces around the name are cut before it is stored, and the theme's own entry does not
  // count as a clash, so it stays "Ocean" and does not become "Ocean 2".
  editor.edit([](TerminalTheme& draft) { draft.setName("  Ocean  "); });
  ASSERT_TRUE(editor.save());
  EXPECT_EQ(entry(ocean).theme.name(), "Ocean");

  // The same name without an ID is a new theme beside the first, so here it does get a number.
  ThemeEditorView fresh(*model, ThemeEditorTarget{UUID(), std::nullopt, entry(ocean).theme});
  ASSERT_TRUE(fresh.save());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const auto& entry : model->themes().entries)
      if (entry.theme.name() == "Ocean 2") return true;
    return false;
  }));
}

TEST_F(ThemeViewsTest, TheEditorsFontChoicesShowTheFontUsedAndKeepTheThemesName) {
  // Built from the machine's own fixed font, as its family name differs between systems.
  const std::string system =
      "System monospace (" +
      QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString() + ")";
  ThemeEditorView editor(*model, ThemeEditorTarget{UUID(), std::nullopt, TerminalTheme::clearDark()});
  auto* picker = editor.fontPicker();
  EXPECT_EQ(picker->currentText().toStdString(), system);
  // The theme's font name is not an entry of its own. It is kept as the data of the system entry,
  // where findData finds it further down.
  EXPECT_EQ(picker->findText("SF Mono"), -1);
  // Some entry other than the current one; the test below skips this part if the picker has just
  // one.
  const int other = picker->currentIndex() == 0 ? 1 : 0;
  if (other < picker->count()) {
    // Emits the signal that a choice by the user would send; setting the index from code does not
    // send it.
    picker->activated(other);
    EXPECT_EQ(QString::fromStdString(editor.draft().fontName()), picker->itemData(other).toString());
  }
  picker->activated(picker->findData(QString("SF Mono")));
  EXPECT_EQ(editor.draft().fontName(), "SF Mono");
  EXPECT_EQ(picker->currentText().toStdString(), system);

  auto missing = TerminalTheme::clearDark();
  missing.setFontName("No Such Mono");
  ThemeEditorView elsewhere(*model, ThemeEditorTarget{UUID(), std::nullopt, missing});
  EXPECT_EQ(elsewhere.fontPicker()->currentText(), "No Such Mono")
      << "a font that is not installed still shows";
}

// The sample's colour rows never wrap inside a word: at any font size the preview's terminal
// has the columns of the sample's widest line, and the sheet widens to give them.
TEST_F(ThemeViewsTest, PreviewKeepsTheSampleLinesWholeAtEveryFontSize) {
  const auto ocean = store("Ocean");
  // The size of 13 and a clearly larger one, at which the same number of columns needs a wider
  // terminal.
  for (const double size : {13.0, 20.0}) {
    SCOPED_TRACE(size);
    auto theme = entry(ocean).theme;
    theme.setFontSize(size);
    ThemeEditorView editor(*model, ThemeEditorTarget{UUID(), entry(ocean).customID, theme});
    editor.show();
    settle();
    auto* terminal = editor.preview()->host()->terminal();
    EXPECT_GE(ThemePreview::columnsNeeded(), 64) << "the eight colour names of eight cells";
    // The columns the terminal really got, to compare with what the sample needs; a terminal with
    // fewer would wrap its lines.
    EXPECT_GE(terminal->columns(), ThemePreview::columnsNeeded());
    EXPECT_GE(editor.preview()->width(), terminal->width()) << "the terminal is not cut by the preview";
    // The preview's right edge, the point (width, 0), moved into the editor's coordinates: past
    // the editor's width it would be cut off.
    EXPECT_LE(editor.preview()->mapTo(&editor, QPoint(editor.preview()->width(), 0)).x(), editor.width())
        << "nor by the sheet";
    saveScreenshot(editor, QString("theme-editor-preview-%1pt").arg(size));
  }
}

// Growing the font one point at a time up to the largest size: the sheet stays on the screen
// without a horizontal scroll bar, the − and + buttons stay in sight, and the preview's
// terminal keeps the sample's lines whole.
TEST_F(ThemeViewsTest, EveryFontSizeUpToTheLargestFitsTheSheet) {
  auto theme = TerminalTheme::clearDark();
  theme.setFontSize(13);
  ThemeEditorView editor(*model, ThemeEditorTarget{UUID(), std::nullopt, theme});
  editor.show();
  settle();
  const int screenWidth = editor.screen()->availableGeometry().width();
  auto* viewport = editor.form()->viewport();
  for (;;) {
    const double size = editor.draft().fontSize();
    SCOPED_TRACE(size);
    settle(10);
    auto* terminal = editor.preview()->host()->terminal();
    // Asked again at each size, because a sheet that stops growing at the screen's edge could meet
    // the height of its content with a horizontal bar.
    EXPECT_FALSE(editor.form()->horizontalScrollBar()->isVisible());
    EXPECT_LE(editor.frameGeometry().width(), screenWidth);
    EXPECT_GE(terminal->columns(), ThemePreview::columnsNeeded());
    EXPECT_GE(editor.preview()->width(), terminal->width());
    // Measured against the viewport and not the sheet, so the preview and the buttons have to be
    // in sight without scrolling sideways.
    EXPECT_LE(editor.preview()->mapTo(viewport, QPoint(editor.preview()->width(), 0)).x(), viewport->width());
    for (QPushButton* button : {editor.smallerButton(), editor.largerButton()}) {
      EXPECT_LE(button->mapTo(viewport, QPoint(button->width(), 0)).x(), viewport->width());
    }
    if (size == 14) saveScreenshot(editor, "theme-editor-14pt");
    // Tested after the checks and before the click, so the largest size is checked too before the
    // loop ends.
    if (!editor.largerButton()->isEnabled()) break;
    editor.largerButton()->click();
    // Stops at the first size that fails. From 13 to 72 there are 60 sizes, and the same failure
    // would otherwise repeat for the rest of them.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(editor.draft().fontSize(), 72);
}

TEST_F(ThemeViewsTest, PreviewAndSessionsFollowTheLibrary) {
  auto theme = TerminalTheme::clearDark();
  ThemePreview preview(theme);
  preview.resize(400, 230);
  preview.show();
  // Attached after the preview is built, so the count covers only the calls to applyTheme.
  QSignalSpy rethemed(preview.session().get(), &TerminalSession::themeChanged);
  preview.applyTheme(theme);
  EXPECT_EQ(rethemed.count(), 0) << "an unchanged draft redraws nothing";
  theme.setFontSize(20);
  preview.applyTheme(theme);
  EXPECT_EQ(rethemed.count(), 1);
  EXPECT_EQ(preview.session()->theme().fontSize(), 20);

  const auto ocean = store("Ocean");
  auto session = addSession("s");
  model->themeRefs[session->id()] = ocean;
  // themeRefs is written directly, so the sessions learn of it only through this call.
  model->refreshSessionThemes();
  EXPECT_EQ(session->theme().name(), "Ocean");
  // The setting overrides the size that the theme brings, and the session takes it without a
  // further refresh.
  model->changeSettings([](AppSettings& settings) { settings.terminalFontSize = 17; });
  EXPECT_EQ(session->theme().fontSize(), 17) << "a font override re-themes the sessions";
  model->deleteCustomTheme(*entry(ocean).customID);
  // With its theme deleted, the session falls back to the default, Clear Dark, once the library
  // has reported the change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->theme().name() == "Clear Dark"; }));
}

}  // namespace
}  // namespace cvl
