#include "CVLSync/Providers/LocalFolderProvider.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/DateMath.h"
#include "CVLSync/Providers/InMemoryProvider.h"

namespace cvl {

namespace {

// The store's error for a write the folder refuses (by its permissions, or a file system mounted
// read-only) or one that finds its disk full, naming the folder; none for any other failure.
std::optional<SyncProviderError> refusedWrite(int error, const std::filesystem::path& folder) {
  if (error == EACCES || error == EPERM || error == EROFS)
    return SyncProviderError::transport(std::string(LocalFolderProvider::unwritableText) + folder.string());
  if (error == ENOSPC || error == EDQUOT)
    return SyncProviderError::transport(std::string(LocalFolderProvider::fullText) + folder.string());
  return std::nullopt;
}

// Holds the folder's exclusive lock for the lifetime of the object. The lock is a regular file
// of the folder itself: never a link that would create or open a file elsewhere.
class FolderLock {
 public:
  FolderLock(const std::filesystem::path& folder, bool createFolder) {
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    fd_ = ::open((folder / ".lock").c_str(), flags, 0600);
    if (fd_ < 0 && errno == ENOENT && createFolder) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      fd_ = ::open((folder / ".lock").c_str(), flags, 0600);
    }
    if (fd_ < 0 && errno == ELOOP)
      throw SyncProviderError::transport(std::string(LocalFolderProvider::foreignLockText));
    if (fd_ < 0)
      if (auto refused = refusedWrite(errno, folder)) throw *refused;
    if (fd_ < 0)
      throw SyncProviderError::transport("cannot open lock file (errno " + std::to_string(errno) + ")");
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd_);
      throw SyncProviderError::transport(std::string(LocalFolderProvider::foreignLockText));
    }
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      int error = errno;
      ::close(fd_);
      throw SyncProviderError::transport("flock failed (errno " + std::to_string(error) + ")");
    }
  }
  ~FolderLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::system_error fileError(const std::string& what, const std::filesystem::path& path) {
  return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Runs file work that changes the folder; a change the folder refuses fails as refusedWrite says.
template <class Work>
auto changingFolder(const std::filesystem::path& folder, Work work) {
  try {
    return work();
  } catch (const std::system_error& error) {
    if (auto refused = refusedWrite(error.code().value(), folder)) throw *refused;
    throw;
  }
}

constexpr std::string_view markText =
    "This folder holds data that CorvelSSH syncs. While this file is missing, CorvelSSH takes the "
    "folder for one that is not there (a drive that is not mounted) and leaves it alone.\n";

bool entryThere(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A folder that cannot take the mark is still found by its synced data, so a failure is let be.
void writeMark(const std::filesystem::path& folder) {
  const int fd = ::open((folder / LocalFolderProvider::markName).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  const bool written = ::write(fd, markText.data(), markText.size()) == ssize_t(markText.size());
  if (written) ::fsync(fd);
  ::close(fd);
}

using Skipped = SkippedEntries::Entry::Reason;

// A file of the folder as reading found it: its bytes, none, or passed over for a reason.
struct FolderFile {
  std::optional<Bytes> data;
  std::optional<Skipped> skipped;
  // Of the file as it was opened.
  struct stat status {};
  bool exists() const { return data || skipped; }
};

std::optional<Skipped> skipReasonOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return Skipped::notRegularFile;
  if (status.st_size > maxBlobSize) return Skipped::tooLarge;
  return std::nullopt;
}

// The whole file when it is a regular file of at most maxBlobSize bytes. A link, FIFO, socket
// or device is never followed or read (opening never waits), nor is more than the limit read.
// A folder fails as reading it fails.
FolderFile readFolderFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP || errno == ENXIO || errno == EWOULDBLOCK)
      return {std::nullopt, Skipped::notRegularFile};
    throw fileError("cannot open", path);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    auto error = fileError("cannot stat", path);
    ::close(fd);
    throw error;
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    throw fileError("cannot read", path);
  }
  if (auto reason = skipReasonOf(status)) {
    ::close(fd);
    return {std::nullopt, reason};
  }
  Bytes data;
  data.reserve(static_cast<std::size_t>(status.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    auto count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      auto error = fileError("cannot read", path);
      ::close(fd);
      throw error;
    }
    if (count == 0) break;
    // Grown past the limit while it was read.
    if (static_cast<std::int64_t>(data.size()) + count > maxBlobSize) {
      ::close(fd);
      return {std::nullopt, Skipped::tooLarge};
    }
    data.insert(data.end(), buffer, buffer + count);
  }
  ::close(fd);
  return {std::move(data), std::nullopt, status};
}

