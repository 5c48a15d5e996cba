/*
 * Turns local records into sealed blobs and opens such blobs again, with the secrets a record
 * refers to travelling inside its payload. An upload gathers the secrets, encodes, seals and
 * writes; a read goes the other way and then holds the opened header against the index entry that
 * named the blob. A keyed digest over the collected secrets shows that a secret changed while its
 * record did not. The engine's methods here call one another with mutex_ already held, so it has
 * to be a recursive mutex.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCrypto/Platform/HMAC.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEngineSupport.h"

namespace cvl {

namespace {

// In bytes, 1 MiB. A secret of exactly this size is still taken from a pulled record; a larger one
// is left out while the record itself is kept.
constexpr std::size_t maxPulledSecretSize = 1'048'576;

// Eight bytes, most significant first, whatever the machine: a length of 258 becomes 00 00 00 00
// 00 00 01 02.
void appendLength(SecretBytes& to, std::size_t length) {
  std::uint8_t be[8];
  for (int i = 0; i < 8; ++i) be[i] = static_cast<std::uint8_t>(std::uint64_t(length) >> (56 - 8 * i));
  to.append(ByteView(be, 8));
}

}  // namespace

std::vector<RecordPayload::Secret> SyncEngine::collectSecrets(const std::vector<SyncSecretRef>& references) {
  std::lock_guard lock(mutex_);
  auto* optionsReading = dynamic_cast<SecretOptionsReading*>(secrets_.get());
  std::vector<RecordPayload::Secret> collected;
  for (const auto& reference : references) {
    if (reference.recordSaysDeviceOnly || !SecretReference::isValidSecretReference(reference.reference))
      continue;
    auto data = secrets_->read(reference.reference);
    if (!data) continue;
    bool synchronizable = false;
    if (optionsReading) {
      auto options = optionsReading->options(reference.reference);
      // The store's own flag counts as well as the record's: an item kept for this device is left
      // out even when the record does not say so.
      if (options && options->thisDeviceOnly) continue;
      synchronizable = options && options->synchronizable;
    }
    collected.push_back({reference.reference, std::move(*data), synchronizable});
  }
  return collected;
}

std::string SyncEngine::secretDigest(const std::vector<RecordPayload::Secret>& secrets) {
  std::lock_guard lock(mutex_);
  auto key = keyStore_.digestKey();
  std::vector<const RecordPayload::Secret*> sorted;
  for (const auto& secret : secrets) sorted.push_back(&secret);
  // Sorted by reference, so the order in which a record lists its secrets does not change the
  // digest.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](auto* a, auto* b) { return a->reference < b->reference; });
  SecretBytes message;
  for (const auto* secret : sorted) {
    // The length in front of each field keeps its borders apart: "ab" with "c" and "a" with "bc"
    // would otherwise give the same message.
    appendLength(message, secret->reference.size());
    message.append(bytesFromString(secret->reference));
    appendLength(message, secret->data.size());
    message.append(secret->data.view());
  }
  return base64Encode(hmacSHA256(key.view(), message.view()));
}

void SyncEngine::refreshSecretDigests(std::vector<SyncLocalRecord>& locals) {
  std::lock_guard lock(mutex_);
  bool bumped = false;
  for (const auto& record : locals) {
    if (!record.shadow || record.version != record.shadow->syncedVersion || record.isDeleted ||
        record.secretRefs.empty())
      continue;
    auto digest = secretDigest(collectSecrets(record.secretRefs));
    // A shadow without a digest counts as changed, so such a record is bumped as well.
    if (record.shadow->secretDigest && *record.shadow->secretDigest == digest) continue;
    database_.bumpRecordVersion(record.kind, record.id, clock_());
    bumped = true;
  }
  // The bump moved versions in the database, and the caller goes on to compare versions, so its
  // list is read again.
  if (bumped) locals = listLocalRecords();
}

SyncEngine::Upload SyncEngine::uploadRecord(const SyncLocalRecord& record, const VaultCrypto& crypto,
                                            std::string name) {
  std::lock_guard lock(mutex_);
  RecordPayload payload{record.kind, record.body, {}};
  // A tombstone goes up without secrets.
  if (!record.isDeleted) payload.secrets = collectSecrets(record.secretRefs);
  auto plaintext = payload.encode();
  // Kind, id and version are bound into the seal. openRecordBlob passes the index entry's values,
  // so a blob put in another record's place does not open.
  auto sealed = crypto.records.sealRecord(
      plaintext.view(), recordAssociatedText(rawValue(record.kind), record.id), record.version);
  plaintext.clear();
  auto etag = writeBlob(name, sealed, WriteCondition::createOnly(), true);
  // The secrets go back to the caller so that the shadow's digest covers exactly what was
  // uploaded, not what the store holds a moment later.
  return {std::move(name), std::move(etag), std::move(payload.secrets)};
}

// A "label" that is no string falls through to "name"; a body that does not parse, or has neither,
// gives an empty string.
std::string SyncEngineSupport::recordName(ByteView body) {
  try {
    const auto json = nlohmann::json::parse(body.begin(), body.end());
    for (const char* key : {"label", "name"})
      if (auto found = json.find(key); found != json.end() && found->is_string())
        return found->get<std::string>();
  } catch (const std::exception&) {
  }
  return {};
}

SyncEngine::ReadRecord SyncEngine::readRecord(const IndexEntry& entry, const VaultCrypto& crypto) {
  std::lock_guard lock(mutex_);
  auto blob = provider_->read(entry.name);
  if (!blob) return {};
  ReadRecord read{true, std::move(blob->etag), std::nullopt};
  try {
    read.opened = openRecordBlob(blob->data, entry, crypto);
  } catch (const SyncError& error) {
    // Only tampering becomes a result, present but not opened; other errors end the read.
    if (error.errorCase() != SyncError::Case::tampered) throw;
  }
  return read;
}

SyncEngine::OpenedRecord SyncEngine::openRecordBlob(ByteView sealed, const IndexEntry& entry,
                                                    const VaultCrypto& crypto) {
  std::lock_guard lock(mutex_);
  try {
    auto plaintext = crypto.records.openRecord(sealed, recordAssociatedText(rawValue(entry.kind), entry.id),
                                               entry.version);
    auto payload = RecordPayload::decode(plaintext.view());
    plaintext.clear();
    if (payload.kind != entry.kind) throw SyncError::tampered(entry.name);
    auto header = SyncRecordHeader::parse(payload.kind, payload.body);
    // The index entry and the sealed header must tell the same story, or an entry could present a
    // live record as deleted.
    if (header.id != entry.id || header.version != entry.version || header.isDeleted != entry.deleted)
      throw SyncError::tampered(entry.name);
    OpenedRecord opened{header, payload.kind, std::move(payload.body), {}};
    for (auto& secret : payload.secrets) {
      // A secret is accepted only when the record's own header refers to it and does not keep it
      // to one device; an unlisted extra is dropped silently.
      bool allowed = std::any_of(header.secretRefs.begin(), header.secretRefs.end(), [&](const auto& ref) {
        return !ref.recordSaysDeviceOnly && ref.reference == secret.reference;
      });
      if (allowed && SecretReference::isValidSecretReference(secret.reference) &&
          secret.data.size() <= maxPulledSecretSize)
        opened.secrets.push_back(std::move(secret));
    }
    return opened;
  } catch (const SyncError&) {
    throw;
  } catch (const std::exception&) {
    // Decoding failures become tampering too, the case that the callers treat as a damaged record.
    throw SyncError::tampered(entry.name);
  }
}

}  // namespace cvl
