#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Settings/PINSetupView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/screen/ScreenJourney.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// The share of the window's pixels that the X server shows near black. No window of the light
// widget palette has more than a few (text, icons, borders); one the server never got a frame
// for is all black.
double nearBlackShare(QWidget& window) {
  const QImage shown =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  if (shown.isNull() || shown.width() * shown.height() == 0) return 1;
  qint64 dark = 0;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      if (qRed(line[x]) < 24 && qGreen(line[x]) < 24 && qBlue(line[x]) < 24) ++dark;
    }
  }
  return static_cast<double>(dark) / (static_cast<double>(shown.width()) * shown.height());
}

// The share of near-black pixels of what the X server's screen (the root window's image, so
// whatever the window system really shows) has where `window` lies, outside `covered`.
// `xwd -root` is no witness for this: the application's windows use a colormap of their own, so
// it reads them apart from the root, each area through the lowest of them, and the server gives
// black for what other windows cover there: a window over another of the application's comes out
// black although the screen shows it drawn.
double nearBlackShareOnScreen(QWidget& window, const QRect& covered, QImage* screenImage = nullptr) {
  QScreen* screen = window.screen();
  const QImage shown = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (screenImage) *screenImage = shown;
  const QRect area = QRect(window.mapToGlobal(QPoint(0, 0)), window.size())
                         .intersected(screen->geometry())
                         .translated(-screen->geometry().topLeft());
  qint64 dark = 0;
  qint64 counted = 0;
  for (int y = area.top(); y <= area.bottom() && y < shown.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = area.left(); x <= area.right() && x < shown.width(); ++x) {
      if (covered.contains(QPoint(x, y) + screen->geometry().topLeft())) continue;
      ++counted;
      if (qRed(line[x]) < 24 && qGreen(line[x]) < 24 && qBlue(line[x]) < 24) ++dark;
    }
  }
  return counted == 0 ? 1 : static_cast<double>(dark) / static_cast<double>(counted);
}