void syncFile(int fd, const std::filesystem::path& path) {
  if (::fsync(fd) != 0) {
    auto error = fileError("cannot write", path);
    ::close(fd);
    throw error;
  }
}

void writeWholeFile(const std::filesystem::path& path, ByteView data, bool durable) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw fileError("cannot create", path);
  std::size_t done = 0;
  while (done < data.size()) {
    auto count = ::write(fd, data.data() + done, data.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      auto error = fileError("cannot write", path);
      ::close(fd);
      throw error;
    }
    done += static_cast<std::size_t>(count);
  }
  if (durable) syncFile(fd, path);
  if (::close(fd) != 0) throw fileError("cannot write", path);
}

// Makes a rename in the folder durable.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw fileError("cannot open", folder);
  const int result = ::fsync(fd);
  ::close(fd);
  if (result != 0) throw fileError("cannot write", folder);
}

}  // namespace

LocalFolderProvider::FileStamp LocalFolderProvider::stampOf(const struct stat& status) {
  return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::int64_t(status.st_size),
          DateMath::fromFileTime(status.st_mtim), DateMath::fromFileTime(status.st_ctim)};
}

LocalFolderProvider::LocalFolderProvider(std::filesystem::path folder)
    : LocalFolderProvider(std::move(folder), {}) {}

LocalFolderProvider::LocalFolderProvider(std::filesystem::path folder, Options options)
    : folder_(std::move(folder)), options_(options) {
  if (!options_.createOnFirstUse) std::filesystem::create_directories(folder_);
}

bool LocalFolderProvider::enterFolder() {
  if (!markRequired_) return options_.createOnFirstUse;
  if (entryThere(folder_ / markName)) return false;
  // A folder set up before folders were marked holds its synced data without the mark.
  if (!entryThere(folder_ / "index") && !entryThere(folder_ / "keyring"))
    throw SyncProviderError::transport(std::string(absentText) + folder_.string());
  writeMark(folder_);
  return false;
}

void LocalFolderProvider::mark() {
  if (options_.createOnFirstUse && !markRequired_) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
  }
  writeMark(folder_);
  markRequired_ = true;
}

LocalFolderProvider::~LocalFolderProvider() {
  if (watch_ >= 0) ::close(watch_);
}

std::string LocalFolderProvider::contentEtag(ByteView data) { return InMemoryProvider::contentDigest(data); }

namespace {

constexpr std::string_view temporaryPrefix = ".tmp-";

// A temporary file of a writer that died before its rename: every writer holds the lock, yet
// one on another computer of a shared folder may not see ours, so only an old one goes.
void removeIfAbandoned(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return;
  // A file dated in the future is young.
  const auto age =
      std::chrono::duration_cast<std::chrono::seconds>(LocalFolderProvider::abandonedTemporaryAge);
  const auto oldest = DateMath::clampedAdding(Date::clock::now(), -double(age.count()));
  if (!(DateMath::fromFileTime(status.st_mtim) < oldest)) return;
  ::unlinkat(folder, name, 0);
}

// Calls visit(folder fd, entry, name) for each entry of the folder.
template <class Visit>
void forEachEntry(const std::filesystem::path& path, Visit visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (!folder) throw fileError("cannot open", path);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) {
      if (errno != 0) throw fileError("cannot read", path);
      break;
    }
    visit(::dirfd(folder.get()), *entry, std::string(entry->d_name));
  }
}

// The same for each entry a blob may be named by; conflict copies of outside tools are no
// blobs where such tools keep the folder.
template <class Visit>
void forEachBlobEntry(const std::filesystem::path& path, bool conflictCopiesApart, Visit visit) {
  forEachEntry(path, [&](int folder, const dirent& entry, std::string name) {
    if (name.starts_with(temporaryPrefix)) removeIfAbandoned(folder, entry.d_name);
    if (name.starts_with(".") || !RemoteName::isValid(name)) return;
    if (conflictCopiesApart && ConflictCopies::originalName(name)) return;
    visit(folder, entry, std::move(name));
  });
}

