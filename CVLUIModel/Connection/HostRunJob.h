#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SSHTransport.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"
#include "CVLUIModel/Connection/OutputText.h"

namespace cvl {

struct HostCommandResult {
  // The last maxOutputBytes of the output, as text.
  std::string output;
  std::int32_t exitStatus = 0;
  // Seconds from planning the connection to closing the session.
  double duration = 0;

  bool operator==(const HostCommandResult&) const = default;
};

// Runs operations on items with at most `width` (at least 1) in flight; items start in list
// order and none starts once `stop` is requested. Returns when every started one has ended.
struct BoundedParallel {
  static void forEach(std::size_t count, int width, std::stop_token stop,
                      const std::function<void(std::size_t)>& operation);
};

// One command line run over SSH on several hosts in the background, with each host's
// progress and result. Main thread only; the hosts run on workers.
class HostRunJob : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxConcurrentHosts = 4;
  static constexpr std::size_t maxOutputBytes = OutputText::maxOutputBytes;

  struct State {
    struct Finished {
      HostCommandResult result;
      bool operator==(const Finished&) const = default;
    };
    struct Failed {
      std::string message;
      bool operator==(const Failed&) const = default;
    };
    enum class Simple { pending, connecting, running, cancelled };

    std::variant<Finished, Failed, Simple> value = Simple::pending;

    static State pending() { return {Simple::pending}; }
    static State connecting() { return {Simple::connecting}; }
    static State running() { return {Simple::running}; }
    static State cancelled() { return {Simple::cancelled}; }
    static State finished(HostCommandResult result) { return {Finished{std::move(result)}}; }
    static State failed(std::string message) { return {Failed{std::move(message)}}; }

    bool isFinal() const;
    bool operator==(const State&) const = default;
  };

  struct Entry {
    UUID hostID;
    std::string label;
    State state;
    bool operator==(const Entry&) const = default;
  };

  // Turns the error that stopped a host into the sentence shown for it.
  using ErrorWording = std::function<std::string(std::exception_ptr)>;

  // A host id given twice keeps its first label.
  HostRunJob(std::string command, const std::vector<std::pair<UUID, std::string>>& hosts,
             QObject* parent = nullptr);
  ~HostRunJob() override;

  const UUID& id() const { return id_; }
  const std::string& command() const { return command_; }
  const std::vector<Entry>& entries() const { return entries_; }
  bool isRunning() const { return isRunning_; }
  bool isComplete() const;
  std::optional<Entry> entry(const UUID& hostID) const;

  // Does nothing when the job has run or runs.
  void start(std::shared_ptr<SSHTransport> transport, AppDatabase database,
             std::shared_ptr<SecretStore> secrets, std::shared_ptr<ConnectPrompter> prompter, int width,
             ErrorWording errorWording, SecurityKeyClient securityKeys);
  // Pending hosts end at once; hosts in flight end cancelled, their sessions closed.
  void cancel();
  void setState(const UUID& hostID, const State& state);

 signals:
  void entriesChanged();
  void isRunningChanged();
  // The run has ended; isRunning is false.
  void finished();

 private:
  struct Run;

  void setEntries(std::vector<Entry> entries);
  void setRunning(bool running);
  void finish();

  const UUID id_;
  const std::string command_;
  std::vector<Entry> entries_;
  bool isRunning_ = false;
  std::shared_ptr<Run> run_;
};

}  // namespace cvl
