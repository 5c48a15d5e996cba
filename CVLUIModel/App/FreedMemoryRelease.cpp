/*
 * Restarts a single-shot timer on each libraryChanged, so a burst of changes ends in one
 * malloc_trim, 500 ms after the last.
 */
#include "CVLUIModel/App/FreedMemoryRelease.h"

#include <malloc.h>

#include "CVLUIModel/App/AppModel.h"

namespace cvl {

FreedMemoryRelease::FreedMemoryRelease(AppModel& model, QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(settleMilliseconds);
  connect(&model, &AppModel::libraryChanged, &timer_, qOverload<>(&QTimer::start));
  connect(&timer_, &QTimer::timeout, this, [this] {
    malloc_trim(0);
    ++releases_;
  });
}

}  // namespace cvl
