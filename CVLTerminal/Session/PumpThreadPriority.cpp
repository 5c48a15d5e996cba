#include "CVLTerminal/Session/PumpThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace cvl {

void namePumpThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void setPumpThreadUrgent(bool urgent) {
  sched_param parameters{};
  parameters.sched_priority = 0;
  // Where it is refused the thread simply stays as it was.
  pthread_setschedparam(pthread_self(), urgent ? SCHED_OTHER : SCHED_BATCH, &parameters);
}

}  // namespace cvl
