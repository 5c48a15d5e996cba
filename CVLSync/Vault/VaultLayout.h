#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Sync/SyncRecordKind.h"

namespace cvl {

// A remote document that does not decode as its type.
class VaultFormatError : public Error {
 public:
  explicit VaultFormatError(const std::string& what) : Error("malformed remote document: " + what) {}
};

// The one encoder of every remote JSON document: compact, keys in ascending order.
namespace SyncJSON {
Bytes encode(const nlohmann::json& document);
// Plain decoding; throws VaultFormatError.
nlohmann::json decode(ByteView data);
}  // namespace SyncJSON

// "keyring" and "index".
const std::set<std::string>& reservedBlobNames();
inline constexpr std::uint64_t maxRecordVersion = 1'099'511'627'776ULL;

// 32 characters drawn uniformly from the lower-case base32 alphabet.
std::string randomBlobName();

namespace KeyWrap {
// One vault key generation wrapped to the recovery public key.
struct Wrapped {
  std::uint32_t generation = 0;
  Bytes ephemeralPublicKey;
  Bytes sealed;

  bool operator==(const Wrapped&) const = default;
};
}  // namespace KeyWrap

// Blob "keyring": every vault key generation wrapped to the recovery key, with a MAC.
struct Keyring {
  std::int64_t format = 1;
  std::string vaultID;
  Bytes recoveryPublicKey;
  std::vector<KeyWrap::Wrapped> keys;
  std::optional<Bytes> mac;

  // HMAC-SHA-256 of the length-prefixed fields, `mac` left out.
  Bytes computeMAC(ByteView key) const;
  // Present, 32 bytes and equal in constant time.
  bool verifyMAC(ByteView key) const;

  Bytes encode() const;
  static Keyring decode(ByteView data);

  bool operator==(const Keyring&) const = default;
};

// Blob "index": the sealed body and the header the seal is bound to.
struct IndexEnvelope {
  std::int64_t format = 1;
  std::string vaultID;
  std::uint32_t generation = 0;
  Bytes sealed;

  // "CVLI", format and generation big-endian, the vault id's bytes.
  Bytes associatedData() const;

  Bytes encode() const;
  static IndexEnvelope decode(ByteView data);

  bool operator==(const IndexEnvelope&) const = default;
};

// One synced record of a known kind.
struct IndexEntry {
  std::string name;
  SyncRecordKind kind = SyncRecordKind::tag;
  UUID id;
  std::uint64_t version = 0;
  Date updatedAt;
  UUID device;
  bool deleted = false;

  bool operator==(const IndexEntry&) const = default;
};

// An entry of a kind this build does not know, carried through unchanged.
struct ForeignIndexEntry {
  std::string name;
  std::string kind;
  UUID id;
  std::uint64_t version = 0;
  Date updatedAt;
  UUID device;
  bool deleted = false;

  bool operator==(const ForeignIndexEntry&) const = default;
};

// One device of the vault.
struct SyncDevice {
  UUID id;
  std::string name;
  std::string platform;
  Date addedAt;
  Date lastSyncAt;
  std::optional<Date> revokedAt;

  bool isRevoked() const { return revokedAt.has_value(); }
  bool operator==(const SyncDevice&) const = default;
};

// The plaintext of the index.
struct IndexBody {
  std::string vaultID;
  std::uint32_t generation = 0;
  std::uint64_t counter = 0;
  UUID writtenBy;
  Date writtenAt;
  std::vector<IndexEntry> entries;
  std::vector<SyncDevice> devices;
  std::vector<ForeignIndexEntry> foreignEntries;

  // Versions within the limit, unique names, none reserved, all valid blob names.
  bool isWellFormed() const;

  // Foreign entries are merged into "entries" and the array sorted by name.
  Bytes encode() const;
  static IndexBody decode(ByteView data);
  // The body decode(encode()) gives back: dates as their encoded seconds read them, entries
  // and foreign entries by name.
  IndexBody decodedForm() const;

  bool operator==(const IndexBody&) const = default;
};

// The plaintext of one record blob.
struct RecordPayload {
  struct Secret {
    std::string reference;
    SecretBytes data;
    bool synchronizable = false;

    bool operator==(const Secret&) const = default;
  };

  SyncRecordKind kind = SyncRecordKind::tag;
  Bytes body;
  std::vector<Secret> secrets;

  // Encoded straight into zeroed-on-release memory, so secret values leave no copies.
  SecretBytes encode() const;
  static RecordPayload decode(ByteView data);

  bool operator==(const RecordPayload&) const = default;
};

// The kind's raw text, ":" and the id's upper-case text.
std::string recordAssociatedText(std::string_view kind, const UUID& id);
// The kind's raw text followed by the id's upper-case text.
std::string recordKey(SyncRecordKind kind, const UUID& id);

}  // namespace cvl
