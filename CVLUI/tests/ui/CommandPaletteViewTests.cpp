#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <algorithm>

#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/MainWindow/CommandPresenter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

SSHHost host(const std::string& label, const std::string& address) {
  SSHHost h;
  h.label = label;
  h.address = address;
  h.username = "root";
  return h;
}

class PaletteViewTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    Library library;
    library.hosts = {host("web-1", "10.0.0.1"), host("db-main", "db.example"), host("Caf\u00e9 e\u0301t\u00e9", "cafe")};
    model->setLibrary(library);
    model->commandServices.canRequest = [](const PaletteAction&) { return true; };
    // As the window's presenter holds them: prepared before the palette opens.
    rows = std::make_unique<PaletteRows>(*model, [] { return true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->isPrepared(); }));
    view = std::make_unique<CommandPaletteView>(
        *model, *rows, [this](const PaletteAction& action) { chosen.push_back(action); }, [this] { ++dismissed; });
    view->show();
  }
  void type(const QString& text) { QTest::keyClicks(view->field(), text); }
  void key(Qt::Key key) { QTest::keyClick(view->field(), key); }
  // The palette of a window in place of the view.
  CommandPresenter* installWindow(QMainWindow& window) {
    view.reset();
    auto* root = new RootView(*model);
    window.setCentralWidget(root);
    return installCommands(window, *root);
  }
  // The titles of the host rows shown, with their places.
  static std::vector<std::pair<std::string, int>> hostRows(const CommandPaletteView& palette) {
    std::vector<std::pair<std::string, int>> found;
    for (std::size_t i = 0; i < palette.rows().size(); ++i) {
      if (palette.rows()[i].first.detail == "Connect") found.emplace_back(palette.rows()[i].first.title, int(i));
    }
    return found;
  }

  std::unique_ptr<PaletteRows> rows;
  std::unique_ptr<CommandPaletteView> view;
  std::vector<PaletteAction> chosen;
  int dismissed = 0;
};

