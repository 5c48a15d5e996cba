/*
 * Compares the pixels the X server holds for a window with the pixels its widgets paint, once the
 * application has been brought to rest. Set-up stills the caret and moves the pointer before the
 * base journey starts; a test then adds sessions or hosts and asks for the comparison. That
 * comparison is repeated until both pictures match or a time limit passes, and only the last pair
 * is judged and, on a mismatch, written to disk.
 */
#include "CorvelSSH/tests/screen/ScreenJourney.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <chrono>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionsView.h"

namespace cvl::testing {
namespace {

QString artifactDirectory() {
  // The second variable is read only when the first is unset. An empty result falls back to a
  // folder below the current directory.
  const QString directory = qEnvironmentVariable("CVL_ARTIFACTS", qEnvironmentVariable("CVL_ARTIFACT_DIR"));
  const QString path = directory.isEmpty() ? QDir::currentPath() + "/Testing/screen" : directory;
  QDir().mkpath(path);
  return path;
}

}  // namespace

QRect differingRegion(const QImage& shown, const QImage& painted) {
  // Returning here also keeps the scan below within both images. For example, 100x50 against 80x60
  // gives 100x60 at the origin.
  if (shown.size() != painted.size()) return QRect(QPoint(0, 0), shown.size().expandedTo(painted.size()));
  QRect region;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      // The mask drops the top byte, which carries no colour in RGB32. Uniting with an empty
      // rectangle yields the other one, so the first difference starts the box: differences at
      // (3,2) and (7,5) give 5x4 at (3,2).
      if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) region |= QRect(x, y, 1, 1);
    }
  }
  return region;
}

ScreenComparison compareWithServer(QWidget& window) {
  ScreenComparison result;
  // The server's copy of the window's own drawable, read back through the connection that drew it.
  result.shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  // What the widgets paint (as QWidget::grab() renders it), over the window's colour: a window that
  // leaves its background unfilled shows stale or black pixels on a server without a compositor.
  result.painted = QImage(window.size(), QImage::Format_RGB32);
  result.painted.fill(window.palette().color(QPalette::Window));
  window.render(&result.painted);
  result.differing = differingRegion(result.shown, result.painted);
  return result;
}

void ScreenJourney::SetUp() {
  QApplication::setCursorFlashTime(0);  // carets stay drawn instead of blinking
  // The pointer away from the window, so no hover changes what is drawn.
  if (auto* screen = QGuiApplication::primaryScreen()) QCursor::setPos(screen->geometry().bottomRight());
  Journey::SetUp();
  // A skip or fatal failure in the base set-up only returns from that function, so it is checked
  // before the window is used.
  if (IsSkipped() || HasFatalFailure()) return;
  window().activateWindow();
  idle(std::chrono::milliseconds(50));
}

void ScreenJourney::TearDown() {
  // The loop runs over its own copy, so a close that changes the model's list cannot disturb it.
  for (const auto& session : AppModel::Sessions(model().sessions())) session->close();
  Journey::TearDown();
}

SessionsView& ScreenJourney::sessions() { return *root().sessionColumn()->sessionsView(); }

std::shared_ptr<TerminalSession> ScreenJourney::connectedSession(const std::string& title) {
  auto session = std::make_shared<TerminalSession>(title, TerminalTheme::clearDark(), false);
  auto open = model().sessions();
  open.push_back(session);
  model().setSessions(open);
  session->start(std::make_shared<MockShell>("$ "));
  return session;
}

void ScreenJourney::fillProfile() {
  {
    // This guard ends with the block, before the wait below starts.
    auto work = ownWork();
    for (const auto& [label, address] : {std::pair{"Test box", "127.0.0.1"}, {"Build server", "build.example.net"}}) {
      SSHHost host;
      host.label = label;
      host.address = address;
      host.username = "root";
      model().database().saveRecord(std::move(host), Date::clock::now());
    }
  }
  // The count must be exactly two, so the profile has to start without hosts.
  ASSERT_TRUE(waitUntil([this] { return model().library().hosts.size() == 2; }, Seconds(30)));
}

void ScreenJourney::expectShownAsPainted(QWidget& window, const QString& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  ScreenComparison comparison;
  for (;;) {
    idle(std::chrono::milliseconds(40));
    auto work = ownWork();
    comparison = compareWithServer(window);
    // The time is checked after comparing, so at least one comparison is made however slow the
    // first round was.
    if (comparison.agrees() || std::chrono::steady_clock::now() > deadline) break;
  }
  if (comparison.agrees()) return;
  const QString base = artifactDirectory() + "/" + step;
  // The step becomes part of the file name, so reusing one within a run overwrites the earlier
  // pictures.
  comparison.shown.save(base + "-server.png");
  comparison.painted.save(base + "-painted.png");
  const QRect& r = comparison.differing;
  ADD_FAILURE() << step.toStdString() << ": the server shows " << r.width() << "x" << r.height() << " at (" << r.x()
                << "," << r.y() << ") other than the widgets paint; see " << base.toStdString() << "-server.png";
}

}  // namespace cvl::testing
