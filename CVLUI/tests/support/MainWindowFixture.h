#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <memory>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl::testing {

// A model over an in-memory database with the Qt event loop as its main executor.
struct MainWindowFixture {
  MainWindowFixture() { QtMainExecutor::install(); }

  std::unique_ptr<AppModel> model =
      std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr);

  // A session still connecting, so the model queues its questions.
  std::shared_ptr<TerminalSession> addSession(const std::string& title) {
    auto session = std::make_shared<TerminalSession>(title, TerminalTheme::clearDark(), false);
    auto sessions = model->sessions();
    sessions.push_back(session);
    model->setSessions(sessions);
    return session;
  }

  // Runs the posted work (deliveries, queued re-evaluations) for a short while.
  static void settle(int milliseconds = 50) {
    QCoreApplication::sendPostedEvents();
    QTest::qWait(milliseconds);
    QCoreApplication::sendPostedEvents();
  }

  // Saves a picture of the widget under the test's artifact folder.
  static QString saveScreenshot(QWidget& widget, const QString& name) {
    const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath());
    const QString path = directory + "/" + name + ".png";
    widget.grab().toImage().save(path);
    return path;
  }
};

}  // namespace cvl::testing
