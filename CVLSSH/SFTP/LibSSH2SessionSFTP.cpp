/*
 * Opens the SFTP client on the connection's queue, where its subsystem has to start, and returns
 * it as an SFTPClient.
 */
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Session.h"

namespace cvl {

std::shared_ptr<SFTPClient> LibSSH2Session::openSFTP() {
  return connection_->onQueue([](LibSSH2Connection& connection) -> std::shared_ptr<SFTPClient> {
    return LibSSH2SFTPClient::open(connection);
  });
}

}  // namespace cvl
