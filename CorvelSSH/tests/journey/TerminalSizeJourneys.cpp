/*
 * Checks that resizing and walking through the compact window tells the server only settled
 * terminal sizes, and that the text reads the same once the window is wide again. A script on the
 * server logs each size it is told; sizes() reads that log back and serverHasGridOf() compares its
 * last line with the view's grid. watchSizes() has to come first, at a shell prompt, and the
 * script then keeps the terminal busy.
 */
#include <unistd.h>

#include <QAction>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

namespace fs = std::filesystem;

class TerminalSizeJourney : public ServerJourney {
 protected:
  // A program on the server that writes down every window size its terminal is told, as
  // "columns rows" lines.
  void watchSizes(TerminalSession& session) {
    {
      auto work = ownWork();
      const fs::path script = server->homeDirectory() / "sizes.pl";
      // stty prints rows before columns, so the script swaps them: "24 80" is logged as "80 24".
      // It notes the size once at the start and again on every WINCH, and autoflush makes each
      // line readable at once.
      std::ofstream(script) << "open(my $log, '>>', $ARGV[0]) or die; $log->autoflush(1);\n"
                               "sub note { my @s = split ' ', `stty size`; print $log \"$s[1] $s[0]\\n\"; }\n"
                               "$SIG{WINCH} = \\&note; note(); print \"watching-sizes\\n\";\n"
                               "while (1) { sleep 1; }\n";
      // The test process wrote the file, so it is handed over to the account that the session logs
      // in as.
      ASSERT_EQ(::chown(script.c_str(), server->uid(), server->gid()), 0);
    }
    auto* view = session.terminalView();
    QTest::keyClicks(view, "perl ~/sizes.pl ~/sizes.log");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sizes().empty(); })) << server->log();
  }

  // Sizes come in the order they were told, the latest last. A log that does not exist yet gives
  // an empty list, which callers can poll.
  std::vector<std::pair<int, int>> sizes() {
    auto work = ownWork();
    std::vector<std::pair<int, int>> found;
    std::ifstream log(server->homeDirectory() / "sizes.log");
    int columns = 0, rows = 0;
    while (log >> columns >> rows) found.emplace_back(columns, rows);
    return found;
  }

  // The server was last told the grid the view shows.
  bool serverHasGridOf(const CVLTerminalView& view) {
    const auto told = sizes();
    // While a fit is pending the view's grid may still change, so a match would not count as
    // settled. The empty check must precede back(), which needs an element.
    return view.isVisible() && !view.isGridFitPending() && !told.empty() &&
           told.back() == std::make_pair(view.columns(), view.rows());
  }

  void clickCompactAction(const QString& text) {
    QToolBar* bar = root().compactBar();
    QAction* found = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // Matched by its beginning, so that an entry such as "Sessions (" is found whatever follows
      // the bracket.
      for (auto* action : bar->actions())
        if (action->isVisible() && action->text().startsWith(text)) found = action;
      return found != nullptr;
    })) << "no \""
        << text.toStdString() << "\" in the compact bar";
    auto* button = qobject_cast<QAbstractButton*>(bar->widgetForAction(found));
    ASSERT_NE(button, nullptr);
    click(button);
  }
};

TEST_F(TerminalSizeJourney, MovingAboutTheCompactWindowTellsTheServerOnlySettledSizes) {
  ASSERT_NO_FATAL_FAILURE(addHost("Sizes", *server, QString::fromStdString(server->password())));
  auto session = openHost("Sizes");
  ASSERT_NE(session, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_TRUE(shellAnswers(*session)) << server->log();
  auto* view = session->terminalView();
  const int height = window().height();
  // The same width is set again at the end and the height never changes, so the final grid can be
  // compared with this one.
  window().resize(1400, height);

  // Lines wider than the compact window and narrower than the wide one, rewrapped both ways.
  QTest::keyClicks(view, "perl -e 'printf(\"row-%03d-%s\\n\", $_, \"abcdefghij\" x 6) for 1..60'");
  QTest::keyClick(view, Qt::Key_Return);
  // The typed command holds "row-%03d-", so "row-060-" can only come from its output.
  ASSERT_TRUE(waitUntil([&] { return session->recentOutputText().find("row-060-") != std::string::npos; }));
  ASSERT_NO_FATAL_FAILURE(watchSizes(*session));
  ASSERT_TRUE(waitUntil([&] { return view->bufferText().find("watching-sizes") != std::string::npos; }));
  ASSERT_TRUE(waitUntil([&] { return serverHasGridOf(*view); }));
  const auto wide = std::make_pair(view->columns(), view->rows());
  // Each printed row is 68 characters long, 8 for "row-001-" and 60 for the letters, so it fits on
  // one line here.
  ASSERT_GT(wide.first, 70) << "the wide window's grid";
  // With a line break on both sides, the text is found only if the row is not wrapped.
  std::string whole = "\nrow-001-";
  for (int i = 0; i < 6; ++i) whole += "abcdefghij";
  const std::string text = view->bufferText();
  ASSERT_NE(text.find(whole + "\n"), std::string::npos) << text;

  window().resize(560, height);
  ASSERT_TRUE(waitUntil([&] { return root().state().isCompact() && serverHasGridOf(*view); }));
  const int compactColumns = view->columns();
  // Fewer than 68 columns forces the rows to wrap, so the way back really has to join them again.
  ASSERT_LT(compactColumns, 68);
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Back"));
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Back"));
  ASSERT_NO_FATAL_FAILURE(clickCompactAction("Sessions ("));
  // The view must be visible again for this to hold, so it also waits for the walk to end at the
  // terminal.
  ASSERT_TRUE(waitUntil([&] { return serverHasGridOf(*view); }));
  window().resize(1400, height);
  ASSERT_TRUE(waitUntil([&] { return !root().state().isCompact() && serverHasGridOf(*view); }));

  EXPECT_EQ(std::make_pair(view->columns(), view->rows()), wide);
  EXPECT_EQ(view->bufferText(), text) << "the scrollback and the screen read as they did before the walk";
  // Goes through every size since the script started, not just the last. A narrow width told
  // briefly during a layout change would stay in the log and fail here.
  for (const auto& [columns, rows] : sizes()) {
    EXPECT_GE(columns, compactColumns)
        << "the server was told " << columns << "x" << rows << ", narrower than any grid the window showed";
  }
}

}  // namespace
}  // namespace cvl::testing
