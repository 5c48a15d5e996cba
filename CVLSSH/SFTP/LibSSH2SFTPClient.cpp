/*
 * Runs SFTP operations over a shared SSH connection whose libssh2 calls do not block: a call that
 * would block is retried until its deadline. Paths are checked first, then the request runs
 * against the subsystem, and failures go through throwLastError, which turns libssh2's last error
 * into an exception. The subsystem pointer and the open directory handles live in a shared Handle,
 * which can outlive the client. A null pointer there means the subsystem has ended, and each
 * cleanup path clears it before freeing, so nothing is freed twice.
 */
#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"

#include <algorithm>
#include <chrono>

#include "CVLBase/Text/Text.h"
#include "CVLBase/Text/VisibleText.h"

// Listings rely on several READDIR requests in flight and on an early close leaving no reply
// behind.
#ifndef LIBSSH2_SFTP_READDIR_REQUESTS_IN_FLIGHT
#error "libssh2 is built without our patch series: run make deps"
#endif
// A crashed or misbehaving server must end the calls at once, not at their deadline.
#ifndef LIBSSH2_SFTP_FAILING_SERVERS_END_CALLS
#error "libssh2 is built without our patch series: run make deps"
#endif
// Uploads and downloads size their requests by what the server says it takes.
#if !defined(LIBSSH2_SFTP_SERVER_LIMITS) || !defined(LIBSSH2_SFTP_SERVER_READ_LIMITS)
#error "libssh2 is built without our patch series: run make deps"
#endif

