#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

class SSHSession;

// SHA-256 digests for verifying a transferred file: 64 lower-case hex digits.
namespace SFTPChecksum {

std::string hexDigest(ByteView digest);

// Reads the file 4 MiB at a time. Fails with SFTPError::localFile when it cannot be
// opened, and with the read's std::system_error.
std::string localSHA256(const std::filesystem::path& file);

// Runs "sha256sum --", then "shasum -a 256 --", on the server; nothing when neither
// gives a digest. Errors of the session pass through.
std::optional<std::string> remoteSHA256(const std::string& remotePath, SSHSession& session);

}  // namespace SFTPChecksum

// The text as one single-quoted POSIX shell word.
std::string shellQuoted(std::string_view text);

}  // namespace cvl
