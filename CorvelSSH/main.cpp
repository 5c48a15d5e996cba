#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QUrl>
#include <csignal>
#include <exception>
#include <optional>
#include <thread>

#include "CVLBase/System/ProcessHardening.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUIModel/App/SingleInstance.h"
#include "CorvelSSH/BusConnections.h"
#include "CorvelSSH/CorvelSSHApp.h"
#include "CorvelSSH/DatabasePreparation.h"
#include "CorvelSSH/ExitDeadline.h"
#include "CorvelSSH/QtPluginFolder.h"

namespace {

// The arguments that are URLs (what the desktop passes for a scheme the application handles).
QStringList openedURLs(const QStringList& arguments) {
  QStringList urls;
  for (const auto& argument : arguments.mid(1)) {
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && argument.contains(':')) urls.push_back(argument);
  }
  return urls;
}

}  // namespace

int main(int argc, char** argv) {
  cvl::ProcessHardening::apply();
  std::signal(SIGPIPE, SIG_IGN);
  cvl::QtPluginFolder::apply();
  const auto startup = cvl::AppModel::Startup::standard();
  cvl::DatabasePreparation database(startup);
  // Fontconfig reads its configuration and font caches while Qt connects to the display, so the
  // window's first text finds them loaded.
  std::jthread fontConfiguration([] { FcInit(); });
  QApplication app(argc, argv);
  // The buses connect while the window is built (a session bus may first have to be started).
  cvl::BusConnections buses;
  // Right before the application goes, later posts from worker threads are dropped.
  struct CloseExecutors {
    ~CloseExecutors() { cvl::QtMainExecutor::closeAll(); }
  } closeExecutors;
  cvl::CorvelSSHApp::prepareApplication();

  const auto urls = openedURLs(QApplication::arguments());
  // Without a private folder for the socket the application still runs, only not alone.
  std::optional<cvl::SingleInstance> instance;
  try {
    instance.emplace(cvl::SingleInstance::defaultSocketPath());
  } catch (const std::exception&) {
  }
  // An instance that takes the URLs ends this start; one that does not answer is replaced.
  if (instance && !instance->listen()) {
    if (instance->forward(urls)) return 0;
    if (!instance->takeOver()) instance.reset();
  }

  // Quit ends the process even where a worker never returns: what it cut off is finished or
  // undone at the next start.
  QObject::connect(&app, &QCoreApplication::aboutToQuit,
                   [] { cvl::ExitDeadline::arm(cvl::ExitDeadline::standardBound, 0); });
  cvl::CorvelSSHApp entry(cvl::AppModel::start(startup, database.take()), &buses);
  if (instance) {
    QObject::connect(&*instance, &cvl::SingleInstance::urlsReceived, &app,
                     [&entry](const QStringList& received) { entry.openURLs(received); });
    // A later start took over while this one did not answer (stopped, or busy for long): it
    // owns the profile now, so this one ends the way Quit does, saving what it holds.
    QObject::connect(&*instance, &cvl::SingleInstance::superseded, &app, &QCoreApplication::quit);
  }
  if (!entry.show()) return 1;
  cvl::QtPluginFolder::addImageFormatsAfterFirstPaint(entry.window());
  if (!urls.isEmpty()) entry.openURLs(urls);
  return QApplication::exec();
}
