#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Locked secret storage, left out of core dumps, zeroed on release. Throws std::bad_alloc.
void* allocateSecretPages(std::size_t bytes);
void releaseSecretPages(void* pages, std::size_t bytes);

template <class T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <class U>
  SecretAllocator(const SecretAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(allocateSecretPages(count * sizeof(T))); }
  void deallocate(T* pointer, std::size_t count) { releaseSecretPages(pointer, count * sizeof(T)); }
  template <class U>
  bool operator==(const SecretAllocator<U>&) const {
    return true;
  }
};

// A growable byte vector whose storage is secret pages: each buffer is zeroed when it is
// released. Bytes it drops within its capacity are the owner's to zero.
using SecretByteVector = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;

// Byte buffer for key material and passwords: every buffer it ever owned is zeroed
// before release (on destruction, reassignment and growth), and none is in a core dump.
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
  using Storage = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;
  void wipe();
  Storage storage_;
};

// Zeroes memory so the compiler cannot elide it.
void secureZero(void* data, std::size_t count);
// Zeroes the text in place; its length stays.
inline void secureZero(std::string& text) { secureZero(text.data(), text.size()); }
// Zeroes every value of a list of header fields, and the body they came with.
void secureZero(std::vector<std::pair<std::string, std::string>>& headers, Bytes& body);

}  // namespace cvl
