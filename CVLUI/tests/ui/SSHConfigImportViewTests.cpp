/*
 * Feeds SSH config text to the import view, from a file or typed into its field, then checks the
 * parsed rows, the messages and the records that reach the database. The fixture seeds one host
 * and one group, and load() puts a fixed path in place of the file dialog and waits for the read
 * to end. Results are read back through preview(), error() and previewTexts(), so a preview has to
 * exist before its rows are looked at. The last two tests go round the loose view: one opens it
 * through the main window, the other tries the hidden-files key of the file dialog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "CVLCore/Records/PortForwardRule.h"
#include "CVLUI/Hosts/HostPickers.h"
#include "CVLUI/Hosts/SSHConfigImportView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Widgets/OpenFileDialog.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

constexpr const char* kConfig = R"(# written by hand
Host *
  ServerAliveInterval 30

Host bastion
  HostName bastion.example.com
  User ops
  IdentityFile ~/.ssh/id_ed25519

Host web
  HostName 10.0.0.5
  Port 2200
  ProxyJump bastion
  LocalForward 8080 localhost:80

Host db
  HostName db.internal

Include ~/.ssh/config.d/*
)";

// The model and settle() come from MainWindowFixture. As a base class it is destroyed after the
// members, so the view is gone before the model it was built on.
class SSHConfigImportViewTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The stored address differs from db.internal in the config by letter case alone, so the db
    // row is a duplicate only when case is ignored.
    SSHHost existing;
    existing.label = "db";
    existing.address = "DB.internal";
    model->database().saveRecord(existing, Date::clock::now());
    group.name = "Imported";
    model->database().saveRecord(group, Date::clock::now());
    // The host and the group go into the library as well as the database, so the view and the
    // later fetchRecords calls start from the same state.
    Library library;
    library.hosts = {existing};
    library.groups = {group};
    model->setLibrary(library);
    view = std::make_unique<SSHConfigImportView>(*model);
    view->resize(560, 720);
    view->show();
  }

  std::string path(const char* name) const { return (folder.path() + "/" + name).toStdString(); }
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the path is handed back. Binary mode keeps the byte count exact for the size limit
  // cases.
  std::string write(const char* name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // Clicking the button runs the real load path with chooseFile answering at once. The read ends
  // later, so the loop has to run until isLoading() drops. A timeout ends only this helper, not
  // the calling test, because ASSERT returns from the function it stands in.
  void load(const std::string& file) {
    view->chooseFile = [file] { return std::optional(QString::fromStdString(file)); };
    view->chooseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 10000)) << file;
  }
  // Dereferences the preview unchecked, so call it only when one exists.
  std::vector<std::string> aliases() const {
    std::vector<std::string> result;
    for (const auto& row : view->preview()->rows) result.push_back(row.draft.alias);
    return result;
  }

  QTemporaryDir folder;
  HostGroup group;
  std::unique_ptr<SSHConfigImportView> view;
};

TEST_F(SSHConfigImportViewTest, AConfigFileBecomesTickedRowsAndImportsIntoTheGroup) {
  EXPECT_FALSE(view->actionButton()->isEnabled());
  load(write("config", kConfig));
  ASSERT_TRUE(view->preview());
  EXPECT_EQ(view->error(), std::nullopt);
  EXPECT_TRUE(view->pasteField()->toPlainText().isEmpty());
  EXPECT_EQ(aliases(), (std::vector<std::string>{"bastion", "web", "db"}));
  ASSERT_EQ(view->rowToggles().size(), 3u);
  EXPECT_TRUE(view->rowToggles()[0]->isChecked());
  EXPECT_FALSE(view->rowToggles()[2]->isChecked()) << "the host already in the library starts unticked";
  const auto texts = view->previewTexts();
  // Each text comes from one detail of kConfig: the port is appended to the address for web
  // because it sets 2200, and its single LocalForward gives the singular "1 forwarding rule".
  for (const char* expected :
       {"Hosts", "ops@bastion.example.com", "Uses key id_ed25519; import it in Keys.", "10.0.0.5:2200",
        "Through bastion", "1 forwarding rule", "Already in your hosts", "Skipped Lines"}) {
    EXPECT_TRUE(texts.contains(expected)) << expected << " in " << texts.join(" | ").toStdString();
  }
  EXPECT_TRUE(texts.contains("Line 19: Include ~/.ssh/config.d/*")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(view->actionButton()->isEnabled());
  view->setGroupID(group.id);
  settle();
  saveScreenshot(*view, "ssh-config-import");

  // Bastion goes off and db goes on, so the import takes web and the duplicate. It also leaves
  // web's ProxyJump without a host to point to.
  view->rowToggles()[0]->click();
  EXPECT_FALSE(view->preview()->rows[0].selected);
  view->rowToggles()[2]->click();
  EXPECT_TRUE(view->preview()->rows[2].selected) << "a duplicate is imported when the user ticks it";
  ASSERT_TRUE(view->importSelected());
  // Keyed by label and address together, since two hosts are now labelled db: "db|DB.internal" was
  // there before and "db|db.internal" is new. A key made of the label alone would merge them and
  // give a size of 2.
  std::map<std::string, SSHHost> stored;
  for (auto& host : model->database().fetchRecords<SSHHost>()) stored[host.label + "|" + host.address] = host;
  ASSERT_EQ(stored.size(), 3u) << "the existing db and the two ticked rows";
  const auto& web = stored.at("web|10.0.0.5");
  EXPECT_EQ(web.port, 2200);
  EXPECT_EQ(web.groupID, group.id);
  EXPECT_TRUE(web.jumpHostIDs.empty()) << "bastion was not imported and is not in the library";
  EXPECT_EQ(stored.at("db|db.internal").groupID, group.id);
  // Only web has a forwarding line, so there is one rule, and it must carry the ID under which web
  // was stored.
  const auto rules = model->database().fetchRecords<PortForwardRule>();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.front().hostID, web.id);
}

// A skipped block tells its keyword and what it holds that the imported hosts do not get.
TEST_F(SSHConfigImportViewTest, SkippedBlocksSayWhatTheyHoldThatIsNotApplied) {
  view->pasteField()->setPlainText(
      "Host *\n  User ops\n  Port 2200\n  # a note\n  IdentityFile ~/.ssh/id_ops\n  user again\n"
      "Host web\n  HostName 10.0.0.5\n"
      "Match host dev.example.com\n  ForwardAgent=yes\n"
      "Match all\n"
      "Host !x\n");
  ASSERT_TRUE(view->preview());
  const auto texts = view->previewTexts();
  // Block * lists User, Port and IdentityFile: the note is no keyword, and the later "user"
  // repeats User in another case, so it is not listed again. ForwardAgent=yes shows that "=" also
  // ends a keyword. Match all and !x hold no lines, so their messages have no second part.
  for (const char* expected : {"Line 1: * \u2014 not applied to the hosts: User, Port, IdentityFile",
                               "Line 9: Match host dev.example.com \u2014 not applied to the hosts: ForwardAgent",
                               "Line 11: Match all", "Line 12: !x"}) {
    EXPECT_TRUE(texts.contains(expected)) << expected << " in " << texts.join(" | ").toStdString();
  }
}

TEST_F(SSHConfigImportViewTest, OnlyRegularUTF8FilesWithinTheLimitAreRead) {
  load(write("config", kConfig));
  ASSERT_TRUE(view->preview());
  const auto fifo = path("fifo");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang and the load
  // would run into its timeout.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string comment = "# padding\n";
  // Pads with whole comment lines, then with single characters. The host line and each padding
  // line are 10 bytes, so 104856 padding lines bring the text to 1048570 bytes and six more "#"
  // fill it to 1048576. The tail is a comment too, so the host stays the only content.
  std::string exact = "Host edge\n";
  while (exact.size() + comment.size() <= static_cast<std::size_t>(SSHConfigImport::maxFileBytes)) exact += comment;
  exact.append(static_cast<std::size_t>(SSHConfigImport::maxFileBytes) - exact.size(), '#');
  ASSERT_EQ(exact.size(), 1048576u);
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> error;
  };
  // The byte 0xE9 opens a three-byte sequence in UTF-8, and the newline after it cannot continue
  // one, so the latin1 file is invalid. The file of exactly the limit shows that the limit itself
  // is allowed, while one byte more is refused.
  const std::vector<Case> cases{
      {"a FIFO is never opened for reading", fifo, SSHConfigImportView::notRegularText},
      {"a device file", "/dev/zero", SSHConfigImportView::notRegularText},
      {"one byte over the limit", write("big", exact + "#"), SSHConfigImportView::tooLargeText},
      {"not UTF-8", write("latin1", "Host caf\xe9\n"), SSHConfigImportView::notUTF8Text},
      {"missing", path("missing"), SSHConfigImportView::unreadableText},
      {"exactly the limit", write("exact", exact), std::nullopt},
  };
  for (const auto& c : cases) {
    // Typing before each load gives every case the same known preview, so a failed load can be
    // seen to leave both the rows and the typed text alone.
    view->pasteField()->setPlainText("Host typed\n");
    ASSERT_EQ(aliases(), std::vector<std::string>{"typed"});
    load(c.file);
    EXPECT_EQ(view->error(), c.error ? std::optional(QString::fromStdString(*c.error)) : std::nullopt) << c.name;
    if (c.error) {
      EXPECT_EQ(aliases(), std::vector<std::string>{"typed"}) << c.name << ": the preview stays";
      EXPECT_EQ(view->pasteField()->toPlainText(), "Host typed\n") << c.name;
    } else {
      EXPECT_EQ(aliases(), std::vector<std::string>{"edge"}) << c.name;
    }
  }
}

TEST_F(SSHConfigImportViewTest, PastedTextIsParsedOnEveryChange) {
  // Real key events are used here, so the text passes through unfinished states such as "Hos"
  // before the final one. One Host line with two names gives two rows.
  QTest::keyClicks(view->pasteField(), "Host one two");
  ASSERT_TRUE(view->preview());
  EXPECT_EQ(aliases(), (std::vector<std::string>{"one", "two"}));
  view->setSelected(0, false);
  view->pasteField()->setPlainText("Host one two\n  User me\n");
  EXPECT_TRUE(view->preview()->rows[0].selected) << "a new parse resets the check boxes";

  // A NUL character makes the text count as binary: the preview goes away and an error takes its
  // place.
  view->pasteField()->setPlainText(QString("Host a\n") + QChar(0) + "\n");
  EXPECT_FALSE(view->preview());
  EXPECT_EQ(view->error(), QString("The SSH config could not be read: binaryContent"));
  view->pasteField()->setPlainText("  \n");
  EXPECT_FALSE(view->preview());
  EXPECT_EQ(view->error(), QString("The SSH config could not be read: binaryContent")) << "a blank text keeps the message";
  EXPECT_FALSE(view->actionButton()->isEnabled());
  EXPECT_FALSE(view->importSelected());

  // ssh keeps the first HostName, too long as it is, and refuses the host: so does the preview.
  view->pasteField()->setPlainText(QString::fromStdString("Host long\n  HostName " + std::string(256, 'x') +
                                                          "\n  HostName short.example\n"));
  // The name has 256 characters, one more than allowed. The row is still listed, but its check box
  // is disabled, and the valid second HostName does not rescue it.
  ASSERT_TRUE(view->preview());
  EXPECT_FALSE(view->rowToggles().at(0)->isEnabled());
  EXPECT_TRUE(
      view->previewTexts().contains("The host name is longer than 255 characters, which ssh refuses."))
      << view->previewTexts().join(" | ").toStdString();

  view->pasteField()->setPlainText("Host two\n  LocalForward 8080 localhost:80\n  DynamicForward 1080\n");
  ASSERT_TRUE(view->preview());
  EXPECT_TRUE(view->previewTexts().contains("2 forwarding rules"))
      << view->previewTexts().join(" | ").toStdString();

  // Text without hosts is not the same as blank text: it parses, so there is a preview with no
  // rows and the earlier error is gone, but there is nothing to import.
  view->pasteField()->setPlainText("# nothing here\n");
  ASSERT_TRUE(view->preview());
  EXPECT_EQ(view->error(), std::nullopt);
  EXPECT_TRUE(view->previewTexts().contains("No hosts found."));
  EXPECT_FALSE(view->actionButton()->isEnabled());
}

TEST_F(SSHConfigImportViewTest, TheGroupPickerShowsOnlyInsideAPreview) {
  // Without a preview it has no place in the sheet; shown loose it covered the whole source part.
  const auto loose = [this] { return view->groupPicker()->isVisibleTo(view.get()); };
  // isVisibleTo() asks whether the picker would show if the view were shown, so the answer does
  // not depend on the window itself being on screen.
  EXPECT_FALSE(loose());
  view->pasteField()->setPlainText("Host web\n");
  ASSERT_TRUE(view->preview());
  EXPECT_TRUE(view->findChild<QWidget*>("groupSection")->isAncestorOf(view->groupPicker()));
  view->pasteField()->clear();
  EXPECT_FALSE(view->preview());
  EXPECT_FALSE(loose());
  EXPECT_TRUE(view->pasteField()->isVisible());
}

TEST_F(SSHConfigImportViewTest, TheMainWindowOpensItForTheImportTarget) {
  // The fixture's own view is dropped first, so the sheet looked at below can only be the one
  // RootView opened.
  view.reset();
  QMainWindow window;
  auto* root = new RootView(*model);
  window.setCentralWidget(root);
  window.show();
  root->state().setEditor(EditorTarget{EditorTarget::ImportSSHConfig{}});
  settle(10);
  auto* sheet = qobject_cast<SSHConfigImportView*>(root->editorDialog());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), "Import from SSH Config");
  sheet->reject();
  // takeCentralWidget() hands ownership to the caller, so the root has to be deleted here.
  delete window.takeCentralWidget();
}

// The hint under the file button names Ctrl+H for hidden folders; the file panel honours it.
TEST(OpenFileDialogTest, CtrlHShowsAndHidesHiddenFiles) {
  QTemporaryDir folder;
  QFileDialog dialog(nullptr, "Choose", folder.path());
  // The key has to reach Qt's own dialog widget; a native panel would not receive these events.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  OpenFileDialog::addHiddenFilesKey(dialog);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The starting state is recorded rather than assumed, so the test checks that one press flips
  // the filter and a second restores it.
  const bool hiddenAtFirst = dialog.filter().testFlag(QDir::Hidden);
  QTest::keyClick(&dialog, Qt::Key_H, Qt::ControlModifier);
  EXPECT_NE(dialog.filter().testFlag(QDir::Hidden), hiddenAtFirst);
  QTest::keyClick(&dialog, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(dialog.filter().testFlag(QDir::Hidden), hiddenAtFirst);
}

}  // namespace
}  // namespace cvl
