/*
 * Runs a remote file browser over SFTP: it connects, lists folders, changes entries and keeps the
 * state a view shows. connect() leads through adopt() to the first load(), and the operations that
 * change files end in a refresh. Remote calls run in tasks, whose results come back to the model
 * through a QPointer, since it may be deleted meanwhile. Each load() raises loadGeneration_, and
 * an answer that carries an older number does not replace the shown listing. A lost connection or
 * close() empties connection_ and closes it in the background.
 */
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLUIModel/SFTP/SFTPErrorText.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

const char* invalidNameText = "Enter a name without “/”.";

// Removes one entry and, for a folder by its own mode (a link is removed as a link), all that
// lies below it. On a worker, with one client throughout.
void removeTree(SFTPClient& client, const SFTPEntry& entry, int depth, const std::stop_token& stop) {
  // An entry without a mode has no known type; it goes to removeFile() and is never listed.
  if (entry.attributes.mode && entry.attributes.fileType() == SFTPFileType::directory) {
    // Counts folder levels from 0 at the chosen entry. The throw ends the whole walk, and what was
    // removed before it stays removed.
    if (depth > SFTPBrowserModel::maxDeleteDepth)
      throw SFTPError::failure(SFTPError::statusFailure, entry.path);
    for (const auto& child : client.list(entry.path)) {
      checkCancellation(stop);
      // The listing does not follow links; a child that claims to be a folder is checked
      // again so that a link swapped in meanwhile is removed as a link, never entered.
      SFTPEntry checked = child;
      if (child.attributes.fileType() == SFTPFileType::directory) {
        checked.attributes = client.linkAttributes(child.path);
      }
      removeTree(client, checked, depth + 1, stop);
    }
    // SFTP removes only empty folders, so the children have to go first.
    client.removeDirectory(entry.path);
    return;
  }
  client.removeFile(entry.path);
}

}  // namespace

SFTPBrowserModel::SFTPBrowserModel(UUID id, UUID hostID, std::string title, Connector connector,
                                   std::optional<std::filesystem::path> editRoot, QObject* parent)
    : QObject(parent),
      id_(id),
      hostID_(hostID),
      title_(std::move(title)),
      transfers_(new SFTPTransferQueue(this)),
      edits_(nullptr),
      connector_(std::move(connector)) {
  // The editor asks for the client each time it needs one, so after a reconnect it gets the new
  // one, and null while there is no connection.
  edits_ = new SFTPExternalEditor(
      [self = QPointer<SFTPBrowserModel>(this)]() -> std::shared_ptr<SFTPClient> {
        return self ? self->currentClient() : nullptr;
      },
      std::move(editRoot), this);
  QObject::connect(transfers_, &SFTPTransferQueue::itemCompleted, this, &SFTPBrowserModel::showUploaded);
}

// Puts a finished upload into the shown listing with one attribute request instead of a full
// reload. Downloads and uploads into other folders change nothing here.
void SFTPBrowserModel::showUploaded(const UUID& itemID) {
  const auto item = transfers_->item(itemID);
  if (!item || item->direction != SFTPTransferQueue::Direction::upload || !isConnected() ||
      SFTPPath::parent(item->remotePath) != path_) {
    return;
  }
  // Asks about the path itself without following a link, as the listing does.
  Task::run([sftp = connection_->sftp, path = item->remotePath] { return sftp->linkAttributes(path); },
            [self = QPointer<SFTPBrowserModel>(this), path = item->remotePath,
             generation = loadGeneration_](TaskResult<SFTPAttributes> attributes) {
              // A newer listing, or a file gone meanwhile, says more than this answer.
              if (!self || self->loadGeneration_ != generation || !attributes.hasValue()) return;
              // Works on a copy because setEntries() compares with entries_; edited in place, the
              // two would be equal and no signal would go out.
              auto entries = self->entries_;
              const auto row = std::find_if(entries.begin(), entries.end(),
                                            [&](const SFTPEntry& entry) { return entry.path == path; });
              if (row != entries.end()) {
                row->attributes = attributes.value();
              } else {
                entries.push_back(SFTPEntry{SFTPPath::lastComponent(path), path, attributes.value(), std::nullopt});
              }
              self->setEntries(std::move(entries));
            });
}

