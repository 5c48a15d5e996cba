/*
 * Turns chosen local files and remote entries into items of the transfer queue. Each upload or
 * download keeps its progress in a shared walk object that a loop works through: a plain file is
 * queued at once, while a folder first needs a Task, whose completion resumes the same walk. The
 * steps of one walk therefore run one after another, and the walk lives as long as a callback
 * holds it. Completions report that the queueing has ended, not that the bytes have arrived.
 * Callbacks hold the model by QPointer and still complete the walk when the model is gone.
 */
#include <algorithm>
#include <system_error>

#include "CVLBase/Text/Text.h"
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace fs = std::filesystem;

namespace {

bool isFree(const fs::path& path) {
  std::error_code error;
  // A link, even a dangling one, occupies the name.
  return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

void sortPlain(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return Text::canonicalCompare(a, b) < 0; });
}

SFTPTransferQueue::Item newItem(SFTPTransferQueue::Direction direction, std::string name, fs::path localURL,
                                std::string remotePath) {
  SFTPTransferQueue::Item item;
  item.direction = direction;
  item.name = std::move(name);
  item.localURL = std::move(localURL);
  item.remotePath = std::move(remotePath);
  return item;
}

}  // namespace

struct SFTPBrowserModel::UploadWalk {
  std::vector<fs::path> urls;
  // Index of the first url not yet taken. It is raised before the url is handled, so a walk
  // resumed after a folder goes on with the item behind it.
  std::size_t next = 0;
  std::string destination;
  bool destinationGiven = false;
  bool scoped = false;
  std::function<void()> done;
};

// The folders of one folder upload, created one after another before its files are queued.
struct SFTPBrowserModel::FolderWalk {
  fs::path folder;
  std::string remoteFolder;
  std::optional<fs::path> scopeURL;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::size_t next = 0;
  Done done;
};

// The entries of one remote folder being downloaded, handled in name order.
struct SFTPBrowserModel::DownloadWalk {
  std::vector<SFTPEntry> entries;
  std::size_t next = 0;
  fs::path localFolder;
  int depth = 0;
  Done done;
};

// The entries chosen for one download into a folder.
struct SFTPBrowserModel::SelectionWalk {
  std::vector<SFTPEntry> entries;
  std::size_t next = 0;
  fs::path folder;
  std::vector<fs::path> urls;
  std::function<void(std::vector<fs::path>)> done;
};

// The transfers queued in this file pass through here. The item is appended first, so that the
// pump already finds it.
void SFTPBrowserModel::enqueue(SFTPTransferQueue::Item item) {
  transfers_->append(std::move(item));
  transfers_->pump();
}

// Compares with entries_, the whole listing of the shown folder and not just visibleEntries().
// Both sides are composed first, so an accented letter stored as one code point matches the same
// letter stored as base plus accent. The result keeps the local spelling and the order of the
// urls.
std::vector<std::string> SFTPBrowserModel::conflictingNames(const std::vector<fs::path>& urls) const {
  std::set<std::string> names;
  for (const auto& entry : entries_) names.insert(Text::canonicallyComposed(entry.name));
  std::vector<std::string> result;
  for (const auto& url : urls) {
    const std::string name = url.filename().string();
    if (names.contains(Text::canonicallyComposed(name))) result.push_back(name);
  }
  return result;
}

void SFTPBrowserModel::upload(const std::vector<fs::path>& urls, std::optional<std::string> destination,
                              bool scoped, std::function<void()> done) {
  auto walk = std::make_shared<UploadWalk>();
  walk->urls = urls;
  walk->destinationGiven = destination.has_value();
  walk->destination = destination.value_or(path_);
  walk->scoped = scoped;
  walk->done = done ? std::move(done) : [] {};
  uploadNext(std::move(walk));
}

