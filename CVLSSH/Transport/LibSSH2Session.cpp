#include "CVLSSH/Transport/LibSSH2Session.h"

#include <climits>
#include <future>

#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/LibSSH2ExecReader.h"
#include "CVLSSH/Connection/LibSSH2Shell.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

LibSSH2Session::LibSSH2Session(std::shared_ptr<LibSSH2Connection> connection,
                               std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms)
    : connection_(std::move(connection)), negotiatedAlgorithms_(std::move(negotiatedAlgorithms)) {}

LibSSH2Session::~LibSSH2Session() {
  connection_->abandon();
  connection_->queue().async([connection = connection_] { connection->shutdown(SSHError::disconnected()); });
}

std::shared_ptr<SSHShell> LibSSH2Session::openShell(const std::string& term, std::int64_t columns,
                                                    std::int64_t rows) {
  // The pseudo-terminal request carries 32-bit sizes; larger ones are refused.
  if (term.empty() || term.find('\0') != std::string::npos || columns <= 0 || rows <= 0 ||
      columns > INT_MAX || rows > INT_MAX) {
    throw SSHError::channelFailed("invalid terminal parameters");
  }
  return connection_->onQueue(
      [&](LibSSH2Connection& connection) { return connection.openShell(term, columns, rows); });
}

SSHCommandResult LibSSH2Session::execute(const std::string& command) {
  if (command.find('\0') != std::string::npos) throw SSHError::channelFailed("invalid command");
  auto completion = std::make_shared<LibSSH2ExecReader::Completion>();
  auto result = completion->get_future();
  connection_->queue().async([connection = connection_, command, completion] {
    LIBSSH2_CHANNEL* channel = nullptr;
    try {
      channel = connection->openSessionChannel();
      connection->startProcess(channel, "exec", command);
    } catch (const SSHError&) {
      connection->closeChannel(channel, false);
      completion->set_exception(std::current_exception());
      return;
    }
    connection->addReader(std::make_shared<LibSSH2ExecReader>(channel, completion));
  });
  return result.get();
}

void LibSSH2Session::close() { connection_->close(); }

}  // namespace cvl
