/*
 * Runs snippets through the two sheets that offer it, one typing into an open terminal session and
 * one running on saved hosts, and checks the rows that show each host's result. The session tests
 * use real local shells in raw mode that copy their input to a file, so the exact bytes sent can
 * be compared. The host tests start an SSH server, trust its key once in the set-up, and then
 * follow a HostRunJob from the sheet through its entries to the results view. Shells, connections
 * and library updates finish on their own time, so the tests pump the event loop until a condition
 * holds before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/TerminalSessionView.h"
#include "CVLUI/Snippets/HostRunResultsView.h"
#include "CVLUI/Snippets/RunInSessionView.h"
#include "CVLUI/Snippets/RunOnHostsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/HostRunJob.h"

namespace cvl {
namespace {

using namespace cvl::testing;

Snippet makeSnippet(const std::string& name, const std::string& script) {
  Snippet snippet;
  snippet.name = name;
  snippet.script = script;
  return snippet;
}

// Names come in the order findChildren meets the fields, and the tests compare that order with the
// first use of each variable in the script.
std::vector<std::string> fieldNames(QWidget& sheet) {
  std::vector<std::string> names;
  for (auto* field : sheet.findChildren<QLineEdit*>()) {
    // The prefix "variable:" is nine characters long, so "variable:app-dir" yields "app-dir".
    if (field->objectName().startsWith("variable:")) names.push_back(field->objectName().mid(9).toStdString());
  }
  return names;
}

// A missing field fails the test but ends only this helper, so the caller goes on with nothing
// typed.
void type(QWidget& sheet, const std::string& name, const std::string& text) {
  auto* field = sheet.findChild<QLineEdit*>(QString::fromStdString("variable:" + name));
  ASSERT_NE(field, nullptr) << name;
  // One character typed and removed, then the text: an emptied field is still a value.
  QTest::keyClicks(field, "x");
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, QString::fromStdString(text));
}

class SnippetRunSheetTest : public ::testing::Test, protected CredentialsFixture {};

TEST_F(SnippetRunSheetTest, VariablesAreAskedOnceInOrderAndEveryOneNeedsAnEntry) {
  // 1 + 63 = 64 characters is the longest name taken as a variable. With the extra "y" below it is
  // 65, and the placeholder then stays in the script as plain text, with no field and the run
  // enabled.
  const std::string name64 = "v" + std::string(63, 'x');
  // The fields are listed once each, in order of first use: a script with user, host and user
  // again expects user and host.
  struct Row {
    std::string script;
    std::vector<std::pair<std::string, std::string>> typed;
    std::vector<std::string> fields;
    // None: the run stays disabled and the preview shows the script.
    std::optional<std::string> rendered;
  };
  // A plain placeholder inserts the entry as typed, while "|q" inserts it in single quotes, even
  // where the shell wouldn't need them: "my app" becomes 'my app' and "u" becomes 'u'. An unclosed
  // placeholder is ordinary text.
  const std::vector<Row> rows{
      {"uptime", {}, {}, "uptime"},
      {"ls {{dir}}", {}, {"dir"}, std::nullopt},
      {"ls {{dir}}", {{"dir", ""}}, {"dir"}, "ls "},
      {"cd {{app-dir}} && ls {{app-dir|q}}", {{"app-dir", "my app"}}, {"app-dir"}, "cd my app && ls 'my app'"},
      {"echo {{" + name64 + "}}", {{name64, "ok"}}, {name64}, "echo ok"},
      {"echo {{" + name64 + "y}}", {}, {}, "echo {{" + name64 + "y}}"},
      {"ssh {{user}}@{{host}} {{user|q}}", {{"host", "h"}}, {"user", "host"}, std::nullopt},
      {"ssh {{user}}@{{host}} {{user|q}}", {{"host", "h"}, {"user", "u"}}, {"user", "host"}, "ssh u@h 'u'"},
      {"echo {{unclosed", {}, {}, "echo {{unclosed"},
  };
  // The sheet can run only with a connected session, so one is kept open for all rows. Without it
  // the buttons would be disabled whatever the variables hold.
  auto shellSession = std::make_shared<TerminalSession>("shell", TerminalTheme::clearDark(), false);
  shellSession->start(LocalShell::start("/bin/sh", 80, 24, {}));
  model->setSessions({shellSession});
  ASSERT_TRUE(pumpUntil([&] { return shellSession->isConnected(); }));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    // A new sheet for each row keeps entries of one row from filling the fields of the next.
    RunInSessionView sheet(*model, makeSnippet("s", row.script));
    EXPECT_EQ(fieldNames(sheet), row.fields);
    EXPECT_EQ(sheet.findChild<QGroupBox*>("variables") != nullptr, !row.fields.empty());
    for (const auto& [name, text] : row.typed) type(sheet, name, text);
    EXPECT_EQ(sheet.renderedText(), row.rendered);
    EXPECT_EQ(sheet.previewText().toStdString(), row.rendered.value_or(row.script));
    EXPECT_EQ(sheet.runButton()->isEnabled(), row.rendered.has_value());
    EXPECT_EQ(sheet.pasteButton()->isEnabled(), row.rendered.has_value());
  }
  shellSession->close();
}

TEST_F(SnippetRunSheetTest, ClickingAHostsRowTicksAndUnticksIt) {
  addHost("alpha", "alpha.example");
  addHost("beta", "beta.example");
  // Saved hosts reach the model's library later, and the sheet should be built from the full list.
  ASSERT_TRUE(pumpUntil([&] { return model->library().hosts.size() == 2; }));
  RunOnHostsView sheet(*model, makeSnippet("s", "uptime"));
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  // Where a user aims: the host's name on its row, away from the box.
  const auto clickRow = [&](std::size_t index) {
    auto* toggle = sheet.hostToggles().at(index);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    settle();
  };
  clickRow(0);
  clickRow(1);
  EXPECT_EQ(sheet.selected().size(), 2u);
  EXPECT_EQ(sheet.runButton()->text(), "Run on 2 Hosts");
  // A second click on the same row must undo the first, taking the selection from two hosts to
  // one.
  clickRow(0);
  EXPECT_EQ(sheet.selected().size(), 1u);
}

// Sessions over a real local shell whose terminal passes every byte to a file unchanged.
class RunInSessionTest : public SnippetRunSheetTest {
 protected:
  // The file must not exist beforehand: its appearance is the sign that the shell has carried out
  // stty, and an old file would end the wait too early.
  std::shared_ptr<TerminalSession> rawSession(const std::string& title, const std::filesystem::path& file) {
    auto session = std::make_shared<TerminalSession>(title, TerminalTheme::clearDark(), false);
    views.push_back(std::make_unique<TerminalSessionView>(session));
    session->start(LocalShell::start("/bin/sh", 80, 24, {}));
    EXPECT_TRUE(pumpUntil([&] { return session->isConnected(); }));
    // Raw mode also stops the terminal from turning a carriage return into a line feed, so the
    // file shows the Return key as "\r". The path stands in single quotes and so must not contain
    // one.
    session->sendText("stty raw -echo; cat > '" + file.string() + "'\r");
    // The terminal is raw once the shell has gone on to open the file.
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }, std::chrono::seconds(20)));
    settle();
    return session;
  }
  // Waits until the file holds the bytes.
  bool receives(const std::filesystem::path& file, const std::string& expected) {
    // The whole content has to match, so with a surplus byte in the file the wait runs its full 20
    // seconds and returns false.
    return pumpUntil([&] { return read(file) == expected; }, std::chrono::seconds(20));
  }
  // This also runs after a failed assertion has left a test early, so shells still in the model
  // are closed then too.
  void TearDown() override {
    for (auto& session : model->sessions()) session->close();
  }
  // The views live until the fixture is destroyed, which comes after TearDown has closed the
  // sessions.
  std::vector<std::unique_ptr<TerminalSessionView>> views;
};

TEST_F(RunInSessionTest, RunTypesEachLineWithReturnAndPasteAddsNothing) {
  struct Row {
    std::string script;
    bool paste;
    std::string received;
  };
  // In a run each line feed, alone or after a carriage return, becomes one Return, and a final
  // Return is added only where the script doesn't end in one. So "a\r\nb\n" gives "a\rb\r" with no
  // doubled Return, while an empty script still sends a single one.
  const std::vector<Row> rows{
      {"a\nb", false, "a\rb\r"},
      {"a\r\nb\n", false, "a\rb\r"},
      {"a\r", false, "a\r"},
      {"", false, "\r"},
      {"a\tb\rc", false, "a\tb\rc\r"},
      // The terminal's paste turns line feeds into the Return key, without a final one.
      {"a\nb", true, "a\rb"},
  };
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    // Each row needs a file name of its own, because rawSession waits for the file to appear.
    const auto file = folder / ("received" + std::to_string(index++));
    auto session = rawSession("shell", file);
    model->setSessions({session});
    // With nothing selected, the sheet has to find the connected session itself, and the check
    // after the click shows that running or pasting selects it.
    model->setSelectedSessionID(std::nullopt);
    RunInSessionView sheet(*model, makeSnippet("s", row.script));
    ASSERT_EQ(sheet.sessionID(), session->id());
    int inputs = 0;
    // The handler is set after rawSession has sent its own command, so that text isn't counted.
    session->onUserInput = [&] { ++inputs; };
    (row.paste ? sheet.pasteButton() : sheet.runButton())->click();
    EXPECT_TRUE(receives(file, row.received)) << read(file);
    // The terminal's paste counts as user input of its own.
    EXPECT_GE(inputs, 1);
    EXPECT_EQ(model->selectedSessionID(), session->id());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    session->close();
  }
}

TEST_F(RunInSessionTest, ChoosesTheSelectedConnectedSessionAndFollowsTheSessions) {
  // This session is never started, so it stays unconnected. The picker must leave it out, which
  // gives two entries for three sessions.
  const auto connecting = std::make_shared<TerminalSession>("connecting", TerminalTheme::clearDark(), false);
  auto first = rawSession("first", folder / "first");
  auto second = rawSession("second", folder / "second");
  model->setSessions({connecting, first, second});

  model->setSelectedSessionID(connecting->id());
  // The selected session isn't connected, so the choice falls to the first one that is.
  EXPECT_EQ(RunInSessionView(*model, makeSnippet("s", "ls")).sessionID(), first->id());
  model->setSelectedSessionID(second->id());
  RunInSessionView sheet(*model, makeSnippet("deploy {{app}}", "deploy {{app}}\n"));
  // The title shows the snippet's name as it is, without treating placeholders in it as variables.
  EXPECT_EQ(sheet.windowTitle(), "deploy {{app}}");
  EXPECT_EQ(sheet.sessionID(), second->id());
  ASSERT_EQ(sheet.sessionPicker()->count(), 2);
  EXPECT_EQ(sheet.sessionPicker()->currentText(), "second");
  EXPECT_FALSE(sheet.runButton()->isEnabled());
  type(sheet, "app", "web");
  EXPECT_TRUE(sheet.runButton()->isEnabled());
  sheet.show();
  settle();
  saveScreenshot(sheet, "run-in-session");

  // The chosen session ends: it leaves the picker and the sheet cannot run.
  second->close();
  ASSERT_TRUE(pumpUntil([&] { return sheet.sessionPicker()->count() == 1; }));
  EXPECT_FALSE(sheet.runButton()->isEnabled());
  // The sheet holds on to the ended session instead of moving to the remaining one, so the snippet
  // can't end up in a session the user didn't choose.
  EXPECT_EQ(sheet.sessionID(), second->id());
  sheet.cancelButton()->click();
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_EQ(model->selectedSessionID(), second->id());
  // The other shell must have received nothing through all of this.
  EXPECT_EQ(read(folder / "first"), "");

  model->setSessions({});
  RunInSessionView none(*model, makeSnippet("s", "printf '\x1b'"));
  EXPECT_EQ(none.sessionPicker()->count(), 0);
  EXPECT_EQ(none.sessionID(), std::nullopt);
  EXPECT_FALSE(none.runButton()->isEnabled());
  // The script holds a real escape character, which calls for the warning. This sheet is never
  // shown, so isHidden() is asked: isVisible() would be false in either case.
  EXPECT_FALSE(none.findChild<QWidget*>("controlWarning")->isHidden());
}

class HostRunSheetTest : public SnippetRunSheetTest {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    server = std::make_unique<SshdServer>();
    // The server's key is trusted once, so the runs ask nothing about it.
    auto trust = addServerHost("trust", true);
    auto prompter = std::make_shared<ScriptedPrompter>();
    // One answer is enough for the one connection made here, which is closed again as soon as it
    // is open.
    prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
    ConnectFlow(model->transport(), database, secrets, SecurityKeyClient{})
        .open(ConnectionPlanner(database, secrets).plan(trust.id), prompter)
        .session->close();
    // Without this the extra host would upset the library counts the tests wait for, 11 and 6.
    remove(trust);
  }

  // A host without a stored password makes the run ask for one, and a port other than the server's
  // gives a host that can't be reached.
  SSHHost addServerHost(const std::string& label, bool withPassword, std::optional<std::int64_t> port = {}) {
    auto host = addHost(label, server->host(), server->username(), port.value_or(server->port()));
    if (withPassword) host.passwordSecretRef = storeSecret(server->password());
    return save(host);
  }

  // Null for an entry that hasn't finished. Otherwise the pointer leads into the entry and is good
  // only as long as that entry is.
  static const HostCommandResult* result(const HostRunJob::Entry& entry) {
    const auto* finished = std::get_if<HostRunJob::State::Finished>(&entry.state.value);
    return finished ? &finished->result : nullptr;
  }

  std::unique_ptr<SshdServer> server;
};

TEST_F(HostRunSheetTest, TenHostsWithTheirStatusOutputTailAndErrors) {
  std::vector<SSHHost> hosts;
  // Eight plain hosts, one that asks and one that fails make ten. The telnet host brings the
  // library to 11 but isn't offered for a run.
  for (int i = 0; i < 8; ++i) hosts.push_back(addServerHost("host" + std::to_string(i), true));
  const auto asking = addServerHost("asks", false);
  const auto closed = addServerHost("closed", true, 1);
  auto telnet = addHost("switch", server->host());
  telnet.connectionKind = "telnet";
  save(telnet);
  ASSERT_TRUE(pumpUntil([&] { return model->library().hosts.size() == 11; }));

  // The output is 300000 letters and a line feed, then "tail-end" and its line feed: 300010 bytes
  // in all. That is more than a result keeps, so the checks below can tell that the end is kept
  // and the beginning dropped.
  RunOnHostsView sheet(*model, makeSnippet("chatty", "head -c 300000 /dev/zero | tr '\\0' a; echo; echo {{word}}"));
  EXPECT_EQ(sheet.windowTitle(), "Run chatty");
  EXPECT_EQ(sheet.offeredHosts().size(), 10u);
  EXPECT_EQ(sheet.runButton()->text(), "Run on 0 Hosts");
  EXPECT_FALSE(sheet.runButton()->isEnabled());
  EXPECT_FALSE(sheet.clearButton()->isEnabled());
  sheet.setQuery("host");
  EXPECT_EQ(sheet.hostToggles().size(), 8u);
  // Only the eight hosts left by the query are ticked, and they stay ticked when the query is
  // cleared.
  sheet.selectShown();
  sheet.setQuery("");
  sheet.setSelected(closed.id, true);
  sheet.setSelected(asking.id, true);
  EXPECT_EQ(sheet.runButton()->text(), "Run on 10 Hosts");
  // Ten hosts are ticked, but the variable has no entry yet, and the run needs both.
  EXPECT_FALSE(sheet.runButton()->isEnabled());
  type(sheet, "word", "tail-end");
  EXPECT_TRUE(sheet.runButton()->isEnabled());
  sheet.show();
  settle();
  saveScreenshot(sheet, "run-on-hosts");

  sheet.runButton()->click();
  ASSERT_TRUE(sheet.job());
  auto* results = sheet.results();
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->title(), "chatty");
  EXPECT_TRUE(results->stopButton()->isVisible());
  EXPECT_FALSE(results->doneButton()->isEnabled());
  std::size_t busiest = 0;
  // The peak is gathered at each change, because the entries tell only their present state and a
  // look after the run would find none at work.
  QObject::connect(sheet.job().get(), &HostRunJob::entriesChanged, &sheet, [&] {
    const auto& entries = sheet.job()->entries();
    busiest = std::max<std::size_t>(busiest, std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
      return entry.state == HostRunJob::State::connecting() || entry.state == HostRunJob::State::running();
    }));
  });
  // The host without a stored password asks over the results.
  ASSERT_TRUE(pumpUntil([&] { return results->promptSheet() != nullptr; }, std::chrono::seconds(120)));
  auto* question = results->promptSheet()->content();
  ASSERT_NE(question, nullptr);
  EXPECT_FALSE(results->footer()->isVisible());
  saveScreenshot(sheet, "run-on-hosts-running");
  saveScreenshot(*results->promptSheet(), "run-on-hosts-password");
  // A password or keyboard-interactive question, whichever the server asks.
  for (auto* field : question->findChildren<QLineEdit*>()) field->setText(QString::fromStdString(server->password()));
  question->defaultAction();
  ASSERT_TRUE(pumpUntil([&] { return !sheet.job()->isRunning(); }, std::chrono::seconds(180)));
  settle();

  // Ten hosts are to be run, yet no more than four may be connecting or running at one time.
  EXPECT_LE(busiest, 4u);
  const auto& entries = sheet.job()->entries();
  ASSERT_EQ(entries.size(), 10u);
  // Library order, whatever the order of ticking.
  std::vector<UUID> libraryOrder;
  // The expected order is rebuilt from the library by keeping the ticked hosts, which drops the
  // telnet one.
  for (const auto& host : model->library().hosts) {
    if (sheet.selected().contains(host.id)) libraryOrder.push_back(host.id);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    EXPECT_EQ(entry.hostID, libraryOrder[i]);
    // The unreachable host has no result to compare and is checked on its own below.
    if (entry.hostID == closed.id) continue;
    const auto* finished = result(entry);
    ASSERT_NE(finished, nullptr) << entry.label;
    EXPECT_EQ(finished->exitStatus, 0);
    EXPECT_EQ(finished->output.size(), HostRunJob::maxOutputBytes);
    EXPECT_TRUE(finished->output.ends_with("aaa\ntail-end\n"));
    // The time taken follows the status and differs from run to run, so only the seven characters
    // "Exit 0 " are compared.
    EXPECT_EQ(HostRunEntryView::statusText(entry.state).left(7), "Exit 0 ");
  }
  const auto failed = *sheet.job()->entry(closed.id);
  ASSERT_TRUE(std::holds_alternative<HostRunJob::State::Failed>(failed.state.value));
  EXPECT_EQ(HostRunEntryView::statusText(failed.state), "Failed");
  EXPECT_EQ(HostRunEntryView::statusSymbol(failed.state), "exclamationmark.triangle.fill");
  auto* row = results->row(closed.id);
  row->setExpanded(true);
  // The wording of the error depends on the system, so the test only asks that there is one.
  EXPECT_FALSE(row->detailText().isEmpty());
  results->row(hosts[0].id)->setExpanded(true);
  EXPECT_TRUE(results->row(hosts[0].id)->detailText().endsWith("tail-end\n"));
  EXPECT_TRUE(results->footer()->isVisible());
  // All but the unreachable host succeed: 10 - 1 = 9.
  EXPECT_EQ(results->footer()->text(), "9 of 10 hosts succeeded.");
  EXPECT_FALSE(results->stopButton()->isVisible());
  EXPECT_TRUE(results->doneButton()->isEnabled());
  saveScreenshot(sheet, "run-on-hosts-results");
  // The password question belonged to the results view, and the model must have no prompt of its
  // own left over.
  EXPECT_TRUE(model->prompts().empty());
  results->doneButton()->click();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(HostRunSheetTest, StopEndsTheRunAndClosingTheSheetCancelsIt) {
  std::vector<SSHHost> hosts;
  for (int i = 0; i < 6; ++i) hosts.push_back(addServerHost("sleeper" + std::to_string(i), true));
  ASSERT_TRUE(pumpUntil([&] { return model->library().hosts.size() == 6; }));
  RunOnHostsView sheet(*model, makeSnippet("sleep", "sleep 60"));
  sheet.selectShown();
  sheet.show();
  sheet.startRun(sheet.renderedText());
  auto job = sheet.job();
  ASSERT_TRUE(pumpUntil(
      [&] {
        return std::any_of(job->entries().begin(), job->entries().end(),
                           [](const auto& entry) { return entry.state == HostRunJob::State::running(); });
      },
      std::chrono::seconds(120)));
  // Closing by the window's means is refused while the run goes on.
  sheet.reject();
  EXPECT_TRUE(sheet.isVisible());
  sheet.results()->stopButton()->click();
  // With six hosts and at most four at work, the last entry is still waiting when Stop is clicked.
  // It must be cancelled at once, before the job itself has wound down.
  EXPECT_EQ(job->entries()[5].state, HostRunJob::State::cancelled());
  EXPECT_EQ(HostRunEntryView::statusText(job->entries()[5].state), "Stopped");
  ASSERT_TRUE(pumpUntil([&] { return !job->isRunning(); }, std::chrono::seconds(60)));
  // Hosts that were already running end as cancelled too, not as failed, so the footer counts none
  // as succeeded.
  for (const auto& entry : job->entries()) EXPECT_EQ(entry.state, HostRunJob::State::cancelled()) << entry.label;
  EXPECT_EQ(sheet.results()->footer()->text(), "0 of 6 hosts succeeded.");
  EXPECT_TRUE(sheet.results()->doneButton()->isEnabled());

  RunOnHostsView closing(*model, makeSnippet("sleep", "sleep 60"));
  closing.selectShown();
  closing.show();
  closing.startRun(closing.renderedText());
  // This copy of the pointer keeps the job alive, so that its entries can be read after the sheet
  // is gone from the screen.
  auto abandoned = closing.job();
  // Unlike reject(), hiding can't be refused during a run, so it has to cancel the job.
  closing.hide();
  EXPECT_EQ(abandoned->entries()[5].state, HostRunJob::State::cancelled());
  ASSERT_TRUE(pumpUntil([&] { return !abandoned->isRunning(); }, std::chrono::seconds(60)));
}

TEST_F(SnippetRunSheetTest, ResultRowsTellTheirStates) {
  // The time is shown with one decimal: 0.04 becomes "0.0 s", and 2.46 below becomes "2.5 s".
  HostCommandResult quick{"", 0, 0.04};
  // A colour sequence and a carriage return leave nothing to read, so this output must be shown as
  // "(no output)", just like an empty one. The negative status is shown with its sign.
  HostCommandResult failedExit{"\x1b[31m\r", -2, 2.46};
  struct Row {
    HostRunJob::State state;
    const char* status;
    const char* symbol;
    const char* details;
  };
  // Connecting and running rows have no symbol. A finished row without output says so, while one
  // that hasn't finished leaves its details empty.
  const std::vector<Row> rows{
      {HostRunJob::State::pending(), "Waiting", "clock", ""},
      {HostRunJob::State::connecting(), "Connecting", "", ""},
      {HostRunJob::State::running(), "Running", "", ""},
      {HostRunJob::State::cancelled(), "Stopped", "stop.circle", ""},
      {HostRunJob::State::finished(quick), "Exit 0 \u00b7 0.0 s", "checkmark.circle.fill", "(no output)"},
      {HostRunJob::State::finished(failedExit), "Exit -2 \u00b7 2.5 s", "xmark.circle.fill", "(no output)"},
      {HostRunJob::State::failed("Connection refused."), "Failed", "exclamationmark.triangle.fill",
       "Connection refused."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    HostRunEntryView view({UUID(), "web", row.state});
    EXPECT_EQ(HostRunEntryView::statusText(row.state), QString::fromUtf8(row.status));
    EXPECT_EQ(HostRunEntryView::statusSymbol(row.state), row.symbol);
    view.setExpanded(true);
    EXPECT_EQ(view.detailText(), QString::fromUtf8(row.details));
  }
}

TEST(HostRunEntryViewTest, AnExpandedRowsOutputFollowsItsHeader) {
  // A list with height to spare keeps it below its rows, not between a header and its output.
  QWidget list;
  auto* rows = new QVBoxLayout(&list);
  auto* row = new HostRunEntryView({UUID(), "web", HostRunJob::State::finished({"one\ntwo\n", 0, 0.1})});
  // The layout makes the list the row's parent, so the row is deleted together with the list.
  rows->addWidget(row);
  list.resize(480, 700);
  list.show();
  row->setExpanded(true);
  // The layout is carried out now, since the positions read below would otherwise be those from
  // before the row was expanded.
  rows->activate();
  QCoreApplication::processEvents();
  auto* details = row->findChild<QPlainTextEdit*>("details");
  auto* disclosure = row->findChild<QToolButton*>("disclosure");
  ASSERT_TRUE(details && disclosure);
  ASSERT_TRUE(details->isVisible());
  // QRect's bottom() is the last row of pixels inside, so two touching widgets differ by 1. Up to
  // 12 leaves room for normal spacing, but not for the spare height of a 700 pixel list.
  EXPECT_LE(details->geometry().top() - disclosure->geometry().bottom(), 12);
}

}  // namespace
}  // namespace cvl
