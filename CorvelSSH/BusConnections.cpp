#include "CorvelSSH/BusConnections.h"

#include <QDBusConnection>

namespace cvl {

BusConnections::BusConnections()
    : thread_([this] {
        QDBusConnection::sessionBus();
        QDBusConnection::systemBus();
        QMetaObject::invokeMethod(this, &BusConnections::finish, Qt::QueuedConnection);
      }) {}

// The thread ends before the object goes, which drops a delivery still queued.
BusConnections::~BusConnections() { thread_.join(); }

void BusConnections::whenConnected(std::function<void()> work) {
  if (connected_) {
    work();
    return;
  }
  waiting_.push_back(std::move(work));
}

void BusConnections::finish() {
  connected_ = true;
  for (auto waiting = std::move(waiting_); auto& work : waiting) work();
}

}  // namespace cvl
