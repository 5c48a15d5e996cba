#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <csignal>
#include <exception>
#include <memory>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionView.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLUI/App/QtMainExecutor.h"

// Until the root view lands, the window shows one terminal session on the user's login shell.
int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("CorvelSSH");
  cvl::QtMainExecutor::install();

  QMainWindow window;
  window.setWindowTitle("CorvelSSH");
  window.resize(1100, 680);
  auto session = std::make_shared<cvl::TerminalSession>("Local", cvl::TerminalTheme::clearDark(), false);
  window.setCentralWidget(new cvl::TerminalSessionView(session));
  session->onEnd = [](cvl::TerminalSession&) { QApplication::quit(); };
  window.show();

  try {
    session->start(cvl::LocalShell::start(std::nullopt, 80, 24, {}));
  } catch (const std::exception& error) {
    QMessageBox::critical(&window, "CorvelSSH", QString::fromUtf8(error.what()));
    return 1;
  }
  const int result = QApplication::exec();
  session->close();
  delete window.takeCentralWidget();
  return result;
}
