/*
 * Turns a caught exception into text for the user, with separate wording for a failed SSH channel
 * and ErrorText::message for the rest.
 */
#include "CVLUI/SFTP/SFTPErrorText.h"

#include "CVLSSH/Transport/SSHError.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string sftpErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SSHError& ssh) {
    if (ssh.errorCase() == SSHError::Case::channelFailed)
      return uiText("The SFTP connection failed: %1", {ssh.message()});
  } catch (...) {
  }
  return ErrorText::message(error);
}

}  // namespace cvl
