#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Byte buffer for key material and passwords: every buffer it ever owned is zeroed
// before release (on destruction, reassignment and growth).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t count) : storage_(count, 0) {}
  explicit SecretBytes(ByteView bytes) : storage_(bytes.begin(), bytes.end()) {}
  explicit SecretBytes(std::string_view text) : storage_(text.begin(), text.end()) {}
  // Takes the bytes and zeroes the source.
  static SecretBytes adopt(Bytes& bytes);

  SecretBytes(const SecretBytes& other) : storage_(other.storage_) {}
  SecretBytes(SecretBytes&& other) noexcept : storage_(std::move(other.storage_)) { other.storage_.clear(); }
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return storage_.data(); }
  const std::uint8_t* data() const { return storage_.data(); }
  std::size_t size() const { return storage_.size(); }
  bool empty() const { return storage_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return storage_[i]; }
  std::uint8_t operator[](std::size_t i) const { return storage_[i]; }
  ByteView view() const { return {storage_.data(), storage_.size()}; }
  std::span<std::uint8_t> mutableView() { return {storage_.data(), storage_.size()}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(storage_.data()), storage_.size()}; }

  void append(ByteView more);
  void resize(std::size_t count);
  // Zeroes and empties the buffer.
  void clear();

  // Constant-time comparison of contents (lengths are not secret).
  bool operator==(const SecretBytes& other) const;

 private:
  void wipe();
  std::vector<std::uint8_t> storage_;
};

// Zeroes memory so the compiler cannot elide it.
void secureZero(void* data, std::size_t count);

}  // namespace cvl
