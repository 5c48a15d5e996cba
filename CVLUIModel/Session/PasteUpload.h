#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/UUID.h"
#include "CVLTerminal/Session/TerminalDroppedItem.h"

namespace cvl {

class SFTPClient;
class TerminalSession;

// Files dropped or pasted onto an SSH terminal: uploaded one by one into the server's upload
// directory under fresh names, then their paths typed into the terminal. Main thread only;
// the transfers run on a worker.
class PasteUpload : public QObject {
  Q_OBJECT

 public:
  struct File {
    UUID id;
    std::string localPath;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::string> remotePath;
    std::uint64_t transferred = 0;
    bool isTemporary = false;
    bool operator==(const File&) const = default;
  };

  struct Phase {
    enum class Case { confirming, uploading, finished, cancelled, failed };
    Case kind = Case::confirming;
    std::string message;  // failed
    static Phase failed(std::string message) { return {Case::failed, std::move(message)}; }
    bool operator==(const Phase&) const = default;
  };

  static constexpr std::uint32_t remotePermissions = 0600;
  static constexpr int candidateLimit = 5;

  // Opens a new SFTP client on the session's connection; blocks its worker.
  using OpenSFTP = std::function<std::shared_ptr<SFTPClient>()>;
  using Insert = std::function<void(const std::string&)>;
  // The tag of one candidate name; called on the worker.
  using MakeTag = std::function<std::string()>;

  PasteUpload(const std::vector<TerminalDroppedItem>& items, std::string directory, OpenSFTP openSFTP, Insert insert,
              QObject* parent = nullptr);
  ~PasteUpload() override;

  const UUID& id() const { return id_; }
  const std::string& directory() const { return directory_; }
  const std::vector<File>& files() const { return files_; }
  const Phase& phase() const { return phase_; }
  const std::optional<std::string>& insertedText() const { return insertedText_; }
  bool isRunning() const { return task_.has_value(); }
  // Replaces the random tags of the candidate names; for runs begun afterwards.
  void setMakeTag(MakeTag makeTag) { makeTag_ = std::move(makeTag); }
  const std::vector<std::string>& temporaryFolders() const { return temporaryFolders_; }

  // Starts a run from confirming or failed.
  void begin();
  void cancel();
  void removeTemporaryFiles();

  std::uint64_t totalBytes() const;
  std::uint64_t transferredBytes() const;
  double fraction() const;

  // Eight lowercase hex digits of a fresh UUID.
  static std::string randomTag();
  // A free path for the name in the directory: a new tag per candidate, at most five.
  static std::string uniqueRemotePath(SFTPClient& client, const std::string& directory, const std::string& name,
                                      const MakeTag& makeTag = randomTag);

 signals:
  void filesChanged();
  void phaseChanged();
  void insertedTextChanged();

 private:
  void setPhase(Phase phase);
  void updateFile(const UUID& id, const std::function<void(File&)>& change);
  void finishRun(TaskResult<std::vector<std::string>> result);

  const UUID id_;
  const std::string directory_;
  std::vector<File> files_;
  Phase phase_;
  std::optional<std::string> insertedText_;
  OpenSFTP openSFTP_;
  Insert insert_;
  MakeTag makeTag_ = randomTag;
  std::optional<Task> task_;
  std::vector<std::string> temporaryFolders_;
};

// At most one upload per terminal session, under the session's id.
class PasteUploadCenter : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* uploadDirectory = "/tmp";

  explicit PasteUploadCenter(QObject* parent = nullptr);

  // Ignored without an SSH connection, without items, or while the session's upload runs;
  // an upload in any other phase is cancelled and replaced.
  void start(const std::vector<TerminalDroppedItem>& items, TerminalSession& session);
  std::shared_ptr<PasteUpload> upload(const UUID& sessionID) const;
  // Removes the session's upload, cancelling it unless it finished.
  void dismiss(const UUID& sessionID);

 signals:
  void uploadsChanged();

 private:
  std::map<UUID, std::shared_ptr<PasteUpload>> uploads_;
};

}  // namespace cvl
