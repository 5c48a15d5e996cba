#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEnginePassState.h"
#include "CVLSync/Engine/SyncEngineSupport.h"
#include "CVLSync/Providers/BatchFlushing.h"
#include "CVLSync/Providers/FolderMark.h"

namespace cvl {

using namespace SyncEngineSupport;

namespace {

IndexEnvelope decodeEnvelope(ByteView data) {
  try {
    auto envelope = IndexEnvelope::decode(data);
    if (envelope.format != 1) throw SyncError::tampered("index");
    return envelope;
  } catch (const VaultFormatError&) {
    throw SyncError::tampered("index");
  }
}

std::string sealedDigest(ByteView sealed) { return hexEncode(sha256(sealed)); }

std::string keyDigest(const SecretBytes& key) { return hexEncode(sha256(key.view())); }

}  // namespace

std::optional<RemoteBlob> SyncEngine::readIndexBlob() {
  std::lock_guard lock(mutex_);
  requireFolderMark();
  auto blob = provider_->read("index");
  // Neither absent nor older: what stands in its place is no index.
  if (auto reason = blob ? std::nullopt : passedOverReason("index"))
    throw SyncProviderError::transport(std::string(*reason == SkippedEntries::Entry::Reason::tooLarge
                                                       ? SkippedEntries::indexTooLargeText
                                                       : SkippedEntries::indexPassedOverText));
  return blob;
}

std::optional<IndexEnvelope> SyncEngine::readIndexEnvelope() {
  std::lock_guard lock(mutex_);
  auto blob = readIndexBlob();
  if (!blob) return std::nullopt;
  return decodeEnvelope(blob->data);
}

SyncEngine::LoadedIndex SyncEngine::loadIndex(const VaultKeyBundle& bundle) {
  std::lock_guard lock(mutex_);
  auto blob = readIndexBlob();
  if (!blob) {
    // Index and keyring both gone is how a deletion of all synced data looks; an index gone
    // under a standing keyring is a store rolled back to before the vault's first index.
    if (database_.syncStateValue(indexCounterKey) && provider_->read("keyring"))
      throw SyncError::rollbackDetected();
    throw SyncError::noRemoteVault();
  }
  auto recordedGeneration = parseUnsigned<std::uint32_t>(database_.syncStateValue(generationKey));
  auto& state = *passState_;
  // The blob opened last time, byte for byte, under the same key: its envelope named the
  // body's vault and generation, and the body opened and was well formed, so only the checks
  // against the bundle and the recorded state below are left to make.
  bool reopened = false;
  if (state.openedIndex && state.openedIndex->blob == blob->data) {
    const auto& body = state.openedIndex->body;
    if (body.vaultID != bundle.vaultID) throw SyncError::vaultMismatch();
    if (recordedGeneration && body.generation < *recordedGeneration) throw SyncError::rollbackDetected();
    auto key = bundle.key(body.generation);
    if (!key) throw SyncError::needsRecoveryCode();
    reopened = keyDigest(VaultCrypto(body.generation, *key).indexKey) == state.openedIndex->keyDigest;
  }
  if (!reopened) {
    state.openedIndex.reset();
    auto envelope = decodeEnvelope(blob->data);
    if (envelope.vaultID != bundle.vaultID) throw SyncError::vaultMismatch();
    if (recordedGeneration && envelope.generation < *recordedGeneration) throw SyncError::rollbackDetected();
    auto key = bundle.key(envelope.generation);
    if (!key) throw SyncError::needsRecoveryCode();
    VaultCrypto opening(envelope.generation, *key);
    IndexBody body;
    try {
      auto opened = opening.openIndex(envelope);
      body = IndexBody::decode(opened.view());
    } catch (const std::exception&) {
      throw SyncError::tampered("index");
    }
    if (body.vaultID != envelope.vaultID || body.generation != envelope.generation || !body.isWellFormed())
      throw SyncError::tampered("index");
    state.openedIndex = PassState::OpenedIndex{blob->data, keyDigest(opening.indexKey), std::move(body),
                                               sealedDigest(envelope.sealed)};
  }
  auto body = state.openedIndex->body;
  auto digest = state.openedIndex->digest;
  VaultCrypto crypto(body.generation, *bundle.key(body.generation));
  auto recordedCounter = parseUnsigned<std::uint64_t>(database_.syncStateValue(indexCounterKey)).value_or(0);
  auto recordedDigest = database_.syncStateValue(indexDigestKey);
  const bool older = body.counter < recordedCounter ||
                     (body.counter == recordedCounter && recordedDigest && *recordedDigest != digest);
  // Where outside tools keep the store, another machine's index may have replaced the one this
  // device wrote; the pass writes again what went with it.
  if (older && !outsideCopies()) throw SyncError::rollbackDetected();
  // Most loads find the index this device recorded last: nothing to write then.
  bool recorded = body.counter == recordedCounter && recordedDigest && recordedGeneration &&
                  *recordedGeneration == body.generation;
  if (!recorded && !older) saveIndexState(body, digest);
  keepFolderMarked();
  const auto known = std::max(body.counter, recordedCounter);
  return LoadedIndex{std::move(body), blob->etag, digest, std::move(crypto), known};
}

std::pair<std::string, std::string> SyncEngine::storeIndex(const IndexBody& body, const VaultCrypto& crypto,
                                                           const WriteCondition& condition) {
  std::lock_guard lock(mutex_);
  IndexEnvelope envelope{1, body.vaultID, body.generation, {}};
  envelope.sealed = crypto.sealIndex(body.encode(), envelope);
  auto data = envelope.encode();
  auto digest = sealedDigest(envelope.sealed);
  auto etag = writeBlob("index", data, condition);
  // The stored bytes open to this body, so the next load need not open them again; a body
  // that would not pass the load's checks is left for the load to refuse.
  if (body.isWellFormed())
    passState_->openedIndex =
        PassState::OpenedIndex{std::move(data), keyDigest(crypto.indexKey), body.decodedForm(), digest};
  return {etag, digest};
}

std::string SyncEngine::writeBlob(const std::string& name, ByteView data, const WriteCondition& condition,
                                  bool unflushed) {
  std::lock_guard lock(mutex_);
  auto* batching = unflushed ? dynamic_cast<BatchFlushing*>(provider_.get()) : nullptr;
  try {
    return batching ? batching->writeUnflushed(name, data, condition)
                    : provider_->write(name, data, condition);
  } catch (const SyncProviderError& error) {
    if (error.errorCase() != SyncProviderError::Case::transport &&
        error.errorCase() != SyncProviderError::Case::preconditionFailed)
      throw;
    std::optional<RemoteBlob> landed;
    try {
      landed = provider_->read(name);
    } catch (const std::exception&) {
      throw error;
    }
    if (landed && std::equal(landed->data.begin(), landed->data.end(), data.begin(), data.end()))
      return landed->etag;
    throw error;
  }
}

void SyncEngine::flushBlobs(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  if (auto* batching = dynamic_cast<BatchFlushing*>(provider_.get())) batching->flush(names);
}

void SyncEngine::saveIndexState(const IndexBody& body, const std::string& digest) {
  std::lock_guard lock(mutex_);
  database_.setSyncStateValues({{indexCounterKey, std::to_string(body.counter)},
                                {indexDigestKey, digest},
                                {generationKey, std::to_string(body.generation)}});
}

void SyncEngine::requireFolderMark() {
  auto* folder = dynamic_cast<FolderMark*>(provider_.get());
  // A folder this device never synced through may be empty: a vault is made or joined there.
  if (folder && database_.syncStateValue(markedFolderKey) == folder->markedFolder()) folder->requireMark();
}

void SyncEngine::keepFolderMarked() {
  auto* folder = dynamic_cast<FolderMark*>(provider_.get());
  if (!folder) return;
  folder->mark();
  auto name = folder->markedFolder();
  if (database_.syncStateValue(markedFolderKey) != name) database_.setSyncStateValue(name, markedFolderKey);
}

ConflictCopies* SyncEngine::outsideCopies() const {
  auto* copies = dynamic_cast<ConflictCopies*>(provider_.get());
  return copies && copies->keptInStepByOutsideTools() ? copies : nullptr;
}

bool SyncEngine::entryWins(const IndexEntry& candidate, const IndexEntry& held) {
  if (candidate.name == held.name) return false;
  if (candidate.version != held.version) return candidate.version > held.version;
  if (candidate.updatedAt != held.updatedAt) return candidate.updatedAt > held.updatedAt;
  if (candidate.device != held.device) return candidate.device.uuidString() < held.device.uuidString();
  return candidate.name < held.name;
}

bool SyncEngine::mergeConflictCopies(const LoadedIndex& loaded, const VaultKeyBundle& bundle,
                                     const UUID& deviceID, const Listing& listing, SyncReport& report) {
  std::lock_guard lock(mutex_);
  auto* outside = outsideCopies();
  if (!outside || listing.conflictCopies.empty()) return false;
  std::unordered_set<std::string_view> listed(listing.names.begin(), listing.names.end());
  std::unordered_map<RecordRef, IndexEntry, RecordRefHash> table;
  for (const auto& entry : loaded.body.entries) table.emplace(RecordRef{entry.kind, entry.id}, entry);
  auto devices = loaded.body.devices;
  auto foreign = loaded.body.foreignEntries;
  auto counter = loaded.knownCounter;
  bool changed = false;
  std::vector<std::string> merged;
  for (const auto& copy : listing.conflictCopies) {
    if (copy.original == "keyring") {
      if (mergeKeyringCopy(copy, bundle)) merged.push_back(copy.name);
      continue;
    }
    if (copy.original != "index") continue;
    auto data = outside->readConflictCopy(copy.name);
    if (!data) continue;
    IndexBody body;
    try {
      auto envelope = decodeEnvelope(*data);
      // Another vault's copy is not this device's to merge or remove.
      if (envelope.vaultID != bundle.vaultID) continue;
      auto key = bundle.key(envelope.generation);
      if (!key) {
        passState_->copiesWaiting = true;
        continue;
      }
      body = IndexBody::decode(VaultCrypto(envelope.generation, *key).openIndex(envelope).view());
      // No index could follow a copy at the last counter.
      if (body.vaultID != envelope.vaultID || body.generation != envelope.generation ||
          !body.isWellFormed() || body.counter == UINT64_MAX)
        continue;
    } catch (const std::exception&) {
      continue;  // damaged or forged: nothing in it is taken
    }
    std::vector<const IndexEntry*> winners;
    // Entries of one record that the copy and the index hold as two edits of one version.
    std::vector<std::pair<const IndexEntry*, const IndexEntry*>> rivals;
    bool arrived = true;
    for (const auto& entry : body.entries) {
      auto held = table.find(RecordRef{entry.kind, entry.id});
      const bool rival = held != table.end() && held->second.name != entry.name &&
                         held->second.version == entry.version && held->second.device != entry.device;
      if (held != table.end() && !entryWins(entry, held->second)) {
        if (rival) rivals.emplace_back(&held->second, &entry);
        continue;
      }
      arrived = arrived && listed.count(entry.name);
      winners.push_back(&entry);
      if (rival) rivals.emplace_back(&entry, &held->second);
    }
    // Merged only once every blob it brings is there, and sealed under the index's key.
    if (!arrived || (!winners.empty() && body.generation != loaded.body.generation)) {
      passState_->copiesWaiting = true;
      continue;
    }
    // An entry is taken only once its blob opens to its record; a damaged one leaves the
    // entry the index holds.
    std::unordered_map<const IndexEntry*, std::string> names;
    bool gone = false;
    std::vector<const IndexEntry*> sound;
    for (const auto* entry : winners) {
      auto read = readRecord(*entry, loaded.crypto);
      if (!read.present) {
        gone = true;
        break;
      }
      if (!read.opened) {
        auto held = table.find(RecordRef{entry->kind, entry->id});
        std::string name;
        if (held != table.end())
          if (auto heldRead = readRecord(held->second, loaded.crypto); heldRead.opened)
            name = recordName(heldRead.opened->body);
        report.damaged.push_back({entry->kind, std::move(name)});
        continue;
      }
      names[entry] = recordName(read.opened->body);
      sound.push_back(entry);
    }
    if (gone) {
      passState_->copiesWaiting = true;
      continue;
    }
    for (const auto& [kept, replaced] : rivals) {
      auto name = names.find(kept);
      if (name == names.end()) {
        // The index's entry stays: named from its own blob, when it opens.
        if (std::find(winners.begin(), winners.end(), kept) != winners.end()) continue;
        auto read = readRecord(*kept, loaded.crypto);
        report.editsReplaced.push_back(
            {kept->kind, read.opened ? recordName(read.opened->body) : std::string()});
      } else {
        report.editsReplaced.push_back({kept->kind, name->second});
      }
    }
    for (const auto* entry : sound) table[RecordRef{entry->kind, entry->id}] = *entry;
    changed = changed || !sound.empty();
    for (const auto& device : body.devices) {
      auto held = std::find_if(devices.begin(), devices.end(),
                               [&](const SyncDevice& d) { return d.id == device.id; });
      if (held == devices.end()) {
        devices.push_back(device);
        changed = true;
      } else if (device.revokedAt && !held->revokedAt) {
        held->revokedAt = device.revokedAt;
        changed = true;
      }
    }
    for (const auto& entry : body.foreignEntries) {
      if (std::any_of(foreign.begin(), foreign.end(), [&](const auto& f) { return f.name == entry.name; }))
        continue;
      foreign.push_back(entry);
      changed = true;
    }
    counter = std::max(counter, body.counter);
    merged.push_back(copy.name);
  }
  bool wrote = false;
  if (changed) {
    std::vector<IndexEntry> entries;
    entries.reserve(table.size());
    for (auto& [key, entry] : table) entries.push_back(std::move(entry));
    auto base = loaded.body;
    base.devices = std::move(devices);
    base.foreignEntries = std::move(foreign);
    auto body = assembleIndexBody(base, counter, entries, deviceID, clock_());
    std::string digest;
    try {
      digest = storeIndex(body, loaded.crypto, WriteCondition::matching(loaded.etag)).second;
    } catch (const SyncProviderError& error) {
      if (error.errorCase() != SyncProviderError::Case::preconditionFailed) throw;
      return true;
    }
    saveIndexState(body, digest);
    wrote = true;
  }
  // A copy goes only once the index written holds what it held.
  for (const auto& name : merged) {
    try {
      outside->removeConflictCopy(name);
    } catch (const std::exception&) {
    }
  }
  report.conflictCopiesMerged += std::int64_t(merged.size());
  return wrote;
}

bool SyncEngine::mergeKeyringCopy(const ConflictCopies::Copy& copy, const VaultKeyBundle& bundle) {
  auto generations = [&](const std::optional<Bytes>& data) -> std::optional<std::set<std::uint32_t>> {
    if (!data) return std::nullopt;
    try {
      auto keyring = Keyring::decode(*data);
      if (keyring.vaultID != bundle.vaultID) return std::nullopt;
      std::set<std::uint32_t> held;
      for (const auto& key : keyring.keys) held.insert(key.generation);
      return held;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto copied = generations(outsideCopies()->readConflictCopy(copy.name));
  if (!copied) return false;
  auto stored = provider_->read("keyring");
  auto current = generations(stored ? std::optional<Bytes>(stored->data) : std::nullopt);
  if (current && std::includes(current->begin(), current->end(), copied->begin(), copied->end())) return true;
  // Rewritten from this device's keys only when they cover both keyrings.
  for (const auto& needed : {copied, current})
    if (needed)
      for (auto generation : *needed)
        if (!bundle.key(generation)) {
          passState_->copiesWaiting = true;
          return false;
        }
  makeKeyring(bundle);
  return true;
}

bool SyncEngine::remoteIndexChanged(const std::string& etag) {
  std::lock_guard lock(mutex_);
  auto blob = provider_->read("index");
  return !blob || blob->etag != etag;
}

}  // namespace cvl
