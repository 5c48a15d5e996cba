#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "CVLSSH/Serial/SerialLineConfig.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"

namespace cvl {

// Opens the shell of a Telnet, serial or local target. The opening functions can be replaced.
struct DirectConnector {
  static constexpr double telnetTimeout = 15;

  using Environment = std::map<std::string, std::string>;

  std::function<std::shared_ptr<SSHShell>(const std::string& host, std::int64_t port, std::int64_t columns,
                                          std::int64_t rows, std::stop_token stop)>
      telnet;
  std::function<std::shared_ptr<SSHShell>(const std::string& path, const SerialLineConfig& configuration)>
      serial;
  std::function<std::shared_ptr<SSHShell>(const std::optional<std::string>& shellPath, std::int64_t columns,
                                          std::int64_t rows, const Environment& environment)>
      local;

  // The standard functions: Telnet with "xterm-256color", the serial line, the local shell.
  DirectConnector();

  // Blocks its worker; the caller owns the shell.
  std::shared_ptr<SSHShell> connect(const DirectPlan& plan, std::int64_t columns, std::int64_t rows,
                                    std::stop_token stop = {}) const;
};

}  // namespace cvl
