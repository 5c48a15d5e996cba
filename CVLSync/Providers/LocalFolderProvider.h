#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "CVLSync/Providers/BatchFlushing.h"
#include "CVLSync/Providers/ConflictCopies.h"
#include "CVLSync/Providers/FolderMark.h"
#include "CVLSync/Providers/NameListing.h"
#include "CVLSync/Providers/SkippedEntries.h"
#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

// A blob store over a plain folder: one file per blob, every operation under an exclusive
// flock of ".lock", and writes that rename a finished temporary file over the blob.
// Several processes may share the folder. A write is durable when it returns; a batch written
// unflushed costs one file sync each and one folder sync at its flush. Names are listed from
// the folder alone, without a look at each file. Kept in step by outside tools, it leaves their
// conflict copies out of the blobs and reports them apart. An entry that is no regular file, or
// is larger than any blob, is never read: it is left out as if absent, and reported. A hidden
// mark in the folder tells it from an empty folder in its place (a drive that is not mounted).
// A write the folder refuses, or that finds the disk full, fails with a message naming the folder.
class LocalFolderProvider : public SyncProvider,
                            public BatchFlushing,
                            public NameListing,
                            public ConflictCopies,
                            public SkippedEntries,
                            public FolderMark {
 public:
  struct Options {
    // The folder and its parents are made by the first operation instead of the constructor,
    // which then touches nothing.
    bool createOnFirstUse = false;
    // An outside tool synchronises the folder with other machines' copies of it.
    bool keptInStepByOutsideTools = false;
  };

  // Creates the folder and its parents; file-system errors are thrown as they are.
  explicit LocalFolderProvider(std::filesystem::path folder);
  LocalFolderProvider(std::filesystem::path folder, Options options);
  ~LocalFolderProvider() override;
  LocalFolderProvider(const LocalFolderProvider&) = delete;
  LocalFolderProvider& operator=(const LocalFolderProvider&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  std::vector<RemoteBlobInfo> list() override;
  std::optional<RemoteBlob> read(const std::string& name) override;
  std::string write(const std::string& name, ByteView data, const WriteCondition& condition) override;
  void remove(const std::string& name) override;
  std::string writeUnflushed(const std::string& name, ByteView data,
                             const WriteCondition& condition) override;
  void flush(const std::vector<std::string>& names) override;
  std::vector<std::string> listNames() override;
  std::vector<RemoteBlobInfo> describe(const std::vector<std::string>& names) override;
  bool keptInStepByOutsideTools() const override { return options_.keptInStepByOutsideTools; }
  std::vector<std::string> changedOf(const std::vector<std::string_view>& names) override;
  std::optional<std::uint64_t> changeCount() override;
  std::vector<Copy> listConflictCopies() override;
  std::optional<Bytes> readConflictCopy(const std::string& name) override;
  void removeConflictCopy(const std::string& name) override;
  std::vector<Entry> skippedEntries() override;
  std::string markedFolder() const override { return folder_.string(); }
  void requireMark() override { markRequired_ = true; }
  void mark() override;

  // Longer than any write of a blob takes: a temporary file this old is a dead writer's, and
  // listing removes it.
  static constexpr std::chrono::hours abandonedTemporaryAge{1};

  // The transport message of a folder whose ".lock" is no regular file (a link, a FIFO): the
  // folder is not used.
  static constexpr std::string_view foreignLockText = "the lock file .lock is not a regular file";
  // The hidden file that marks the folder as the one of the synced data.
  static constexpr const char* markName = ".corvelssh-folder";
  // The transport messages of a folder that refuses to be written (its permissions, a read-only
  // file system) and of one whose disk is full, each followed by the folder's path.
  static constexpr std::string_view unwritableText = "the sync folder cannot be written: ";
  static constexpr std::string_view fullText = "the disk of the sync folder is full: ";

  // The first 16 bytes of the data's SHA-256 in lower-case hex.
  static std::string contentEtag(ByteView data);

 private:
  // What tells one version of a file from the next: a rename over it brings a new inode, a
  // rewrite new times (and mostly a new size).
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    Date modified;
    Date changed;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const struct stat& status);
  struct KnownEtag {
    FileStamp stamp;
    std::string etag;
  };

  // The etag of a listed file: remembered while its stamp stays, else read and digested.
  std::optional<std::string> listedEtag(const std::string& name, const FileStamp& stamp);
  // Whether a description taken now of a file of this stamp may be remembered: while the folder
  // is watched, or else once the file's times lie far enough back that a change in place
  // cannot share them.
  bool mayRemember(const FileStamp& stamp);
  // With etagsMutex_ held: starts watching the folder where it can be, forgets what the kernel
  // reports touched since the last look, and says whether the folder is watched.
  bool watchingFolder();
  // With etagsMutex_ held: forgets what the kernel reports touched. A write's own rename over
  // `renamed` is no change: true when that rename was reported and nothing touched it after.
  bool drainChanges(std::string_view renamed = {});
  // The blob's description from its status, or none when it is gone.
  std::optional<RemoteBlobInfo> describeFile(const std::string& name, const struct stat& status);
  void rememberEtag(const std::string& name, std::string etag);
  // The etag of bytes just read from the named file, opened with this status: remembered while
  // the kernel reports the file untouched since, else digested (and remembered while watched).
  std::string etagOfRead(const std::string& name, ByteView data, const struct stat& status);
  // Before the lock is taken: where the mark is required, fails when the folder lacks it and
  // holds no synced data. Whether the lock may create the folder.
  bool enterFolder();
  std::string writeFile(const std::string& name, ByteView data, const WriteCondition& condition,
                        bool durable);
  // The copy's path, for a name that is one of the folder's conflict copies.
  std::filesystem::path conflictCopyPath(const std::string& name) const;
  // The file's bytes, and where asked the status it was opened with; none when it is gone or
  // passed over, which is noted.
  std::optional<Bytes> readFile(const std::string& name, const std::filesystem::path& path,
                                struct stat* status = nullptr);
  // Entries passed over stay reported while they are there and no read finds them sound.
  void keepSkipped(std::vector<std::string> present);
  void noteSkipped(const std::string& name, SkippedEntries::Entry::Reason reason);
  void forgetSkipped(const std::string& name);

  std::filesystem::path folder_;
  Options options_;
  std::atomic<bool> markRequired_ = false;
  std::mutex etagsMutex_;
  // While the folder is watched, a remembered etag is of a file the kernel reported untouched
  // since; so is its stamp, which describe() then gives without a look at the file.
  std::map<std::string, KnownEtag, std::less<>> etags_;
  int watch_ = -1;
  bool watchTried_ = false;
  // Moves with every file the kernel reports touched and everything forgotten.
  std::uint64_t changes_ = 0;
  std::mutex skippedMutex_;
  std::map<std::string, SkippedEntries::Entry::Reason> skipped_;
};

}  // namespace cvl
