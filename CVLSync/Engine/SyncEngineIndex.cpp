#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEnginePassState.h"
#include "CVLSync/Engine/SyncEngineSupport.h"
#include "CVLSync/Providers/BatchFlushing.h"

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

std::optional<IndexEnvelope> SyncEngine::readIndexEnvelope() {
  std::lock_guard lock(mutex_);
  auto blob = provider_->read("index");
  if (!blob) return std::nullopt;
  return decodeEnvelope(blob->data);
}

SyncEngine::LoadedIndex SyncEngine::loadIndex(const VaultKeyBundle& bundle) {
  std::lock_guard lock(mutex_);
  auto blob = provider_->read("index");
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
  if (body.counter < recordedCounter) throw SyncError::rollbackDetected();
  if (body.counter == recordedCounter && recordedDigest && *recordedDigest != digest)
    throw SyncError::rollbackDetected();
  // Most loads find the index this device recorded last: nothing to write then.
  bool recorded = body.counter == recordedCounter && recordedDigest && recordedGeneration &&
                  *recordedGeneration == body.generation;
  if (!recorded) saveIndexState(body, digest);
  return LoadedIndex{std::move(body), blob->etag, digest, std::move(crypto)};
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
    return batching ? batching->writeUnflushed(name, data, condition) : provider_->write(name, data, condition);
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

bool SyncEngine::remoteIndexChanged(const std::string& etag) {
  std::lock_guard lock(mutex_);
  auto blob = provider_->read("index");
  return !blob || blob->etag != etag;
}

}  // namespace cvl
