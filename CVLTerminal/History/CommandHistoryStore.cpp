/*
 * Keeps the commands of each host in memory and mirrors them to a JSON file. Recording and reading
 * load the file first; a recorded change then arms one delayed save, and a set `cancelSave_` is
 * what marks that save as pending. Saving turns the entries into text on the calling thread and
 * hands only that text to the serial writer queue. Clearing deletes the file through the same
 * queue, so the file ends up as the last request left it.
 */
#include "CVLTerminal/History/CommandHistoryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/History/SecretRedactor.h"

namespace cvl {

namespace {

constexpr std::int64_t maxFileBytes = 64 * 1024 * 1024;

// Creates the missing folders of `folder` owner-only.
bool createPrivateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return true;
  if (!createPrivateFolders(folder.parent_path())) return false;
  // mkdir also fails when another process has made the folder since the check above; a directory
  // found there now counts as success, though its permissions are then not ours.
  return ::mkdir(folder.c_str(), 0700) == 0 || std::filesystem::is_directory(folder, error);
}

// Content is taken whole or not at all: one malformed entry, even under a name that is no UUID,
// gives nullopt, as does a failed read. In a well-formed file, names that are no UUID are skipped,
// empty commands are dropped and each list keeps its first 500 remaining entries.
std::optional<CommandHistoryStore::Entries> readEntries(const std::filesystem::path& file) {
  try {
    const auto bytes = readRegularFile(file, maxFileBytes);
    const auto document = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (!document.is_object()) return std::nullopt;
    std::map<std::string, std::vector<CommandHistoryEntry>> decoded;
    for (const auto& [name, list] : document.items()) {
      if (!list.is_array()) return std::nullopt;
      auto& entries = decoded[name];
      for (const auto& object : list) entries.push_back(CommandHistoryEntry::fromJSON(object));
    }
    CommandHistoryStore::Entries result;
    for (auto& [name, list] : decoded) {
      const auto id = UUID::fromString(name);
      if (!id) continue;
      std::vector<CommandHistoryEntry> kept;
      for (auto& entry : list) {
        if (kept.size() == CommandHistoryStore::maxEntriesPerHost) break;
        if (!entry.command.empty()) kept.push_back(std::move(entry));
      }
      result[*id] = std::move(kept);
    }
    return result;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

CommandHistoryStore::CommandHistoryStore(std::optional<std::filesystem::path> fileURL, Scheduler scheduler)
    : fileURL_(std::move(fileURL)), scheduler_(scheduler ? std::move(scheduler) : standardScheduler()) {}

CommandHistoryStore::~CommandHistoryStore() {
  // The scheduled job captures `this`, so it must not outlive the store. A change still pending is
  // dropped here; call `flush` first to keep it.
  if (cancelSave_) cancelSave_();
}

SerialQueue& CommandHistoryStore::writer() {
  if (!writer_) writer_ = std::make_unique<SerialQueue>("command-history");
  return *writer_;
}

namespace {

// Made on first use and never destroyed: the application flushes it when it quits.
CommandHistoryStore* sharedStore = nullptr;

}  // namespace

CommandHistoryStore& CommandHistoryStore::shared() {
  if (!sharedStore) sharedStore = new CommandHistoryStore(defaultFileURL());
  return *sharedStore;
}

void CommandHistoryStore::flushShared() {
  if (sharedStore) sharedStore->flush();
}

std::optional<std::filesystem::path> CommandHistoryStore::defaultFileURL() {
  try {
    return AppPaths::applicationSupportDirectory() / fileName;
  } catch (...) {
    return std::nullopt;
  }
}

CommandHistoryStore::Scheduler CommandHistoryStore::standardScheduler() {
  return [](std::chrono::milliseconds delay, std::function<void()> job) -> std::function<void()> {
    // This flag is what keeps a cancelled job from running: the stop request merely ends the wait
    // early, and the completion may still arrive after it.
    auto cancelled = std::make_shared<bool>(false);
    auto task = Task::run(
        [delay](std::stop_token stop) {
          std::mutex lock;
          std::condition_variable_any wake;
          std::unique_lock guard(lock);
          // The predicate stays false, so a spurious wake-up goes back to waiting; the full delay
          // or a stop request ends it.
          wake.wait_for(guard, stop, delay, [] { return false; });
        },
        [cancelled, job = std::move(job)](TaskResult<void>) {
          if (!*cancelled) job();
        });
    return [cancelled, task] {
      *cancelled = true;
      task.cancel();
    };
  };
}

void CommandHistoryStore::record(std::string_view command, const UUID& hostID, Date date) {
  const auto trimmed = Text::trimmingWhitespace(command);
  if (trimmed.empty() || Text::characterCount(trimmed) > maxCommandCharacters) return;
  // A command with a secret in it is refused whole, not stored in redacted form.
  if (SecretRedactor::redact(trimmed).redactions > 0) return;
  load();
  auto& list = entries_[hostID];
  const auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.command == trimmed; });
  if (found != list.end()) {
    ++found->count;
    found->lastUsed = date;
  } else {
    list.push_back({trimmed, 1, date});
  }
  // The entry with the oldest date goes, which can be the one just added if its date is the
  // earliest. The list is sorted only here; until it first overflows it stays in the order the
  // commands were first recorded.
  if (list.size() > maxEntriesPerHost) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.lastUsed > b.lastUsed; });
    list.resize(maxEntriesPerHost);
  }
  scheduleSave();
}