namespace cvl {

namespace {

// Applies to each cleanup call separately: closing three files and then the subsystem has up to 20
// seconds in total.
constexpr auto cleanupTimeout = std::chrono::seconds(5);
constexpr std::size_t nameBufferSize = 8192;
// Room for any name an SFTP packet can carry, to step over one too long for the buffer.
constexpr std::size_t packetNameBufferSize = 262144;
constexpr std::size_t linkBufferSize = 4096;

// The narrowing is harmless for paths that went through checkPath, which bounds their size.
unsigned int length(const std::string& text) { return static_cast<unsigned int>(text.size()); }

}  // namespace

// A server may leave out any group of attributes, so a field is filled only when its flag is set.
// Otherwise the zero in the raw struct would pass for a real size, owner or time.
SFTPAttributes LibSSH2SFTPClient::convertAttributes(const LIBSSH2_SFTP_ATTRIBUTES& raw) {
  SFTPAttributes attributes;
  if (raw.flags & LIBSSH2_SFTP_ATTR_SIZE) attributes.size = raw.filesize;
  if (raw.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
    attributes.uid = static_cast<std::uint32_t>(raw.uid);
    attributes.gid = static_cast<std::uint32_t>(raw.gid);
  }
  if (raw.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
    attributes.mode = static_cast<std::uint32_t>(raw.permissions);
  if (raw.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
    attributes.accessTime = Date(std::chrono::seconds(raw.atime));
    attributes.modificationTime = Date(std::chrono::seconds(raw.mtime));
  }
  return attributes;
}

std::optional<SFTPEntry> LibSSH2SFTPClient::listedEntry(const std::string& prefix, std::string_view rawName,
                                                        const LIBSSH2_SFTP_ATTRIBUTES& raw) {
  // The dot entries are not children of the directory, and a name with a slash would make the
  // joined path point somewhere else.
  if (rawName.empty() || rawName == "." || rawName == ".." || rawName.find('/') != std::string_view::npos ||
      rawName.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The display name is made visible, while the path keeps the raw bytes, so later requests name
  // the same file the server listed.
  return SFTPEntry{Text::visible(rawName), prefix + std::string(rawName), convertAttributes(raw),
                   std::nullopt};
}

std::shared_ptr<LibSSH2SFTPClient> LibSSH2SFTPClient::open(LibSSH2Connection& connection) {
  LIBSSH2_SESSION* session = connection.session();
  if (session == nullptr || connection.isClosed()) throw SSHError::disconnected();
  // Whichever comes first: the operation's own deadline or ten seconds from now. The same limit
  // covers the start of the subsystem and the query for server limits.
  const auto deadline =
      std::min(connection.operationDeadline(), LibSSH2Connection::Clock::now() + std::chrono::seconds(10));
  const auto wait = [&] {
    try {
      connection.waitForSocket(deadline);
    } catch (const SSHError&) {
      throw SSHError::channelFailed("SFTP is not available on this server (no answer)");
    }
  };
  LIBSSH2_SFTP* sftp = nullptr;
  while ((sftp = libssh2_sftp_init(session)) == nullptr) {
    // EAGAIN only means the answer has not arrived yet; any other error is final.
    if (libssh2_session_last_errno(session) != LIBSSH2_ERROR_EAGAIN) {
      throw SSHError::channelFailed("SFTP: " + connection.lastErrorMessage());
    }
    wait();
  }
  std::shared_ptr<LibSSH2SFTPClient> client(new LibSSH2SFTPClient(connection.shared_from_this(), sftp));
  // From here on the client owns the subsystem: if the wait below throws, its destructor queues
  // the shutdown.
  connection.addReader(client->handle_);
  // Uploads and downloads make requests as large as the server says it takes; a server that
  // does not say gets the small ones every server takes.
  while (libssh2_sftp_use_server_limits(sftp) == LIBSSH2_ERROR_EAGAIN) wait();
  return client;
}

LibSSH2SFTPClient::LibSSH2SFTPClient(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_SFTP* sftp)
    : connection_(std::move(connection)), handle_(std::make_shared<Handle>()) {
  handle_->sftp = sftp;
}

LibSSH2SFTPClient::~LibSSH2SFTPClient() {
  // The task captures the connection and the Handle rather than this, because the client is gone
  // by the time it runs. Both stay alive until the task is done.
  connection_->queue().async([connection = connection_, handle = handle_] {
    if (handle->sftp != nullptr && !connection->isClosed()) shutdownSubsystem(*connection, *handle);
  });
}

void LibSSH2SFTPClient::checkPath(const std::string& path) {
  // An embedded NUL could make the server act on a shorter path than the one given.
  if (path.empty() || path.find('\0') != std::string::npos || path.size() > maximumPathBytes) {
    throw SFTPError::failure(SFTPError::statusInvalidFilename, path);
  }
}

// Each branch throws, so callers go on after it without a return. It may also end the subsystem,
// after which handle_->sftp is null.
void LibSSH2SFTPClient::throwLastError(LibSSH2Connection& connection, LIBSSH2_SFTP* sftp,
                                       const std::string& path) {
  LIBSSH2_SESSION* session = connection.session();
  if (session == nullptr) throw SSHError::disconnected();
  // Read before any shutdown, whose own libssh2 calls can replace the session's last error.
  const int code = libssh2_session_last_errno(session);
  // The server answered with a status, so the subsystem is still usable and only this request
  // failed.
  if (code == LIBSSH2_ERROR_SFTP_PROTOCOL) throw SFTPError::fromStatus(libssh2_sftp_last_error(sftp), path);
  // The server's end of the channel is gone: nothing more can be asked of it.
  if (code == LIBSSH2_ERROR_CHANNEL_CLOSED || code == LIBSSH2_ERROR_CHANNEL_EOF_SENT) {
    // The false skips the individual file closes, as no answer to them can be expected.
    shutdownSubsystem(connection, *handle_, false);
    throw SFTPError::closed();
  }
  // The rest of an oversized reply is still on the channel, so no later reply can be read.
  if (code == LIBSSH2_ERROR_CHANNEL_PACKET_EXCEEDED) {
    shutdownSubsystem(connection, *handle_, false);
    throw SSHError::channelFailed("SFTP " + path + ": the server sent a reply larger than 4 MiB");
  }
  if (LibSSH2Connection::isFatalTransportError(code)) {
    throw SSHError::connectionFailed(connection.lastErrorMessage());
  }
  throw SSHError::channelFailed("SFTP " + path + ": " + connection.lastErrorMessage());
}

void LibSSH2SFTPClient::shutdownSubsystem(LibSSH2Connection& connection, Handle& handle, bool closeFiles) {
  // Taken out before anything else, so a second call returns at once. The file list is emptied the
  // same way, which lets closeListedQuietly see that its handle is no longer its to close.
  LIBSSH2_SFTP* sftp = std::exchange(handle.sftp, nullptr);
  if (sftp == nullptr) return;
  connection.removeReader(handle);
  if (connection.isClosed()) return;
  // The shutdown frees the handles that are still open.
  for (LIBSSH2_SFTP_HANDLE* file : std::exchange(handle.openFiles, {})) {
    if (!closeFiles) continue;
    connection.retryingQuietly([file] { return libssh2_sftp_close_handle(file); },
                               LibSSH2Connection::Clock::now() + cleanupTimeout);
  }
  connection.retryingQuietly([sftp] { return libssh2_sftp_shutdown(sftp); },
                             LibSSH2Connection::Clock::now() + cleanupTimeout);
}

// The connection calls this with its socket already shut, before it frees the session: the
// closes fail at once, and libssh2 frees a handle's memory whether its close went out or not.
void LibSSH2SFTPClient::Handle::connectionClosed(const SSHError&) {
  // Files go first: the subsystem's shutdown would free their handles, and closing them afterwards
  // would touch freed memory.
  for (LIBSSH2_SFTP_HANDLE* file : std::exchange(openFiles, {})) libssh2_sftp_close_handle(file);
  if (LIBSSH2_SFTP* closing = std::exchange(sftp, nullptr)) libssh2_sftp_shutdown(closing);
}

void LibSSH2SFTPClient::closeListedQuietly(LibSSH2Connection& connection, LIBSSH2_SFTP_HANDLE* file) {
  // An error during the listing may already have shut the subsystem down and freed this handle, so
  // only a handle still listed is closed.
  if (handle_->sftp == nullptr || !handle_->openFiles.contains(file)) return;
  try {
    connection.retrying([file] { return libssh2_sftp_close_handle(file); },
                        LibSSH2Connection::Clock::now() + cleanupTimeout);
    // Reached only when the close succeeded.
    handle_->openFiles.erase(file);
  } catch (const SSHError&) {
    // Unanswered: the handle stays listed, so that the subsystem's shutdown frees it.
  }
}

// A repeated close does nothing, since shutdownSubsystem finds the pointer already null.
void LibSSH2SFTPClient::close() {
  connection_->onQueue([this](LibSSH2Connection& connection) { shutdownSubsystem(connection, *handle_); });
}

std::vector<SFTPEntry> LibSSH2SFTPClient::list(const std::string& directory) {
  std::vector<SFTPEntry> entries;
  // The first batch is taken over whole, which spares moving its entries one by one; later ones
  // are appended.
  listInBatches(directory, [&](std::vector<SFTPEntry> batch) {
    if (entries.empty()) {
      entries = std::move(batch);
    } else {
      std::move(batch.begin(), batch.end(), std::back_inserter(entries));
    }
  });
  return entries;
}

void LibSSH2SFTPClient::listInBatches(const std::string& directory, const ListingBatch& batch) {
  checkPath(directory);
  withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    LIBSSH2_SFTP_HANDLE* handle = connection.retryingPointer(
        [&] {
          return libssh2_sftp_open_ex(sftp, directory.data(), length(directory), 0, 0, LIBSSH2_SFTP_OPENDIR);
        },
        connection.operationDeadline());
    if (handle == nullptr) throwLastError(connection, sftp, directory);
    // Listed at once, so that the handle is freed even if the connection closes during the
    // listing.
    handle_->openFiles.insert(handle);
    // Closes the directory on every way out of the lambda, including exceptions from the batch
    // callback.
    struct CloseAfter {
      LibSSH2SFTPClient& client;
      LibSSH2Connection& connection;
      LIBSSH2_SFTP_HANDLE* handle;
      ~CloseAfter() { client.closeListedQuietly(connection, handle); }
    } closeAfter{*this, connection, handle};

    // Avoids a double slash: "/" stays "/", while "/srv" becomes "/srv/".
    const std::string prefix = directory.ends_with('/') ? directory : directory + "/";
    std::vector<SFTPEntry> entries;
    entries.reserve(listingBatchSize);
    std::size_t listed = 0;
    auto handOver = [&] {
      if (entries.empty()) return;
      // The exchange leaves a vector without capacity, hence the new reserve.
      batch(std::exchange(entries, {}));
      entries.reserve(listingBatchSize);
    };
    std::vector<char> buffer(nameBufferSize, 0);
    for (;;) {
      LIBSSH2_SFTP_ATTRIBUTES raw{};
      auto readName = [&](std::vector<char>& into) {
        return connection.retrying(
            [&] {
              return static_cast<int>(
                  libssh2_sftp_readdir_ex(handle, into.data(), into.size(), nullptr, 0, &raw));
            },
            connection.operationDeadline());
      };
      // A positive result is the length of the name, 0 is the end of the listing and a negative
      // value is an error.
      int result = readName(buffer);
      if (result == LIBSSH2_ERROR_BUFFER_TOO_SMALL) {
        // libssh2 keeps offering the same name until a buffer takes it: read it into a
        // larger one and drop it. A name no buffer takes means a malformed listing.
        std::vector<char> spare(packetNameBufferSize, 0);
        // When this read takes the name, the loop moves on without listing it. An end or another
        // error falls through to the checks below.
        result = readName(spare);
        if (result == LIBSSH2_ERROR_BUFFER_TOO_SMALL) throw SFTPError::failure(LIBSSH2_FX_FAILURE, directory);
        if (result > 0) continue;
      }
      // Hands over the last, partly filled batch. An empty directory never calls the callback.
      if (result == 0) return handOver();
      if (result < 0) throwLastError(connection, sftp, directory);
      auto listedName =
          listedEntry(prefix, std::string_view(buffer.data(), static_cast<std::size_t>(result)), raw);
      if (!listedName) continue;
      // Exactly listingLimit entries are accepted and the next one fails the listing, though full
      // batches before it have already been handed over. Skipped names do not count.
      if (listed >= listingLimit) throw SFTPError::failure(SFTPError::statusFailure, directory);
      ++listed;
      SFTPEntry entry = std::move(*listedName);
      // Costs one extra request per symlink, made while the directory is still open.
      if (entry.attributes.mode && entry.attributes.fileType() == SFTPFileType::symlink) {
        try {
          entry.symlinkTarget = readSymlink(connection, sftp, entry.path, LIBSSH2_SFTP_READLINK);
        } catch (const Error&) {
          // Listed without its target, unless the subsystem ended with it.
          if (handle_->sftp == nullptr) throw;
        }
      }
      entries.push_back(std::move(entry));
      if (entries.size() >= listingBatchSize) handOver();
    }
  });
}

SFTPAttributes LibSSH2SFTPClient::stat(const std::string& path, int type) {
  checkPath(path);
  LIBSSH2_SFTP_ATTRIBUTES raw{};
  run(path,
      [&](LIBSSH2_SFTP* sftp) { return libssh2_sftp_stat_ex(sftp, path.data(), length(path), type, &raw); });
  return convertAttributes(raw);
}

// Follows symlinks, so the result describes the file a link leads to.
SFTPAttributes LibSSH2SFTPClient::attributes(const std::string& path) {
  return stat(path, LIBSSH2_SFTP_STAT);
}

// Describes the link itself.
SFTPAttributes LibSSH2SFTPClient::linkAttributes(const std::string& path) {
  return stat(path, LIBSSH2_SFTP_LSTAT);
}

void LibSSH2SFTPClient::makeDirectory(const std::string& path, std::uint32_t mode) {
  checkPath(path);
  run(path, [&](LIBSSH2_SFTP* sftp) {
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 040755 becomes
    // 0755.
    return libssh2_sftp_mkdir_ex(sftp, path.data(), length(path), mode & 07777);
  });
}

void LibSSH2SFTPClient::removeDirectory(const std::string& path) {
  checkPath(path);
  run(path, [&](LIBSSH2_SFTP* sftp) { return libssh2_sftp_rmdir_ex(sftp, path.data(), length(path)); });
}

void LibSSH2SFTPClient::removeFile(const std::string& path) {
  checkPath(path);
  run(path, [&](LIBSSH2_SFTP* sftp) { return libssh2_sftp_unlink_ex(sftp, path.data(), length(path)); });
}

void LibSSH2SFTPClient::rename(const std::string& source, const std::string& destination) {
  checkPath(source);
  checkPath(destination);
  constexpr long flags =
      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
  // Errors carry the source path, even when the destination caused them.
  run(source, [&](LIBSSH2_SFTP* sftp) {
    return libssh2_sftp_rename_ex(sftp, source.data(), length(source), destination.data(),
                                  length(destination), flags);
  });
}

void LibSSH2SFTPClient::posixRename(const std::string& source, const std::string& destination) {
  checkPath(source);
  checkPath(destination);
  withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    // The raw result is needed because the refusal is a positive number, which a test for negative
    // values alone would take for success.
    const int result = connection.retrying(
        [&] {
          return libssh2_sftp_posix_rename_ex(sftp, source.data(), source.size(), destination.data(),
                                              destination.size());
        },
        connection.operationDeadline());
    // libssh2 answers its own refusal, for a server that did not announce the extension, with
    // the SFTP status itself.
    if (result == LIBSSH2_FX_OP_UNSUPPORTED) {
      throw SFTPError::failure(SFTPError::statusOperationUnsupported, source);
    }
    if (result < 0) throwLastError(connection, sftp, source);
  });
}

