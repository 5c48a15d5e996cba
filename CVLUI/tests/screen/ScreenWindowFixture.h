#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <memory>
#include <optional>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUI/App/AppServices.h"
#include "CVLUI/Commands/CommandPresenter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/TemporaryServiceParts.h"

namespace cvl::testing {

// What the X server shows of a window against what its widgets paint.
struct ScreenComparison {
  QImage shown;
  QImage painted;
  QRect differing;  // empty when they agree

  bool agrees() const { return differing.isEmpty() && shown.size() == painted.size(); }
};

inline QRect differingRegion(const QImage& shown, const QImage& painted) {
  if (shown.size() != painted.size()) return QRect(QPoint(0, 0), shown.size().expandedTo(painted.size()));
  QRect region;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) region |= QRect(x, y, 1, 1);
    }
  }
  return region;
}

inline ScreenComparison compareWithServer(QWidget& window) {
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

inline QString artifactDirectory() {
  const QString directory = qEnvironmentVariable("CVL_ARTIFACTS", qEnvironmentVariable("CVL_ARTIFACT_DIR"));
  const QString path = directory.isEmpty() ? QDir::currentPath() + "/Testing/screen" : directory;
  QDir().mkpath(path);
  return path;
}

// Lets the window's events settle and expects the server to show what the widgets paint; on a
// difference both pictures and the region are saved under the artifact folder.
inline void expectShownAsPainted(QWidget& window, const QString& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  ScreenComparison comparison;
  for (;;) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    comparison = compareWithServer(window);
    if (comparison.agrees() || std::chrono::steady_clock::now() > deadline) break;
    QTest::qWait(40);
  }
  if (comparison.agrees()) return;
  const QString base = artifactDirectory() + "/" + step;
  comparison.shown.save(base + "-server.png");
  comparison.painted.save(base + "-painted.png");
  const QRect& r = comparison.differing;
  ADD_FAILURE() << step.toStdString() << ": the server shows " << r.width() << "x" << r.height() << " at (" << r.x()
                << "," << r.y() << ") other than the widgets paint; see " << base.toStdString() << "-server.png";
}

// The main window as the application assembles it: a RootView over an AppModel with the
// services, the toolbar's primary tools and the commands in the menu bar.
class ScreenWindowFixture : public MainWindowFixture {
 public:
  ScreenWindowFixture() {
    QApplication::setCursorFlashTime(0);  // carets stay drawn instead of blinking
    model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), std::make_shared<InMemorySecretStore>(),
                                       nullptr, nullptr);
    services = std::make_unique<AppServices>(*model, temporaryServiceParts());
    services->setWindow(&window);
    window.setWindowTitle("CorvelSSH");
    window.resize(1100, 680);
    root = new RootView(*model);
    auto* sessions = root->sessionColumn()->sessionsView();
    sessions->addPrimaryTools([services = services.get()](QToolBar& toolbar) {
      services->assistant().addToolbarButton(toolbar);
    });
    QObject::connect(&services->assistant(), &AICommandSupport::toolbarChanged, sessions,
                     &SessionsView::refreshToolbar);
    services->attachSessionWindow(*sessions);
    window.setCentralWidget(root);
    installCommands(window, *root);
  }

  ~ScreenWindowFixture() {
    for (const auto& session : AppModel::Sessions(model->sessions())) session->close();
    delete window.takeCentralWidget();
    services.reset();
  }

  // Shows the window with the pointer away from it, so no hover changes what is drawn.
  void show() {
    QCursor::setPos(window.screen()->geometry().bottomRight());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    settle();
  }

  SessionsView& sessions() const { return *root->sessionColumn()->sessionsView(); }

  QMainWindow window;
  RootView* root = nullptr;
  std::unique_ptr<AppServices> services;
};

}  // namespace cvl::testing
