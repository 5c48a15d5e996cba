#include "CVLSSH/Transport/LibSSH2Session.h"

namespace cvl {

std::shared_ptr<SFTPClient> LibSSH2Session::openSFTP() { return SSHSession::openSFTP(); }

}  // namespace cvl
