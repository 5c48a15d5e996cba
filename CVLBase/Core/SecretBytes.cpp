#include "CVLBase/Core/SecretBytes.h"

#include <sodium.h>

namespace cvl {

void secureZero(void* data, std::size_t count) {
  if (data != nullptr && count > 0) sodium_memzero(data, count);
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
    std::vector<std::uint8_t> grown;
    grown.reserve((storage_.size() + more.size()) * 2);
    grown.assign(storage_.begin(), storage_.end());
    wipe();
    storage_ = std::move(grown);
  }
  storage_.insert(storage_.end(), more.begin(), more.end());
}

void SecretBytes::resize(std::size_t count) {
  if (count > storage_.capacity()) {
    std::vector<std::uint8_t> grown;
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
