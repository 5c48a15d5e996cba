#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLCrypto/Vault/CorvelEnvelope.h"

namespace cvl {

// Failures of decoding, validating and importing a vault snapshot. The description is the
// case name with its payload: invalidContent("too many jump hosts"), unsupportedSchemaVersion(2).
class VaultImportError : public Error {
 public:
  enum class Case {
    envelope,
    unsupportedSchemaVersion,
    invalidContent,
    storage,
    malformedPayload,
    vaultNotEmpty
  };

  static VaultImportError envelope(const CorvelEnvelope::Error& error) {
    VaultImportError wrapped(Case::envelope, 0, {}, std::string("envelope(") + error.what() + ")");
    wrapped.envelope_ = error;
    return wrapped;
  }
  static VaultImportError unsupportedSchemaVersion(std::int64_t version) {
    return VaultImportError(Case::unsupportedSchemaVersion, version, {},
                            "unsupportedSchemaVersion(" + std::to_string(version) + ")");
  }
  static VaultImportError invalidContent(std::string text) {
    auto description = "invalidContent(\"" + text + "\")";
    return VaultImportError(Case::invalidContent, 0, std::move(text), std::move(description));
  }
  static VaultImportError storage(std::string text) {
    auto description = "storage(\"" + text + "\")";
    return VaultImportError(Case::storage, 0, std::move(text), std::move(description));
  }
  static VaultImportError malformedPayload() {
    return VaultImportError(Case::malformedPayload, 0, {}, "malformedPayload");
  }
  static VaultImportError vaultNotEmpty() {
    return VaultImportError(Case::vaultNotEmpty, 0, {}, "vaultNotEmpty");
  }

  Case errorCase() const { return case_; }
  // The version of unsupportedSchemaVersion.
  std::int64_t schemaVersion() const { return schemaVersion_; }
  // The text of invalidContent and storage.
  const std::string& text() const { return text_; }
  // The envelope case's error.
  const std::optional<CorvelEnvelope::Error>& envelopeError() const { return envelope_; }

  bool operator==(const VaultImportError& other) const {
    return case_ == other.case_ && schemaVersion_ == other.schemaVersion_ && text_ == other.text_ &&
           envelope_ == other.envelope_;
  }

 private:
  VaultImportError(Case errorCase, std::int64_t schemaVersion, std::string text, std::string description)
      : Error(std::move(description)),
        case_(errorCase),
        schemaVersion_(schemaVersion),
        text_(std::move(text)) {}
  Case case_;
  std::int64_t schemaVersion_;
  std::string text_;
  std::optional<CorvelEnvelope::Error> envelope_;
};

}  // namespace cvl