TEST_F(PaletteViewTest, TypingFiltersAndArrowsWrap) {
  EXPECT_TRUE(view->field()->hasFocus() || !view->isActiveWindow());
  EXPECT_EQ(view->field()->placeholderText(), "Search hosts, snippets, sessions and commands");
  const auto all = view->rows().size();
  type("web");
  ASSERT_LT(view->rows().size(), all);
  EXPECT_EQ(view->rows()[0].first.title, "web-1");
  EXPECT_EQ(view->rows()[0].second, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(view->rowViews()[0]->title()->text(), "<b>w</b><b>e</b><b>b</b>-1");
  const int n = static_cast<int>(view->rows().size());
  key(Qt::Key_Up);
  EXPECT_EQ(view->selection(), n - 1);
  key(Qt::Key_Down);
  EXPECT_EQ(view->selection(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(view->selection(), n > 1 ? 1 : 0);
  type("-");
  EXPECT_EQ(view->selection(), 0);
  EXPECT_EQ(view->field()->cursorPosition(), 4);
  settle();
  saveScreenshot(*view, "palette-web");

  key(Qt::Key_Return);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].recentID(), view->rows()[0].first.id);
  key(Qt::Key_Escape);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(view->query(), "web-");
}

TEST_F(PaletteViewTest, NoMatchesQuickConnectAndGraphemes) {
  type("zzzz@");
  EXPECT_TRUE(view->rows().empty());
  EXPECT_FALSE(view->emptyState()->isHidden());
  EXPECT_FALSE(view->connectHint()->isHidden());
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(view->selection(), 0);
  EXPECT_TRUE(chosen.empty());
  settle();
  saveScreenshot(*view, "palette-no-matches");

  view->setQuery("root@box:2222");
  ASSERT_FALSE(view->rows().empty());
  EXPECT_EQ(view->rows()[0].first.id, "quick:root@box:2222");
  EXPECT_TRUE(view->rows()[0].second.empty());

  // The accent stored apart counts as one character with its letter.
  view->setQuery("ete");
  ASSERT_FALSE(view->rows().empty());
  EXPECT_EQ(view->rows()[0].first.title, "Caf\u00e9 e\u0301t\u00e9");
  EXPECT_EQ(view->rows()[0].second, (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(view->rowViews()[0]->title()->text(), QString::fromUtf8("Caf\u00e9 <b>e\u0301</b><b>t</b><b>\u00e9</b>"));
  key(Qt::Key_Down);
  settle();
  saveScreenshot(*view, "palette-selected-row");
}

TEST_F(PaletteViewTest, RowViewsAreKeptAndShowEachNewRow) {
  auto expectShown = [&](const std::string& query) {
    const auto views = view->rowViews();
    ASSERT_EQ(views.size(), view->rows().size()) << query;
    for (std::size_t i = 0; i < views.size(); ++i) {
      const auto& [item, positions] = view->rows()[i];
      EXPECT_FALSE(views[i]->isHidden()) << query << " " << i;
      EXPECT_EQ(views[i]->title()->text(), PaletteRow::titleMarkup(item.title, positions)) << query << " " << i;
      EXPECT_EQ(views[i]->subtitle() != nullptr, item.subtitle && !item.subtitle->empty()) << query << " " << i;
      if (views[i]->subtitle()) {
        EXPECT_EQ(views[i]->subtitle()->text().toStdString(), *item.subtitle);
      }
      EXPECT_EQ(views[i]->detail()->text().toStdString(), item.detail);
      EXPECT_EQ(views[i]->shortcut() != nullptr, item.shortcut.has_value()) << query << " " << i;
      EXPECT_EQ(views[i]->isSelected(), static_cast<int>(i) == view->selection()) << query << " " << i;
    }
  };
  const auto first = view->rowViews();
  ASSERT_GT(first.size(), 3u);
  expectShown("");
  for (const char* query : {"d", "db", "db-m", "zzz", "e", ""}) {
    view->setQuery(query);
    expectShown(query);
    // The views are made once and shown again.
    const auto views = view->rowViews();
    for (std::size_t i = 0; i < std::min(views.size(), first.size()); ++i) EXPECT_EQ(views[i], first[i]) << query;
  }
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  expectShown("two rows down");
  key(Qt::Key_Up);
  expectShown("one row down");
}

// After a model change a keystroke ranks the rows the palette had: the new ones are built on a
// worker and swapped in on the main thread, where the query typed meanwhile is ranked again.
TEST_F(PaletteViewTest, AModelChangeIsPreparedOffTheMainThreadAndTheQueryRankedAgain) {
  Library library = model->library();
  const UUID removed = library.hosts[1].id;
  library.hosts.erase(library.hosts.begin() + 1);
  library.hosts.push_back(host("db-replica", "db2.example"));
  const UUID added = library.hosts.back().id;
  model->setLibrary(library);
  view->setQuery("db");
  const auto hostRows = [&] { return PaletteViewTest::hostRows(*view); };
  // The main thread did not rebuild the rows: the keystroke ranked those of the state before.
  const auto stale = hostRows();
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].first, "db-main");
  // The removed host's row is checked when chosen, and does nothing.
  view->clickRow(stale[0].second);
  EXPECT_TRUE(chosen.empty());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !hostRows().empty() && hostRows()[0].first == "db-replica"; }));
  EXPECT_EQ(view->query(), "db");
  const auto fresh = hostRows();
  ASSERT_EQ(fresh.size(), 1u);
  view->clickRow(fresh[0].second);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], PaletteAction{PaletteAction::ConnectHost{added}});
  for (const auto& row : view->rows()) EXPECT_NE(row.first.action, PaletteAction{PaletteAction::ConnectHost{removed}});
}

// Opening before any rows were prepared shows at once those that take no host library to build,
// and fills in the rest when the worker's come, ranked for the query typed meanwhile.
TEST_F(PaletteViewTest, AFirstOpeningShowsTheCommandsAtOnceAndFillsInTheHosts) {
  view.reset();
  CommandPaletteView fresh(
      *model, true, [this](const PaletteAction& action) { chosen.push_back(action); }, [] {});
  fresh.show();
  EXPECT_TRUE(hostRows(fresh).empty()) << "the host rows were built on the main thread";
  EXPECT_FALSE(fresh.rows().empty());
  fresh.setQuery("db");
  EXPECT_TRUE(hostRows(fresh).empty());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !hostRows(fresh).empty(); }));
  EXPECT_EQ(fresh.query(), "db");
  EXPECT_EQ(fresh.rows(), PaletteCatalog::results(model->paletteContext(true), "db"));
  const auto found = hostRows(fresh);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "db-main");
  fresh.clickRow(found[0].second);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], PaletteAction{PaletteAction::ConnectHost{model->library().hosts[1].id}});
}

