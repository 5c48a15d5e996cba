#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLTerminal/History/CommandHistoryEntry.h"

namespace cvl {

class SerialQueue;

// The commands entered per host, for autocomplete: repeats counted, at most 500 per host,
// secrets refused. Kept in one JSON file (0600, in a 0700 folder) that is read on first use
// and written 2 seconds after the first change since the last write. Main thread only; the
// file is written and removed on a queue of the store's own, in order.
class CommandHistoryStore {
 public:
  static constexpr std::size_t maxCommandCharacters = 512;
  static constexpr std::size_t maxEntriesPerHost = 500;
  static constexpr std::chrono::milliseconds saveDelay{2000};
  static constexpr const char* fileName = "command-history.json";

  using Entries = std::map<UUID, std::vector<CommandHistoryEntry>>;
  // Runs `job` on the main thread once `delay` has passed; the returned function cancels it.
  using Scheduler = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> job)>;

  // Without a file the history lives in memory only.
  explicit CommandHistoryStore(std::optional<std::filesystem::path> fileURL, Scheduler scheduler = {});
  ~CommandHistoryStore();
  CommandHistoryStore(const CommandHistoryStore&) = delete;
  CommandHistoryStore& operator=(const CommandHistoryStore&) = delete;

  static CommandHistoryStore& shared();
  // Flushes the shared store when it has been made; makes none.
  static void flushShared();
  // command-history.json in the application-support folder; none when that has no place.
  static std::optional<std::filesystem::path> defaultFileURL();
  // The worker-timer scheduler the shared store uses.
  static Scheduler standardScheduler();

  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

  void record(std::string_view command, const UUID& hostID, Date date);
  std::vector<CommandHistoryEntry> history(const UUID& hostID);
  // Forgets everything, drops the pending write and deletes the file.
  void clear();
  void load();
  void scheduleSave();
  // Hands the current history to the writer.
  void save();
  // Writes a pending change now and waits for the writer, so that nothing is lost when the
  // application quits.
  void flush();
  bool hasPendingSave() const { return static_cast<bool>(cancelSave_); }

 private:
  SerialQueue& writer();

  std::optional<std::filesystem::path> fileURL_;
  Scheduler scheduler_;
  Entries entries_;
  bool loaded_ = false;
  std::function<void()> cancelSave_;
  // Made on the first write; going, it finishes the writes queued.
  std::unique_ptr<SerialQueue> writer_;
};

}  // namespace cvl