// The status of an entry listed in the folder at `path` (open as `folder`), never of what a link
// points to, or none when a writer that does not take the lock removed it. A folder does not read.
std::optional<struct stat> statusOf(int folder, const dirent& entry, const std::filesystem::path& path) {
  struct stat status {};
  if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(status.st_mode)) return status;
    errno = EISDIR;
    throw fileError("cannot read", path / entry.d_name);
  }
  if (errno == ENOENT) return std::nullopt;
  throw fileError("cannot stat", path / entry.d_name);
}

// Whether every change to the folder's files passes through this computer's kernel, which then
// reports it: not so on network and FUSE file systems, whose files other computers change.
bool changesReportedHere(const std::filesystem::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  static constexpr std::uint32_t elsewhere[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE
      0x00C36400,  // Ceph
      0x01021997,  // 9P
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
  };
  const auto type = static_cast<std::uint32_t>(info.f_type);
  return std::find(std::begin(elsewhere), std::end(elsewhere), type) == std::end(elsewhere);
}

constexpr std::uint32_t watchedChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                         IN_ONLYDIR;

// Times that lie this far back cannot be shared by a later change, on any file system's
// clock resolution.
constexpr auto settledAge = std::chrono::seconds(2);

}  // namespace

bool LocalFolderProvider::watchingFolder() {
  if (!watchTried_) {
    watchTried_ = true;
    if (changesReportedHere(folder_)) {
      const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd >= 0 && ::inotify_add_watch(fd, folder_.c_str(), watchedChanges) >= 0) {
        watch_ = fd;
        // Remembered before the watch began: nothing says they are untouched.
        etags_.clear();
        ++changes_;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  drainChanges();
  return watch_ >= 0;
}

bool LocalFolderProvider::drainChanges(std::string_view renamed) {
  bool renameSeen = false, touchedAfter = false;
  alignas(inotify_event) char buffer[16384];
  while (watch_ >= 0) {
    const auto count = ::read(watch_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (const char* at = buffer; at < buffer + count;) {
      inotify_event event;
      std::memcpy(&event, at, sizeof event);
      // The name is padded with zero bytes.
      const std::string file = event.len ? std::string(at + sizeof event) : std::string();
      at += sizeof event + event.len;
      if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // Changes were lost, or the folder itself went: nothing remembered holds.
        etags_.clear();
        ++changes_;
        touchedAfter = true;
        if (event.mask & IN_Q_OVERFLOW) continue;
        ::close(watch_);
        watch_ = -1;
        watchTried_ = false;
        return false;
      }
      // The lock file and temporary files are no blobs.
      if (file.empty() || file.front() == '.') continue;
      ++changes_;
      if (!renamed.empty() && file == renamed) {
        if (!renameSeen && (event.mask & IN_MOVED_TO)) {
          renameSeen = true;
          continue;
        }
        touchedAfter = touchedAfter || renameSeen;
      }
      etags_.erase(file);
    }
  }
  return renameSeen && !touchedAfter;
}

bool LocalFolderProvider::mayRemember(const FileStamp& stamp) {
  if (watch_ >= 0) return true;
  const auto settled = DateMath::clampedAdding(Date::clock::now(), -double(settledAge.count()));
  return stamp.changed < settled && stamp.modified < settled;
}

std::vector<RemoteBlobInfo> LocalFolderProvider::list() {
  FolderLock lock(folder_, enterFolder());
  {
    std::lock_guard known(etagsMutex_);
    watchingFolder();
  }
  std::vector<RemoteBlobInfo> infos;
  std::vector<std::string> names;
  forEachBlobEntry(folder_, options_.keptInStepByOutsideTools,
                   [&](int folder, const dirent& entry, std::string name) {
                     const auto status = statusOf(folder, entry, folder_);
                     if (!status) return;
                     names.push_back(name);
                     if (auto info = describeFile(name, *status)) infos.push_back(std::move(*info));
                   });
  keepSkipped(names);
  std::sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::lock_guard known(etagsMutex_);
  // Both run by name: forget the files that are gone in one walk.
  auto listed = infos.begin();
  std::erase_if(etags_, [&](const auto& item) {
    while (listed != infos.end() && listed->name < item.first) ++listed;
    return listed == infos.end() || listed->name != item.first;
  });
  return infos;
}

std::vector<std::string> LocalFolderProvider::listNames() {
  FolderLock lock(folder_, enterFolder());
  {
    std::lock_guard known(etagsMutex_);
    watchingFolder();
  }
  std::vector<std::string> names, present;
  bool skippedBefore;
  {
    std::lock_guard known(skippedMutex_);
    skippedBefore = !skipped_.empty();
  }
  forEachBlobEntry(folder_, options_.keptInStepByOutsideTools,
                   [&](int folder, const dirent& entry, std::string name) {
                     if (entry.d_type != DT_REG) {
                       // Looked at as list() does.
                       const auto status = statusOf(folder, entry, folder_);
                       if (!status) return;
                       if (!S_ISREG(status->st_mode)) {
                         noteSkipped(name, Skipped::notRegularFile);
                         if (skippedBefore) present.push_back(std::move(name));
                         return;
                       }
                     }
                     if (skippedBefore) present.push_back(name);
                     names.push_back(std::move(name));
                   });
  // Only entries passed over before may be gone.
  if (skippedBefore) keepSkipped(present);
  std::lock_guard known(etagsMutex_);
  // More etags than files means some files are gone behind this provider.
  if (etags_.size() > names.size()) {
    std::unordered_set<std::string_view> present(names.begin(), names.end());
    std::erase_if(etags_, [&](const auto& item) { return !present.count(item.first); });
  }
  return names;
}

std::vector<RemoteBlobInfo> LocalFolderProvider::describe(const std::vector<std::string>& names) {
  for (const auto& name : names) RemoteName::validate(name);
  FolderLock lock(folder_, enterFolder());
  std::vector<std::optional<RemoteBlobInfo>> described(names.size());
  {
    std::lock_guard known(etagsMutex_);
    // Untouched since they were described: as they were.
    if (watchingFolder())
      for (std::size_t i = 0; i < names.size(); ++i)
        if (auto found = etags_.find(names[i]); found != etags_.end())
          described[i] = RemoteBlobInfo{names[i], found->second.etag, found->second.stamp.size,
                                        found->second.stamp.modified};
  }
  std::vector<RemoteBlobInfo> infos;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!described[i]) {
      struct stat status {};
      if (::lstat((folder_ / names[i]).c_str(), &status) != 0) {
        if (errno == ENOENT) continue;
        throw fileError("cannot stat", folder_ / names[i]);
      }
      described[i] = describeFile(names[i], status);
    }
    if (described[i]) infos.push_back(std::move(*described[i]));
  }
  return infos;
}

