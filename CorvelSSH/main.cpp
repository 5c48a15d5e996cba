#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "CVLTerminal/View/CVLTerminalView.h"

namespace {

// Until the main window stands, the window shows one terminal on the user's login shell.
class LoginShell : public cvl::TerminalEngineDelegate {
 public:
  LoginShell(QMainWindow& window, cvl::CVLTerminalView& view) : window_(window), view_(view) {}

  ~LoginShell() override {
    notifier_.reset();
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0) {
      ::kill(pid_, SIGHUP);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool start() {
    const passwd* user = ::getpwuid(::getuid());
    const std::string shell = user && user->pw_shell && *user->pw_shell ? user->pw_shell : "/bin/sh";
    const std::string loginName = "-" + shell.substr(shell.rfind('/') + 1);
    winsize size{static_cast<unsigned short>(view_.rows()), static_cast<unsigned short>(view_.columns()), 0,
                 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("COLORTERM", "truecolor", 1);
      if (user && user->pw_dir) (void)::chdir(user->pw_dir);
      ::execl(shell.c_str(), loginName.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readOutput(); });
    return true;
  }

  void send(cvl::ByteView bytes) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  }

  void sizeChanged(int columns, int rows) override {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  void titleChanged(const std::string& title) override {
    window_.setWindowTitle(QString::fromStdString(title).left(256));
  }

 private:
  void readOutput() {
    char buffer[16384];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      view_.feed(cvl::ByteView(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      notifier_->setEnabled(false);
      QApplication::quit();
    }
  }

  QMainWindow& window_;
  cvl::CVLTerminalView& view_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("CorvelSSH");
  QMainWindow window;
  window.setWindowTitle("CorvelSSH");
  auto* view = new cvl::CVLTerminalView();
  window.setCentralWidget(view);
  window.resize(1100, 680);
  auto shell = std::make_shared<LoginShell>(window, *view);
  view->setDelegate(shell);
  window.show();
  view->setFocus();
  QApplication::processEvents();
  if (!shell->start()) return 1;
  const int result = QApplication::exec();
  delete window.takeCentralWidget();
  return result;
}
