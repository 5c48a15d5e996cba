#pragma once

#include <QObject>
#include <QTimer>

namespace cvl {

class AppModel;

// Gives the heap's free pages back to the system once the library has stopped changing for a
// moment. Loading the library builds every record on a database thread, and the allocator
// keeps what that thread freed for later use; for a large library that is many megabytes.
class FreedMemoryRelease : public QObject {
 public:
  static constexpr int settleMilliseconds = 500;

  FreedMemoryRelease(AppModel& model, QObject* parent);

  // Whether a release waits for the library to settle.
  bool isPending() const { return timer_.isActive(); }
  // How many releases have run.
  int releases() const { return releases_; }

 private:
  QTimer timer_;
  int releases_ = 0;
};

}  // namespace cvl
