#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/UUID.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPEntry.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLUIModel/SFTP/SFTPExternalEditor.h"
#include "CVLUIModel/SFTP/SFTPPath.h"
#include "CVLUIModel/SFTP/SFTPStatus.h"
#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

namespace cvl {

// An open SFTP client and the SSH session that carries it.
struct SFTPConnection {
  std::shared_ptr<SFTPClient> sftp;
  std::shared_ptr<SSHSession> session;
};

// One window on the remote files of one stored host: the connection, the listing of the
// current folder, navigation, folder operations, transfers and external edits. Main thread
// only; operations never throw. A failure ends in `message`, or, when the connection is gone,
// in the failed phase. Asynchronous operations report through an optional callback on the
// main thread.
class SFTPBrowserModel : public QObject {
  Q_OBJECT

 public:
  enum class PhaseCase { idle, connecting, connected, closed };
  struct Phase : SFTPStatus<PhaseCase> {
    using Simple = PhaseCase;
    static Phase idle() { return {{Simple::idle}}; }
    static Phase connecting() { return {{Simple::connecting}}; }
    static Phase connected() { return {{Simple::connected}}; }
    static Phase closed() { return {{Simple::closed}}; }
    static Phase failed(std::string message) { return {{Failed{std::move(message)}}}; }
  };

  // Runs on a worker; may be asked to stop.
  using Connector = std::function<SFTPConnection(std::stop_token)>;
  using Done = std::function<void(bool)>;

  static constexpr std::size_t maxFollowedLinks = 200;
  static constexpr int maxDeleteDepth = 255;
  static constexpr int maxDownloadDepth = 64;

  SFTPBrowserModel(UUID id, UUID hostID, std::string title, Connector connector,
                   std::optional<std::filesystem::path> editRoot = std::nullopt, QObject* parent = nullptr);
  ~SFTPBrowserModel() override;

