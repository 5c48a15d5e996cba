#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Secrets/SecretOptions.h"

namespace cvl {

// Secrets by reference. Every operation checks the reference first and throws
// SecretStoreError.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Stores the bytes under the reference, replacing any earlier item of that reference.
  virtual void write(ByteView data, std::string_view reference, SecretOptions options) = 0;
  // The stored bytes, or none when no item has the reference.
  virtual std::optional<SecretBytes> read(std::string_view reference) = 0;
  // Removes the item; a reference without an item is no error.
  virtual void remove(std::string_view reference) = 0;
  // As write, with a text that tells a person what the secret is for, where the store shows
  // its items (the keyring's item label); lookups never use it. Stores without one just write.
  virtual void writeLabelled(ByteView data, std::string_view reference, SecretOptions options,
                             const std::string& /*label*/) {
    write(data, reference, options);
  }
};

// A store that can tell how an item was stored.
class SecretOptionsReading : public SecretStore {
 public:
  // The options of the stored item, or none when there is no item.
  virtual std::optional<SecretOptions> options(std::string_view reference) = 0;
};

}  // namespace cvl
