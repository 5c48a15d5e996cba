#include "CVLBase/Core/SecretBytes.h"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace cvl {

namespace {

std::size_t wholePages(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* allocateSecretPages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* pages =
      ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Best effort: a kernel without it still gets the zeroing.
  ::madvise(pages, wholePages(bytes), MADV_DONTDUMP);
  return pages;
}

void releaseSecretPages(void* pages, std::size_t bytes) {
  if (pages != nullptr) ::munmap(pages, wholePages(bytes == 0 ? 1 : bytes));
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
