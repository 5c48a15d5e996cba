#include "CVLUIModel/Connection/DirectConnector.h"

#include <algorithm>

#include "CVLSSH/Serial/SerialShell.h"
#include "CVLSSH/Telnet/TelnetShell.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

DirectConnector::DirectConnector()
    : telnet([](const std::string& host, std::int64_t port, std::int64_t columns, std::int64_t rows,
                std::stop_token stop) -> std::shared_ptr<SSHShell> {
        return TelnetShell::open(host, port, ConnectFlow::terminalType, columns, rows, telnetTimeout,
                                 std::move(stop));
      }),
      serial([](const std::string& path, const SerialLineConfig& configuration) -> std::shared_ptr<SSHShell> {
        return SerialShell::open(path, configuration);
      }),
      local([](const std::optional<std::string>& shellPath, std::int64_t columns, std::int64_t rows,
               const Environment& environment) -> std::shared_ptr<SSHShell> {
        return LocalShell::start(shellPath, columns, rows, environment,
                                 [](const std::string& passedOver, const std::string& started) {
                                   return uiText("The login shell “%1” cannot be run; %2 was started instead.",
                                                 {passedOver, started});
                                 });
      }) {}

std::shared_ptr<SSHShell> DirectConnector::connect(const DirectPlan& plan, std::int64_t columns,
                                                   std::int64_t rows, std::stop_token stop) const {
  columns = std::max<std::int64_t>(columns, 1);
  rows = std::max<std::int64_t>(rows, 1);
  switch (plan.kind) {
    case HostConnectionKind::telnet:
      return telnet(plan.address, plan.port, columns, rows, std::move(stop));
    case HostConnectionKind::serial:
      if (plan.address.empty()) throw ConnectionKindError::missingSerialDevice();
      return serial(plan.address, plan.serial.value_or(serialLineConfig(SerialSettings{})));
    case HostConnectionKind::local:
      return local(plan.address.empty() ? std::nullopt : std::optional<std::string>(plan.address), columns,
                   rows, plan.environment);
    case HostConnectionKind::mosh:
      throw ConnectionKindError::notImplemented("mosh");
    case HostConnectionKind::ssh:
      break;
  }
  throw ConnectionKindError::notImplemented("ssh");
}

}  // namespace cvl
