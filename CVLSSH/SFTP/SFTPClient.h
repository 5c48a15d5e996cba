#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "CVLSSH/SFTP/SFTPAttributes.h"
#include "CVLSSH/SFTP/SFTPEntry.h"
#include "CVLSSH/SFTP/SFTPTransferProgress.h"
#include "CVLSSH/SFTP/SFTPTransferResult.h"

namespace cvl {

// Remote files over one SFTP subsystem. Every operation blocks its calling worker and
// throws SFTPError (naming the path concerned) or SSHError when the connection failed;
// several may be in flight at once and are served in order.
class SFTPClient {
 public:
  // Called from the transfer's own worker, never on the connection's queue.
  using ProgressCallback = std::function<void(const SFTPTransferProgress&)>;

  virtual ~SFTPClient() = default;

  using ListingBatch = std::function<void(std::vector<SFTPEntry>)>;

  // Server order, without "." and "..".
  virtual std::vector<SFTPEntry> list(const std::string& directory) = 0;
  // The same listing handed over in batches as it arrives, each batch once, in server order;
  // a failure after some batches still throws. Called on whatever thread reads the listing,
  // so `batch` must be quick and must not call back into the client.
  virtual void listInBatches(const std::string& directory, const ListingBatch& batch);
  // Links followed.
  virtual SFTPAttributes attributes(const std::string& path) = 0;
  // The path itself.
  virtual SFTPAttributes linkAttributes(const std::string& path) = 0;
  virtual void makeDirectory(const std::string& path, std::uint32_t mode) = 0;
  virtual void removeDirectory(const std::string& path) = 0;
  virtual void removeFile(const std::string& path) = 0;
  virtual void rename(const std::string& source, const std::string& destination) = 0;
  // Replaces `destination` in one step through the posix-rename@openssh.com extension; a
  // server without it fails with SFTPError::failure(statusOperationUnsupported).
  virtual void posixRename(const std::string& source, const std::string& destination);
  virtual void createSymlink(const std::string& linkPath, const std::string& target) = 0;
  virtual std::string readLink(const std::string& path) = 0;
  // The server's canonical absolute path.
  virtual std::string resolvePath(const std::string& path) = 0;
  virtual void setPermissions(const std::string& path, std::uint32_t mode) = 0;
  // Copies the local file from `startOffset` on to the same offset of the remote file;
  // a file the server creates gets `permissions`. A stop request ends the transfer after
  // its current step with CancellationError.
  virtual SFTPTransferResult upload(const std::filesystem::path& localFile, const std::string& remotePath,
                                    std::uint64_t startOffset, std::uint32_t permissions,
                                    const ProgressCallback& progress, std::stop_token stop = {}) = 0;
  // Copies the local file to a remote file that must not exist yet: it is created exclusively,
  // so a file or link already at the path is never written through (that fails with the
  // server's error). A failure after the creation removes the partly written file.
  virtual SFTPTransferResult uploadNew(const std::filesystem::path& localFile, const std::string& remotePath,
                                       std::uint32_t permissions, const ProgressCallback& progress,
                                       std::stop_token stop = {});
  // Copies the remote file from `startOffset` on into the local file cut to that size.
  virtual SFTPTransferResult download(const std::string& remotePath, const std::filesystem::path& localFile,
                                      std::uint64_t startOffset, const ProgressCallback& progress,
                                      std::stop_token stop = {}) = 0;
  // Never fails; a second call does nothing.
  virtual void close() = 0;

  // From the start, created with 0644.
  SFTPTransferResult upload(const std::filesystem::path& localFile, const std::string& remotePath,
                            const ProgressCallback& progress, std::stop_token stop = {}) {
    return upload(localFile, remotePath, 0, 0644, progress, std::move(stop));
  }
  SFTPTransferResult download(const std::string& remotePath, const std::filesystem::path& localFile,
                              const ProgressCallback& progress, std::stop_token stop = {}) {
    return download(remotePath, localFile, 0, progress, std::move(stop));
  }
  void makeDirectory(const std::string& path) { makeDirectory(path, 0755); }
};

}  // namespace cvl
