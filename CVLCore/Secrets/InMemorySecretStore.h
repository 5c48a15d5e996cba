/*
 * Declares a secret store that holds secrets and their options in a mutex-guarded map, for as long
 * as the object lives.
 */
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// The secret store without a keyring, with the same reference rules; shared by reference.
class InMemorySecretStore : public SecretOptionsReading {
 public:
  struct Entry {
    SecretBytes data;
    SecretOptions options;

    bool operator==(const Entry&) const = default;
  };

  void write(ByteView data, std::string_view reference, SecretOptions options) override;
  std::optional<SecretBytes> read(std::string_view reference) override;
  void remove(std::string_view reference) override;
  std::optional<SecretOptions> options(std::string_view reference) override;

  std::optional<Entry> entry(std::string_view reference) const;
  std::size_t count() const;

 private:
  // Mutable so that the const methods entry and count can lock it.
  mutable std::mutex mutex_;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace cvl