std::optional<std::uint64_t> LocalFolderProvider::changeCount() {
  FolderLock lock(folder_, enterFolder());
  std::lock_guard known(etagsMutex_);
  if (!watchingFolder()) return std::nullopt;
  return changes_;
}

std::vector<std::string> LocalFolderProvider::changedOf(const std::vector<std::string_view>& names) {
  FolderLock lock(folder_, enterFolder());
  std::lock_guard known(etagsMutex_);
  const bool watching = watchingFolder();
  std::vector<std::string> changed;
  for (const auto& name : names)
    if (!watching || etags_.find(name) == etags_.end()) changed.emplace_back(name);
  return changed;
}

std::optional<RemoteBlobInfo> LocalFolderProvider::describeFile(const std::string& name,
                                                                const struct stat& status) {
  if (auto reason = skipReasonOf(status)) {
    noteSkipped(name, *reason);
    return std::nullopt;
  }
  forgetSkipped(name);
  auto stamp = stampOf(status);
  auto etag = listedEtag(name, stamp);
  if (!etag) return std::nullopt;
  auto modified = DateMath::fromFileTime(status.st_mtim);
  return RemoteBlobInfo{name, std::move(*etag), stamp.size, modified};
}

std::optional<std::string> LocalFolderProvider::listedEtag(const std::string& name, const FileStamp& stamp) {
  {
    std::lock_guard known(etagsMutex_);
    if (auto found = etags_.find(name); found != etags_.end() && found->second.stamp == stamp)
      return found->second.etag;
  }
  auto path = folder_ / name;
  auto data = readFile(name, path);
  if (!data) return std::nullopt;  // removed by a writer that does not take the lock, or no blob
  auto etag = contentEtag(*data);
  // Only a file that stood still while it was read is remembered.
  struct stat after {};
  if (::lstat(path.c_str(), &after) == 0 && stampOf(after) == stamp &&
      stamp.size == static_cast<std::int64_t>(data->size())) {
    std::lock_guard known(etagsMutex_);
    if (mayRemember(stamp)) etags_[name] = {stamp, etag};
  }
  return etag;
}

