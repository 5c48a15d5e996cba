/*
 * Keeps one listening instance per socket path and passes URLs to it over a local socket. listen()
 * first finds out whether another instance answers; if one does, forward() can hand it the URLs,
 * which accept() on the other side collects, acknowledges and emits through urlsReceived.
 */
#include "CVLUI/App/SingleInstance.h"

#include <QLocalSocket>
#include <memory>

#include "CVLBase/System/AppPaths.h"

namespace cvl {

namespace {

constexpr int connectWaitMilliseconds = 1000;
constexpr int transferWaitMilliseconds = 3000;

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::defaultSocketPath() {
  return QString::fromStdString((AppPaths::temporaryDirectory() / "instance").string());
}

bool SingleInstance::listen() {
  QLocalSocket probe;
  // The probe comes first because takeOver() removes the socket without asking, which would cut a
  // live instance off from later launches.
  probe.connectToServer(socketPath_);
  if (probe.waitForConnected(connectWaitMilliseconds)) {
    probe.disconnectFromServer();
    return false;
  }
  // Nobody answers: a socket left by an instance that ended is removed.
  return takeOver();
}

bool SingleInstance::takeOver() {
  QLocalServer::removeServer(socketPath_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(socketPath_);
}

bool SingleInstance::forward(const QStringList& urls) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(connectWaitMilliseconds)) return false;
  // One URL a line, then an empty line; the instance answers once it has taken them.
  QByteArray message;
  for (const auto& url : urls) {
    // A line break inside a URL would be read as two URLs on the other side.
    if (url.contains('\n')) return false;
    message += url.toUtf8() + '\n';
  }
  message += '\n';
  if (message.size() > maxMessageBytes) return false;
  socket.write(message);
  if (!socket.waitForBytesWritten(transferWaitMilliseconds)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(transferWaitMilliseconds)) return false;
  }
  const bool taken = socket.readLine() == "ok\n";
  socket.disconnectFromServer();
  return taken;
}

void SingleInstance::accept() {
  while (auto* socket = server_.nextPendingConnection()) {
    // Data may arrive in pieces, so each connection gathers its bytes in a buffer of its own, kept
    // alive by the handler that captures it.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
      *received += socket->readAll();
      if (received->size() > maxMessageBytes) {
        socket->abort();
        return;
      }
      // The blank line ends a message: URLs a and b arrive as "a\nb\n\n", an empty list as a lone
      // "\n".
      if (!received->endsWith("\n\n") && *received != "\n") return;
      QStringList urls;
      for (const auto& line : received->split('\n')) {
        if (!line.isEmpty()) urls.push_back(QString::fromUtf8(line));
      }
      received->clear();
      socket->write("ok\n");
      socket->flush();
      emit urlsReceived(urls);
    });
  }
}

}  // namespace cvl
