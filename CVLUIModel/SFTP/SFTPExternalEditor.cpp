/*
 * Keeps local copies of remote files in step with the server. Opening downloads a file into a
 * folder named by its id and starts a watcher, which polls the copy's modification time and hands
 * a changed copy to save. Before save replaces the remote file, it compares the server's size and
 * time with the remembered baseline. Blocking work runs in tasks or on the copy queue, and its
 * callbacks look the file up again by id, since it may have been closed meanwhile. The file list,
 * the watchers and the write marks belong to the main thread and have no lock.
 */
#include "CVLUIModel/SFTP/SFTPExternalEditor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Date/ContinuousClock.h"
#include "CVLBase/Date/DateMath.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLUIModel/SFTP/SFTPErrorText.h"
#include "CVLUIModel/SFTP/SFTPPath.h"
#include "CVLUIModel/SFTP/SFTPTemporaryFile.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace fs = std::filesystem;

namespace {

// Sleeps on a clock that also runs while the computer sleeps; a stop ends it early.
void sleepContinuous(std::chrono::milliseconds duration, std::stop_token stop) {
  // The deadline is fixed once, so time spent suspended counts towards it, whatever the slices add
  // up to.
  const auto end = ContinuousClock::now() + duration;
  // No other thread shares this mutex; the condition variable needs one to wait on. Nobody
  // notifies it either, so a wait ends with its slice or with the stop token.
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  while (!stop.stop_requested()) {
    const auto left = end - ContinuousClock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
    // Short slices, so that time spent suspended is noticed soon after waking.
    wake.wait_for(guard, stop, std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(250)),
                  [] { return false; });
  }
}

std::string errorSentence(const std::exception_ptr& error) { return sftpErrorText(error); }

// One writer for the local copies of every editor, so that the writes of one copy keep their order.
SerialQueue& copyWriter() {
  // Never deleted, so static destruction at exit cannot tear the queue down under a running write.
  static SerialQueue* const queue = new SerialQueue("sftp-copies");
  return *queue;
}

