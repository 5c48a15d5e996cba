#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Connection/ByteQueue.h"
#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "CVLSSH/SFTP/LocalFile.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/TransferPipeline.h"

#ifndef LIBSSH2_SFTP_WHOLE_REQUESTS
#error "libssh2 without the patches in scripts/patches: run make deps"
#endif

namespace cvl {

namespace {

using Clock = std::chrono::steady_clock;

// Upload: a step ends once this much more was acknowledged; up to writeAheadSize of the file
// is handed to libssh2 to make requests of, read and hashed in blocks ahead of it.
constexpr std::size_t writeStepSize = 2097152;
constexpr std::size_t writeAheadSize = 8388608;
constexpr std::size_t readBlockSize = 2097152;
constexpr std::size_t uploadBlocksAhead = 4;
// Download: a step reads up to readStepSize in reads of readBufferSize (libssh2 asks for
// four times a read's size ahead) and ends early, when nothing more has come, only once it
// holds readBufferSize: the disk then writes and hashes large blocks. This many steps wait
// for the disk at most.
constexpr std::size_t readBufferSize = 2097152;
constexpr std::size_t readStepSize = 4194304;
constexpr std::size_t downloadBlocksAhead = 4;
constexpr auto quietCloseTimeout = std::chrono::seconds(5);

std::string systemErrorText(int code) { return std::generic_category().message(code); }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool seekTo(int fd, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(LLONG_MAX) &&
         ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void writeAll(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t result = ::write(fd, bytes.data(), bytes.size());
    if (result < 0) {
      if (errno == EINTR) continue;
      throw SFTPError::localFile(systemErrorText(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(result));
  }
}

}  // namespace

LIBSSH2_SFTP_HANDLE* LibSSH2SFTPClient::openRemote(const std::string& remotePath, unsigned long flags,
                                                   long mode, std::uint64_t startOffset,
                                                   std::optional<std::uint64_t>* size) {
  return withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    LIBSSH2_SFTP_HANDLE* file = connection.retryingPointer(
        [&] {
          return libssh2_sftp_open_ex(sftp, remotePath.data(), static_cast<unsigned int>(remotePath.size()),
                                      flags, mode, LIBSSH2_SFTP_OPENFILE);
        },
        connection.operationDeadline());
    if (file == nullptr) throwLastError(connection, sftp, remotePath);
    handle_->openFiles.insert(file);
    if (size != nullptr) {
      LIBSSH2_SFTP_ATTRIBUTES raw{};
      int result = -1;
      try {
        result = connection.retrying([&] { return libssh2_sftp_fstat_ex(file, &raw, 0); },
                                     connection.operationDeadline());
      } catch (const SSHError&) {
        // Only the size is missing.
      }
      if (result == 0 && (raw.flags & LIBSSH2_SFTP_ATTR_SIZE)) *size = raw.filesize;
    }
    if (startOffset > 0) libssh2_sftp_seek64(file, startOffset);
    return file;
  });
}

void LibSSH2SFTPClient::closeRemoteFile(LIBSSH2_SFTP_HANDLE* file, const std::string& remotePath) {
  withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    const int result = connection.retrying([file] { return libssh2_sftp_close_handle(file); },
                                           connection.operationDeadline());
    handle_->openFiles.erase(file);
    if (result < 0) throwLastError(connection, sftp, remotePath);
  });
}

void LibSSH2SFTPClient::closeRemoteFileQuietly(LIBSSH2_SFTP_HANDLE* file) {
  try {
    withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP*) {
      if (!handle_->openFiles.contains(file)) return;
      connection.retrying([file] { return libssh2_sftp_close_handle(file); },
                          Clock::now() + quietCloseTimeout);
      handle_->openFiles.erase(file);
    });
  } catch (const SFTPError&) {
    // Closed already: the subsystem's close took the handle with it.
  } catch (const SSHError&) {
    // Unanswered: the handle stays listed, so that the subsystem's close tries again.
  }
}

SFTPTransferResult LibSSH2SFTPClient::upload(const std::filesystem::path& localFile,
                                             const std::string& remotePath, std::uint64_t startOffset,
                                             std::uint32_t permissions, const ProgressCallback& progress,
                                             std::stop_token stop) {
  return uploadFile(localFile, remotePath, startOffset, permissions, false, progress, std::move(stop));
}

