/*
 * Drives the application through its own windows and then checks which widget holds the keyboard:
 * the host list after a first save, the terminal on return to a session in a narrow window, and a
 * control of the page when settings opens. The tests act through the journey's helpers, wait until
 * the window in question has closed or shown, and only then read the focus. Reading it earlier
 * could catch a widget that is about to lose it. A failed check names the widget that had the
 * keyboard instead.
 */
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class FocusJourney : public Journey {
 protected:
  // The widget the keyboard is on once the window is the active one again.
  static QWidget* keyboardIn(QWidget& window) {
    // QApplication::focusWidget() answers for the active window alone, so the window is made
    // active first; with no active window the answer would be null.
    QApplication::setActiveWindow(&window);
    return QApplication::focusWidget();
  }

  // Builds the text of failure messages. A QPushButton named "save" and titled "Save" reads:
  // QPushButton save "Save". Null is accepted, since having no focus at all is one of the results
  // being reported.
  static QString describe(const QWidget* widget) {
    if (!widget) return "nothing";
    QString text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) text += " " + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
      text += " \"" + button->text() + "\"";
    return text;
  }

  void clickCompactAction(const QString& text) {
    QAction* found = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // The bar is read afresh on each try because its actions change with the page shown.
      // Matching by prefix lets "Sessions (" find a title that goes on after the bracket.
      for (auto* action : root().compactBar()->actions())
        if (action->isVisible() && action->text().startsWith(text)) found = action;
      return found != nullptr;
    })) << "no \""
        << text.toStdString() << "\" in the compact bar";
    // The button that stands for the action is clicked instead of triggering the action, so focus
    // moves as it would under a real mouse.
    click(qobject_cast<QAbstractButton*>(root().compactBar()->widgetForAction(found)));
  }
};

TEST_F(FocusJourney, AfterSavingTheFirstHostTheKeyboardIsOnItInTheList) {
  auto* list = root().findChild<HostListView*>();
  ASSERT_NE(list, nullptr);
  auto* emptyNewHost = list->findChild<QPushButton*>("emptyNewHostButton");
  ASSERT_NE(emptyNewHost, nullptr);
  click(emptyNewHost);
  auto* editor = waitForWindow<HostEditorView>();
  ASSERT_NE(editor, nullptr);
  type(editor->labelField(), "First");
  type(editor->addressField(), "first.example.net");
  click(editor->actionButton());
  // Both halves are needed: the editor has to be gone and the list itself has to be showing, or
  // the focus would be read halfway through the change.
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr && list->list()->isVisible(); }));
  QWidget* keyboard = keyboardIn(window());
  EXPECT_EQ(keyboard, list->list()) << "the keyboard is on " << describe(keyboard).toStdString();
  EXPECT_EQ(list->list()->currentIndex().data().toString(), "First");
}

TEST_F(FocusJourney, TheCompactWindowsWayBackPutsTheKeyboardOnTheTerminal) {
  {
    // The braces end this object's life before the waiting starts, so it covers the direct
    // database write and nothing after it.
    auto work = ownWork();
    SSHHost host;
    host.label = "Shell";
    host.connectionKind = "local";
    host.address = "/bin/sh";
    model().database().saveRecord(std::move(host), Date::clock::now());
  }
  // An exact count of one holds because the test starts on a fresh profile with no hosts of its
  // own.
  ASSERT_TRUE(waitUntil([&] { return model().library().hosts.size() == 1; }));
  auto session = openHost("Shell");
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(shellAnswers(*session));
  window().resize(560, window().height());
  // The layout is waited for after the resize, as the compact bar used next belongs to the compact
  // state.
  ASSERT_TRUE(waitUntil([&] { return root().state().isCompact(); }));
  // Two steps back leave the terminal, and the sessions entry then leads to it again; the test is
  // about the focus after that return.
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Back"));
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Back"));
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Sessions ("));
  ASSERT_TRUE(waitUntil([&] { return session->terminalView()->isVisible(); }));
  QWidget* keyboard = keyboardIn(window());
  EXPECT_EQ(keyboard, session->terminalView()) << "the keyboard is on " << describe(keyboard).toStdString();
}

TEST_F(FocusJourney, SettingsOpensOnItsFirstControlAndTabStopsOnlyOnControls) {
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr);
  QWidget* first = keyboardIn(*settings);
  ASSERT_NE(first, nullptr);
  auto* page = settings->findChild<QScrollArea*>();
  ASSERT_NE(page, nullptr);
  // isAncestorOf is false for the page widget itself, so this passes only when the focus is on
  // something inside the page, not on the page or its scroll area.
  EXPECT_TRUE(page->widget()->isAncestorOf(first)) << "the keyboard is on " << describe(first).toStdString();
  // The stops of Tab, in its order through the sheet.
  for (QWidget* at = settings->nextInFocusChain(); at != settings; at = at->nextInFocusChain()) {
    // Widgets that Tab would pass over are left out: those without the TabFocus bit, hidden ones
    // and disabled ones. The focus chain is a ring, so the walk ends when it is back at the sheet.
    if (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(settings) || !at->isEnabled()) continue;
    EXPECT_EQ(qobject_cast<QScrollArea*>(at), nullptr) << "Tab stops on " << describe(at).toStdString();
  }
}

}  // namespace
}  // namespace cvl::testing
