#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/SFTP/SFTPTransferProgress.h"
#include "CVLSSH/SFTP/SFTPTransferResult.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLUIModel/SFTP/SFTPStatus.h"

namespace cvl {

// The uploads and downloads of one SFTP browser, run one after another (up to
// `maxConcurrent`) over the browser's SFTP client. Main thread only, except `run`, which one
// attempt calls on a worker.
class SFTPTransferQueue : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;

  enum class Direction { upload, download };

  enum class StateCase { queued, running, completed, cancelled };
  struct State : SFTPStatus<StateCase> {
    using Simple = StateCase;
    static State queued() { return {{Simple::queued}}; }
    static State running() { return {{Simple::running}}; }
    static State completed() { return {{Simple::completed}}; }
    static State cancelled() { return {{Simple::cancelled}}; }
    static State failed(std::string message) { return {{Failed{std::move(message)}}}; }
    bool isActive() const { return is(Simple::queued) || is(Simple::running); }
    bool canRetry() const { return failureMessage() != nullptr || is(Simple::cancelled); }
    bool isFinished() const { return !isActive(); }
  };

  struct Item {
    UUID id;
    Direction direction = Direction::upload;
    std::string name;
    std::filesystem::path localURL;
    std::string remotePath;
    State state;
    std::optional<std::uint64_t> totalBytes;
    std::uint64_t position = 0;
    std::uint64_t startOffset = 0;
    double bytesPerSecond = 0;
    std::optional<std::string> checksum;
    std::optional<bool> verified;
    int attempts = 0;
    std::uint32_t permissions = 0644;
    // The platform has no security scopes: kept for the caller's bookkeeping only.
    std::optional<std::filesystem::path> scopeURL;

    std::optional<double> fraction() const;
    bool operator==(const Item&) const = default;
  };

  // What a running attempt reports: its start mark, or one progress value.
  struct Report {
    struct Start {
      std::uint64_t offset = 0;
      std::optional<std::uint64_t> total;
      bool operator==(const Start&) const = default;
    };
    std::optional<Start> start;
    std::optional<SFTPTransferProgress> progress;
  };

  struct Completion {
    SFTPTransferResult result;
    std::string checksum;
    std::optional<bool> verified;
    std::optional<std::uint64_t> total;
  };

  // Whether any attempt of an item moved data; shared with the attempts' report callbacks.
  class DataMovedFlag {
   public:
    bool value() const;
    void set();

   private:
    mutable std::mutex lock_;
    bool value_ = false;
  };

  // Lets at most one progress-only report through per interval.
  class ProgressThrottle {
   public:
    static constexpr std::chrono::milliseconds interval{100};
    // True when the report passes; start marks always pass and leave the throttle alone.
    bool admit(bool isStartMark, Clock::time_point now);

   private:
    std::mutex lock_;
    std::optional<Clock::time_point> last_;
  };

  using ReportCallback = std::function<void(const Report&)>;

  explicit SFTPTransferQueue(QObject* parent = nullptr);
  ~SFTPTransferQueue() override;

  const std::vector<Item>& items() const { return items_; }
  // Appends fully built queued items; the owner calls pump afterwards.
  void setItems(std::vector<Item> items);
  void append(Item item);
  int maxConcurrent() const { return maxConcurrent_; }
  void setMaxConcurrent(int value);

  std::shared_ptr<SFTPClient> client;
  std::shared_ptr<SSHSession> session;
  // The host cannot compute a POSIX digest (its shell is not POSIX): resumed transfers
  // are not checked against the server.
  bool skipsRemoteDigest = false;
  std::function<void()> onIdle;
  // The clock of the throttle and the speed samples; tests replace it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  UUID enqueueUpload(const std::filesystem::path& localURL, const std::string& remotePath,
                     std::optional<std::filesystem::path> scopeURL, std::uint32_t permissions);
  UUID enqueueDownload(const std::string& remotePath, const std::filesystem::path& localURL,
                       std::optional<std::uint64_t> size);

  void pump();
  void cancel(const UUID& id);
  void retry(const UUID& id);
  void remove(const UUID& id);
  void clearFinished();
  void stopAll();
  void connectionLost(const std::string& message);
  // Calls `resume` once nothing is queued or running (or there is no client); at once when
  // that already holds.
  void waitUntilIdle(std::function<void()> resume);

  bool isBusy() const;
  bool hasFinished() const;
  int activeCount() const;
  std::optional<Item> item(const UUID& id) const;
  bool contains(const UUID& id) const;

  // One attempt of one item, on a worker: resume offset, the client's transfer, digests.
  static Completion run(const Item& item, bool dataMovedBefore, SFTPClient& client, SSHSession* session,
                        const ReportCallback& report, std::stop_token stop);
  static std::optional<std::uint64_t> localFileSize(const std::filesystem::path& url);
  // Where a download to `localURL` is written until it is whole; a retry resumes it.
  static std::filesystem::path downloadTemporary(const std::filesystem::path& localURL);
  // The same for an upload replacing the remote file at `replacedPath`.
  static std::string uploadTemporary(const std::string& replacedPath);

  // Applies one report of the item's current attempt; the queue's own callback posts here.
  void applyReport(const Report& report, const UUID& id);
  // Whether the queue keeps bookkeeping for the id (for tests of clean-up).
  bool hasDataMovedFlag(const UUID& id) const { return wroteData_.contains(id); }
  std::size_t runningTaskCount() const { return tasks_.size(); }

 signals:
  void itemsChanged();
  void maxConcurrentChanged();
  // An item has just completed; it is in `items` with its final values.
  void itemCompleted(const UUID& id);

 private:
  struct Attempt;
  using Outcome = std::variant<Completion, std::exception_ptr>;

  Item* find(const UUID& id);
  void start(std::size_t index);
  void finish(const UUID& id, int attempt, Outcome outcome);
  void notifyIfIdle();
  // Removes the temporary file of an item given up before it completed, unless another item
  // goes to the same file.
  void discardTemporary(const Item& item);
  void changeItem(const UUID& id, const std::function<void(Item&)>& change);
  ReportCallback relayReport(std::shared_ptr<DataMovedFlag> flag, std::shared_ptr<ProgressThrottle> throttle,
                             UUID id);

  std::vector<Item> items_;
  int maxConcurrent_ = 1;
  std::map<UUID, std::shared_ptr<Attempt>> tasks_;
  std::map<UUID, std::shared_ptr<Attempt>> stopping_;
  std::map<UUID, std::shared_ptr<DataMovedFlag>> wroteData_;
  std::map<UUID, std::pair<Clock::time_point, std::uint64_t>> samples_;
  std::vector<std::function<void()>> idleWaiters_;
};

}  // namespace cvl
