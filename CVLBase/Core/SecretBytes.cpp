#include "CVLBase/Core/SecretBytes.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace cvl {

namespace {

std::size_t pageSize() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t wholePages(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

// Locked (best effort: without the privilege or the limit, the zeroing and the dump exclusion
// still hold), left out of core dumps.
void* mapSecretPages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  ::madvise(pages, bytes, MADV_DONTDUMP);
  // The system call itself: the sanitizers' mlock does nothing.
  ::syscall(SYS_mlock, pages, bytes);
  return pages;
}

// Small secrets share a pool of such pages instead of a mapping each: blocks of power-of-two
// sizes carved from locked chunks, zeroed when they come back and kept on a free list per size.
// Chunks stay for the life of the process.
class SecretPool {
 public:
  static constexpr std::size_t smallest = 16;
  static constexpr std::size_t largest = 2048;
  static constexpr std::size_t chunkBytes = 64 * 1024;

  static SecretPool& shared() {
    static SecretPool* const pool = new SecretPool;  // outlives every static that holds a secret
    return *pool;
  }

  static bool serves(std::size_t bytes) { return bytes <= largest; }

  void* allocate(std::size_t bytes) {
    const std::size_t index = sizeIndex(bytes);
    std::lock_guard lock(mutex_);
    if (FreeBlock* block = free_[index]) {
      free_[index] = block->next;
      block->next = nullptr;
      return block;
    }
    const std::size_t size = smallest << index;
    if (chunkLeft_ < size) {
      chunk_ = static_cast<std::uint8_t*>(mapSecretPages(chunkBytes));
      chunkLeft_ = chunkBytes;
    }
    void* block = chunk_;
    chunk_ += size;
    chunkLeft_ -= size;
    return block;
  }

  void release(void* pointer, std::size_t bytes) {
    const std::size_t index = sizeIndex(bytes);
    sodium_memzero(pointer, smallest << index);
    std::lock_guard lock(mutex_);
    auto* block = static_cast<FreeBlock*>(pointer);
    block->next = free_[index];
    free_[index] = block;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t classes = 8;  // 16 … 2048

  static std::size_t sizeIndex(std::size_t bytes) {
    std::size_t index = 0;
    while ((smallest << index) < bytes) ++index;
    return index;
  }

  std::mutex mutex_;
  FreeBlock* free_[classes] = {};
  std::uint8_t* chunk_ = nullptr;
  std::size_t chunkLeft_ = 0;
};

}  // namespace

void* allocateSecretPages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (SecretPool::serves(bytes)) return SecretPool::shared().allocate(bytes);
  return mapSecretPages(wholePages(bytes));
}

void releaseSecretPages(void* pages, std::size_t bytes) {
  if (pages == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (SecretPool::serves(bytes)) {
    SecretPool::shared().release(pages, bytes);
    return;
  }
  // Unmapped pages reach no one before the kernel clears them.
  ::munmap(pages, wholePages(bytes));
}

void secureZero(void* data, std::size_t count) {
  if (data != nullptr && count > 0) sodium_memzero(data, count);
}

void secureZero(std::vector<std::pair<std::string, std::string>>& headers, Bytes& body) {
  for (auto& header : headers) secureZero(header.second);
  secureZero(body.data(), body.size());
}

SecretBytes SecretBytes::adopt(Bytes& bytes) {
  SecretBytes secret(ByteView(bytes.data(), bytes.size()));
  secureZero(bytes.data(), bytes.size());
  bytes.clear();
  return secret;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    wipe();
    storage_ = other.storage_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    storage_ = std::move(other.storage_);
    other.storage_.clear();
  }
  return *this;
}

void SecretBytes::append(ByteView more) {
  if (storage_.size() + more.size() > storage_.capacity()) {
    Storage grown;
    grown.reserve((storage_.size() + more.size()) * 2);
    grown.assign(storage_.begin(), storage_.end());
    wipe();
    storage_ = std::move(grown);
  }
  storage_.insert(storage_.end(), more.begin(), more.end());
}

void SecretBytes::resize(std::size_t count) {
  if (count > storage_.capacity()) {
    Storage grown;
    grown.reserve(count);
    grown.assign(storage_.begin(), storage_.end());
    wipe();
    storage_ = std::move(grown);
  } else if (count < storage_.size()) {
    secureZero(storage_.data() + count, storage_.size() - count);
  }
  storage_.resize(count, 0);
}

void SecretBytes::clear() { wipe(); }

bool SecretBytes::operator==(const SecretBytes& other) const {
  if (storage_.size() != other.storage_.size()) return false;
  if (storage_.empty()) return true;
  return sodium_memcmp(storage_.data(), other.storage_.data(), storage_.size()) == 0;
}

void SecretBytes::wipe() {
  secureZero(storage_.data(), storage_.size());
  storage_.clear();
}

}  // namespace cvl