SFTPBrowserModel::~SFTPBrowserModel() {
  // If the connector still delivers a connection after this, its callback finds the model gone and
  // closes it.
  if (connectTask_) connectTask_->cancel();
  if (connection_) closeInBackground(*std::exchange(connection_, std::nullopt));
}

// Like the setters below, stores the value before it emits, so that a slot reads the new state,
// and stays silent when nothing changes.
void SFTPBrowserModel::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void SFTPBrowserModel::setPath(std::string path) {
  if (path == path_) return;
  path_ = std::move(path);
  emit pathChanged();
}

void SFTPBrowserModel::setHome(std::string home) {
  if (home == home_) return;
  home_ = std::move(home);
  emit homeChanged();
}

void SFTPBrowserModel::setEntries(std::vector<SFTPEntry> entries) {
  if (entries == entries_) return;
  entries_ = std::move(entries);
  emit entriesChanged();
}

void SFTPBrowserModel::setDirectoryLinks(SFTPListing::DirectoryLinks links) {
  if (links == directoryLinks_) return;
  directoryLinks_ = std::move(links);
  emit directoryLinksChanged();
}

void SFTPBrowserModel::setIsLoading(bool loading) {
  if (loading == isLoading_) return;
  isLoading_ = loading;
  emit isLoadingChanged();
}

void SFTPBrowserModel::setMessage(std::optional<std::string> message) {
  if (message == message_) return;
  message_ = std::move(message);
  emit messageChanged();
}

void SFTPBrowserModel::setShowHidden(bool value) {
  if (value == showHidden_) return;
  showHidden_ = value;
  emit showHiddenChanged();
}

void SFTPBrowserModel::setSortKey(SFTPListing::SortKey key) {
  if (key == sortKey_) return;
  sortKey_ = key;
  emit sortKeyChanged();
}

void SFTPBrowserModel::setAscending(bool value) {
  if (value == ascending_) return;
  ascending_ = value;
  emit ascendingChanged();
}

// Takes the connection by value, so the task keeps client and session alive until both are closed,
// the SFTP client before its session. It uses no model state and so may outlive the model.
void SFTPBrowserModel::closeInBackground(SFTPConnection connection) {
  Task::run([connection] {
    if (connection.sftp) connection.sftp->close();
    if (connection.session) connection.session->close();
  });
}

void SFTPBrowserModel::connect() {
  // Another attempt is allowed after a failure, but closed is final.
  if (phase_.is(Phase::Simple::connecting) || phase_.is(Phase::Simple::connected) ||
      phase_.is(Phase::Simple::closed)) {
    return;
  }
  setPhase(Phase::connecting());
  setMessage(std::nullopt);
  connectTask_ = Task::run([connector = connector_](std::stop_token stop) { return connector(stop); },
                           [self = QPointer<SFTPBrowserModel>(this)](TaskResult<SFTPConnection> result) {
                             if (!result.hasValue()) {
                               // If close() ran during the attempt, the phase is no longer
                               // connecting and the error is dropped.
                               if (self && self->phase_.is(Phase::Simple::connecting)) {
                                 self->setPhase(Phase::failed(sftpErrorText(result.error())));
                               }
                               return;
                             }
                             SFTPConnection connection = result.value();
                             // Nobody would own a connection that arrives after the model is gone,
                             // the attempt was cancelled or the phase moved on, so it is closed
                             // here.
                             if (!self || (self->connectTask_ && self->connectTask_->isCancelled()) ||
                                 !self->phase_.is(Phase::Simple::connecting)) {
                               closeInBackground(std::move(connection));
                               return;
                             }
                             self->adopt(std::move(connection));
                           });
}

