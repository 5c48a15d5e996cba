#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLCore/Preferences/UserDefaults.h"

namespace cvl {

// A small per-device store of byte values under text keys. Never fails.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<Bytes> data(std::string_view key) const = 0;
  // Stores the bytes, or removes the key without them.
  virtual void set(const std::optional<Bytes>& data, std::string_view key) = 0;
};

// The store over the user defaults.
class UserDefaultsStore final : public KeyValueStore {
 public:
  explicit UserDefaultsStore(std::shared_ptr<UserDefaults> defaults = UserDefaults::standard())
      : defaults_(std::move(defaults)) {}

  std::optional<Bytes> data(std::string_view key) const override { return defaults_->data(key); }
  void set(const std::optional<Bytes>& data, std::string_view key) override { defaults_->setData(data, key); }

 private:
  std::shared_ptr<UserDefaults> defaults_;
};

// The in-memory twin; starts empty.
class InMemoryStore final : public KeyValueStore {
 public:
  std::optional<Bytes> data(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void set(const std::optional<Bytes>& data, std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (data) {
      values_.insert_or_assign(std::string(key), *data);
    } else if (auto found = values_.find(key); found != values_.end()) {
      values_.erase(found);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Bytes, std::less<>> values_;
};

}  // namespace cvl
