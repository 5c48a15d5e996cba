/*
 * Detaches a sleeping thread that ends the process through _Exit, without running destructors or
 * atexit handlers.
 */
#include "CorvelSSH/ExitDeadline.h"

#include <cstdlib>
#include <thread>

namespace cvl::ExitDeadline {

void arm(std::chrono::seconds bound, int status) {
  std::thread([bound, status] {
    std::this_thread::sleep_for(bound);
    std::_Exit(status);
  }).detach();
}

}  // namespace cvl::ExitDeadline
