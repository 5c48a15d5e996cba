#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"

#include <memory>
#include <mutex>

namespace cvl::DeviceOwnerConfirmation {

namespace {

std::mutex mutex;
std::shared_ptr<const Check> installed;

}  // namespace

void install(Check check) {
  std::lock_guard lock(mutex);
  installed = check ? std::make_shared<const Check>(std::move(check)) : nullptr;
}

Answer confirm(const std::string& reason, std::stop_token stop) {
  std::shared_ptr<const Check> check;
  {
    std::lock_guard lock(mutex);
    check = installed;
  }
  // Asked outside the lock: the answer may take as long as the owner needs.
  return check ? (*check)(reason, std::move(stop)) : Answer::refused;
}

}  // namespace cvl::DeviceOwnerConfirmation