std::vector<CommandHistoryEntry> CommandHistoryStore::history(const UUID& hostID) {
  load();
  const auto found = entries_.find(hostID);
  return found == entries_.end() ? std::vector<CommandHistoryEntry>{} : found->second;
}

void CommandHistoryStore::clear() {
  entries_.clear();
  // Counts as loaded, or the next access could read the old file back before the queue has removed
  // it.
  loaded_ = true;
  if (cancelSave_) std::exchange(cancelSave_, nullptr)();
  if (!fileURL_) return;
  // After the writes already queued, so that none of them brings the file back.
  writer().async([file = *fileURL_] {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  });
}

void CommandHistoryStore::load() {
  if (loaded_) return;
  // Set before reading, so a file that can't be read is tried once and the history then starts
  // empty.
  loaded_ = true;
  if (!fileURL_) return;
  auto read = readEntries(*fileURL_);
  if (!read) return;
  for (auto& [id, list] : *read) entries_[id] = std::move(list);
}

void CommandHistoryStore::scheduleSave() {
  // A pending save covers this change too, since `save` reads the entries when it runs. The delay
  // is not restarted, so steady typing can't keep putting the write off.
  if (!fileURL_ || cancelSave_) return;
  cancelSave_ = scheduler_(saveDelay, [this] {
    // Cleared before saving, so that the next change can arm a new save.
    cancelSave_ = nullptr;
    save();
  });
}

void CommandHistoryStore::flush() {
  if (cancelSave_) {
    std::exchange(cancelSave_, nullptr)();
    save();
  }
  // The queue is serial, so this empty job finishes only after the writes and removals queued
  // before it.
  if (writer_) writer_->sync([] {});
}

void CommandHistoryStore::save() {
  if (!fileURL_) return;
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [id, list] : entries_) {
    if (list.empty()) continue;
    auto& array = document[id.uuidString()] = nlohmann::json::array();
    for (const auto& entry : list) array.push_back(entry.toJSON());
  }
  std::string text;
  try {
    // dump throws when a command is not valid UTF-8; the file then stays as it was.
    text = document.dump();
  } catch (...) {
    return;
  }
  // The write syncs the file, which can take seconds on a busy disk.
  writer().async([file = *fileURL_, text = std::move(text)] {
    if (createPrivateFolders(file.parent_path())) writeFileAtomically(file, text);
  });
}

}  // namespace cvl