void SFTPBrowserModel::uploadNext(std::shared_ptr<UploadWalk> walk) {
  while (walk->next < walk->urls.size()) {
    const fs::path url = walk->urls[walk->next++];
    const std::optional<fs::path> scope = walk->scoped ? std::optional<fs::path>(url) : std::nullopt;
    // The remote name is the last component of the url: "/tmp/a.txt" sent to "/srv" becomes
    // "/srv/a.txt".
    const std::string remotePath = SFTPPath::join(walk->destination, url.filename().string());
    std::error_code error;
    if (fs::is_directory(url, error)) {
      uploadFolder(url, remotePath, scope, [self = QPointer<SFTPBrowserModel>(this), walk](bool goOn) {
        if (!self) return walk->done();
        // A failed folder ends the whole upload: the index jumps to the end, so the next call
        // queues nothing more and goes straight to the completion. Files queued before stay
        // queued.
        if (!goOn) walk->next = walk->urls.size();
        self->uploadNext(walk);
      });
      return;
    }
    auto item = newItem(SFTPTransferQueue::Direction::upload, url.filename().string(), url, remotePath);
    item.permissions = localPermissions(url).value_or(0644);
    item.scopeURL = scope;
    enqueue(std::move(item));
  }
  // path_ is read again here, as the user may have moved on while folders were being made. A given
  // destination that is not the folder now shown needs no reload; without one, the shown folder is
  // always reloaded.
  if (walk->destinationGiven && walk->destination != path_) return walk->done();
  refresh([walk](bool) { walk->done(); });
}

void SFTPBrowserModel::uploadFolder(const fs::path& folder, const std::string& remoteFolder,
                                    std::optional<fs::path> scopeURL, Done done) {
  auto walk = std::make_shared<FolderWalk>();
  walk->folder = folder;
  walk->remoteFolder = remoteFolder;
  walk->scopeURL = std::move(scopeURL);
  auto [folders, files] = localFolderContents(folder);
  // The empty name stands for the uploaded folder itself and comes first, because the folders
  // inside it need it as their parent. An empty local folder thus still creates one remote folder.
  walk->folders.push_back("");
  walk->folders.insert(walk->folders.end(), folders.begin(), folders.end());
  walk->files = std::move(files);
  walk->done = std::move(done);
  createNextFolder(std::move(walk));
}

void SFTPBrowserModel::createNextFolder(std::shared_ptr<FolderWalk> walk) {
  // Files are queued only once the last folder is there, so no transfer can start before its
  // target folder exists. If a folder fails, none of the files are queued.
  if (walk->next >= walk->folders.size()) {
    for (const auto& relative : walk->files) {
      const fs::path local = walk->folder / relative;
      const std::string remote =
          walk->remoteFolder.empty() ? relative : SFTPPath::join(walk->remoteFolder, relative);
      auto item = newItem(SFTPTransferQueue::Direction::upload, local.filename().string(), local, remote);
      item.permissions = localPermissions(local).value_or(0644);
      item.scopeURL = walk->scopeURL;
      enqueue(std::move(item));
    }
    return walk->done(true);
  }
  const std::string& relative = walk->folders[walk->next++];
  const std::string remote =
      relative.empty() ? walk->remoteFolder : SFTPPath::join(walk->remoteFolder, relative);
  // Checked again for each folder, since the connection may have gone during the previous step and
  // connection_ is dereferenced below.
  if (!isConnected()) return walk->done(false);
  Task::run(
      [sftp = connection_->sftp, remote] {
        try {
          // A directory that already exists is kept and counts as success, so uploading the same
          // folder twice merges into it.
          if (sftp->attributes(remote).fileType() == SFTPFileType::directory) return;
        } catch (const std::exception&) {
          // Missing: made below.
        }
        sftp->makeDirectory(remote);
      },
      [self = QPointer<SFTPBrowserModel>(this), walk](TaskResult<void> result) {
        if (!self) return walk->done(false);
        if (!result.hasValue()) {
          self->reportError(result.error());
          return walk->done(false);
        }
        self->createNextFolder(walk);
      });
}

