/*
 * Turns failures of the file browser into sentences for the user. An SFTPError is worded by its
 * case, mostly around the text it carries, and that wording is exported as a matcher.
 * sftpErrorText words one SSH case itself and hands everything else to ErrorText::message.
 */
#include "CVLUIModel/SFTP/SFTPErrorText.h"

#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string text(const SFTPError& error) {
  const auto& path = error.text();
  switch (error.errorCase()) {
    case SFTPError::Case::noSuchFile:
      return uiText("“%1” does not exist.", {path});
    case SFTPError::Case::permissionDenied:
      return uiText("Permission denied for “%1”.", {path});
    case SFTPError::Case::fileExists:
      return uiText("“%1” already exists.", {path});
    case SFTPError::Case::directoryNotEmpty:
      return uiText("The folder “%1” is not empty.", {path});
    case SFTPError::Case::notADirectory:
      return uiText("“%1” is not a folder.", {path});
    case SFTPError::Case::failure:
      return uiText("The server refused the operation on “%1” (SFTP status %2).",
                    {path, std::to_string(error.code())});
    case SFTPError::Case::localFile:
      return uiText("A file on this device could not be used: %1", {path});
    case SFTPError::Case::closed:
      return uiText("The SFTP connection was closed.");
  }
  // Reached for a case the switch does not name; the error's own text is better than an empty
  // sentence.
  return error.what();
}

}  // namespace

const errortext::Matcher errortext::sftpError = matching<SFTPError, text>;

std::string sftpErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SSHError& ssh) {
    // Other SSH cases leave the handler here and, like exceptions of other types, get the general
    // message below.
    if (ssh.errorCase() == SSHError::Case::channelFailed)
      return uiText("The SFTP connection failed: %1", {ssh.message()});
  } catch (...) {
  }
  return ErrorText::message(error);
}

}  // namespace cvl
