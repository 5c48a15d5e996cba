/*
 * Drives the snippet list and the snippet editor through their widgets and compares what they show
 * with the records in the database. The helpers save a record and then pump events until the
 * model's library has caught up, because the views read from the model and not from the database.
 * A click on an action opens no dialog by itself: it leaves a target in the shared state, and the
 * test builds the dialog from the factory registered for that target. Failed saves and deletions
 * are provoked with a trigger or an oversized text, so the error path runs through the same code
 * as the normal one.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/Tag.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/Snippets/SnippetEditorView.h"
#include "CVLUI/Snippets/SnippetEditors.h"
#include "CVLUI/Snippets/SnippetsView.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class SnippetViewsTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  // openedEditor() looks its factories up in the state, so without this registration it would
  // return null for snippet targets.
  void SetUp() override { registerSnippetEditors(*model, state); }

  // Returns the record as stored, whose id the tests use in row values and lookups. The wait
  // expects exactly one more snippet, so it fits new records and would time out for a change to an
  // existing one.
  Snippet addSnippet(const std::string& name, const std::string& script, std::vector<UUID> tags = {},
                     const std::string& summary = {}) {
    Snippet snippet;
    snippet.name = name;
    snippet.script = script;
    snippet.summary = summary;
    snippet.tagIDs = std::move(tags);
    // Read before the save, so that the target of the wait stays fixed whenever the library
    // refreshes.
    const auto count = model->library().snippets.size();
    auto stored = database.saveRecord(std::move(snippet), Date::clock::now());
    EXPECT_TRUE(pumpUntil([&] { return model->library().snippets.size() == count + 1; }));
    return stored;
  }
  Tag addTag(const std::string& name) {
    Tag tag;
    tag.name = name;
    const auto count = model->library().tags.size();
    auto stored = database.saveRecord(std::move(tag), Date::clock::now());
    EXPECT_TRUE(pumpUntil([&] { return model->library().tags.size() == count + 1; }));
    return stored;
  }
  // The editor the window would open for its current target.
  std::unique_ptr<QDialog> openedEditor() {
    const auto& target = state.editor();
    // Null means either that nothing has asked for an editor or that no factory is registered for
    // the target.
    if (!target) return nullptr;
    const auto* factory = state.editorFactory(*target);
    return factory ? std::unique_ptr<QDialog>((*factory)(*target, nullptr)) : nullptr;
  }
  // Separators become "-", so a single list comparison covers the wording, the order and the
  // grouping of a menu.
  static QStringList actionTexts(QMenu& menu) {
    QStringList texts;
    for (auto* action : menu.actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
  }
};

TEST_F(SnippetViewsTest, EmptyLibraryOffersANewSnippetAndSearchesShowTheSearchPlaceholder) {
  SnippetsView view(*model, state);
  auto* empty = view.emptyState();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->objectName(), "noSnippets");
  auto* placeholder = empty->findChild<EmptyStateView*>();
  EXPECT_EQ(placeholder->title(), "No Snippets");
  EXPECT_EQ(placeholder->message(), "Save commands you use often. Use {{name}} for values asked before each run.");
  view.resize(420, 520);
  view.show();
  settle();
  saveScreenshot(view, "snippets-empty");

  // No tag filter is set at this point, so the new draft has to equal the plain empty one.
  empty->findChild<QPushButton*>("emptyNewSnippet")->click();
  auto editor = openedEditor();
  auto* snippetEditor = dynamic_cast<SnippetEditorView*>(editor.get());
  ASSERT_NE(snippetEditor, nullptr);
  EXPECT_EQ(snippetEditor->draft(), SnippetDraft::empty());

  // Spaces are no search, but only an empty query shows "No Snippets".
  view.setQuery("   ");
  EXPECT_EQ(view.emptyState()->objectName(), "noResults");
  // The library still holds no snippet. With the query back to empty, the tag filter alone must
  // turn "noSnippets" into "noResults".
  const auto tag = addTag("Unused");
  view.setQuery("");
  view.setTagFilter(tag.id);
  EXPECT_EQ(view.emptyState()->objectName(), "noResults");
  // The filled variant of the symbol marks an active filter; the outline returns once the filter
  // is cleared.
  EXPECT_EQ(view.filterButton()->property("symbol").toString(), "line.3.horizontal.decrease.circle.fill");
  view.setTagFilter(std::nullopt);
  EXPECT_EQ(view.filterButton()->property("symbol").toString(), "line.3.horizontal.decrease.circle");
}

TEST_F(SnippetViewsTest, PackagesRowsAndTheActionsOfARow) {
  const auto web = addTag("Web");
  const auto db = addTag("Database");
  // Two leading blank lines give the preview something to skip, and two tags make one snippet
  // appear in two rows.
  const auto both = addSnippet("restart", "\n\nsystemctl restart {{service}}\nsystemctl status", {web.id, db.id},
                               "Restarts a service and shows its status");
  const auto plain = addSnippet("uptime", "uptime");
  SnippetsView view(*model, state);
  EXPECT_EQ(view.emptyState(), nullptr);
  const auto values = view.rowValues();
  ASSERT_EQ(values.size(), 3);
  // A row value joins the package and the snippet, as tag id, slash, snippet id. Database comes
  // ahead of Web although Web was added first, and the untagged package comes last.
  EXPECT_EQ(values[0].toStdString(), db.id.uuidString() + "/" + both.id.uuidString());
  EXPECT_EQ(values[1].toStdString(), web.id.uuidString() + "/" + both.id.uuidString());
  EXPECT_EQ(values[2].toStdString(), "untagged/" + plain.id.uuidString());
  // The two rows of one snippet have different values but resolve to the same record.
  EXPECT_EQ(view.resolveSelection(values[0].toStdString())->id, both.id);
  EXPECT_EQ(view.resolveSelection(values[1].toStdString())->id, both.id);
  EXPECT_EQ(view.resolveSelection("untagged/not-an-id"), nullptr);
  EXPECT_EQ(view.resolveSelection(std::nullopt), nullptr);
  EXPECT_EQ(SnippetRow::previewLine(both.script), "systemctl restart {{service}}");
  EXPECT_EQ(SnippetRow::previewLine(""), "");
  // Only empty lines are skipped. The text splits into "", two spaces and "x", and the line of two
  // spaces is returned untrimmed.
  EXPECT_EQ(SnippetRow::previewLine("\n  \nx"), "  ");
  view.resize(420, 520);
  view.show();
  settle();
  saveScreenshot(view, "snippets-library");

  // Without a row the menu is empty rather than null. The caller owns each menu it gets.
  std::unique_ptr<QMenu> nothing(view.contextMenu(std::nullopt));
  EXPECT_TRUE(nothing->isEmpty());
  std::unique_ptr<QMenu> menu(view.contextMenu(values[0].toStdString()));
  EXPECT_EQ(actionTexts(*menu), (QStringList{"Run in Current Session…", "Run on Hosts…", "-", "Edit…", "Duplicate", "-",
                                             "Delete…"}));
  auto* runInSession = menu->findChild<QAction*>("runInSession");
  EXPECT_FALSE(runInSession->isEnabled());
  // A session that was merely constructed does not enable the action. A new menu is built for the
  // check, since the first one dates from before the session was set.
  auto session = std::make_shared<TerminalSession>("s", TerminalTheme::clearDark(), false);
  model->setSessions({session});
  std::unique_ptr<QMenu> connecting(view.contextMenu(values[0].toStdString()));
  EXPECT_FALSE(connecting->findChild<QAction*>("runInSession")->isEnabled());

  // Running also goes through the state: the target's id is "run-" followed by the snippet's id.
  menu->findChild<QAction*>("runOnHosts")->trigger();
  ASSERT_TRUE(state.editor());
  EXPECT_EQ(state.editor()->id(), "run-" + both.id.uuidString());
  menu->findChild<QAction*>("edit")->trigger();
  auto editor = openedEditor();
  // The cast is to a reference, so an editor of another type throws and fails the test instead of
  // passing unnoticed.
  EXPECT_EQ(dynamic_cast<SnippetEditorView&>(*editor).draft(), SnippetDraft(both));
  EXPECT_EQ(editor->windowTitle(), "Edit Snippet");

  // New Snippet while a tag is chosen starts in that tag.
  // The filtered snippet still shows in each of its packages.
  view.setTagFilter(web.id);
  // Three rows drop to two, because the untagged snippet lacks the chosen tag.
  EXPECT_EQ(view.rowValues().size(), 2);
  view.newButton()->click();
  editor = openedEditor();
  EXPECT_EQ(dynamic_cast<SnippetEditorView&>(*editor).draft(), SnippetDraft::empty({web.id}));
  view.setTagFilter(std::nullopt);

  menu->findChild<QAction*>("duplicate")->trigger();
  // The copy keeps both tags, so it adds two rows to the three there were, which makes the five
  // awaited next.
  ASSERT_TRUE(pumpUntil([&] { return model->library().snippets.size() == 3; }));
  EXPECT_TRUE(pumpUntil([&] { return view.rowValues().size() == 5; }));
}

TEST_F(SnippetViewsTest, DeletingClearsTheStartupSnippetOfItsHostsOrNothingOnFailure) {
  const auto snippet = addSnippet("start", "cd /srv");
  auto host = addHost("web", "web.example.com");
  host.startupSnippetID = snippet.id;
  host = save(host);
  SnippetsView view(*model, state);
  view.show();
  // Built before the refused deletion and used again after it, so the same menu action has to work
  // on the second try.
  std::unique_ptr<QMenu> menu(view.contextMenu(view.rowValues()[0].toStdString()));
  // The trigger refuses updates of the snippet table, and that is enough to stop a deletion: it
  // reaches the table as an update of the row.
  database.writer().write([](Database& db) {
    db.execute("CREATE TRIGGER refuseSnippet BEFORE UPDATE ON snippet BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  view.deleteSnippet(snippet);
  EXPECT_TRUE(model->lastError().has_value());
  // The host keeps its reference, so clearing the hosts and deleting the snippet take effect
  // together or not at all.
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->startupSnippetID, snippet.id);
  EXPECT_EQ(view.rowValues().size(), 1);
  database.writer().write([](Database& db) { db.execute("DROP TRIGGER refuseSnippet"); });

  menu->findChild<QAction*>("delete")->trigger();
  auto* confirmation = view.deleteConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), "Delete this snippet?");
  EXPECT_EQ(confirmation->informativeText(), "Hosts that use it as their startup snippet will no longer run it.");
  QPushButton* confirm = nullptr;
  // Found by its text, because the order of a message box's buttons depends on the platform's
  // style.
  for (auto* button : confirmation->findChildren<QPushButton*>()) {
    if (button->text() == "Delete Snippet") confirm = button;
  }
  ASSERT_NE(confirm, nullptr);
  confirm->click();
  EXPECT_TRUE(pumpUntil([&] { return model->library().snippets.empty(); }));
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->startupSnippetID, std::nullopt);
  // The view follows the library in its own time, so it gets a wait of its own.
  EXPECT_TRUE(pumpUntil([&] { return view.emptyState() != nullptr; }));
}

TEST_F(SnippetViewsTest, EditorValidatesHintsAndSaves) {
  const auto deploy = addTag("Deploy");
  SnippetEditorView editor(*model, SnippetDraft::empty());
  EXPECT_EQ(editor.windowTitle(), "New Snippet");
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  // A script of nothing but white space counts as empty.
  editor.scriptField()->setPlainText("  \n\n ");
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  editor.scriptField()->setPlainText("\n  ssh {{host}} -l {{user|q}}\n  ping {{host}}\n");
  EXPECT_TRUE(editor.actionButton()->isEnabled());
  // The repeated host is listed once, and what follows the bar in {{user|q}} is not part of the
  // name.
  EXPECT_EQ(editor.variablesLine()->text(), "Variables: host, user");
  // The editor has not been shown yet, so isVisible() would be false for each of its widgets;
  // isHidden() tells whether this one was hidden explicitly.
  EXPECT_TRUE(editor.controlWarning()->isHidden());

  // An existing tag is ticked by name, ignoring case; nothing new is stored.
  editor.newTagField()->setText("  deploy ");
  editor.addTag();
  EXPECT_EQ(editor.draft().tagIDs, std::vector<UUID>{deploy.id});
  EXPECT_TRUE(editor.newTagField()->text().isEmpty());
  EXPECT_FALSE(editor.addTagButton()->isEnabled());
  // No tag matches this name, so it is stored as a new one and ticked behind the first.
  editor.newTagField()->setText("Ops");
  editor.addTag();
  ASSERT_TRUE(pumpUntil([&] { return model->library().tags.size() == 2; }));
  ASSERT_EQ(editor.draft().tagIDs.size(), 2u);
  const auto ops = editor.draft().tagIDs[1];
  // Off and on again moves the tag to the end.
  editor.setTagOn(deploy.id, false);
  editor.setTagOn(deploy.id, true);
  EXPECT_EQ(editor.draft().tagIDs, (std::vector<UUID>{ops, deploy.id}));
  editor.show();
  settle();
  saveScreenshot(editor, "snippet-editor-new");

  // The escape character in the script is what brings up the warning.
  editor.scriptField()->setPlainText("printf '\x1b[1m'");
  EXPECT_FALSE(editor.controlWarning()->isHidden());
  editor.scriptField()->setPlainText("\n  ssh {{host}}\n");
  ASSERT_TRUE(editor.save());
  const auto stored = database.fetchRecords<Snippet>();
  ASSERT_EQ(stored.size(), 1u);
  // No name was entered, so it comes from the script's first line with text, trimmed. The script
  // itself keeps its white space.
  EXPECT_EQ(stored[0].name, "ssh {{host}}");
  EXPECT_EQ(stored[0].script, "\n  ssh {{host}}\n");
  EXPECT_EQ(stored[0].tagIDs, (std::vector<UUID>{ops, deploy.id}));
}

TEST_F(SnippetViewsTest, EditorShowsAFailedSaveAndStoresADeletedSnippetAgain) {
  const auto snippet = addSnippet("", "ls");
  SnippetEditorView editor(*model, SnippetDraft(snippet));
  EXPECT_EQ(editor.windowTitle(), "Edit Snippet");
  // The long summary makes the save fail, and the editor then holds the reason in error().
  editor.summaryField()->setPlainText(QString(16385, 'd'));
  editor.actionButton()->click();
  EXPECT_EQ(editor.error().value_or(QString()).toStdString(), "The snippet is too large.");
  editor.show();
  settle();
  saveScreenshot(editor, "snippet-editor-error");

  // The record goes away while the editor still holds its draft. Saving must bring it back under
  // the same id, which the fetch below relies on.
  remove(snippet);
  editor.summaryField()->setPlainText("lists");
  EXPECT_TRUE(editor.save());
  const auto stored = database.fetchRecord<Snippet>(snippet.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->summary, "lists");
  EXPECT_EQ(stored->name, "ls");
}

}  // namespace
}  // namespace cvl
