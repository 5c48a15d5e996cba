#pragma once

#include <exception>
#include <string>

namespace cvl {

// The sentence for a failure in the file browser: that of `ErrorText::message`, except that a
// channel failure speaks of the SFTP connection, not of a shell.
std::string sftpErrorText(const std::exception_ptr& error);

}  // namespace cvl
