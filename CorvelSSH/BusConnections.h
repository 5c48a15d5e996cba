#pragma once

#include <QObject>
#include <functional>
#include <thread>
#include <vector>

namespace cvl {

// Connects the session and system buses on a thread of its own while the window is built: a
// session bus may first have to be launched, and Qt holds its bus lock all that time. Work that
// needs a bus on the main thread runs once both connections are made (or have failed), so it
// never waits for them there. Main thread only.
class BusConnections : public QObject {
 public:
  BusConnections();
  ~BusConnections() override;

  // Runs the work on the main thread once both buses are connected: from the event loop when
  // they are not yet, at once when they are.
  void whenConnected(std::function<void()> work);
  bool isConnected() const { return connected_; }

 private:
  void finish();

  bool connected_ = false;
  std::vector<std::function<void()>> waiting_;
  std::jthread thread_;
};

}  // namespace cvl
