#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace cvl {

// One running application per user: the first start listens on a local socket in the user's
// private temporary folder; a later start hands its opened URLs to it and ends. An instance
// that takes the connection but does not answer (one that hangs on its way out, or one that is
// stopped) is taken over; when it runs again it finds its socket replaced and reports that it
// is no longer the instance, so two never stay on one profile. The socket is a plain Unix
// socket watched by the event loop.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype maxMessageBytes = 65536;

  explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
  ~SingleInstance() override;

  // "instance" in the private temporary folder.
  static QString defaultSocketPath();

  // True when this process is now the instance; false when another one answers.
  bool listen();
  // Hands the URLs to the running instance; false when it cannot be reached or does not
  // answer within a few seconds.
  bool forward(const QStringList& urls);
  // Listens in place of an instance that did not answer; false when the socket cannot be made.
  bool takeOver();

 signals:
  // Each start of another process, with the URLs it was given (maybe none).
  void urlsReceived(const QStringList& urls);
  // Another process took the socket over; this one no longer listens and should end.
  void superseded();

 private:
  struct Connection {
    std::unique_ptr<QSocketNotifier> readable;
    QByteArray received;
  };

  void stopListening();
  bool ownsSocketPath() const;
  void checkSocketPath();
  void accept();
  void read(int descriptor);
  void drop(int descriptor);

  QString socketPath_;
  int server_ = -1;
  std::unique_ptr<QSocketNotifier> incoming_;
  // The socket file this instance made, to tell when another one has replaced it.
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  QTimer* watch_ = nullptr;
  std::map<int, Connection> connections_;
};

}  // namespace cvl
