#include "CVLBase/System/Log.h"

#include <syslog.h>

#include <mutex>

#include "CVLBase/System/AppIdentifier.h"

namespace cvl {

namespace {

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return LOG_DEBUG;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::notice:
      return LOG_NOTICE;
    case LogLevel::error:
      return LOG_ERR;
    case LogLevel::fault:
      return LOG_CRIT;
  }
  return LOG_NOTICE;
}

}  // namespace

void Log::write(LogLevel level, std::string_view message) const {
  static std::once_flag opened;
  // openlog keeps the pointer, and the identifier lives for the whole process.
  std::call_once(opened, [] { ::openlog(AppIdentifier::bundleIdentifier().c_str(), LOG_PID, LOG_USER); });
  ::syslog(priority(level), "[%s] %.*s", category_.c_str(), static_cast<int>(message.size()), message.data());
}

}  // namespace cvl