void LocalFolderProvider::rememberEtag(const std::string& name, std::string etag) {
  struct stat status {};
  std::lock_guard known(etagsMutex_);
  // What the kernel reports besides this write's own rename is a change by another hand.
  const bool untouched = drainChanges(name);
  if (::lstat((folder_ / name).c_str(), &status) == 0 && (watch_ < 0 || untouched) &&
      mayRemember(stampOf(status))) {
    etags_[name] = {stampOf(status), std::move(etag)};
  } else {
    etags_.erase(name);
  }
}

std::optional<RemoteBlob> LocalFolderProvider::read(const std::string& name) {
  RemoteName::validate(name);
  FolderLock lock(folder_, enterFolder());
  struct stat status {};
  auto data = readFile(name, folder_ / name, &status);
  if (!data) return std::nullopt;
  auto etag = etagOfRead(name, *data, status);
  return RemoteBlob{std::move(*data), std::move(etag)};
}

std::string LocalFolderProvider::etagOfRead(const std::string& name, ByteView data,
                                            const struct stat& status) {
  // What was read is what the file holds until the kernel reports it touched (a change while it
  // was read is reported after it).
  const bool whole = static_cast<std::int64_t>(data.size()) == status.st_size;
  {
    std::lock_guard known(etagsMutex_);
    drainChanges();
    if (auto found = etags_.find(name);
        whole && watch_ >= 0 && found != etags_.end() && found->second.stamp == stampOf(status))
      return found->second.etag;
  }
  auto etag = contentEtag(data);
  if (whole) {
    std::lock_guard known(etagsMutex_);
    if (watch_ >= 0) etags_[name] = {stampOf(status), etag};
  }
  return etag;
}

std::string LocalFolderProvider::write(const std::string& name, ByteView data,
                                       const WriteCondition& condition) {
  return writeFile(name, data, condition, true);
}

std::string LocalFolderProvider::writeUnflushed(const std::string& name, ByteView data,
                                                const WriteCondition& condition) {
  return writeFile(name, data, condition, false);
}

void LocalFolderProvider::flush(const std::vector<std::string>& names) {
  if (names.empty()) return;
  for (const auto& name : names) RemoteName::validate(name);
  FolderLock lock(folder_, enterFolder());
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  // Every file's writeback starts before the first sync waits: the syncs then share the disk's
  // writes and the journal's commits instead of taking one each in turn.
  if (names.size() > 1)
    for (const auto& name : names) {
      const int fd = ::open((folder_ / name).c_str(), flags);
      if (fd < 0) continue;
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ::close(fd);
    }
  changingFolder(folder_, [&] {
    for (const auto& name : names) {
      auto path = folder_ / name;
      int fd = ::open(path.c_str(), flags);
      if (fd < 0) throw fileError("cannot open", path);
      syncFile(fd, path);
      ::close(fd);
    }
    syncFolder(folder_);
  });
}