// The caller has chosen the exact target, so the url is used as given and no free name is
// searched.
void SFTPBrowserModel::downloadFile(const SFTPEntry& entry, const fs::path& url) {
  auto item =
      newItem(SFTPTransferQueue::Direction::download, SFTPPath::lastComponent(entry.path), url, entry.path);
  item.totalBytes = entry.attributes.size;
  enqueue(std::move(item));
}

void SFTPBrowserModel::download(const std::vector<SFTPEntry>& entries, const fs::path& folder,
                                std::function<void(std::vector<fs::path>)> done) {
  auto walk = std::make_shared<SelectionWalk>();
  walk->entries = entries;
  walk->folder = folder;
  walk->done = done ? std::move(done) : [](std::vector<fs::path>) {};
  downloadNextSelected(std::move(walk));
}

void SFTPBrowserModel::downloadNextSelected(std::shared_ptr<SelectionWalk> walk) {
  while (walk->next < walk->entries.size()) {
    const SFTPEntry entry = walk->entries[walk->next++];
    const fs::path local = uniqueLocalURL(walk->folder, entry.name);
    // Recorded before the transfer begins, so the completion also receives the location of a
    // folder whose download then failed, and files that are still waiting in the queue.
    walk->urls.push_back(local);
    // For chosen entries the model's resolved directoryLinks_ count too. Inside a downloaded
    // folder, downloadNextEntry goes by the listed file type alone.
    if (isDirectory(entry)) {
      downloadFolder(entry.path, local, 0, [self = QPointer<SFTPBrowserModel>(this), walk](bool goOn) {
        if (!self || !goOn) return walk->done(walk->urls);
        self->downloadNextSelected(walk);
      });
      return;
    }
    auto item = newItem(SFTPTransferQueue::Direction::download, SFTPPath::lastComponent(entry.path), local,
                        entry.path);
    item.totalBytes = entry.attributes.size;
    enqueue(std::move(item));
  }
  walk->done(walk->urls);
}

void SFTPBrowserModel::downloadFolder(const std::string& remoteFolder, const fs::path& localFolder, int depth,
                                      Done done) {
  // The chosen folder has depth 0, so depths 0 to 63 are downloaded. A folder at depth 64 is
  // neither created nor listed, but reports success so that its siblings still get their turn. The
  // limit also ends the recursion.
  if (depth >= maxDownloadDepth) return done(true);
  std::error_code error;
  // A link in the place of the local folder is refused, as create_directories would accept a link
  // to a directory and the files would land wherever it points. The link error set here takes the
  // same path to the message as a real failure.
  if (fs::symlink_status(localFolder, error).type() == fs::file_type::symlink) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  } else {
    fs::create_directories(localFolder, error);
  }
  if (error) {
    setMessage(uiText("A file on this device could not be used: %1", {error.message()}));
    return done(false);
  }
  if (!isConnected()) return done(false);
  Task::run([sftp = connection_->sftp, remoteFolder] { return sftp->list(remoteFolder); },
            [self = QPointer<SFTPBrowserModel>(this), localFolder, depth,
             done](TaskResult<std::vector<SFTPEntry>> listing) {
              if (!self) return done(false);
              if (!listing.hasValue()) {
                self->reportError(listing.error());
                return done(false);
              }
              auto walk = std::make_shared<DownloadWalk>();
              walk->entries = listing.value();
              std::stable_sort(walk->entries.begin(), walk->entries.end(),
                               [](const SFTPEntry& a, const SFTPEntry& b) {
                                 return Text::canonicalCompare(a.name, b.name) < 0;
                               });
              walk->localFolder = localFolder;
              walk->depth = depth;
              walk->done = done;
              self->downloadNextEntry(std::move(walk));
            });
}

