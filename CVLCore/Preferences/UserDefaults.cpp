/*
 * Keeps the preferences in a map in memory and writes them to their file on a serial queue. The
 * constructor loads the file once; later reads come from the map under mutex_. A change updates
 * the map and puts the whole document, as text, into the PendingText that the instance shares with
 * its queued job. Changes made before the job takes that text replace it, so a burst of changes
 * costs one write.
 */
#include "CVLCore/Preferences/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/Encoding.h"
#include "CVLBase/System/AppIdentifier.h"
#include "CVLBase/System/AppPaths.h"
#include "CVLBase/System/Log.h"
#include "CVLBase/System/RegularFile.h"

namespace cvl {

namespace {

constexpr std::string_view dataKey = "$data";

const Log& log() {
  static const Log instance("preferences");
  return instance;
}

// One writer for every preferences file, so that writes keep their order; it outlives the
// instances that flush into it as they go.
SerialQueue& writer() {
  static SerialQueue* const queue = new SerialQueue(AppIdentifier::bundleIdentifier() + ".preferences");
  return *queue;
}

}  // namespace

// The text the next write puts in the file; empty once taken.
struct UserDefaults::PendingText {
  std::mutex mutex;
  std::optional<std::string> text;
};

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), pending_(std::make_shared<PendingText>()) {
  // The empty job comes back only after the writes queued before it, so a file another instance
  // has just changed is read in its new state.
  writer().sync([] {});
  std::ifstream input(file_, std::ios::binary);
  if (!input) return;
  std::stringstream contents;
  contents << input.rdbuf();
  auto document = nlohmann::json::parse(contents.str(), nullptr, false);
  if (!document.is_object()) {
    log().error("the preferences file is unreadable; starting with defaults");
    return;
  }
  for (auto& [key, value] : document.items()) values_.emplace(key, std::move(value));
}

UserDefaults::~UserDefaults() {
  writer().sync([] {});
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static std::mutex mutex;
  static std::weak_ptr<UserDefaults> shared;
  std::lock_guard lock(mutex);
  // Holding only a weak pointer lets the instance go with its last owner; the next call then
  // builds a new one from the file.
  if (auto existing = shared.lock()) return existing;
  auto defaults = std::make_shared<UserDefaults>(AppPaths::configDirectory() / "preferences.json");
  shared = defaults;
  return defaults;
}

std::optional<nlohmann::json> UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool UserDefaults::boolValue(std::string_view key) const {
  auto value = object(key);
  return value && value->is_boolean() && value->get<bool>();
}

void UserDefaults::setObject(const std::optional<nlohmann::json>& value, std::string_view key) {
  std::lock_guard lock(mutex_);
  if (value) {
    values_.insert_or_assign(std::string(key), *value);
  } else {
    auto found = values_.find(key);
    // Removing an absent key ends here without a write, while storing a value equal to the old one
    // still saves.
    if (found == values_.end()) return;
    values_.erase(found);
  }
  // mutex_ is still held, so save() sees a steady map and the texts become pending in the order of
  // the changes.
  save();
}

std::optional<Bytes> UserDefaults::data(std::string_view key) const {
  auto value = object(key);
  // Only an object whose single member is "$data" counts as bytes; one with further members stays
  // an ordinary JSON value.
  if (!value || !value->is_object() || value->size() != 1 || !value->contains(dataKey)) return std::nullopt;
  const auto& text = (*value)[std::string(dataKey)];
  if (!text.is_string()) return std::nullopt;
  return base64Decode(text.get<std::string>());
}

void UserDefaults::setData(const std::optional<Bytes>& data, std::string_view key) {
  setObject(data ? std::optional(dataValue(*data)) : std::nullopt, key);
}

nlohmann::json UserDefaults::dataValue(ByteView data) {
  return nlohmann::json::object({{std::string(dataKey), base64Encode(data)}});
}

void UserDefaults::save() const {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [key, value] : values_) document[key] = value;
  bool queued = false;
  {
    std::lock_guard lock(pending_->mutex);
    queued = pending_->text.has_value();
    pending_->text = document.dump(2) + "\n";
  }
  // Text that was still waiting has a job on its way, which will take the newer text instead. Of
  // three quick changes, the first queues the job and the other two only replace the text.
  if (queued) return;
  // The job owns a copy of the path and a share of the pending text, so it does not touch the
  // instance.
  writer().async([pending = pending_, file = file_] {
    std::optional<std::string> text;
    {
      std::lock_guard lock(pending->mutex);
      // Emptying the slot before the slow file work makes a change that arrives meanwhile queue a
      // job of its own.
      text.swap(pending->text);
    }
    if (!text) return;
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    if (!writeFileAtomically(file, *text)) log().error("the preferences could not be written");
  });
}

}  // namespace cvl