  const UUID& id() const { return id_; }
  const UUID& hostID() const { return hostID_; }
  const std::string& title() const { return title_; }
  const Phase& phase() const { return phase_; }
  const std::string& path() const { return path_; }
  const std::string& home() const { return home_; }
  const std::vector<SFTPEntry>& entries() const { return entries_; }
  const SFTPListing::DirectoryLinks& directoryLinks() const { return directoryLinks_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& message() const { return message_; }
  bool showHidden() const { return showHidden_; }
  SFTPListing::SortKey sortKey() const { return sortKey_; }
  bool ascending() const { return ascending_; }
  SFTPTransferQueue& transfers() { return *transfers_; }
  SFTPExternalEditor& edits() { return *edits_; }
  bool isConnected() const { return connection_.has_value() && phase_.is(Phase::Simple::connected); }

  void setMessage(std::optional<std::string> message);
  void setShowHidden(bool value);
  void setSortKey(SFTPListing::SortKey key);
  void setAscending(bool value);

  // Called once when the browser closes.
  std::function<void()> onClose;

  void connect();
  void load(const std::string& path, Done done = {});
  void refresh(Done done = {}) { load(path_, std::move(done)); }
  void goHome(Done done = {}) { load(home_, std::move(done)); }
  void goUp(Done done = {});
  void goTo(const std::string& typed, Done done = {});
  void openEntry(const SFTPEntry& entry, Done done = {});
  bool isDirectory(const SFTPEntry& entry) const { return SFTPListing::isDirectory(entry, directoryLinks_); }
  std::vector<SFTPEntry> visibleEntries() const;
  void newFolder(const std::string& name, Done done = {});
  void rename(const SFTPEntry& entry, const std::string& newName, Done done = {});
  void remove(const std::vector<SFTPEntry>& entries, Done done = {});
  void close();
  static bool isConnectionLost(const std::exception_ptr& error);
  void handleLostConnection(const std::exception_ptr& error);
  std::shared_ptr<SFTPClient> currentClient() const;

  // Transfers.
  std::vector<std::string> conflictingNames(const std::vector<std::filesystem::path>& urls) const;
  void upload(const std::vector<std::filesystem::path>& urls, std::optional<std::string> destination,
              bool scoped, std::function<void()> done = {});
  void downloadFile(const SFTPEntry& entry, const std::filesystem::path& url);
  void download(const std::vector<SFTPEntry>& entries, const std::filesystem::path& folder,
                std::function<void(std::vector<std::filesystem::path>)> done = {});
  void uploadFolder(const std::filesystem::path& folder, const std::string& remoteFolder,
                    std::optional<std::filesystem::path> scopeURL, Done done);
  void downloadFolder(const std::string& remoteFolder, const std::filesystem::path& localFolder, int depth,
                      Done done);
  // A location in the folder where nothing exists yet, not even a dangling link.
  static std::filesystem::path uniqueLocalURL(const std::filesystem::path& folder,
                                              const std::string& remoteName);
  static std::pair<std::vector<std::string>, std::vector<std::string>> localFolderContents(
      const std::filesystem::path& folder);
  static std::optional<std::uint32_t> localPermissions(const std::filesystem::path& url);

 signals:
  void phaseChanged();
  void pathChanged();
  void homeChanged();
  void entriesChanged();
  // Entries were added at the end while a folder is being listed.
  void entriesAppended();
  void directoryLinksChanged();
  void isLoadingChanged();
  void messageChanged();
  void showHiddenChanged();
  void sortKeyChanged();
  void ascendingChanged();

 private:
  struct RemoveWalk {
    std::vector<SFTPEntry> entries;
    std::size_t next = 0;
    Done done;
  };
  // Names of a listing on their way from the worker to the main thread.
  struct Arrivals;
  struct UploadWalk;
  struct FolderWalk;
  struct DownloadWalk;
  struct SelectionWalk;

  void removeNext(std::shared_ptr<RemoveWalk> walk);
  void uploadNext(std::shared_ptr<UploadWalk> walk);
  void createNextFolder(std::shared_ptr<FolderWalk> walk);
  void downloadNextSelected(std::shared_ptr<SelectionWalk> walk);
  void downloadNextEntry(std::shared_ptr<DownloadWalk> walk);
  void setPhase(Phase phase);
  void setPath(std::string path);
  void setHome(std::string home);
  void setEntries(std::vector<SFTPEntry> entries);
  void setDirectoryLinks(SFTPListing::DirectoryLinks links);
  void setIsLoading(bool loading);
  // On the main thread: shows what arrived of the listing of `path` so far.
  void takeArrivals(Arrivals& arrivals, std::int64_t generation, const std::string& path);
  void finishListing(TaskResult<std::vector<SFTPEntry>> listing, const std::shared_ptr<Arrivals>& arrivals,
                     std::int64_t generation, const std::string& path, const Done& done);
  void adopt(SFTPConnection connection);
  void reportError(const std::exception_ptr& error);
  // The completion of a folder change: the error rule on failure, else a reload.
  std::function<void(TaskResult<void>)> reloadAfter(Done done);
  void resolveDirectoryLinks(std::int64_t generation, std::function<void()> done);
  static void closeInBackground(SFTPConnection connection);
  void enqueue(SFTPTransferQueue::Item item);
  // A finished upload into the shown folder: its row takes what the server now holds.
  void showUploaded(const UUID& itemID);

  const UUID id_;
  const UUID hostID_;
  const std::string title_;
  Phase phase_;
  std::string path_;
  std::string home_;
  std::vector<SFTPEntry> entries_;
  SFTPListing::DirectoryLinks directoryLinks_;
  bool isLoading_ = false;
  std::optional<std::string> message_;
  bool showHidden_ = false;
  SFTPListing::SortKey sortKey_ = SFTPListing::SortKey::name;
  bool ascending_ = true;
  SFTPTransferQueue* transfers_;
  SFTPExternalEditor* edits_;
  const Connector connector_;
  std::optional<SFTPConnection> connection_;
  std::optional<Task> connectTask_;
  std::int64_t loadGeneration_ = 0;
  // The folder shown before a listing started showing its first names; put back when that
  // listing fails.
  struct Shown {
    std::string path;
    std::vector<SFTPEntry> entries;
    SFTPListing::DirectoryLinks directoryLinks;
  };
  std::optional<Shown> beforeListing_;
};

}  // namespace cvl
