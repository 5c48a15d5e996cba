#include <system_error>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLUIModel/SFTP/SFTPTemporaryFile.h"
#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

namespace cvl {

namespace fs = std::filesystem;

namespace {

// Runs `transfer`; when it fails before any attempt of the item moved a byte, `discard` removes
// the temporary file it may have created, so that no empty file stays behind.
template <class Transfer, class Discard>
SFTPTransferResult keepingOnlyMovedData(bool dataMovedBefore, const SFTPTransferQueue::ReportCallback& report,
                                        Transfer transfer, Discard discard) {
  bool moved = dataMovedBefore;
  const auto forward = [&](const SFTPTransferProgress& progress) {
    if (progress.bytesTransferred > 0) moved = true;
    report({std::nullopt, progress});
  };
  try {
    return transfer(SFTPClient::ProgressCallback(forward));
  } catch (...) {
    if (!moved) discard();
    throw;
  }
}

// The mode of the local file a download replaces, without its execute bits: a replaced file
// keeps who may read and write it, and no copy is executable.
std::optional<fs::perms> replacedLocalPermissions(const fs::path& url) {
  std::error_code error;
  const auto status = fs::symlink_status(url, error);
  if (error || status.type() == fs::file_type::not_found) return std::nullopt;
  // A link or a folder at the destination is never replaced.
  if (status.type() != fs::file_type::regular) throw SFTPError::localFile("cannot create " + url.string());
  return status.permissions() & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
}

}  // namespace

std::optional<std::uint64_t> SFTPTransferQueue::localFileSize(const std::filesystem::path& url) {
  std::error_code error;
  const auto size = std::filesystem::file_size(url, error);
  if (error) return std::nullopt;
  return size;
}

fs::path SFTPTransferQueue::downloadTemporary(const fs::path& localURL) {
  return SFTPTemporaryFile::localPath(localURL, SFTPTemporaryFile::tagFor(localURL.string()));
}

std::string SFTPTransferQueue::uploadTemporary(const std::string& replacedPath) {
  return SFTPTemporaryFile::remotePath(replacedPath, SFTPTemporaryFile::tagFor(replacedPath));
}

SFTPTransferQueue::Completion SFTPTransferQueue::run(const Item& item, bool dataMovedBefore,
                                                     SFTPClient& client, SSHSession* session,
                                                     const ReportCallback& report, std::stop_token stop) {
  std::optional<std::uint64_t> total;
  std::uint64_t offset = 0;
  SFTPTransferResult result;
  if (item.direction == Direction::upload) {
    total = localFileSize(item.localURL);
    if (!total) throw SFTPError::localFile("cannot open " + item.localURL.string());
    // The bytes go to a hidden file beside the one they replace, which keeps its mode.
    const std::string target = SFTPTemporaryFile::replacedPath(item.remotePath, client);
    std::optional<std::uint32_t> replacedMode;
    try {
      replacedMode = client.attributes(target).mode;
    } catch (const SFTPError& error) {
      if (error.errorCase() != SFTPError::Case::noSuchFile) throw;
    }
    const std::uint32_t mode = replacedMode ? *replacedMode & 07777 : item.permissions;
    const std::string temporary = uploadTemporary(target);
    if (dataMovedBefore) {
      try {
        const auto held = client.attributes(temporary);
        if (held.size && *held.size <= *total) offset = *held.size;
      } catch (const std::exception&) {
        // Starts over.
      }
    }
    report({Report::Start{offset, total}, std::nullopt});
    bool inPlace = false;
    result = keepingOnlyMovedData(
        dataMovedBefore, report,
        [&](const SFTPClient::ProgressCallback& forward) {
          try {
            return client.upload(item.localURL, temporary, offset, mode, forward, stop);
          } catch (const SFTPError& error) {
            if (offset > 0 || !SFTPTemporaryFile::isRefusedCreation(error, temporary)) throw;
          }
          // A folder that takes no new file: only its file itself can be written.
          inPlace = true;
          return client.upload(item.localURL, target, 0, mode, forward, stop);
        },
        [&] {
          try {
            client.removeFile(temporary);
          } catch (const std::exception&) {
            // Nothing was created, or the connection went with the transfer.
          }
        });
    checkCancellation(stop);
    if (!inPlace) {
      if (replacedMode) {
        try {
          client.setPermissions(temporary, mode);
        } catch (const std::exception&) {
          // The server keeps the mode it chose.
        }
      }
      SFTPTemporaryFile::moveOver(temporary, target, client);
    }
  } else {
    total = item.totalBytes;
    try {
      if (const auto size = client.attributes(item.remotePath).size) total = size;
    } catch (const std::exception&) {
      // The size the listing gave stands.
    }
    const auto replacedPermissions = replacedLocalPermissions(item.localURL);
    const fs::path temporary = downloadTemporary(item.localURL);
    if (dataMovedBefore) {
      const auto held = localFileSize(temporary);
      if (total && held && *held <= *total) offset = *held;
    }
    std::error_code ignored;
    fs::create_directories(item.localURL.parent_path(), ignored);
    report({Report::Start{offset, total}, std::nullopt});
    result = keepingOnlyMovedData(
        dataMovedBefore, report,
        [&](const SFTPClient::ProgressCallback& forward) {
          return client.download(item.remotePath, temporary, offset, forward, stop);
        },
        [&] {
          std::error_code error;
          fs::remove(temporary, error);
        });
    checkCancellation(stop);
    std::error_code error;
    if (replacedPermissions) fs::permissions(temporary, *replacedPermissions, error);
    fs::rename(temporary, item.localURL, error);
    if (error)
      throw SFTPError::localFile("cannot replace " + item.localURL.string() + ": " + error.message());
  }

  Completion completion{result, result.sha256, std::nullopt, total};
  if (result.startOffset > 0) {
    // The client's digest covers only the resumed tail.
    completion.checksum = SFTPChecksum::localSHA256(item.localURL);
    if (session != nullptr) {
      try {
        if (const auto remote = SFTPChecksum::remoteSHA256(item.remotePath, *session)) {
          completion.verified = *remote == completion.checksum;
        }
      } catch (const std::exception&) {
        // Not verified.
      }
    }
  }
  return completion;
}

}  // namespace cvl