// Takes over a new connection, finds the home folder if it is not known yet, and only then reports
// connected.
void SFTPBrowserModel::adopt(SFTPConnection connection) {
  connection_ = connection;
  auto finish = [self = QPointer<SFTPBrowserModel>(this), connection] {
    // Resolving the home folder takes a round trip, in which close() may have changed the phase.
    if (!self || !self->phase_.is(Phase::Simple::connecting)) return;
    self->setPhase(Phase::connected());
    // The queue gets its new client and session before pump() sets it going again.
    self->transfers_->client = connection.sftp;
    self->transfers_->session = connection.session;
    self->transfers_->pump();
    // path_ survives a lost connection, so a reconnect returns to the folder last shown; the first
    // connection starts at home.
    self->load(self->path_.empty() ? self->home_ : self->path_);
  };
  if (!home_.empty()) return finish();
  Task::run([sftp = connection.sftp] { return sftp->resolvePath("."); },
            [self = QPointer<SFTPBrowserModel>(this), finish](TaskResult<std::string> home) {
              if (!self) return;
              // A server that cannot resolve "." still gets a usable start, the root.
              self->setHome(home.hasValue() ? home.value() : std::string("/"));
              finish();
            });
}

// Names on their way from the listing worker to the main thread. The mutex guards entries and
// posted, which both sides use.
struct SFTPBrowserModel::Arrivals {
  std::mutex mutex;
  std::vector<SFTPEntry> entries;
  bool posted = false;
  // Main thread only: whether the listing's first names are shown.
  bool shown = false;
};

void SFTPBrowserModel::load(const std::string& path, Done done) {
  if (!done) done = [](bool) {};
  // Makes earlier loads outdated, even if this one fails at once. If a load holds 5 and the next
  // takes 6, the first one's answer finds 5 != 6 and leaves the listing alone.
  const std::int64_t generation = ++loadGeneration_;
  setIsLoading(true);
  if (!isConnected()) {
    setIsLoading(false);
    return done(false);
  }
  // Another folder's names are shown as they arrive; the shown folder is replaced only once
  // it is listed in full.
  std::shared_ptr<Arrivals> arrivals = path != path_ ? std::make_shared<Arrivals>() : nullptr;
  Task::run(
      [sftp = connection_->sftp, path, arrivals, self = QPointer<SFTPBrowserModel>(this), generation] {
        // Without arrivals this is a reload of the shown folder, and the full list is the task's
        // result.
        if (!arrivals) return sftp->list(path);
        sftp->listInBatches(path, [&](std::vector<SFTPEntry> batch) {
          std::lock_guard lock(arrivals->mutex);
          if (arrivals->entries.empty()) {
            arrivals->entries = std::move(batch);
          } else {
            std::move(batch.begin(), batch.end(), std::back_inserter(arrivals->entries));
          }
          // One hand-over at a time: what arrives meanwhile goes with the next.
          if (std::exchange(arrivals->posted, true)) return;
          // The posted call may run after the listing has ended, so it holds copies and a share of
          // arrivals.
          MainExecutor::post([self, arrivals, generation, path] {
            if (self) self->takeArrivals(*arrivals, generation, path);
          });
        });
        // Empty because the names have travelled through arrivals; finishListing() collects the
        // rest there.
        return std::vector<SFTPEntry>();
      },
      [self = QPointer<SFTPBrowserModel>(this), generation, path, done,
       arrivals](TaskResult<std::vector<SFTPEntry>> listing) {
        // The caller gets its answer even when the model is gone.
        if (!self) return done(false);
        self->finishListing(std::move(listing), arrivals, generation, path, done);
      });
}