std::string describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class LongSessionScreenTest : public ScreenJourney {
 protected:
  void saveLocalHost(const std::string& label) {
    {
      auto work = ownWork();
      SSHHost host;
      host.label = label;
      host.connectionKind = "local";
      host.address = "/bin/sh";
      model().database().saveRecord(std::move(host), Date::clock::now());
    }
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& host : model().library().hosts)
        if (host.label == label) return true;
      return false;
    }));
  }

  // Waits for a new visible window of that type, exposed on the server.
  template <typename W>
  W* shownWindow() {
    W* window = waitForWindow<W>(Seconds(30));
    if (window) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    return window;
  }

  // What the server shows of the window is what its widgets paint, and not a black frame.
  void expectPainted(QWidget& window, const QString& step) {
    expectShownAsPainted(window, step);
    EXPECT_LT(nearBlackShare(window), 0.2) << step.toStdString();
  }

  // The steps of a long session: four tabs of local shells with splits, Settings with a theme and a
  // font change, and a key import whose file comes through the file dialog.
  void useForAWhile() {
    ASSERT_NO_FATAL_FAILURE(saveLocalHost("Shell"));
    std::vector<std::shared_ptr<TerminalSession>> tabs;
    for (int tab = 0; tab < 4; ++tab) {
      auto session = openHost("Shell");
      ASSERT_NE(session, nullptr);
      ASSERT_TRUE(shellAnswers(*session));
      tabs.push_back(session);
    }
    model().setSelectedSessionID(tabs.front()->id());
    chooseMenuCommand("Split Right");
    ASSERT_TRUE(waitUntil([&] { return model().sessions().size() == 5; }));
    chooseMenuCommand("Split Down");
    ASSERT_TRUE(waitUntil([&] { return model().sessions().size() == 6; }));
    for (const auto& session : model().sessions()) ASSERT_TRUE(shellAnswers(*session));

    auto* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    ASSERT_GE(settings->defaultTheme()->count(), 2);
    settings->defaultTheme()->setCurrentIndex(settings->defaultTheme()->count() - 1);
    ASSERT_GE(settings->font()->count(), 2);
    settings->font()->setCurrentIndex(1);
    idle(std::chrono::milliseconds(200));
    settings->close();
    ASSERT_TRUE(waitUntil([&] { return topWindow<SettingsView>() == nullptr; }));

    std::filesystem::path file;
    {
      auto work = ownWork();
      file = profile().home() / "id_long_session";
      const auto made =
          runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "long", "-f", file.string()});
      ASSERT_EQ(made.exitCode, 0) << made.standardError;
    }
    auto* keys = showKeys();
    ASSERT_NE(keys, nullptr);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(keys->findChild<QToolButton*>("add"), "Import Key…"));
    auto* import = shownWindow<KeyImportView>();
    ASSERT_NE(import, nullptr);
    ASSERT_NO_FATAL_FAILURE(type(import->nameField(), "Long Session"));
    ASSERT_NO_FATAL_FAILURE(answerFileDialog(file, [&] { clickButton(import, "Choose File…"); }));
    ASSERT_TRUE(
        waitUntil([&] { return import->privateKeyField()->toPlainText().contains("OPENSSH PRIVATE KEY"); }));
    ASSERT_NO_FATAL_FAILURE(click(import->actionButton()));
    ASSERT_TRUE(waitUntil([&] { return topWindow<KeyImportView>() == nullptr; }))
        << import->error().value_or("").toStdString();
    showSidebarItem("All Hosts");
  }

  // The X server's screen shows `parent` drawn where `child` (none: nothing) leaves it in sight;
  // a black parent saves the screen's image under the artifact folder.
  void expectDrawnOnScreenAround(QWidget& parent, QWidget* child, const QString& step) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    if (child) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
    }
    // A hang guard only: a window that is drawn shows so at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    double share = 1;
    QImage screen;
    for (;;) {
      idle(std::chrono::milliseconds(40));
      auto work = ownWork();
      share = nearBlackShareOnScreen(parent, child ? child->frameGeometry() : QRect(), &screen);
      if (share < 0.2 || std::chrono::steady_clock::now() > deadline) break;
    }
    if (share < 0.2) return;
    const QString path = QDir::currentPath() + "/Testing/screen/" + step + "-screen.png";
    QDir().mkpath(QFileInfo(path).path());
    screen.save(path);
    ADD_FAILURE() << step.toStdString() << ": the screen shows " << static_cast<int>(share * 100)
                  << "% of the parent black around its dialog; see " << path.toStdString();
  }

  // The host editor of a new host with its New Port Forward sheet open on top, the sheet moved
  // aside so that the editor's whole frame is in sight.
  std::pair<HostEditorView*, PortForwardEditorView*> openHostEditorAndForward() {
    chooseMenuCommand("New Host…");
    auto* editor = shownWindow<HostEditorView>();
    if (!editor) return {};
    expectPainted(*editor, "host-editor");
    QPushButton* addLocal = nullptr;
    for (auto* button : editor->findChildren<QPushButton*>())
      if (button->text() == "Add Local") addLocal = button;
    EXPECT_NE(addLocal, nullptr);
    if (!addLocal) return {editor, nullptr};
    addLocal->click();
    auto* forward = shownWindow<PortForwardEditorView>();
    if (!forward) return {editor, nullptr};
    const QRect area = editor->screen()->availableGeometry();
    forward->move(area.right() - forward->frameGeometry().width(), area.top());
    editor->move(area.left(), area.top());
    EXPECT_TRUE(
        waitUntil([&] { return !forward->frameGeometry().intersects(editor->frameGeometry()); }, Seconds(10)))
        << "the sheet at " << describe(forward->frameGeometry()) << " still covers the editor at "
        << describe(editor->frameGeometry());
    return {editor, forward};
  }
};

TEST_F(LongSessionScreenTest, DialogsOpenedLateInALongSessionAreDrawn) {
  ASSERT_NO_FATAL_FAILURE(useForAWhile());
  for (int round = 0; round < 3; ++round) {
    const auto [editor, forward] = openHostEditorAndForward();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(forward, nullptr);
    expectPainted(*forward, QString("late-forward-%1").arg(round));
    expectPainted(*editor, QString("late-editor-under-forward-%1").arg(round));
    forward->reject();
    editor->reject();
    ASSERT_TRUE(waitUntil([&] { return topWindow<HostEditorView>() == nullptr; }));
  }
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  expectPainted(*settings, "late-settings");
  settings->close();
  expectShownAsPainted(window(), "late-main-window");
}

