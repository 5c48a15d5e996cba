#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPEntry.h"
#include "CVLUIModel/SFTP/SFTPStatus.h"

namespace cvl {

// Remote files of one SFTP browser edited in local applications: each is downloaded into a
// private folder, watched, and every save is sent back through a hidden temporary file beside
// the remote one; a remote file that changed meanwhile is held as a conflict. Main thread
// only; transfers run on workers.
class SFTPExternalEditor : public QObject {
  Q_OBJECT

 public:
  struct Baseline {
    std::optional<std::uint64_t> size;
    std::optional<Date> modified;
    static Baseline of(const SFTPAttributes& attributes) {
      return {attributes.size, attributes.modificationTime};
    }
    bool operator==(const Baseline&) const = default;
  };

  enum class StateCase { downloading, watching, uploading, conflict };
  struct State : SFTPStatus<StateCase> {
    using Simple = StateCase;
    static State downloading() { return {{Simple::downloading}}; }
    static State watching() { return {{Simple::watching}}; }
    static State uploading() { return {{Simple::uploading}}; }
    static State conflict() { return {{Simple::conflict}}; }
    static State failed(std::string message) { return {{Failed{std::move(message)}}}; }
  };

  struct EditedFile {
    UUID id;
    std::string remotePath;
    std::string name;
    std::filesystem::path localURL;
    State state;
    std::optional<Date> lastUpload;
    std::optional<Baseline> remoteBaseline;
    std::optional<Date> localStamp;
    bool operator==(const EditedFile&) const = default;
  };

  using ClientFunction = std::function<std::shared_ptr<SFTPClient>()>;
  using OpenDone = std::function<void(std::optional<std::filesystem::path>)>;
  using Done = std::function<void()>;

  static constexpr const char* rootFolderName = "CorvelSSH-Edit";

  // `root` is the folder of all local copies; none: the user's private temporary folder /
  // "CorvelSSH-Edit". Nothing is created here.
  explicit SFTPExternalEditor(ClientFunction client, std::optional<std::filesystem::path> root = std::nullopt,
                              QObject* parent = nullptr);
  ~SFTPExternalEditor() override;

  const std::vector<EditedFile>& files() const { return files_; }
  void setFiles(std::vector<EditedFile> files);
  std::chrono::milliseconds pollInterval() const { return std::chrono::milliseconds(pollMillis_->load()); }
  void setPollInterval(std::chrono::milliseconds interval);
  // Throws when the user's private temporary folder cannot be had.
  std::filesystem::path root() const;
  std::optional<EditedFile> file(const UUID& id) const;

  void open(const SFTPEntry& entry, OpenDone done = {});
  void save(const UUID& id, bool overwrite, Done done = {});
  void overwriteServer(const UUID& id, Done done = {}) { save(id, true, std::move(done)); }
  void useServerVersion(const UUID& id, Done done = {});
  void close(const UUID& id);
  void closeAll();
  // Replaces the local copy off the main thread, then sends it as a save would.
  void writeText(const UUID& id, const std::string& text,
                 std::function<void(std::optional<State>)> done = {});
  std::optional<std::string> readText(const UUID& id, std::size_t maxBytes) const;

  // Replaces the remote file (the target of a link) with the local copy: a hidden temporary
  // file beside it, then one atomic rename. On a worker.
  static void replaceRemoteFile(const std::string& remotePath, const std::filesystem::path& localURL,
                                std::uint32_t mode, SFTPClient& client);
  static std::optional<Date> localModificationDate(const std::filesystem::path& url);

  bool isWatching(const UUID& id) const { return watchers_.contains(id); }

  // Whether opening the file could run it instead of showing it: by extension (programs,
  // scripts, desktop entries, packages, archives that run), or by a content type that can be
  // executable. Any thread.
  static bool isLaunchable(const std::filesystem::path& url);
  // The user's private temporary folder / rootFolderName. Throws when that folder cannot be had.
  static std::filesystem::path defaultRoot();
  // Deletes what an earlier run left in the folder, once per process and folder; the first
  // call of either the start or the first opened copy does it. Blocking.
  static void removeLeftovers(const std::filesystem::path& root);
  static const std::set<std::string>& launchableExtensions();
  // Applications that run, install or apply a file rather than show it (terminal emulators,
  // interpreters, installers); never handed a downloaded copy.
  static const std::set<std::string>& refusedEditorIDs();

 signals:
  void filesChanged();
  void pollIntervalChanged();

 private:
  struct Watcher;

  EditedFile* find(const UUID& id);
  void change(const UUID& id, const std::function<void(EditedFile&)>& body);
  void setState(const UUID& id, State state);
  void recordDownload(const UUID& id, const SFTPAttributes& attributes);
  void startWatching(const UUID& id);
  void checkForChanges(const UUID& id, Done done);
  void createEditFolder(const UUID& id) const;
  std::filesystem::path rootIfAvailable() const;

  std::vector<EditedFile> files_;
  std::shared_ptr<std::atomic<std::int64_t>> pollMillis_;
  ClientFunction client_;
  std::map<UUID, std::shared_ptr<Watcher>> watchers_;
  // The copies writeText is replacing, once per write; the watch leaves them to it.
  std::multiset<UUID> writing_;
  std::optional<std::filesystem::path> root_;
};

}  // namespace cvl