// Moves the waiting names into the shown listing. Runs once per posted hand-over and once more
// from finishListing().
void SFTPBrowserModel::takeArrivals(Arrivals& arrivals, std::int64_t generation, const std::string& path) {
  std::vector<SFTPEntry> arrived;
  {
    std::lock_guard lock(arrivals.mutex);
    // The lock covers only this swap, so the worker never waits for slots. Clearing posted under
    // the same lock lets the next batch post again.
    arrived = std::exchange(arrivals.entries, {});
    arrivals.posted = false;
  }
  // Checked after the swap, so outdated names are thrown away. Nothing is left when
  // finishListing() has collected the names before a posted call runs.
  if (loadGeneration_ != generation || arrived.empty()) return;
  if (!std::exchange(arrivals.shown, true)) {
    // Keeps the last folder that was listed in full. If B is partly shown on the way from A and
    // the user goes on to C, the record still holds A, and a failure of C leads back to A, not to
    // half of B.
    if (!beforeListing_) beforeListing_ = Shown{path_, entries_, directoryLinks_};
    setPath(path);
    entries_ = std::move(arrived);
    emit entriesChanged();
    // The known folder links belonged to the folder just replaced.
    setDirectoryLinks({});
    return;
  }
  std::move(arrived.begin(), arrived.end(), std::back_inserter(entries_));
  // A signal of its own tells that the rows already shown are unchanged and new ones follow them.
  emit entriesAppended();
}

// Ends a load: a failure puts back the folder shown before, a success completes the listing and
// then looks up which links lead to folders.
void SFTPBrowserModel::finishListing(TaskResult<std::vector<SFTPEntry>> listing,
                                     const std::shared_ptr<Arrivals>& arrivals, std::int64_t generation,
                                     const std::string& path, const Done& done) {
  if (!listing.hasValue()) {
    // Only the newest load may restore the old folder, as otherwise it would overwrite what a
    // newer one shows.
    if (loadGeneration_ == generation) {
      if (auto shown = std::exchange(beforeListing_, std::nullopt)) {
        setPath(std::move(shown->path));
        setEntries(std::move(shown->entries));
        setDirectoryLinks(std::move(shown->directoryLinks));
      }
    }
    // An outdated load reports its error too, so a connection it found lost is still handled.
    reportError(listing.error());
    if (loadGeneration_ == generation) setIsLoading(false);
    return done(false);
  }
  // The newer load now owns the listing and the loading flag.
  if (loadGeneration_ != generation) return done(false);
  // The last batch may still wait in a posted call, so it is collected here.
  if (arrivals) takeArrivals(*arrivals, generation, path);
  // Has to follow takeArrivals(), which may have just set the record. With the listing complete
  // there is nothing to go back to.
  beforeListing_.reset();
  // An empty folder delivers no names, so shown stays false and the empty result is set here
  // together with the path.
  if (!arrivals || !arrivals->shown) {
    setPath(path);
    setEntries(std::move(listing.value()));
    setDirectoryLinks({});
  }
  setMessage(std::nullopt);
  // The loading flag stays on until the links are looked up. The listing has succeeded by then, so
  // done gets true however the lookup ends.
  resolveDirectoryLinks(generation, [self = QPointer<SFTPBrowserModel>(this), generation, done] {
    if (self && self->loadGeneration_ == generation) self->setIsLoading(false);
    done(true);
  });
}

void SFTPBrowserModel::resolveDirectoryLinks(std::int64_t generation, std::function<void()> done) {
  if (!connection_) return done();
  std::vector<std::string> links;
  for (const auto& entry : entries_) {
    // Each link costs a request, so their number is limited. Links beyond the limit are left out
    // of directoryLinks_, but openEntry() can still ask for their target.
    if (links.size() >= maxFollowedLinks) break;
    if (entry.attributes.mode && entry.attributes.fileType() == SFTPFileType::symlink)
      links.push_back(entry.path);
  }
  if (links.empty()) return done();
  Task::run(
      [sftp = connection_->sftp, links] {
        SFTPListing::DirectoryLinks found;
        for (const auto& link : links) {
          try {
            // attributes() follows the link and describes its target, unlike linkAttributes().
            if (sftp->attributes(link).fileType() == SFTPFileType::directory) found.insert(link);
          } catch (const std::exception&) {
            // A broken or denied link is not a folder.
          }
        }
        return found;
      },
      [self = QPointer<SFTPBrowserModel>(this), generation,
       done](TaskResult<SFTPListing::DirectoryLinks> found) {
        if (self && self->loadGeneration_ == generation && found.hasValue())
          self->setDirectoryLinks(found.value());
        // Called for an outdated lookup as well, so that the load's caller is not left waiting.
        done();
      });
}

