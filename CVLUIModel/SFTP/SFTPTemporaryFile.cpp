/*
 * Names the hidden file a replacement is first written to and moves it over its target on the
 * server. Local and remote names are built alike, beside the file they replace. An SFTP error is
 * swallowed only where it has an expected meaning, and others reach the caller.
 */
#include "CVLUIModel/SFTP/SFTPTemporaryFile.h"

#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLUIModel/SFTP/SFTPPath.h"

namespace cvl {

namespace SFTPTemporaryFile {

namespace {

constexpr std::size_t maximumNameBytes = 255;

}  // namespace

std::string name(std::string_view fileName, std::string_view tag) {
  // The leading dot takes one byte and the marker 11, so an eight-digit tag leaves 235 bytes for
  // the file name.
  const std::size_t room = maximumNameBytes - 1 - marker.size() - tag.size();
  std::string kept;
  for (const auto& character : Text::characters(fileName)) {
    if (kept.size() + character.size() > room) break;
    kept += character;
  }
  return std::string(".").append(kept).append(marker).append(tag);
}

std::string tagFor(std::string_view path) {
  return SFTPChecksum::hexDigest(sha256(bytesFromString(path))).substr(0, 8);
}

std::string remotePath(std::string_view path, std::string_view tag) {
  return SFTPPath::join(SFTPPath::parent(path), name(SFTPPath::lastComponent(path), tag));
}

std::filesystem::path localPath(const std::filesystem::path& path, std::string_view tag) {
  return path.parent_path() / name(path.filename().string(), tag);
}

std::string replacedPath(const std::string& path, SFTPClient& client) {
  try {
    if (client.linkAttributes(path).fileType() == SFTPFileType::symlink) return client.resolvePath(path);
  } catch (const SFTPError& error) {
    if (error.errorCase() != SFTPError::Case::noSuchFile) throw;
  }
  return path;
}

bool isRefusedCreation(const SFTPError& error, const std::string& temporary) {
  // The error must name the temporary file itself; a denial for another path does not count.
  return error.errorCase() == SFTPError::Case::permissionDenied && error.text() == temporary;
}

void moveOver(const std::string& temporary, const std::string& target, SFTPClient& client) {
  try {
    client.posixRename(temporary, target);
    return;
  } catch (const SFTPError& error) {
    // Only a server without the extension leads to the two-step way; after another failure the old
    // file must stay.
    if (!error.isUnsupported()) throw;
  }
  try {
    client.removeFile(target);
  } catch (const SFTPError& error) {
    // A target that does not exist yet needs no removal.
    if (error.errorCase() != SFTPError::Case::noSuchFile) throw;
  }
  client.rename(temporary, target);
}

}  // namespace SFTPTemporaryFile

}  // namespace cvl
