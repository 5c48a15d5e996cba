#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <filesystem>
#include <future>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLTestSupport/Process/ScopedVariable.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

using StartupJourney = Journey;

// Watches the paints of the main window: what its host list held when the window was first
// painted, and whether the page of a library without hosts was ever painted.
class HostListPaints : public QObject {
 public:
  HostListPaints() { qApp->installEventFilter(this); }
  ~HostListPaints() override { qApp->removeEventFilter(this); }

  std::optional<int> rowsAtFirstPaint;
  bool emptyLibraryPainted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->objectName() == "emptyNewHostButton") emptyLibraryPainted = true;
    if (!rowsAtFirstPaint && widget->isWindow()) {
      if (auto* list = widget->findChild<HostListView*>()) rowsAtFirstPaint = list->list()->model()->rowCount();
    }
    return false;
  }
};

// A start, to the shown window and a while of idling, opens none of the libraries that only
// dictation, the login-password check, security keys, TPM keys, the online services (sync,
// cloud accounts, the assistant, update checks), the keyring and the desktop's applications for
// files use: each opens its own when first used.
TEST_F(StartupJourney, AStartOpensNoLibraryOfAFeatureNotUsedYet) {
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  idle(std::chrono::milliseconds(500));
  for (const char* soname :
       {"libpocketsphinx.so.3", "libsphinxbase.so.3", "libpulse.so.0", "libpam.so.0", "libhidapi-hidraw.so.0",
        "libtss2-esys.so.0", "libtss2-tctildr.so.0", "libtss2-rc.so.0", "libcurl.so.4", "libsecret-1.so.0",
        "libgio-2.0.so.0", "libgobject-2.0.so.0"}) {
    EXPECT_FALSE(isLibraryLoaded(soname)) << soname;
  }
}

// The first secret the user stores, after a start that did not open libsecret, reaches the
// keyring.
TEST_F(StartupJourney, TheFirstStoredSecretOpensTheKeyringLibrary) {
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  EXPECT_FALSE(isLibraryLoaded("libsecret-1.so.0"));
  ASSERT_NO_FATAL_FAILURE(generateKey("first key"));
  EXPECT_TRUE(isLibraryLoaded("libsecret-1.so.0"));
  const auto keys = model().library().keys;
  ASSERT_EQ(keys.size(), 1u);
  const auto store = model().secrets().workerStore();
  const auto secret =
      std::async(std::launch::async, [&] { return store->read(keys.front().privateKeySecretRef); }).get();
  ASSERT_TRUE(secret);
  EXPECT_NE(std::string(secret->text()).find("OPENSSH PRIVATE KEY"), std::string::npos);
}

// Started with the data folder on a full disk: the window says for as long as it lasts that
// nothing changed now is kept while it shows the hosts as saved, a new host is refused with the
// full disk's sentence and kept open, and once space is freed the database opens by itself and
// the host saves; a later start has both.
TEST_F(StartupJourney, AStartOnAFullDiskSaysSoUntilSpaceIsFreedAndLosesNoHost) {
  const auto hostNamed = [&](const std::string& label) {
    const auto& hosts = model().library().hosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const SSHHost& host) { return host.label == label; });
  };
  const auto newHost = [&](const QString& label) {
    auto* list = root().findChild<HostListView*>();
    EXPECT_NE(list, nullptr);
    if (!list) return static_cast<HostEditorView*>(nullptr);
    click(list->findChild<QAbstractButton*>("newHostButton"));
    auto* editor = waitForWindow<HostEditorView>();
    EXPECT_NE(editor, nullptr);
    if (!editor) return editor;
    type(editor->labelField(), label);
    type(editor->addressField(), label + ".example");
    click(editor->actionButton());
    return editor;
  };
  ASSERT_TRUE(waitUntil([&] { return window().isVisible(); }));
  ASSERT_NE(newHost("saved"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr && hostNamed("saved"); }));
  EXPECT_FALSE(root().databaseBanner()->isVisible());
  quit();

  FillableFilesystem disk(4096);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  {
    auto work = ownWork();
    std::filesystem::copy(profile().dataFolder(), disk.path() / "CorvelSSH", std::filesystem::copy_options::recursive);
  }
  ScopedVariable dataHome("XDG_DATA_HOME", disk.path().string());
  disk.fill();
  launch();
  auto* banner = root().databaseBanner();
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && hostNamed("saved"); }));
  EXPECT_NE(banner->text().toStdString().find("The disk is full"), std::string::npos);
  EXPECT_NE(banner->text().toStdString().find("nothing you change now can be kept"), std::string::npos);
  EXPECT_EQ(root().errorAlert(), nullptr) << "the banner says it; no dialog at the start";

  QPointer<HostEditorView> editor = newHost("added");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(waitUntil([&] { return editor->error().has_value(); }));
  EXPECT_EQ(editor->error()->toStdString(), "The disk is full. Free some space and save again.");
  EXPECT_TRUE(banner->isVisible());

  disk.empty();
  // Saving again asks the database to open at once; until it has, the save is still refused.
  click(editor->actionButton());
  ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
  if (topWindow<HostEditorView>() == editor) click(editor->actionButton());
  ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr && hostNamed("added"); }))
      << (editor ? editor->error().value_or("").toStdString() : "");

  relaunch();
  ASSERT_TRUE(waitUntil([&] { return hostNamed("saved") && hostNamed("added"); }));
  EXPECT_FALSE(root().databaseBanner()->isVisible());
  quit();
}

// A start with a library of hosts paints its window before it builds the host rows, shows no
// page of an empty library meanwhile, and then lists every host in order.
TEST_F(StartupJourney, AStartPaintsTheWindowBeforeTheHostRowsAndNeverShowsAnEmptyLibrary) {
  constexpr int hosts = 300;
  quit();
  {
    auto work = ownWork();
    auto database = AppDatabase::openDatabase(AppDatabase::defaultDatabaseURL());
    database.writer().write([](Database& db) {
      for (int i = 0; i < hosts; ++i) {
        SSHHost host;
        host.label = "host-" + std::to_string(i);
        host.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        AppDatabase::saveRecordInDatabase(db, std::move(host), Date::clock::now());
      }
    });
  }
  HostListPaints paints;
  launch();
  auto* list = root().findChild<HostListView*>();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitUntil([&] { return paints.rowsAtFirstPaint.has_value(); }));
  EXPECT_EQ(*paints.rowsAtFirstPaint, 0) << "the rows were built before the window's first paint";
  const auto* rows = list->list()->model();
  ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == hosts; })) << rows->rowCount() << " rows";
  EXPECT_EQ(rows->index(0, 0).data().toString(), "host-0");
  EXPECT_EQ(rows->index(hosts - 1, 0).data().toString(), "host-299");
  EXPECT_EQ(list->emptyState(), nullptr);
  EXPECT_FALSE(paints.emptyLibraryPainted) << "the page of an empty library showed for a library of hosts";
}

}  // namespace
}  // namespace cvl::testing