void SFTPBrowserModel::downloadNextEntry(std::shared_ptr<DownloadWalk> walk) {
  while (walk->next < walk->entries.size()) {
    const SFTPEntry entry = walk->entries[walk->next++];
    const auto local = SFTPPath::localURL(walk->localFolder, entry.name);
    // Entries for which localURL gives no path, or which were listed without a mode, are passed
    // over without failing the walk.
    if (!local || !entry.attributes.mode) continue;
    switch (entry.attributes.fileType()) {
      case SFTPFileType::regular:
      // A link inside the folder is queued like a file and never descended into, so a link to a
      // parent folder cannot make the walk circle.
      case SFTPFileType::symlink: {
        auto item = newItem(SFTPTransferQueue::Direction::download, SFTPPath::lastComponent(entry.path),
                            *local, entry.path);
        item.totalBytes = entry.attributes.size;
        enqueue(std::move(item));
        break;
      }
      case SFTPFileType::directory:
        downloadFolder(entry.path, *local, walk->depth + 1,
                       [self = QPointer<SFTPBrowserModel>(this), walk](bool goOn) {
                         if (!self || !goOn) return walk->done(false);
                         self->downloadNextEntry(walk);
                       });
        // The walk pauses here and its callback continues it, so a subfolder is listed to its end
        // before the next sibling. A failure below passes up through every level as false.
        return;
      default:
        break;
    }
  }
  walk->done(true);
}

fs::path SFTPBrowserModel::uniqueLocalURL(const fs::path& folder, const std::string& remoteName) {
  const std::string name = SFTPPath::localFileName(remoteName);
  const fs::path candidate = folder / name;
  if (isFree(candidate)) return candidate;
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  // Decides whether the number goes before the extension. With a second copy, "a.tar.gz" becomes
  // "a.tar 2.gz" and ".config.json" becomes ".config 2.json". A name whose only dot leads it has
  // no extension, so ".profile" becomes ".profile 2"; the same holds for a trailing dot, "notes."
  // giving "notes. 2".
  const bool split = !extension.empty() && (!name.starts_with('.') || name.find('.', 1) != std::string::npos);
  const std::string base = split ? name.substr(0, dot) : name;
  const std::string suffix = split ? "." + extension : "";
  for (std::uint64_t n = 2;; ++n) {
    const fs::path numbered = folder / (base + " " + std::to_string(n) + suffix);
    if (isFree(numbered)) return numbered;
  }
}

std::pair<std::vector<std::string>, std::vector<std::string>> SFTPBrowserModel::localFolderContents(
    const fs::path& folder) {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) return {};
  // The closing slash keeps a sibling out: with the root "/data/pics", the path "/data/pics2/x"
  // does not match, while "/data/pics/a/b.txt" yields the relative name "a/b.txt".
  const std::string prefix = root.string() + "/";
  fs::recursive_directory_iterator walk(folder, error);
  if (error) return {};
  for (auto it = fs::begin(walk); it != fs::end(walk); it.increment(error)) {
    if (error) break;
    std::error_code itemError;
    const auto status = it->symlink_status(itemError);
    // Links are left out, whether they point to files or folders, so the upload holds only what
    // really lies under the root.
    if (!itemError && fs::is_symlink(status)) continue;
    const fs::path resolved = fs::canonical(it->path(), itemError);
    if (itemError || !resolved.string().starts_with(prefix)) continue;
    const std::string relative = resolved.string().substr(prefix.size());
    if (!itemError && fs::is_directory(status)) {
      folders.push_back(relative);
    } else {
      files.push_back(relative);
    }
  }
  // createNextFolder makes the folders in this order, so a parent has to come before its children,
  // as "a" before "a/b".
  sortPlain(folders);
  sortPlain(files);
  return {folders, files};
}

std::optional<std::uint32_t> SFTPBrowserModel::localPermissions(const fs::path& url) {
  std::error_code error;
  const auto status = fs::status(url, error);
  if (error || status.type() == fs::file_type::not_found) return std::nullopt;
  // Only the nine read, write and execute bits are kept: 04755 becomes 0755, without the
  // set-user-ID bit. Callers fall back to 0644 when the file cannot be examined.
  return static_cast<std::uint32_t>(status.permissions()) & 0777;
}

}  // namespace cvl
