#include "CVLSSH/SFTP/SFTPError.h"

#include <libssh2_sftp.h>

namespace cvl {

namespace {

std::string describe(SFTPError::Case value, std::int64_t code, const std::string& text) {
  std::string description = std::string("SFTPError.").append(SFTPError::caseName(value));
  if (value == SFTPError::Case::failure) description.append(" ").append(std::to_string(code));
  if (value != SFTPError::Case::closed) description += ": " + text;
  return description;
}

}  // namespace

SFTPError::SFTPError(Case value, std::int64_t code, std::string text)
    : Error(describe(value, code, text)), case_(value), code_(code), text_(std::move(text)) {}

SFTPError SFTPError::fromStatus(unsigned long status, std::string path) {
  switch (status) {
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
      return noSuchFile(std::move(path));
    case LIBSSH2_FX_PERMISSION_DENIED:
      return permissionDenied(std::move(path));
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
      return fileExists(std::move(path));
    case LIBSSH2_FX_DIR_NOT_EMPTY:
      return directoryNotEmpty(std::move(path));
    case LIBSSH2_FX_NOT_A_DIRECTORY:
      return notADirectory(std::move(path));
    default:
      return failure(static_cast<std::int64_t>(status), std::move(path));
  }
}

const char* SFTPError::caseName(Case value) {
  switch (value) {
    case Case::noSuchFile:
      return "noSuchFile";
    case Case::permissionDenied:
      return "permissionDenied";
    case Case::fileExists:
      return "fileExists";
    case Case::directoryNotEmpty:
      return "directoryNotEmpty";
    case Case::notADirectory:
      return "notADirectory";
    case Case::failure:
      return "failure";
    case Case::localFile:
      return "localFile";
    case Case::closed:
      return "closed";
  }
  return "unknown";
}

}  // namespace cvl
