#include "CVLTerminal/Session/PumpThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace cvl {

namespace {
constexpr int pumpNiceness = 4;
}

void markPumpThread(const char* name) {
  if (name != nullptr) pthread_setname_np(pthread_self(), name);
  sched_param parameters{};
  parameters.sched_priority = 0;
  // Lowering one's own thread needs no privilege; where it is refused the thread simply stays as it was.
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), pumpNiceness);
}

}  // namespace cvl