// A lost connection ends the connected phase; other errors only set the message and leave the
// connection in use.
void SFTPBrowserModel::reportError(const std::exception_ptr& error) {
  if (isConnectionLost(error)) return handleLostConnection(error);
  setMessage(sftpErrorText(error));
}

bool SFTPBrowserModel::isConnectionLost(const std::exception_ptr& error) {
  try {
    // The type inside an exception_ptr can only be told by throwing it again and catching it.
    std::rethrow_exception(error);
  } catch (const SFTPError& sftp) {
    return sftp.errorCase() == SFTPError::Case::closed;
  } catch (const SSHError& ssh) {
    return ssh.errorCase() == SSHError::Case::connectionFailed ||
           ssh.errorCase() == SSHError::Case::disconnected;
  } catch (...) {
    return false;
  }
}

// Moves to failed, from where connect() may start again. path_ and home_ are kept for that.
void SFTPBrowserModel::handleLostConnection(const std::exception_ptr& error) {
  const std::string text = sftpErrorText(error);
  setPhase(Phase::failed(text));
  transfers_->connectionLost(text);
  if (connection_) closeInBackground(*std::exchange(connection_, std::nullopt));
}

void SFTPBrowserModel::goUp(Done done) {
  // The root has no parent, so there is nothing to load and done gets false.
  if (path_ == "/") {
    if (done) done(false);
    return;
  }
  load(SFTPPath::parent(path_), std::move(done));
}

void SFTPBrowserModel::goTo(const std::string& typed, Done done) {
  load(SFTPPath::resolve(typed, path_, home_), std::move(done));
}

// Loads a folder, or a link whose target turns out to be one. For anything else done gets false,
// which also stands for a failed request.
void SFTPBrowserModel::openEntry(const SFTPEntry& entry, Done done) {
  if (!done) done = [](bool) {};
  if (isDirectory(entry)) return load(entry.path, std::move(done));
  if (!entry.attributes.mode || entry.attributes.fileType() != SFTPFileType::symlink) return done(false);
  if (!isConnected()) return done(false);
  // The link is not known as a folder, perhaps because the lookup has not finished or left it out,
  // so its target is asked for now.
  Task::run(
      [sftp = connection_->sftp, path = entry.path] { return sftp->attributes(path); },
      [self = QPointer<SFTPBrowserModel>(this), path = entry.path, done](TaskResult<SFTPAttributes> target) {
        if (!self) return done(false);
        if (!target.hasValue()) {
          self->reportError(target.error());
          return done(false);
        }
        if (target.value().fileType() != SFTPFileType::directory) return done(false);
        self->load(path, done);
      });
}

// Worked out anew on each call, so the sort and filter setters only store their value and emit.
std::vector<SFTPEntry> SFTPBrowserModel::visibleEntries() const {
  return SFTPListing::visible(entries_, sortKey_, ascending_, showHidden_, directoryLinks_);
}

// Makes the completion handler for a single change on the server: report an error, or reload the
// folder and then answer.
std::function<void(TaskResult<void>)> SFTPBrowserModel::reloadAfter(Done done) {
  return [self = QPointer<SFTPBrowserModel>(this), done = std::move(done)](TaskResult<void> result) {
    if (!self) return done(false);
    if (!result.hasValue()) {
      self->reportError(result.error());
      return done(false);
    }
    // The change itself has succeeded, so done gets true even if the reload fails.
    self->refresh([done](bool) { done(true); });
  };
}

