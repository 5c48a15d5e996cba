/*
 * Drives a snippet from the editor to a run on two hosts through the windows a user would use,
 * then answers the questions the run raises until its job is complete. Each step waits for the
 * state that the next one reads, because views and rows appear some time after the click that
 * causes them. The first password question stays open for 40 seconds, and every entry of the job
 * must still finish with the script's output.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Snippets/HostRunResultsView.h"
#include "CVLUI/Snippets/RunOnHostsView.h"
#include "CVLUI/Snippets/SnippetEditorView.h"
#include "CVLUI/Snippets/SnippetsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class SnippetJourney : public ServerJourney {
 protected:
};

TEST_F(SnippetJourney, ASnippetRunsOnTwoHostsWhileAPasswordQuestionWaitsFortySeconds) {
  // Both hosts lead to one server, so one password answers both.
  ASSERT_NO_FATAL_FAILURE(addHost("Alpha", *server));
  ASSERT_NO_FATAL_FAILURE(addHost("Beta", *server));
  // A fatal assertion inside a helper returns only from that helper. The wrapper ends the test as
  // well, so no later step works on a window that never came.
  ASSERT_NO_FATAL_FAILURE(showSidebarItem("Snippets"));
  auto* snippets = waitForView<SnippetsView>(&window());
  ASSERT_NE(snippets, nullptr);
  ASSERT_NO_FATAL_FAILURE(click(snippets->newButton()));
  auto* editor = waitForWindow<SnippetEditorView>();
  ASSERT_NE(editor, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(editor->nameField(), "Answer"));
  editor->scriptField()->setFocus();
  // The shell has to work out the sum: the script text holds "snippet-$((6*7))", so "snippet-42"
  // in the output proves that it ran and was not merely echoed.
  QTest::keyClicks(editor->scriptField(), "echo snippet-$((6*7))");
  ASSERT_NO_FATAL_FAILURE(click(editor->actionButton()));
  ASSERT_TRUE(waitUntil([&] { return !model().library().snippets.empty() && topWindow<SnippetEditorView>() == nullptr; }));

  auto* list = snippets->list();
  QListWidgetItem* row = nullptr;
  // A snippet's row is a widget of its own over an item without text.
  ASSERT_TRUE(waitUntil([&] {
    // The whole list is searched on each poll, as the row may not be built yet.
    for (int index = 0; index < list->count(); ++index)
      if (auto* widget = list->itemWidget(list->item(index)))
        for (auto* label : widget->findChildren<QLabel*>())
          if (label->text() == "Answer") row = list->item(index);
    return row != nullptr;
  }));
  // visualItemRect gives viewport coordinates, so the menu is asked for on the viewport and not on
  // the list.
  ASSERT_NO_FATAL_FAILURE(chooseFromContextMenu(list->viewport(), list->visualItemRect(row).center(), "Run on Hosts…"));
  auto* run = waitForWindow<RunOnHostsView>();
  ASSERT_NE(run, nullptr);
  // The host rows fill in once the library is read.
  ASSERT_TRUE(waitUntil([&] { return run->hostToggles().size() == 2; })) << run->hostToggles().size() << " host rows";
  // Each tick draws the rows anew: the toggles are looked up again for the next one.
  for (std::size_t index = 0; index < 2; ++index) {
    ASSERT_TRUE(waitUntil([&] { return run->hostToggles().size() == 2; }));
    auto* toggle = run->hostToggles()[index];
    // Clicking a toggle that is already ticked would clear it.
    if (!toggle->isChecked()) {
      ASSERT_NO_FATAL_FAILURE(click(toggle));
    }
    // One host must be selected after the first turn and two after the second.
    ASSERT_TRUE(waitUntil([&] { return run->selected().size() == index + 1; })) << run->selected().size() << " hosts ticked";
  }
  ASSERT_NO_FATAL_FAILURE(clickButton(run, "Run on 2 Hosts"));
  auto* results = waitForView<HostRunResultsView>(run);
  ASSERT_NE(results, nullptr) << "the run showed no results";

  // Every question is answered in the run's own sheet; the first password waits 40 s first.
  bool waited = false;
  const auto finished = [&] { return results->job() && results->job()->isComplete(); };
  // One question is handled per turn, so the loop needs no fixed number or order of host key and
  // password questions.
  while (!finished()) {
    PromptView* question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // A finished run also ends the wait, with no question set; the check after the wait then
      // leaves the loop.
      if (finished()) return true;
      // Cleared on each poll so that a question seen earlier but hidden since is not answered.
      question = nullptr;
      for (auto* view : run->window()->findChildren<PromptView*>())
        if (view->isVisible()) question = view;
      for (auto* window : visibleWindows())
        for (auto* view : window->findChildren<PromptView*>())
          if (view->isVisible()) question = view;
      return question != nullptr;
    }, Seconds(120))) << "the run neither finished nor asked";
    if (!question) break;
    if (qobject_cast<HostKeyPromptView*>(question)) {
      clickButton(question, "Trust and Connect");
    } else if (qobject_cast<PasswordPromptView*>(question) || qobject_cast<KeyboardInteractivePromptView*>(question)) {
      // sshd asks through PAM's keyboard-interactive question or for a plain password.
      if (!waited) {
        // The pause comes before any typing, so the question itself stays unanswered for that
        // time. Later password questions are answered at once.
        idle(std::chrono::seconds(40));
        waited = true;
      }
      auto* field = question->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr);
      type(field, QString::fromStdString(server->password()));
      QTest::keyClick(field, Qt::Key_Return);
    } else {
      FAIL() << "unexpected question " << question->metaObject()->className();
    }
    waitUntil([&] { return !question->isVisible(); }, Seconds(10));
  }
  // Without this, a run that never asked for a password would pass without having tested the wait.
  ASSERT_TRUE(waited) << "no password was asked";
  for (const auto& entry : results->job()->entries()) {
    // get_if gives null for every state other than Finished, so an entry that ended differently
    // fails here under its label.
    const auto* done = std::get_if<HostRunJob::State::Finished>(&entry.state.value);
    ASSERT_NE(done, nullptr) << entry.label << " did not finish";
    EXPECT_NE(done->result.output.find("snippet-42"), std::string::npos) << entry.label << ": " << done->result.output;
  }
}

}  // namespace
}  // namespace cvl::testing