void LibSSH2SFTPClient::createSymlink(const std::string& linkPath, const std::string& target) {
  checkPath(linkPath);
  checkPath(target);
  // libssh2's "path" is the link's target and its "target" the new link's name.
  run(linkPath, [&](LIBSSH2_SFTP* sftp) {
    // For a link "/a" pointing to "b", "b" goes first and "/a" second. The cast only satisfies the
    // signature: with LIBSSH2_SFTP_SYMLINK that buffer is read, not written.
    return libssh2_sftp_symlink_ex(sftp, target.data(), length(target), const_cast<char*>(linkPath.data()),
                                   length(linkPath), LIBSSH2_SFTP_SYMLINK);
  });
}

// Serves both READLINK and REALPATH, which differ only in the type passed. It must be called from
// within withSFTP, as it uses the connection directly.
std::string LibSSH2SFTPClient::readSymlink(LibSSH2Connection& connection, LIBSSH2_SFTP* sftp,
                                           const std::string& path, int type) {
  char buffer[linkBufferSize];
  const int result = connection.retrying(
      [&] { return libssh2_sftp_symlink_ex(sftp, path.data(), length(path), buffer, sizeof buffer, type); },
      connection.operationDeadline());
  if (result < 0) throwLastError(connection, sftp, path);
  // The result is the text's length, so no terminating NUL is relied on, and the minimum keeps the
  // view inside the buffer.
  return Text::decodeUTF8(std::string_view(buffer, std::min<std::size_t>(result, sizeof buffer)));
}

// Returns the target as stored in the link, which may be relative.
std::string LibSSH2SFTPClient::readLink(const std::string& path) {
  checkPath(path);
  return withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    return readSymlink(connection, sftp, path, LIBSSH2_SFTP_READLINK);
  });
}

// Asks the server for the canonical form of the path, so relative paths are resolved on its side.
std::string LibSSH2SFTPClient::resolvePath(const std::string& path) {
  checkPath(path);
  return withSFTP([&](LibSSH2Connection& connection, LIBSSH2_SFTP* sftp) {
    return readSymlink(connection, sftp, path, LIBSSH2_SFTP_REALPATH);
  });
}

void LibSSH2SFTPClient::setPermissions(const std::string& path, std::uint32_t mode) {
  checkPath(path);
  LIBSSH2_SFTP_ATTRIBUTES raw{};
  // Only the flagged field is sent, so the zeros in the size, owner and time fields change nothing
  // on the server.
  raw.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
  raw.permissions = mode & 07777;
  run(path, [&](LIBSSH2_SFTP* sftp) {
    return libssh2_sftp_stat_ex(sftp, path.data(), length(path), LIBSSH2_SFTP_SETSTAT, &raw);
  });
}

}  // namespace cvl