// Replaces the local copy whole: a hidden temporary file beside it, synced, then renamed over it.
void replaceLocalCopy(const fs::path& localURL, const std::string& text) {
  // For `notes.txt` this is `.notes.txt.saving` in the same folder, since a rename works only
  // within one filesystem.
  const fs::path temporary =
      localURL.parent_path() / (std::string(".").append(localURL.filename().string()).append(".saving"));
  try {
    const int fd = AppPaths::createPrivateFile(temporary);
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from `written`; an interrupted
    // call is repeated.
    while (written < text.size()) {
      const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        // Kept before close(), which may change errno.
        const int code = errno;
        ::close(fd);
        throw std::system_error(code, std::generic_category(), "cannot write " + temporary.string());
      }
      written += static_cast<std::size_t>(count);
    }
    ::fsync(fd);
    ::close(fd);
    // Whoever opens the path finds the whole old text or the whole new one, since the rename swaps
    // the name in one step.
    fs::rename(temporary, localURL);
  } catch (const std::exception&) {
    // This overload of remove does not throw, so the caller gets the first failure and not one
    // from the cleanup.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

bool isNoSuchFile(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SFTPError& sftp) {
    return sftp.errorCase() == SFTPError::Case::noSuchFile;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Holds the polling task of one file. `task` is set before the watcher enters the map, so code
// that finds a watcher there uses it without a check.
struct SFTPExternalEditor::Watcher {
  std::optional<Task> task;
};

SFTPExternalEditor::SFTPExternalEditor(ClientFunction client, std::optional<fs::path> root, QObject* parent)
    : QObject(parent),
      pollMillis_(std::make_shared<std::atomic<std::int64_t>>(1000)),
      client_(std::move(client)),
      root_(std::move(root)) {}

SFTPExternalEditor::~SFTPExternalEditor() {
  // Cancelling asks the tasks to stop and does not wait here. Callbacks that arrive later find
  // their QPointer null and leave the editor alone.
  for (auto& [id, watcher] : watchers_) watcher->task->cancel();
}

// Replaces the list alone: no watcher is started or cancelled for it.
void SFTPExternalEditor::setFiles(std::vector<EditedFile> files) {
  if (files == files_) return;
  files_ = std::move(files);
  emit filesChanged();
}

void SFTPExternalEditor::setPollInterval(std::chrono::milliseconds interval) {
  if (interval.count() == pollMillis_->load()) return;
  // Running watchers share this value and read it before each sleep, so a new interval counts from
  // the next period on.
  pollMillis_->store(interval.count());
  emit pollIntervalChanged();
}

fs::path SFTPExternalEditor::defaultRoot() { return AppPaths::temporaryDirectory() / rootFolderName; }

void SFTPExternalEditor::removeLeftovers(const fs::path& root) {
  // Held through the removal, so that a folder made for a new copy meanwhile is not taken too.
  static std::mutex mutex;
  static std::set<fs::path> cleaned;
  std::lock_guard guard(mutex);
  // The folder is marked before it is emptied, so a removal that fails is not tried again in this
  // process.
  if (!cleaned.insert(root).second) return;
  std::error_code error;
  // A missing folder sets `error` and gives an end iterator, so the loop does not run.
  for (const auto& child : fs::directory_iterator(root, error)) {
    std::error_code ignored;
    fs::remove_all(child.path(), ignored);
  }
}

fs::path SFTPExternalEditor::root() const { return root_ ? *root_ : defaultRoot(); }

fs::path SFTPExternalEditor::rootIfAvailable() const {
  try {
    return root();
  } catch (const std::exception&) {
    // No private temporary folder: opening reports it, closing has nothing to delete.
    return {};
  }
}

std::optional<SFTPExternalEditor::EditedFile> SFTPExternalEditor::file(const UUID& id) const {
  for (const auto& each : files_) {
    if (each.id == id) return each;
  }
  return std::nullopt;
}

SFTPExternalEditor::EditedFile* SFTPExternalEditor::find(const UUID& id) {
  for (auto& each : files_) {
    if (each.id == id) return &each;
  }
  return nullptr;
}

// Runs `body` on the listed file and signals only if a field really differs. Fields that change
// together are set in one call, so that listeners get one signal and never see half of the change.
// An id closed meanwhile is ignored.
void SFTPExternalEditor::change(const UUID& id, const std::function<void(EditedFile&)>& body) {
  EditedFile* found = find(id);
  if (found == nullptr) return;
  const EditedFile before = *found;
  body(*found);
  if (*found != before) emit filesChanged();
}

void SFTPExternalEditor::setState(const UUID& id, State state) {
  change(id, [&](EditedFile& edited) { edited.state = std::move(state); });
}

// Makes the fresh download the common starting point: the server's size and time for later
// conflict checks, and the local time so that the download itself is not taken for an edit.
void SFTPExternalEditor::recordDownload(const UUID& id, const SFTPAttributes& attributes) {
  change(id, [&](EditedFile& edited) {
    edited.remoteBaseline = Baseline::of(attributes);
    edited.localStamp = localModificationDate(edited.localURL);
    edited.state = State::watching();
  });
}

// None when the file cannot be examined, for instance while an application is replacing it; the
// watcher then tries again in its next round.
std::optional<Date> SFTPExternalEditor::localModificationDate(const fs::path& url) {
  struct stat info {};
  if (::stat(url.c_str(), &info) != 0) return std::nullopt;
  return DateMath::fromFileTime(info.st_mtim);
}

void SFTPExternalEditor::createEditFolder(const UUID& id) const {
  const fs::path base = root();
  AppPaths::makePrivateDirectory(base);
  // Must come before this copy's own folder is made, which would otherwise be deleted as a
  // leftover on the first open.
  removeLeftovers(base);
  AppPaths::makePrivateDirectory(base / id.uuidString());
}

void SFTPExternalEditor::open(const SFTPEntry& entry, OpenDone done) {
  if (!done) done = [](std::optional<fs::path>) {};
  for (const auto& existing : files_) {
    // A path already open is answered with its existing copy and no transfer, so local edits are
    // not overwritten. While it is still downloading there is no complete copy to hand out, and a
    // further entry with its own id and folder is made.
    if (existing.remotePath == entry.path && !existing.state.is(State::Simple::downloading)) {
      done(existing.localURL);
      return;
    }
  }
  EditedFile edited;
  const UUID id = edited.id;
  edited.remotePath = entry.path;
  edited.name = entry.name;
  // The id folder keeps files of the same name from different remote folders apart. Without a root
  // this path is only relative, but createEditFolder then throws before anything is written to it.
  edited.localURL = rootIfAvailable() / id.uuidString() / SFTPPath::localFileName(entry.name);
  edited.state = State::downloading();
  const fs::path localURL = edited.localURL;
  files_.push_back(std::move(edited));
  // The entry is listed before the steps that can fail, so that a missing connection or folder
  // shows as its failed state.
  emit filesChanged();

  const auto sftp = client_ ? client_() : nullptr;
  if (!sftp) {
    setState(id, State::failed(uiText("Not connected.")));
    done(std::nullopt);
    return;
  }
  try {
    createEditFolder(id);
  } catch (const std::exception&) {
    setState(id, State::failed(errorSentence(std::current_exception())));
    done(std::nullopt);
    return;
  }
  Task::run(
      [sftp, remotePath = entry.path, localURL] {
        sftp->download(remotePath, localURL, 0, {});
        return sftp->attributes(remotePath);
      },
      [self = QPointer<SFTPExternalEditor>(this), id, localURL, done](TaskResult<SFTPAttributes> result) {
        if (!self) return done(std::nullopt);
        if (!result.hasValue()) {
          self->setState(id, State::failed(errorSentence(result.error())));
          return done(std::nullopt);
        }
        self->recordDownload(id, result.value());
        self->startWatching(id);
        done(localURL);
      });
}

void SFTPExternalEditor::startWatching(const UUID& id) {
  // Keeps one watcher per id. After a save begun by a watcher, this cancels that very watcher: its
  // loop ends at the next stop check, and the new one takes over.
  if (const auto node = watchers_.extract(id)) node.mapped()->task->cancel();
  auto watcher = std::make_shared<Watcher>();
  watcher->task =
      Task::run([millis = pollMillis_, self = QPointer<SFTPExternalEditor>(this), id](std::stop_token stop) {
        for (;;) {
          if (stop.stop_requested()) return;
          sleepContinuous(std::chrono::milliseconds(millis->load()), stop);
          if (stop.stop_requested()) return;
          // The check runs on the main thread; the next period starts once it has ended.
          auto checked = std::make_shared<std::promise<bool>>();
          auto outcome = checked->get_future();
          MainExecutor::post([self, id, checked] {
            // False ends the loop, since there is no editor left to check for.
            if (!self) return checked->set_value(false);
            // `done` runs only when a save begun by the check has ended, so a long upload delays
            // the next period and is not overlapped by another check.
            self->checkForChanges(id, [checked] { checked->set_value(true); });
          });
          // Waits in short steps, because a plain get() would not notice a stop while an upload
          // lasts or the main thread is busy.
          while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (stop.stop_requested()) return;
          }
          if (!outcome.get()) return;
        }
      });
  watchers_[id] = std::move(watcher);
}

void SFTPExternalEditor::checkForChanges(const UUID& id, Done done) {
  const EditedFile* edited = find(id);
  // In other states nothing is sent by itself: a transfer is under way, or a conflict or failure
  // waits for a decision. A copy that writeText is replacing is sent by writeText when it is done.
  if (edited == nullptr || !edited->state.is(State::Simple::watching) || writing_.contains(id)) return done();
  const auto date = localModificationDate(edited->localURL);
  // Any difference counts, also an earlier time, as when an older file is put in place of the
  // copy. A copy without a stamp counts as changed.
  if (!date || (edited->localStamp && *edited->localStamp == *date)) return done();
  save(id, false, std::move(done));
}

void SFTPExternalEditor::save(const UUID& id, bool overwrite, Done done) {
  if (!done) done = [] {};
  const EditedFile* edited = find(id);
  if (edited == nullptr) return done();
  const auto sftp = client_ ? client_() : nullptr;
  // The state and the stamp stay as they are, so a watched change is found again in the next round
  // and sent once there is a connection.
  if (!sftp) return done();
  // Taken before the upload starts: an edit made during it has a different time from the recorded
  // stamp, so the next check sends it too.
  const auto stamp = localModificationDate(edited->localURL);
  const auto baseline = edited->remoteBaseline;
  const std::string remotePath = edited->remotePath;
  const fs::path localURL = edited->localURL;
  setState(id, State::uploading());

  // A result of its own and not an exception, so that a conflict does not end up as a failure
  // message.
  struct Conflict {};
  using Outcome = std::variant<Conflict, SFTPAttributes>;
  Task::run(
      [sftp, remotePath, localURL, baseline, overwrite]() -> Outcome {
        std::optional<SFTPAttributes> before;
        try {
          before = sftp->attributes(remotePath);
        } catch (const std::exception&) {
          // A file deleted on the server is not created again; any other doubt about the
          // server's copy is a conflict rather than an overwrite.
          if (isNoSuchFile(std::current_exception())) throw;
          if (!overwrite) return Conflict{};
        }
        // With a baseline of 120 bytes at 10:00, a server copy of 120 bytes at 10:05 is a
        // conflict. So is a missing baseline, since nothing then shows that the server still has
        // the content that was edited.
        if (!overwrite && before && (!baseline || *baseline != Baseline::of(*before))) return Conflict{};
        // Keeps the permission bits and drops the file type: 0100755 gives 0755. With no known
        // mode the file gets 0644.
        const std::uint32_t mode = before && before->mode ? (*before->mode & 07777) : 0644;
        replaceRemoteFile(remotePath, localURL, mode, *sftp);
        // The new size and time become the baseline; with the old one, the next save would take
        // this upload for somebody else's change.
        return sftp->attributes(remotePath);
      },
      [self = QPointer<SFTPExternalEditor>(this), id, stamp, done](TaskResult<Outcome> result) {
        if (!self) return done();
        if (!result.hasValue()) {
          // The failed state also ends automatic uploads. The watcher keeps running, but its
          // checks do nothing until the state is watching again.
          self->change(id, [&](EditedFile& edited) {
            edited.state = State::failed(errorSentence(result.error()));
            edited.localStamp = stamp;
          });
          return done();
        }
        const Outcome outcome = result.value();
        if (std::holds_alternative<Conflict>(outcome)) {
          self->change(id, [&](EditedFile& edited) {
            edited.state = State::conflict();
            edited.localStamp = stamp;
          });
          return done();
        }
        self->change(id, [&](EditedFile& edited) {
          edited.remoteBaseline = Baseline::of(std::get<SFTPAttributes>(outcome));
          edited.localStamp = stamp;
          edited.lastUpload = Date::clock::now();
          edited.state = State::watching();
        });
        self->startWatching(id);
        done();
      });
}

void SFTPExternalEditor::replaceRemoteFile(const std::string& remotePath, const fs::path& localURL,
                                           std::uint32_t mode, SFTPClient& client) {
  // A link keeps pointing where it did: its target gets the new content.
  const std::string target = SFTPTemporaryFile::replacedPath(remotePath, client);
  // Part of a fresh UUID in the name makes a clash with the temporary file of another save
  // unlikely.
  const std::string temporary = SFTPTemporaryFile::remotePath(target, UUID().uuidString().substr(0, 8));
  auto removeTemporary = [&] {
    try {
      client.removeFile(temporary);
    } catch (const std::exception&) {
      // Nothing was left there, or it stays.
    }
  };
  try {
    client.upload(localURL, temporary, 0, mode, {});
  } catch (const SFTPError& error) {
    // An upload cut short may have left part of the file there.
    removeTemporary();
    // Only a folder that refuses the new file is written in place; after any other failure
    // the original stays untouched.
    if (!SFTPTemporaryFile::isRefusedCreation(error, temporary)) throw;
    // Writing in place needs permission for the file but not for its folder, so it can succeed
    // where creating a file beside it was refused.
    client.upload(localURL, target, 0, mode, {});
    return;
  } catch (...) {
    removeTemporary();
    throw;
  }
  try {
    SFTPTemporaryFile::moveOver(temporary, target, client);
  } catch (...) {
    removeTemporary();
    throw;
  }
  try {
    // The upload already asked for this mode, but a server may narrow it for new files, so it is
    // set once more on the final one. A refusal is no failure, as the content is in place.
    client.setPermissions(target, mode);
  } catch (const std::exception&) {
    // The server keeps the mode it chose.
  }
}

// Drops local edits in favour of the server's file: the download overwrites the copy, and
// recordDownload then resets baseline and stamp, which also ends a conflict.
void SFTPExternalEditor::useServerVersion(const UUID& id, Done done) {
  if (!done) done = [] {};
  const EditedFile* edited = find(id);
  if (edited == nullptr) return done();
  const auto sftp = client_ ? client_() : nullptr;
  if (!sftp) return done();
  Task::run(
      [sftp, remotePath = edited->remotePath, localURL = edited->localURL] {
        sftp->download(remotePath, localURL, 0, {});
        return sftp->attributes(remotePath);
      },
      [self = QPointer<SFTPExternalEditor>(this), id, done](TaskResult<SFTPAttributes> result) {
        if (!self) return done();
        if (!result.hasValue()) {
          self->setState(id, State::failed(errorSentence(result.error())));
          return done();
        }
        self->recordDownload(id, result.value());
        self->startWatching(id);
        done();
      });
}

void SFTPExternalEditor::close(const UUID& id) {
  // Done even for an id that is no longer listed, as setFiles can drop a file and leave its
  // watcher.
  if (const auto node = watchers_.extract(id)) node.mapped()->task->cancel();
  if (find(id) == nullptr) return;
  // With an empty base the id alone would be a path relative to the working directory, so nothing
  // is deleted then.
  if (const fs::path base = rootIfAvailable(); !base.empty()) {
    std::error_code ignored;
    fs::remove_all(base / id.uuidString(), ignored);
  }
  std::erase_if(files_, [&](const EditedFile& edited) { return edited.id == id; });
  emit filesChanged();
}

void SFTPExternalEditor::closeAll() {
  // close() erases from files_, which would break a loop over the list itself.
  const auto snapshot = files_;
  for (const auto& edited : snapshot) close(edited.id);
}

void SFTPExternalEditor::writeText(const UUID& id, const std::string& text,
                                   std::function<void(std::optional<State>)> done) {
  if (!done) done = [](std::optional<State>) {};
  const EditedFile* edited = find(id);
  if (edited == nullptr) return done(std::nullopt);
  // Writing syncs the copy, which can take seconds on a busy disk.
  writing_.insert(id);
  const auto finish = [self = QPointer<SFTPExternalEditor>(this), id, done](std::exception_ptr failure) {
    if (!self) return done(std::nullopt);
    // Erases a single mark through its iterator. Erasing by value would also take the marks of
    // further writes of this copy that are still queued.
    self->writing_.erase(self->writing_.find(id));
    if (self->find(id) == nullptr) return done(std::nullopt);
    if (failure) {
      self->setState(id, State::failed(errorSentence(failure)));
      return done(self->find(id)->state);
    }
    const State state = self->find(id)->state;
    // A watched or failed file is sent at once; in other states the text stays local and that
    // state is reported. During an upload nothing is lost: the new local time differs from the
    // stamp taken before it, so a later check sends the text.
    if (!state.is(State::Simple::watching) && state.failureMessage() == nullptr) return done(state);
    self->save(id, false, [self, id, done] {
      // The editor or the file may be gone when the save ends; the caller then gets none.
      const auto now = self ? self->file(id) : std::nullopt;
      done(now ? std::optional<State>(now->state) : std::nullopt);
    });
  };
  copyWriter().async([localURL = edited->localURL, text, finish] {
    std::exception_ptr failure;
    try {
      replaceLocalCopy(localURL, text);
    } catch (...) {
      failure = std::current_exception();
    }
    // `finish` touches the editor, so it runs on the main thread, also after a failed write.
    MainExecutor::post([finish, failure] { finish(failure); });
  });
}

std::optional<std::string> SFTPExternalEditor::readText(const UUID& id, std::size_t maxBytes) const {
  const auto edited = file(id);
  if (!edited) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the copy has been replaced by a symbolic link.
  const int fd = ::open(edited->localURL.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ::close(fd);
      if (count < 0) return std::nullopt;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(count));
    // Checked after each block, so little more than the limit is ever held: with maxBytes 100000
    // and full reads, a longer file is given up at 131072 bytes.
    if (content.size() > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  // A NUL byte is valid UTF-8 but a sign of binary data, so it is looked for separately. An empty
  // file gives an empty string, not none.
  if (content.find('\0') != std::string::npos || !Text::isValidUTF8(content)) return std::nullopt;
  return content;
}

}  // namespace cvl
