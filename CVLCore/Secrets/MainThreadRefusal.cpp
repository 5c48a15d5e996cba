/*
 * Lets worker threads pass and stops main-thread calls, with NDEBUG choosing between an exception
 * and an abort.
 */
#include "CVLCore/Secrets/MainThreadRefusal.h"

#include <cstdio>
#include <cstdlib>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {

void refuseMainThread() {
  if (!isMainThread()) return;
  // Printed first, so the message appears in both build kinds.
  std::fputs("cvl: secret store called on the main thread\n", stderr);
#ifdef NDEBUG
  throw SecretStoreError::calledOnMainThread();
#else
  std::abort();
#endif
}

}  // namespace cvl
