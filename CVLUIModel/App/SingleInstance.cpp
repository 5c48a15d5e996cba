#include "CVLUIModel/App/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "CVLBase/System/AppPaths.h"

namespace cvl {

namespace {

constexpr int connectWaitMilliseconds = 1000;
constexpr int transferWaitMilliseconds = 3000;
// How often an instance looks whether its socket is still the one in place.
constexpr int socketCheckMilliseconds = 1000;

std::optional<sockaddr_un> addressOf(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return address;
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// True once the descriptor is ready for the events (or has hung up), false after the wait.
bool waitFor(int descriptor, short events, int milliseconds) {
  pollfd entry{descriptor, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// A socket connected to the path; a listener whose backlog is full is retried for a while.
Descriptor connectTo(const QString& path) {
  const auto address = addressOf(QFile::encodeName(path));
  if (!address) return Descriptor(-1);
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return socket;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMilliseconds);
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
      return socket;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) return Descriptor(-1);
    ::poll(nullptr, 0, 10);
  }
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  stopListening();
  for (auto& [descriptor, connection] : connections_) {
    connection.readable.reset();
    ::close(descriptor);
  }
}

QString SingleInstance::defaultSocketPath() {
  return QString::fromStdString((AppPaths::temporaryDirectory() / "instance").string());
}

bool SingleInstance::listen() {
  if (connectTo(socketPath_).get() >= 0) return false;
  // Nobody answers: a socket left by an instance that ended is replaced.
  return takeOver();
}

bool SingleInstance::takeOver() {
  stopListening();
  const auto path = QFile::encodeName(socketPath_);
  if (!addressOf(path)) return false;
  // Made in a private folder beside it and moved into place, the socket is the user's alone
  // from the start, and one left behind is replaced in one step.
  const auto slash = path.lastIndexOf('/');
  QByteArray folder = (slash >= 0 ? path.left(slash + 1) : QByteArray()) + ".instance.XXXXXX";
  if (!::mkdtemp(folder.data())) return false;
  const QByteArray made = folder + "/s";
  const auto address = addressOf(made);
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const bool listening =
      address && socket.get() >= 0 &&
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
      ::chmod(made.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(socket.get(), 16) == 0 &&
      ::rename(made.constData(), path.constData()) == 0;
  ::unlink(made.constData());
  ::rmdir(folder.constData());
  struct stat placed {};
  if (!listening || ::lstat(path.constData(), &placed) != 0) return false;
  socketDevice_ = placed.st_dev;
  socketInode_ = placed.st_ino;
  server_ = socket.release();
  incoming_ = std::make_unique<QSocketNotifier>(server_, QSocketNotifier::Read);
  connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
  // A stopped or busy instance runs its timers as soon as it runs again.
  if (!watch_) {
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, &SingleInstance::checkSocketPath);
  }
  watch_->start(socketCheckMilliseconds);
  return true;
}

bool SingleInstance::ownsSocketPath() const {
  struct stat current {};
  // A path that is gone or cannot be read names no other instance.
  if (::lstat(QFile::encodeName(socketPath_).constData(), &current) != 0) return true;
  return current.st_dev == socketDevice_ && current.st_ino == socketInode_;
}

void SingleInstance::checkSocketPath() {
  if (server_ < 0 || ownsSocketPath()) return;
  // The path is the new instance's now: stopping closes this socket and leaves that one.
  stopListening();
  emit superseded();
}

void SingleInstance::stopListening() {
  if (server_ < 0) return;
  if (watch_) watch_->stop();
  incoming_.reset();
  ::close(server_);
  server_ = -1;
  // Never the socket of an instance that took over meanwhile.
  if (ownsSocketPath()) ::unlink(QFile::encodeName(socketPath_).constData());
}

bool SingleInstance::forward(const QStringList& urls) {
  // One URL a line, then an empty line; the instance answers once it has taken them.
  QByteArray message;
  for (const auto& url : urls) {
    if (url.contains('\n')) return false;
    message += url.toUtf8() + '\n';
  }
  message += '\n';
  if (message.size() > maxMessageBytes) return false;
  const auto socket = connectTo(socketPath_);
  if (socket.get() < 0) return false;
  for (qsizetype sent = 0; sent < message.size();) {
    const auto written = ::send(socket.get(), message.constData() + sent,
                                static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
    if (written > 0) {
      sent += written;
    } else if (written < 0 && errno == EAGAIN) {
      if (!waitFor(socket.get(), POLLOUT, transferWaitMilliseconds)) return false;
    } else if (written >= 0 || errno != EINTR) {
      return false;
    }
  }
  QByteArray reply;
  while (!reply.contains('\n')) {
    char buffer[64];
    const auto count = ::read(socket.get(), buffer, sizeof buffer);
    if (count > 0) {
      reply.append(buffer, count);
    } else if (count < 0 && errno == EAGAIN) {
      if (!waitFor(socket.get(), POLLIN, transferWaitMilliseconds)) return false;
    } else if (count == 0 || errno != EINTR) {
      return false;
    }
  }
  return reply.left(reply.indexOf('\n') + 1) == "ok\n";
}

void SingleInstance::accept() {
  for (;;) {
    const int descriptor = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Connection connection;
    connection.readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(connection.readable.get(), &QSocketNotifier::activated, this,
            [this, descriptor] { read(descriptor); });
    connections_.emplace(descriptor, std::move(connection));
  }
}

void SingleInstance::read(int descriptor) {
  const auto found = connections_.find(descriptor);
  if (found == connections_.end()) return;
  auto& received = found->second.received;
  // A sender may close its side right after the message: what came before the end still counts.
  bool ended = false;
  for (;;) {
    char buffer[4096];
    const auto count = ::read(descriptor, buffer, sizeof buffer);
    if (count > 0) {
      received.append(buffer, count);
      if (received.size() > maxMessageBytes) return drop(descriptor);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno == EAGAIN) {
      break;
    } else {
      ended = true;
      break;
    }
  }
  if (received.endsWith("\n\n") || received == "\n") {
    QStringList urls;
    for (const auto& line : received.split('\n')) {
      if (!line.isEmpty()) urls.push_back(QString::fromUtf8(line));
    }
    received.clear();
    ::send(descriptor, "ok\n", 3, MSG_NOSIGNAL);
    emit urlsReceived(urls);
  }
  if (ended) drop(descriptor);
}

void SingleInstance::drop(int descriptor) {
  const auto found = connections_.find(descriptor);
  if (found == connections_.end()) return;
  // The notifier may be the one whose signal runs now.
  found->second.readable->setEnabled(false);
  found->second.readable.release()->deleteLater();
  ::close(descriptor);
  connections_.erase(found);
}

}  // namespace cvl
