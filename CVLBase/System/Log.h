#pragma once

#include <string>
#include <string_view>

namespace cvl {

enum class LogLevel { debug, info, notice, error, fault };

// Writes to syslog(3) under the bundle identifier, with the category in the message.
// Log sparingly, and never a secret.
class Log {
 public:
  explicit Log(std::string category) : category_(std::move(category)) {}

  void write(LogLevel level, std::string_view message) const;
  void debug(std::string_view message) const { write(LogLevel::debug, message); }
  void info(std::string_view message) const { write(LogLevel::info, message); }
  void notice(std::string_view message) const { write(LogLevel::notice, message); }
  void error(std::string_view message) const { write(LogLevel::error, message); }
  void fault(std::string_view message) const { write(LogLevel::fault, message); }

 private:
  std::string category_;
};

}  // namespace cvl