TEST_F(LongSessionScreenTest, AParentStaysDrawnWhileItsChildDialogIsOpen) {
  const auto [editor, forward] = openHostEditorAndForward();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(forward, nullptr);
  expectPainted(*editor, "editor-under-forward");
  // Uncovered again, the parent draws what the child hid.
  forward->move(editor->frameGeometry().topLeft());
  idle(std::chrono::milliseconds(200));
  const QRect area = editor->screen()->availableGeometry();
  forward->move(area.right() - forward->frameGeometry().width(), area.top());
  ASSERT_TRUE(
      waitUntil([&] { return !forward->frameGeometry().intersects(editor->frameGeometry()); }, Seconds(10)));
  expectPainted(*editor, "editor-uncovered");
  forward->reject();
  editor->reject();
}

// Each window stays drawn on the screen while one of its dialogs is up over it, and after.
TEST_F(LongSessionScreenTest, SettingsStaysDrawnOnTheScreenUnderSetPINAndAfter) {
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr);
  expectDrawnOnScreenAround(*settings, nullptr, "settings");
  QPushButton* setPIN = nullptr;
  for (auto* button : settings->findChildren<QPushButton*>())
    if (button->text() == "Set PIN…" && button->isVisible()) setPIN = button;
  ASSERT_NE(setPIN, nullptr);
  click(setPIN);
  auto* pin = shownWindow<PINSetupView>();
  ASSERT_NE(pin, nullptr);
  expectDrawnOnScreenAround(*settings, pin, "settings-under-set-pin");
  pin->reject();
  ASSERT_TRUE(waitUntil([&] { return topWindow<PINSetupView>() == nullptr; }));
  expectDrawnOnScreenAround(*settings, nullptr, "settings-after-set-pin");
  settings->close();
}

TEST_F(LongSessionScreenTest, TheHostEditorStaysDrawnOnTheScreenUnderNewPortForward) {
  const auto [editor, forward] = openHostEditorAndForward();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(forward, nullptr);
  expectDrawnOnScreenAround(*editor, forward, "editor-under-forward-on-screen");
  // Over the editor, as it opens.
  forward->move(editor->frameGeometry().topLeft() + QPoint(40, 40));
  expectDrawnOnScreenAround(*editor, forward, "editor-under-forward-over-it");
  forward->reject();
  expectDrawnOnScreenAround(*editor, nullptr, "editor-after-forward");
  editor->reject();
}

TEST_F(LongSessionScreenTest, TheFilesWindowStaysDrawnOnTheScreenWhileItsRouteAsks) {
  std::unique_ptr<SshdServer> server;
  UUID hostID;
  {
    auto work = ownWork();
    server = std::make_unique<SshdServer>();
    SSHHost host;
    host.label = "Files";
    host.address = server->host();
    host.port = server->port();
    host.username = server->username();
    hostID = host.id;
    model().database().saveRecord(std::move(host), Date::clock::now());
  }
  ASSERT_TRUE(waitUntil([&] { return model().library().hosts.size() == 1; }));
  root().openFiles(hostID);
  auto* browser = waitForView<SFTPBrowserView>();
  ASSERT_NE(browser, nullptr);
  auto* files = browser->window();
  auto* trust = waitForView<HostKeyPromptView>(files, Seconds(30));
  ASSERT_NE(trust, nullptr);
  expectDrawnOnScreenAround(*files, trust->window(), "files-under-host-key");
  clickButton(trust, "Trust and Connect");
  // sshd asks through PAM's keyboard-interactive question or for a plain password.
  PromptView* password = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* shown : files->findChildren<PromptView*>())
      if (shown->isVisible() &&
          (qobject_cast<PasswordPromptView*>(shown) || qobject_cast<KeyboardInteractivePromptView*>(shown)))
        password = shown;
    return password != nullptr;
  }));
  expectDrawnOnScreenAround(*files, password->window(), "files-under-password");
  answerPasswordIn(files, server->password());
  ASSERT_TRUE(waitUntil([&] { return browser->browser().isConnected(); }));
  expectDrawnOnScreenAround(*files, nullptr, "files-connected");
  files->close();
}

}  // namespace
}  // namespace cvl
