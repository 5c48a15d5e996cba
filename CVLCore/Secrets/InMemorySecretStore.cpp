/*
 * Implements the store on a locked map. Calls that take a reference validate it before they lock,
 * and both read and options go through entry, which hands out a copy.
 */
#include "CVLCore/Secrets/InMemorySecretStore.h"

#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

void InMemorySecretStore::write(ByteView data, std::string_view reference, SecretOptions options) {
  SecretReference::validate(reference);
  // Built before locking, so the mutex covers just the map update.
  Entry entry{SecretBytes(data), options};
  std::lock_guard lock(mutex_);
  // A second write to a reference replaces both its data and its options.
  entries_.insert_or_assign(std::string(reference), std::move(entry));
}

std::optional<SecretBytes> InMemorySecretStore::read(std::string_view reference) {
  auto found = entry(reference);
  if (!found) return std::nullopt;
  // Moves out of the local copy; the stored entry keeps its data.
  return std::move(found->data);
}

void InMemorySecretStore::remove(std::string_view reference) {
  SecretReference::validate(reference);
  std::lock_guard lock(mutex_);
  // Removing an unknown reference does nothing.
  if (auto found = entries_.find(reference); found != entries_.end()) entries_.erase(found);
}

std::optional<SecretOptions> InMemorySecretStore::options(std::string_view reference) {
  auto found = entry(reference);
  if (!found) return std::nullopt;
  return found->options;
}

std::optional<InMemorySecretStore::Entry> InMemorySecretStore::entry(std::string_view reference) const {
  SecretReference::validate(reference);
  std::lock_guard lock(mutex_);
  auto found = entries_.find(reference);
  if (found == entries_.end()) return std::nullopt;
  // A copy stays usable after the lock is released, when another thread may erase the entry.
  return found->second;
}

std::size_t InMemorySecretStore::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace cvl