// The window's rows are prepared while the palette is closed and shown as it opens; opened right
// after a change, it shows those of the state before until the new ones come.
TEST_F(PaletteViewTest, OpeningTheWindowsPaletteShowsTheRowsPreparedBefore) {
  QMainWindow window;
  // Not shown: a shown window reads the library from its database, in place of the one set here.
  auto* presenter = installWindow(window);
  auto rename = [&](const std::string& label) {
    Library library = model->library();
    library.hosts[1].label = label;
    model->setLibrary(library);
  };
  auto open = [&] {
    model->perform(PaletteAction::app(AppAction::commandPalette), false);
    EXPECT_TRUE(presenter->palette());
    return presenter->palette();
  };
  auto close = [&] {
    model->navigation().setShowingPalette(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->paletteSheet(); }));
  };
  auto titles = [&] {
    std::vector<std::string> found;
    for (const auto& [title, index] : hostRows(*presenter->palette())) found.push_back(title);
    return found;
  };
  // The rows prepared at start-up are shown as the palette opens.
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter->paletteRows().isPrepared(); }));
  open()->setQuery("db");
  EXPECT_EQ(titles(), std::vector<std::string>{"db-main"});
  close();

  // A change while closed is prepared before the next opening.
  rename("db-primary");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto& items = presenter->paletteRows().current()->search.items();
    return std::any_of(items.begin(), items.end(), [](const PaletteItem& item) { return item.title == "db-primary"; });
  }));
  open()->setQuery("db");
  EXPECT_EQ(titles(), std::vector<std::string>{"db-primary"});
  close();

  // Opened in the same turn as a change: no rows are built on the main thread.
  rename("db-secondary");
  open()->setQuery("db");
  EXPECT_EQ(titles(), std::vector<std::string>{"db-primary"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == std::vector<std::string>{"db-secondary"}; }));
  EXPECT_EQ(presenter->palette()->query(), "db");
  close();
  delete window.takeCentralWidget();
}

TEST_F(PaletteViewTest, QuickConnectModeKeepsTheRows) {
  view->setQuery("db");
  const auto rows = view->rows();
  model->navigation().setPaletteMode(NavigationState::PaletteMode::quickConnect);
  EXPECT_EQ(view->field()->placeholderText(), "user@host:port");
  EXPECT_EQ(view->rows(), rows);
}

TEST_F(PaletteViewTest, ReturnRunsTheActionAfterThePaletteCloses) {
  QMainWindow window;
  auto* presenter = installWindow(window);
  window.show();
  model->perform(PaletteAction::app(AppAction::commandPalette), true);
  ASSERT_TRUE(presenter->paletteSheet());
  ASSERT_TRUE(presenter->palette());
  EXPECT_TRUE(presenter->paletteSheet()->isVisible());
  settle();
  saveScreenshot(*presenter->paletteSheet(), "palette-sheet");
  QTest::keyClicks(presenter->palette()->field(), "settings");
  QTest::keyClick(presenter->palette()->field(), Qt::Key_Return);
  EXPECT_FALSE(model->navigation().showingPalette());
  EXPECT_FALSE(model->showingSettings());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->showingSettings(); }));
  EXPECT_EQ(model->navigation().recents(), std::vector<std::string>{"app:settings"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter->paletteSheet(); }));

  // Escape closes without choosing.
  model->setShowingSettings(false);
  model->perform(PaletteAction::app(AppAction::quickConnect), false);
  ASSERT_TRUE(presenter->palette());
  QTest::keyClicks(presenter->palette()->field(), "db");
  QTest::keyClick(presenter->palette()->field(), Qt::Key_Escape);
  EXPECT_FALSE(model->navigation().showingPalette());
  settle();
  EXPECT_EQ(model->navigation().recents().size(), 1u);
  delete window.takeCentralWidget();
}

}  // namespace
}  // namespace cvl
