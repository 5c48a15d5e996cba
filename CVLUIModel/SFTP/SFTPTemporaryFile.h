#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPError.h"

namespace cvl {

// The hidden file a replacement is written to beside the file it replaces, renamed over that
// file only once it is whole, so that a failed or abandoned transfer leaves the old file as it
// was: ".<name>.corvelssh-<tag>".
namespace SFTPTemporaryFile {

inline constexpr std::string_view marker = ".corvelssh-";

// The temporary name for a file name; a long name is shortened by whole characters so that the
// result stays within 255 bytes.
std::string name(std::string_view fileName, std::string_view tag);
// Eight hex digits that depend only on the path: every attempt at the same file, in this run or
// a later one, finds the temporary file an earlier attempt left.
std::string tagFor(std::string_view path);
std::string remotePath(std::string_view path, std::string_view tag);
std::filesystem::path localPath(const std::filesystem::path& path, std::string_view tag);

// The remote file whose content a write to `path` replaces: the target of a link, else the
// path itself (also when nothing is there yet). On a worker.
std::string replacedPath(const std::string& path, SFTPClient& client);
// Whether the server denied creating the temporary file: the folder takes no new file, and
// only a write in place can replace its content. A full disk or a lost connection is no such
// refusal: a write in place would then destroy the old file.
bool isRefusedCreation(const SFTPError& error, const std::string& temporary);
// Puts the temporary file in the place of `target`: in one step where the server offers
// posix-rename, else the old file is removed first. On a worker.
void moveOver(const std::string& temporary, const std::string& target, SFTPClient& client);

}  // namespace SFTPTemporaryFile

}  // namespace cvl