std::string LocalFolderProvider::writeFile(const std::string& name, ByteView data,
                                           const WriteCondition& condition, bool durable) {
  RemoteName::validate(name);
  if (static_cast<std::int64_t>(data.size()) > maxBlobSize) throw SyncProviderError::tooLarge();
  FolderLock lock(folder_, enterFolder());
  {
    std::lock_guard known(etagsMutex_);
    watchingFolder();
  }
  auto path = folder_ / name;
  // An entry that is no blob is there, with content no etag matches; the rename replaces it
  // without writing through it.
  auto current = readFolderFile(path);
  switch (condition.conditionCase()) {
    case WriteCondition::Case::overwrite:
      break;
    case WriteCondition::Case::createOnly:
      if (current.exists()) throw SyncProviderError::preconditionFailed();
      break;
    case WriteCondition::Case::matching:
      if (!current.data || etagOfRead(name, *current.data, current.status) != condition.etag())
        throw SyncProviderError::preconditionFailed();
      break;
  }
  auto temporary = folder_ / (std::string(temporaryPrefix) + UUID().uuidString());
  try {
    changingFolder(folder_, [&] { writeWholeFile(temporary, data, durable); });
  } catch (...) {
    // A partial file up to the size limit would otherwise stay hidden in the folder for good.
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    if (auto refused = refusedWrite(error, folder_)) throw *refused;
    throw SyncProviderError::transport("rename failed (errno " + std::to_string(error) + ")");
  }
  if (durable) changingFolder(folder_, [&] { syncFolder(folder_); });
  auto etag = contentEtag(data);
  rememberEtag(name, etag);
  return etag;
}

std::vector<ConflictCopies::Copy> LocalFolderProvider::listConflictCopies() {
  if (!options_.keptInStepByOutsideTools) return {};
  FolderLock lock(folder_, enterFolder());
  std::vector<Copy> copies;
  forEachEntry(folder_, [&](int, const dirent&, std::string name) {
    if (name.starts_with(".")) return;
    if (auto original = ConflictCopies::originalName(name))
      copies.push_back({std::move(name), std::move(*original)});
  });
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.name < b.name; });
  return copies;
}

std::filesystem::path LocalFolderProvider::conflictCopyPath(const std::string& name) const {
  // Only a name the listing gives: one entry of this folder, never a path elsewhere.
  if (!options_.keptInStepByOutsideTools || name.starts_with(".") || name.find('/') != std::string::npos ||
      !ConflictCopies::originalName(name))
    throw SyncProviderError::invalidName(name);
  return folder_ / name;
}

std::optional<Bytes> LocalFolderProvider::readConflictCopy(const std::string& name) {
  auto path = conflictCopyPath(name);
  FolderLock lock(folder_, enterFolder());
  return readFile(name, path);
}

void LocalFolderProvider::removeConflictCopy(const std::string& name) {
  auto path = conflictCopyPath(name);
  FolderLock lock(folder_, enterFolder());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw fileError("cannot remove", path);
}

std::optional<Bytes> LocalFolderProvider::readFile(const std::string& name, const std::filesystem::path& path,
                                                   struct stat* status) {
  auto file = readFolderFile(path);
  if (status) *status = file.status;
  if (file.skipped) {
    noteSkipped(name, *file.skipped);
  } else {
    forgetSkipped(name);
  }
  return std::move(file.data);
}

void LocalFolderProvider::keepSkipped(std::vector<std::string> present) {
  std::sort(present.begin(), present.end());
  std::lock_guard known(skippedMutex_);
  std::erase_if(skipped_, [&](const auto& item) {
    return !std::binary_search(present.begin(), present.end(), item.first);
  });
}

void LocalFolderProvider::forgetSkipped(const std::string& name) {
  std::lock_guard known(skippedMutex_);
  skipped_.erase(name);
}

void LocalFolderProvider::noteSkipped(const std::string& name, SkippedEntries::Entry::Reason reason) {
  std::lock_guard known(skippedMutex_);
  skipped_[name] = reason;
}

std::vector<SkippedEntries::Entry> LocalFolderProvider::skippedEntries() {
  std::lock_guard known(skippedMutex_);
  std::vector<Entry> entries;
  for (const auto& [name, reason] : skipped_) entries.push_back({name, reason});
  return entries;
}

void LocalFolderProvider::remove(const std::string& name) {
  RemoteName::validate(name);
  FolderLock lock(folder_, enterFolder());
  auto path = folder_ / name;
  changingFolder(folder_, [&] {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw fileError("cannot remove", path);
  });
  forgetSkipped(name);
  std::lock_guard known(etagsMutex_);
  etags_.erase(name);
}

}  // namespace cvl