SFTPTransferResult LibSSH2SFTPClient::uploadNew(const std::filesystem::path& localFile,
                                                const std::string& remotePath, std::uint32_t permissions,
                                                const ProgressCallback& progress, std::stop_token stop) {
  return uploadFile(localFile, remotePath, 0, permissions, true, progress, std::move(stop));
}

SFTPTransferResult LibSSH2SFTPClient::uploadFile(const std::filesystem::path& localFile,
                                                 const std::string& remotePath, std::uint64_t startOffset,
                                                 std::uint32_t permissions, bool exclusive,
                                                 const ProgressCallback& progress, std::stop_token stop) {
  checkPath(remotePath);
  const auto start = Clock::now();
  const LocalFile local(localFile, O_RDONLY);
  if (!local.isOpen()) throw SFTPError::localFile("cannot open " + localFile.string());
  std::optional<std::uint64_t> totalBytes;
  std::error_code sizeError;
  if (const auto size = std::filesystem::file_size(localFile, sizeError); !sizeError) totalBytes = size;
  if (!seekTo(local.fd(), startOffset))
    throw SFTPError::localFile("cannot seek to " + std::to_string(startOffset));

  const unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT |
                              (exclusive ? LIBSSH2_FXF_EXCL : (startOffset == 0 ? LIBSSH2_FXF_TRUNC : 0));
  LIBSSH2_SFTP_HANDLE* remote = openRemote(remotePath, flags, permissions & 07777, startOffset, nullptr);

  DigestContext digest(DigestAlgorithm::sha256);
  std::uint64_t transferred = 0;
  try {
    checkCancellation(stop);
    // Reading and hashing run ahead of the network on the pipeline's thread.
    TransferPipeline reader(uploadBlocksAhead, [&](TransferPipeline& pipe) {
      for (;;) {
        auto block = pipe.spare(readBlockSize);
        block.resize(readBlockSize);
        std::size_t filled = 0;
        while (filled < block.size()) {
          const ssize_t count = local.read(block.data() + filled, block.size() - filled);
          if (count < 0) throw SFTPError::localFile(systemErrorText(errno));
          if (count == 0) break;
          filled += static_cast<std::size_t>(count);
        }
        if (filled == 0) return;
        block.resize(filled);
        digest.update(block);
        if (!pipe.push(std::move(block))) return;
      }
    });
    // From the first byte the server has not acknowledged: libssh2 wants those bytes again
    // until it has, and makes requests of what follows them.
    ByteQueue unacknowledged;
    for (bool endOfFile = false;;) {
      while (!endOfFile && unacknowledged.size() < writeAheadSize) {
        auto block = reader.pop();
        if (!block) {
          endOfFile = true;
        } else {
          unacknowledged.append(*block);
          reader.recycle(std::move(*block));
        }
      }
      if (unacknowledged.empty()) break;
      // A step may end after any write that returned data: libssh2 then has every request
      // whole on the channel, and those still in flight stay so between steps.
      std::size_t step = 0;
      withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
        auto deadline = connection.operationDeadline();
        while (step < writeStepSize && !unacknowledged.empty()) {
          const ByteView pending = unacknowledged.pending();
          const ssize_t result =
              libssh2_sftp_write(remote, reinterpret_cast<const char*>(pending.data()), pending.size());
          if (result > 0) {
            unacknowledged.take(static_cast<std::size_t>(result));
            step += static_cast<std::size_t>(result);
            deadline = connection.operationDeadline();
          } else if (result == 0 || result == LIBSSH2_ERROR_EAGAIN) {
            // 0: the channel window is full and nothing was acknowledged yet. Requests go out
            // and windows open before their acknowledgements: the wait lasts while bytes move.
            connection.waitForSocket(connection.extendedByTraffic(deadline));
          } else {
            throwLastError(connection, sftp, "write");
          }
        }
      });
      transferred += step;
      if (progress) progress({transferred, startOffset + transferred, totalBytes});
      checkCancellation(stop);
    }
    reader.finish();
  } catch (...) {
    closeRemoteFileQuietly(remote);
    if (exclusive) {
      try {
        removeFile(remotePath);
      } catch (...) {
        // The connection went with the transfer; nothing more can be done.
      }
    }
    throw;
  }
  closeRemoteFile(remote, remotePath);
  return {transferred, startOffset, SFTPChecksum::hexDigest(digest.finish()), secondsSince(start)};
}

