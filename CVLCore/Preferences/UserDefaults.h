#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The per-device preferences: one JSON object of values by key, kept in a file that every
// change rewrites atomically (temporary file, fsync, rename; owner-only). Byte values are
// stored as {"$data": "<base64>"}. Safe to use from any thread. The file is written off the
// caller's thread, the latest values only; whatever is pending is written before another
// instance reads a file and when this one goes.
class UserDefaults {
 public:
  // Reads the file; a missing or unreadable file starts empty.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // preferences.json in the configuration folder.
  static std::shared_ptr<UserDefaults> standard();

  const std::filesystem::path& file() const { return file_; }

  std::optional<nlohmann::json> object(std::string_view key) const;
  // False when absent or not a Boolean.
  bool boolValue(std::string_view key) const;
  // Stores the value, or removes the key without one.
  void setObject(const std::optional<nlohmann::json>& value, std::string_view key);

  // The bytes of a byte value; none for any other value.
  std::optional<Bytes> data(std::string_view key) const;
  void setData(const std::optional<Bytes>& data, std::string_view key);

  static nlohmann::json dataValue(ByteView data);

 private:
  struct PendingText;
  void save() const;

  std::filesystem::path file_;
  std::shared_ptr<PendingText> pending_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json, std::less<>> values_;
};

}  // namespace cvl
