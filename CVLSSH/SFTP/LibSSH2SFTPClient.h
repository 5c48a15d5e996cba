#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPError.h"

namespace cvl {

// The SFTP subsystem of libssh2 on one connection. Every libssh2 call runs on the
// connection's queue; transfers do their local I/O, hashing and progress between short
// queue steps so that other channels of the connection keep their turns.
class LibSSH2SFTPClient : public SFTPClient {
 public:
  // A listing stops with failure code 4 beyond this many entries.
  static constexpr std::size_t listingLimit = 200000;
  static constexpr std::size_t maximumPathBytes = 4095;

  // On the connection's queue: starts the subsystem.
  static std::shared_ptr<LibSSH2SFTPClient> open(LibSSH2Connection& connection);
  // Refuses a remote path that is empty, holds a NUL or is longer than 4,095 bytes.
  static void checkPath(const std::string& path);

  // What the server's attribute block said, as libssh2 decoded it.
  static SFTPAttributes convertAttributes(const LIBSSH2_SFTP_ATTRIBUTES& raw);
  // The entry for a name a listing returned, under `prefix` (the directory ending in "/"); none
  // for the names a listing skips: empty, "." and "..", or holding "/" or NUL. The path keeps
  // the server's bytes; the name shows them readably (Text::visible).
  static std::optional<SFTPEntry> listedEntry(const std::string& prefix, std::string_view rawName,
                                              const LIBSSH2_SFTP_ATTRIBUTES& raw);

  // Shuts the subsystem down on the queue unless the connection went first.
  ~LibSSH2SFTPClient() override;

  using SFTPClient::download;
  using SFTPClient::makeDirectory;
  using SFTPClient::upload;

  // Entries per listing batch.
  static constexpr std::size_t listingBatchSize = 512;

  std::vector<SFTPEntry> list(const std::string& directory) override;
  void listInBatches(const std::string& directory, const ListingBatch& batch) override;
  SFTPAttributes attributes(const std::string& path) override;
  SFTPAttributes linkAttributes(const std::string& path) override;
  void makeDirectory(const std::string& path, std::uint32_t mode) override;
  void removeDirectory(const std::string& path) override;
  void removeFile(const std::string& path) override;
  void rename(const std::string& source, const std::string& destination) override;
  void posixRename(const std::string& source, const std::string& destination) override;
  void createSymlink(const std::string& linkPath, const std::string& target) override;
  std::string readLink(const std::string& path) override;
  std::string resolvePath(const std::string& path) override;
  void setPermissions(const std::string& path, std::uint32_t mode) override;
  SFTPTransferResult upload(const std::filesystem::path& localFile, const std::string& remotePath,
                            std::uint64_t startOffset, std::uint32_t permissions,
                            const ProgressCallback& progress, std::stop_token stop = {}) override;
  SFTPTransferResult uploadNew(const std::filesystem::path& localFile, const std::string& remotePath,
                               std::uint32_t permissions, const ProgressCallback& progress,
                               std::stop_token stop = {}) override;
  SFTPTransferResult download(const std::string& remotePath, const std::filesystem::path& localFile,
                              std::uint64_t startOffset, const ProgressCallback& progress,
                              std::stop_token stop = {}) override;
  void close() override;

  const std::shared_ptr<LibSSH2Connection>& connection() const { return connection_; }

 private:
  SFTPTransferResult uploadFile(const std::filesystem::path& localFile, const std::string& remotePath,
                                std::uint64_t startOffset, std::uint32_t permissions, bool exclusive,
                                const ProgressCallback& progress, std::stop_token stop);
  // The subsystem handle, and the reader through which the connection says it is gone.
  // Touched only on the connection's queue.
  struct Handle : ChannelReader {
    LIBSSH2_SFTP* sftp = nullptr;
    // Remote files a transfer holds open between its steps.
    std::set<LIBSSH2_SFTP_HANDLE*> openFiles;

    bool wantsRead() override { return false; }
    PumpOutcome pump(LibSSH2Connection&) override { return PumpOutcome::keep(); }
    void connectionClosed(const SSHError&) override;
  };

  LibSSH2SFTPClient(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_SFTP* sftp);

  // Runs `body(connection, sftp)` on the queue while the subsystem and the connection
  // are open, else fails with SFTPError::closed.
  template <class F>
  auto withSFTP(F&& body) {
    return connection_->onQueue(whileOpen(body));
  }
  // The same for a download's steps, run on the calling thread while the queue is idle: a
  // step then costs no wake-up of the queue's thread and none of the caller's after it.
  template <class F>
  auto withSFTPInPlace(F&& body) {
    return connection_->onQueueInPlace(whileOpen(body));
  }
  // `body` wrapped for the two above: on the queue, and only while the subsystem is open.
  template <class F>
  auto whileOpen(F& body) {
    return [this, &body](LibSSH2Connection& connection) {
      connection.queue().assertCurrent();
      if (handle_->sftp == nullptr || connection.isClosed()) throw SFTPError::closed();
      return body(connection, handle_->sftp);
    };
  }

  // The error of the libssh2 call that just failed, for the path it concerned. A channel the
  // server closed, or a stream out of step, ends the subsystem first.
  [[noreturn]] void throwLastError(LibSSH2Connection& connection, LIBSSH2_SFTP* sftp,
                                   const std::string& path);
  // One libssh2 call returning a status, retried while it would block, checked.
  template <class Call>
  void run(const std::string& path, Call&& call) {
    withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
      if (connection.retrying([&] { return call(sftp); }, connection.operationDeadline()) < 0) {
        throwLastError(connection, sftp, path);
      }
    });
  }
  SFTPAttributes stat(const std::string& path, int type);
  std::string readSymlink(LibSSH2Connection& connection, LIBSSH2_SFTP* sftp, const std::string& path,
                          int type);
  // On the queue: closes the handle and, unless the connection is gone, shuts down; the open
  // files are closed first when `closeFiles` (the shutdown frees those whose close fails).
  static void shutdownSubsystem(LibSSH2Connection& connection, Handle& handle, bool closeFiles = true);
  // On the queue: closes an open remote file or folder within a few seconds; one whose close
  // goes unanswered stays listed for the subsystem's shutdown.
  void closeListedQuietly(LibSSH2Connection& connection, LIBSSH2_SFTP_HANDLE* file);

  // Transfer steps, each one closure on the queue.
  LIBSSH2_SFTP_HANDLE* openRemote(const std::string& remotePath, unsigned long flags, long mode,
                                  std::uint64_t startOffset, std::optional<std::uint64_t>* size);
  void closeRemoteFile(LIBSSH2_SFTP_HANDLE* file, const std::string& remotePath);
  void closeRemoteFileQuietly(LIBSSH2_SFTP_HANDLE* file);

  const std::shared_ptr<LibSSH2Connection> connection_;
  const std::shared_ptr<Handle> handle_;
};

}  // namespace cvl