SFTPTransferResult LibSSH2SFTPClient::download(const std::string& remotePath,
                                               const std::filesystem::path& localFile,
                                               std::uint64_t startOffset, const ProgressCallback& progress,
                                               std::stop_token stop) {
  checkPath(remotePath);
  const auto start = Clock::now();
  // A link at the destination is never written through, and no copy is executable.
  if (startOffset == 0 && !LocalFile(localFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW).isOpen()) {
    throw SFTPError::localFile("cannot create " + localFile.string());
  }
  const LocalFile local(localFile, O_WRONLY | O_NOFOLLOW);
  if (!local.isOpen()) throw SFTPError::localFile("cannot open " + localFile.string());
  struct stat status {};
  if (::fstat(local.fd(), &status) == 0 && (status.st_mode & 0111) != 0) {
    ::fchmod(local.fd(), status.st_mode & 0666);
  }
  if (startOffset > static_cast<std::uint64_t>(LLONG_MAX) ||
      ::ftruncate(local.fd(), static_cast<off_t>(startOffset)) != 0 || ::lseek(local.fd(), 0, SEEK_END) < 0) {
    throw SFTPError::localFile("cannot resume " + localFile.string() + " at " + std::to_string(startOffset));
  }

  std::optional<std::uint64_t> totalBytes;
  LIBSSH2_SFTP_HANDLE* remote = openRemote(remotePath, LIBSSH2_FXF_READ, 0, startOffset, &totalBytes);

  DigestContext digest(DigestAlgorithm::sha256);
  std::atomic<std::uint64_t> written = 0;
  std::uint64_t transferred = 0;
  try {
    checkCancellation(stop);
    // Writing and hashing follow the network on the pipeline's thread.
    TransferPipeline writer(downloadBlocksAhead, [&](TransferPipeline& pipe) {
      while (auto block = pipe.pop()) {
        writeAll(local.fd(), *block);
        digest.update(*block);
        written += block->size();
        pipe.recycle(std::move(*block));
      }
    });
    // Progress counts what is in the file, so that a resume can start from its size.
    auto report = [&] {
      const std::uint64_t now = written;
      if (now == transferred) return;
      transferred = now;
      if (progress) progress({transferred, startOffset + transferred, totalBytes});
    };
    for (;;) {
      auto block = writer.spare(readStepSize + readBufferSize);
      withSFTPInPlace([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
        auto deadline = connection.operationDeadline();
        std::size_t filled = 0;
        block.resize(readStepSize + readBufferSize);
        while (filled < readStepSize) {
          const ssize_t result =
              libssh2_sftp_read(remote, reinterpret_cast<char*>(block.data() + filled), readBufferSize);
          if (result > 0) {
            filled += static_cast<std::size_t>(result);
            deadline = connection.operationDeadline();
          } else if (result == 0) {
            break;
          } else if (result == LIBSSH2_ERROR_EAGAIN) {
            if (filled >= readBufferSize) break;
            connection.waitForSocket(connection.extendedByTraffic(deadline));
          } else {
            throwLastError(connection, sftp, "read");
          }
        }
        block.resize(filled);
      });
      if (block.empty() || !writer.push(std::move(block))) break;
      report();
      checkCancellation(stop);
    }
    writer.close();
    writer.finish();
    report();
  } catch (...) {
    // The file keeps what progress last reported, and a resume starts there.
    if (::ftruncate(local.fd(), static_cast<off_t>(startOffset + transferred)) != 0) {
      // A file that cannot be cut back still holds only the remote file's bytes.
    }
    closeRemoteFileQuietly(remote);
    throw;
  }
  closeRemoteFileQuietly(remote);
  return {transferred, startOffset, SFTPChecksum::hexDigest(digest.finish()), secondsSince(start)};
}

}  // namespace cvl
