#include "CVLTerminal/Session/PumpThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace cvl {

void namePumpThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void setPumpThreadUrgent(bool urgent) { setPumpThreadUrgent(pumpThreadId(), urgent); }

void setPumpThreadUrgent(int threadId, bool urgent) {
  sched_param parameters{};
  parameters.sched_priority = 0;
  // Where it is refused the thread simply stays as it was.
  sched_setscheduler(threadId, urgent ? SCHED_OTHER : SCHED_BATCH, &parameters);
}

int pumpThreadId() { return static_cast<int>(gettid()); }

}  // namespace cvl