void SFTPBrowserModel::newFolder(const std::string& name, Done done) {
  if (!done) done = [](bool) {};
  // A bad name is refused with a message before any request is sent.
  if (!SFTPPath::isValidName(name)) {
    setMessage(uiText(invalidNameText));
    return done(false);
  }
  const std::string newPath = SFTPPath::join(path_, name);
  if (!isConnected()) return done(false);
  Task::run([sftp = connection_->sftp, newPath] { sftp->makeDirectory(newPath); },
            reloadAfter(std::move(done)));
}

void SFTPBrowserModel::rename(const SFTPEntry& entry, const std::string& newName, Done done) {
  if (!done) done = [](bool) {};
  if (!SFTPPath::isValidName(newName)) {
    setMessage(uiText(invalidNameText));
    return done(false);
  }
  // A name canonically equal to the old one counts as renamed, without a request.
  if (Text::canonicallyEqual(newName, entry.name)) return done(true);
  // Built from the entry's own folder, since path_ may have moved on since the entry was listed.
  const std::string newPath = SFTPPath::join(SFTPPath::parent(entry.path), newName);
  if (!isConnected()) return done(false);
  // The plain SFTP rename: an existing name is refused, never replaced.
  Task::run([sftp = connection_->sftp, from = entry.path, newPath] { sftp->rename(from, newPath); },
            reloadAfter(std::move(done)));
}

// Copies the entries into a shared walk, so a reload of the listing during the removal does not
// change what is removed.
void SFTPBrowserModel::remove(const std::vector<SFTPEntry>& entries, Done done) {
  removeNext(std::make_shared<RemoveWalk>(RemoveWalk{entries, 0, done ? std::move(done) : [](bool) {}}));
}

// Removes one entry per task and calls itself from the completion until the list is used up. With
// a, b and c where b fails, a is gone, b may be partly removed, c is untouched, and done gets
// false after a reload.
void SFTPBrowserModel::removeNext(std::shared_ptr<RemoveWalk> walk) {
  auto finish = [this, walk](bool removed) { refresh([walk, removed](bool) { walk->done(removed); }); };
  if (walk->next >= walk->entries.size()) return finish(true);
  if (!isConnected()) return finish(false);
  // The index moves on before the task starts, so the next call takes the following entry.
  const SFTPEntry entry = walk->entries[walk->next++];
  Task::run([sftp = connection_->sftp, entry](std::stop_token stop) { removeTree(*sftp, entry, 0, stop); },
            [self = QPointer<SFTPBrowserModel>(this), walk](TaskResult<void> result) {
              if (!self) return walk->done(false);
              if (!result.hasValue()) {
                // Reloaded first, so that the new listing does not clear the refusal.
                return self->refresh([self, error = result.error(), walk](bool) {
                  if (self) self->reportError(error);
                  walk->done(false);
                });
              }
              self->removeNext(walk);
            });
}

// Ends the browser for good; a second call does nothing.
void SFTPBrowserModel::close() {
  if (phase_.is(Phase::Simple::closed)) return;
  // Set first, so that a connect or home answer still on its way sees closed and does not go on to
  // connected.
  setPhase(Phase::closed());
  if (connectTask_) connectTask_->cancel();
  transfers_->stopAll();
  transfers_->connectionLost(uiText("Disconnected"));
  edits_->closeAll();
  if (connection_) closeInBackground(*std::exchange(connection_, std::nullopt));
  // Emptied before the call, so it runs at most once. It comes last because the callback may
  // delete the model; no member is touched after it.
  if (auto callback = std::exchange(onClose, nullptr)) callback();
}

// Null without a connection, so callers have to check before each use.
std::shared_ptr<SFTPClient> SFTPBrowserModel::currentClient() const {
  return isConnected() ? connection_->sftp : nullptr;
}

}  // namespace cvl
