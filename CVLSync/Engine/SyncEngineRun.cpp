/*
 * Runs a sync as a series of passes, each of which loads the index, brings the local records in
 * line with it and then publishes this device's edits in a new index. A pass that finds the index
 * replaced under it gives up, and the next one starts from a fresh load, up to a bound. Damaged
 * blobs of this device are dealt with first, remote changes come in next and uploads go last, so
 * uploads are decided on reconciled records. The steps share the pass state, which says what has
 * not arrived and which records must wait. Guarded changes skip a record that was edited after the
 * pass read it.
 */
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "CVLBase/Core/Overloaded.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Date/DateMath.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEnginePassState.h"
#include "CVLSync/Engine/SyncEngineSupport.h"
#include "CVLSync/Providers/NameListing.h"
#include "CVLSync/Providers/SkippedEntries.h"

namespace cvl {

using namespace SyncEngineSupport;

namespace {

// A kind that the sync order does not list gets the position past the end and so sorts last.
std::size_t kindPosition(SyncRecordKind kind) {
  const auto& order = SyncRecordKinds::syncOrder;
  return std::size_t(std::find(order.begin(), order.end(), kind) - order.begin());
}

bool isPending(const SyncLocalRecord& record) { return record.needsUpload(); }

}  // namespace

bool SyncEngine::entryPrecedes(const IndexEntry& a, const IndexEntry& b) {
  auto pa = kindPosition(a.kind), pb = kindPosition(b.kind);
  return pa != pb ? pa < pb : a.name < b.name;
}

SyncReport SyncEngine::sync() {
  std::lock_guard lock(mutex_);
  return wrappingProviderErrors([&] {
    SyncReport report;
    auto bound = passBound();
    // The bound is tested after a failed pass: with a bound of 3, passes 1, 2 and 3 run, and the
    // error follows the third.
    for (std::int64_t pass = 1;; ++pass) {
      report.attempts = pass;
      if (runPass(report)) {
        // Passes that started over met the same records again.
        for (auto* records : {&report.damaged, &report.editsReplaced}) {
          std::vector<SyncReport::Record> once;
          for (auto& record : *records)
            if (std::find(once.begin(), once.end(), record) == once.end()) once.push_back(std::move(record));
          *records = std::move(once);
        }
        // An index entry passed over is a record, which the notice of damaged records names.
        if (auto* skipping = dynamic_cast<SkippedEntries*>(provider_.get())) {
          report.skipped = skipping->skippedEntries();
          std::erase_if(report.skipped, [&](const SkippedEntries::Entry& entry) {
            return passState_->passedOverRecords.count(entry.name) > 0;
          });
        }
        return report;
      }
      if (pass >= bound) throw SyncError::tooManyConflicts();
    }
  });
}

// True means that the pass reached its end, false that its view of the index no longer holds and
// sync() has to start over.
bool SyncEngine::runPass(SyncReport& report) {
  std::lock_guard lock(mutex_);
  auto bundle = loadKeyBundle();
  auto me = deviceID();
  auto loaded = loadIndex(bundle);
  for (const auto& device : loaded.body.devices)
    if (device.id == me && device.isRevoked()) throw SyncError::deviceRevoked();
  auto listing = listBlobs();
  auto& state = *passState_;
  // These four describe one pass and are cleared here. The caches in the same state, such as the
  // verified blobs, carry over to later passes.
  state.notArrived.clear();
  state.deferred.clear();
  state.passedOverRecords.clear();
  state.copiesWaiting = false;
  auto* outside = outsideCopies();
  // A true result ends this pass, since the loaded index and the listing are not used beyond it.
  if (mergeConflictCopies(loaded, bundle, me, listing, report)) return false;
  std::unordered_set<std::string_view> listed(listing.names.begin(), listing.names.end());
  for (const auto& entry : loaded.body.entries) {
    // An entry that is no blob is there, damaged.
    if (listed.count(entry.name) || passedOver(entry.name)) continue;
    // The index is looked at again before a blob is called missing: a device that replaced the
    // index may also have removed the blobs it no longer names.
    if (remoteIndexChanged(loaded.etag)) return false;
    // Kept in step by an outside tool, the store may not have received it yet.
    if (!outside) throw SyncError::missingRemoteFile(entry.name);
    state.notArrived.insert(entry.name);
  }
  // Another device may have rotated the key since the load: its keyring must not be replaced
  // by one that lacks the new generation.
  if (!listed.count("keyring") && !remoteIndexChanged(loaded.etag)) makeKeyring(bundle);
  // Must run before pushChanges, which overwrites the list of uploads in flight with its own.
  collectAbandonedUploads(loaded, listing);
  auto locals = listLocalRecords();
  // Comes before reconcile, so a record whose secret alone changed already counts as edited when
  // conflicts are decided.
  refreshSecretDigests(locals);
  rewriteDamagedOwnRecords(loaded, me, listing, locals, report);
  if (!reconcile(loaded, me, locals, report)) return false;
  return pushChanges(loaded, me, listing, locals, report);
}

// A damaged blob is not repaired in place. Raising the local record's version makes it differ from
// its synced version, and pushChanges then uploads it under a new name.
void SyncEngine::rewriteDamagedOwnRecords(const LoadedIndex& loaded, const UUID& deviceID,
                                          const Listing& listing, std::vector<SyncLocalRecord>& locals,
                                          SyncReport& report) {
  std::lock_guard lock(mutex_);
  auto* naming = listing.blobs ? nullptr : dynamic_cast<NameListing*>(provider_.get());
  // Nothing seen to change since the last check: what it found sound still is, and where the
  // index and the local records are as they were then too, the same entries are this device's.
  const auto changeCount = naming ? naming->changeCount() : std::nullopt;
  // Without a change count this is false, even if the last check had none either; two empty values
  // would otherwise compare equal and pass for a quiet store.
  const bool quiet = changeCount && changeCount == passState_->ownChangeCount;
  std::optional<PassState::SoundCheck> looked;
  if (changeCount)
    looked = PassState::SoundCheck{*changeCount, loaded.etag, passState_->localChanges,
                                   passState_->notArrived.size()};
  // The test for a value comes first for the same reason: with no count now and no sound check
  // stored, the bare comparison would skip the work.
  if (looked && looked == passState_->ownSound) return;
  std::unordered_map<RecordRef, const SyncLocalRecord*, RecordRefHash> localByKey;
  localByKey.reserve(locals.size());
  // The map and the list below point into locals, so locals may be replaced only at the end of
  // this method.
  for (const auto& record : locals) localByKey.emplace(RecordRef{record.kind, record.id}, &record);
  // Entries of this device that name the blob its synced record went up in.
  std::vector<std::pair<const IndexEntry*, const SyncLocalRecord*>> own;
  for (const auto& entry : loaded.body.entries) {
    if (entry.device != deviceID || passState_->notArrived.count(entry.name)) continue;
    auto found = localByKey.find(RecordRef{entry.kind, entry.id});
    if (found == localByKey.end()) continue;
    const auto* local = found->second;
    // The local record has to be exactly what the blob was made from. With an edit waiting or
    // another blob in its shadow, it could not stand in for the damaged content.
    if (!local->shadow || local->shadow->remoteName != entry.name || local->version != entry.version ||
        local->needsUpload())
      continue;
    own.emplace_back(&entry, local);
  }
  // Only a blob that changed since it last opened is opened again: by the listing's etags, or
  // where the store lists names alone, by what it says changed since.
  auto& verified = passState_->verifiedOwn;
  const auto check = ++passState_->ownChecks;
  std::unordered_map<std::string_view, std::string_view> etags;
  std::unordered_set<std::string> changed;
  if (listing.blobs) {
    for (const auto& blob : *listing.blobs) etags.emplace(blob.name, blob.etag);
  }
  if (naming && !quiet) {
    std::vector<std::string_view> known;
    // Only names verified before are asked about; the others are read in any case.
    for (const auto& item : own)
      if (verified.count(item.first->name)) known.push_back(item.first->name);
    if (!known.empty())
      for (auto& name : naming->changedOf(known)) changed.insert(std::move(name));
  }
  std::vector<GuardedChange> rewrites;
  for (const auto& [entry, local] : own) {
    auto known = verified.find(entry->name);
    if (known != verified.end()) {
      bool same = false;
      if (listing.blobs) {
        auto etag = etags.find(entry->name);
        same = etag != etags.end() && etag->second == known->second.etag;
      } else {
        same = naming && (quiet || !changed.count(entry->name));
      }
      if (same) {
        // The stamp with the current check number saves the entry from the cleanup below, which
        // drops names that this check did not confirm.
        known->second.check = check;
        continue;
      }
    }
    // With a full listing at hand, a blob that is not in it is not read here.
    if (listing.blobs && !etags.count(entry->name)) continue;
    auto read = readRecord(*entry, loaded.crypto);
    // Only a blob that opened is remembered, so a damaged one is read again by the next check.
    if (read.opened) verified[entry->name] = {std::move(read.etag), check};
    // Damaged, or replaced by what is no blob: a link, a FIFO, a file over the limit.
    if (!read.damaged() && (read.present || !passedOver(entry->name))) continue;
    // A record at version 7 is raised to 8, provided that it is still at 7 when the change is
    // applied.
    rewrites.push_back({SyncChange::raiseVersion(entry->kind, entry->id, local->version + 1),
                        GuardedChange::Guard::version, local->version});
    report.rewritten += 1;
  }
  std::erase_if(verified, [&](const auto& item) { return item.second.check != check; });
  // Taken before the blobs were read: a change while they were is seen by the next check.
  passState_->ownChangeCount = changeCount;
  // Cleared first and set again only when nothing needed rewriting, so a check that found damage
  // is never taken for a sound one.
  passState_->ownSound.reset();
  if (rewrites.empty()) {
    passState_->ownSound = looked;
    return;
  }
  applyGuardedChanges(rewrites, clock_());
  // The raised versions have to show up in the caller's list, or this pass would not upload the
  // records.
  locals = listLocalRecords();
}

// Handles the blobs of a pass that ended before its index was written. The stored value is the
// digest of the index that stood then, followed by one blob name per line, so "d\nb1\nb2" splits
// into three lines.
void SyncEngine::collectAbandonedUploads(const LoadedIndex& loaded, const Listing& listing) {
  std::lock_guard lock(mutex_);
  auto recorded = database_.syncStateValue(uploadsInFlightKey);
  if (!recorded) return;
  std::vector<std::string> lines;
  // Going up to and including the size gives an empty value one empty line, so lines.front() below
  // is valid.
  for (std::size_t at = 0; at <= recorded->size();) {
    auto end = std::min(recorded->find('\n', at), recorded->size());
    lines.push_back(recorded->substr(at, end - at));
    at = end + 1;
  }
  // Another index stands now, which may name them, or a conflict copy still to merge may: the
  // sweep of old unnamed blobs takes what is left of them.
  if (passState_->copiesWaiting) return;
  // The same index still stands, so the pass that made the uploads never replaced it, and the
  // listed blobs it does not name were left behind.
  if (lines.front() == loaded.digest) {
    std::unordered_set<std::string_view> named;
    for (const auto& entry : loaded.body.entries) named.insert(entry.name);
    for (const auto& entry : loaded.body.foreignEntries) named.insert(entry.name);
    std::unordered_set<std::string_view> listed(listing.names.begin(), listing.names.end());
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (listed.count(lines[i]) && !named.count(lines[i]) && !reservedBlobNames().count(lines[i])) {
        try {
          provider_->remove(lines[i]);
        } catch (const std::exception&) {
        }
      }
  }
  // Cleared even when a removal failed; the sweep of old unnamed blobs gets another chance at the
  // rest.
  database_.setSyncStateValue(std::nullopt, uploadsInFlightKey);
}

bool SyncEngine::passedOver(const std::string& name) { return passedOverReason(name).has_value(); }

// Asking has a side effect: a name that is found goes into passedOverRecords, and sync() then
// drops it from the skipped entries of the report. So ask only about blobs that an index entry
// names.
std::optional<SkippedEntries::Entry::Reason> SyncEngine::passedOverReason(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto* skipping = dynamic_cast<SkippedEntries*>(provider_.get());
  if (!skipping) return std::nullopt;
  const auto entries = skipping->skippedEntries();
  auto found =
      std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == name; });
  if (found == entries.end()) return std::nullopt;
  passState_->passedOverRecords.insert(name);
  return found->reason;
}

// A store that lists names alone leaves blobs empty, and later steps take that as the sign that
// etags and dates must be asked for separately.
SyncEngine::Listing SyncEngine::listBlobs() {
  std::lock_guard lock(mutex_);
  Listing listing;
  if (auto* naming = dynamic_cast<NameListing*>(provider_.get())) {
    listing.names = naming->listNames();
  } else {
    listing.blobs = provider_->list();
    for (const auto& blob : *listing.blobs) listing.names.push_back(blob.name);
  }
  if (auto* outside = outsideCopies()) listing.conflictCopies = outside->listConflictCopies();
  return listing;
}

void SyncEngine::applyGuardedChanges(const std::vector<GuardedChange>& changes, Date now) {
  if (changes.empty()) return;
  // The cached rows of the records concerned are dropped before the write that makes them stale.
  forgetListedRows(changes);
  database_.writer().write([&](Database& database) {
    for (const auto& guarded : changes) {
      if (guarded.guard != GuardedChange::Guard::none) {
        // Brings the kinds of change down to one record kind and id text, whose stored version the
        // guard is tested against.
        auto [kind, id] = std::visit(
            Overloaded{
                [](const SyncChange::Write& w) { return std::make_pair(w.kind, w.shadow.recordID); },
                [](const SyncChange::SetShadow& s) {
                  return std::make_pair(s.shadow.kind, s.shadow.recordID);
                },
                [](const SyncChange::RaiseVersion& r) { return std::make_pair(r.kind, r.id.uuidString()); },
                [](const SyncChange::Purge& p) { return std::make_pair(p.kind, p.id.uuidString()); },
                [](const SyncChange::DropShadow& d) { return std::make_pair(d.kind, d.id.uuidString()); },
            },
            guarded.change.change);
        // Stays empty when there is no such row, which is what the absent guard wants to see.
        std::optional<std::int64_t> stored;
        database.forEachRow(
            "SELECT version FROM " + std::string(SyncRecordKinds::tableName(kind)) + " WHERE id = ?", {id},
            [&](Row& row) {
              if (auto version = row[0].integer()) stored = *version;
            });
        // Example: a change decided at version 7 applies while the row is still at 7; if an edit
        // has made it 8, the change is skipped.
        bool holds = guarded.guard == GuardedChange::Guard::absent
                         ? !stored
                         : stored && std::uint64_t(*stored) == guarded.version;
        // Edited while this pass decided: leave it for the next pass, which sees the edit.
        if (!holds) continue;
      }
      AppDatabase::applySyncChange(database, guarded.change, now);
    }
  });
}

// Decides first and writes afterwards: the loops only collect changes and open blobs, so a false
// return leaves records, shadows and secrets as they were. Then come the pulled secrets, and last
// the collected changes in one go.
bool SyncEngine::reconcile(const LoadedIndex& loaded, const UUID& deviceID,
                           std::vector<SyncLocalRecord>& locals, SyncReport& report) {
  std::lock_guard lock(mutex_);
  using Guard = GuardedChange::Guard;
  std::unordered_map<RecordRef, const SyncLocalRecord*, RecordRefHash> localByKey;
  std::unordered_map<std::string, RecordRef> referenceHolder;
  localByKey.reserve(locals.size());
  for (const auto& record : locals) {
    RecordRef key{record.kind, record.id};
    localByKey.emplace(key, &record);
    // The first record that lists a reference is its holder, as emplace keeps what is already
    // there.
    for (const auto& ref : record.secretRefs) referenceHolder.emplace(ref.reference, key);
  }
  // The shadows no listed record holds, from the listing the locals come from: a shadow is
  // matched by its record's id text, which only a listed record's shadow can carry.
  std::unordered_map<RecordRef, const SyncShadow*, RecordRefHash> shadowByKey;
  std::vector<const SyncShadow*> unkeyedShadows;
  for (const auto& shadow : passState_->unattachedShadows) {
    auto id = shadow.recordUUID();
    // A shadow whose id text is not in the canonical form cannot be matched by key and is kept
    // apart.
    if (id && id->uuidString() == shadow.recordID) {
      shadowByKey.emplace(RecordRef{shadow.kind, *id}, &shadow);
    } else {
      unkeyedShadows.push_back(&shadow);
    }
  }

  // The entry's local record, and the shadow it synced with.
  auto heldOf = [&](const IndexEntry& entry) {
    RecordRef key{entry.kind, entry.id};
    auto found = localByKey.find(key);
    const SyncLocalRecord* local = found == localByKey.end() ? nullptr : found->second;
    const SyncShadow* shadow = nullptr;
    // The shadow attached to the listed record comes first; the unattached ones serve records that
    // are no longer listed.
    if (local && local->shadow) {
      shadow = &*local->shadow;
    } else if (auto stored = shadowByKey.find(key); stored != shadowByKey.end()) {
      shadow = stored->second;
    }
    return std::make_pair(local, shadow);
  };
  // An entry whose blob this device synced with leaves nothing to decide: only the others are
  // taken, in sync order.
  std::vector<const IndexEntry*> entries;
  for (const auto& entry : loaded.body.entries) {
    auto shadow = heldOf(entry).second;
    if (!shadow || shadow->remoteName != entry.name) entries.push_back(&entry);
  }
  std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return entryPrecedes(*a, *b); });

  // What the pass saw becomes the condition for the write: no local record means that none may
  // have appeared since.
  auto guardOf = [](const SyncLocalRecord* local) {
    return local ? std::make_pair(Guard::version, local->version)
                 : std::make_pair(Guard::absent, std::uint64_t(0));
  };
  std::vector<GuardedChange> decided;
  // Points into the loaded index and into locals, so neither may change until the writes are
  // built.
  struct Pulled {
    const IndexEntry* entry;
    const SyncLocalRecord* local;
    OpenedRecord opened;
  };
  std::vector<Pulled> pulled;
  const bool outside = outsideCopies() != nullptr;
  auto& deferred = passState_->deferred;
  // A record whose blob has not arrived waits, with its local edit, for a later pass.
  auto pull = [&](const IndexEntry& entry, const SyncLocalRecord* local) {
    if (passState_->notArrived.count(entry.name)) {
      deferred.insert(RecordRef{entry.kind, entry.id});
      return true;
    }
    auto blob = provider_->read(entry.name);
    // No blob in its place: left out like one that does not open, for its own reason.
    if (auto reason = blob ? std::nullopt : passedOverReason(entry.name)) {
      report.damaged.push_back({entry.kind, heldRecordName(local), reason});
      deferred.insert(RecordRef{entry.kind, entry.id});
      return true;
    }
    if (!blob) {
      // The blob was expected but is gone: a replaced index restarts the pass, a store kept by
      // outside tools gets more time, and elsewhere it is an error.
      if (remoteIndexChanged(loaded.etag)) return false;
      if (!outside) throw SyncError::missingRemoteFile(entry.name);
      deferred.insert(RecordRef{entry.kind, entry.id});
      return true;
    }
    try {
      pulled.push_back({&entry, local, openRecordBlob(blob->data, entry, loaded.crypto)});
    } catch (const SyncError& error) {
      if (error.errorCase() != SyncError::Case::tampered) throw;
      // What this device holds of the record stays, with its edits, until a blob that opens
      // replaces the damaged one.
      report.damaged.push_back({entry.kind, heldRecordName(local)});
      deferred.insert(RecordRef{entry.kind, entry.id});
    }
    return true;
  };

  for (const auto* entryPointer : entries) {
    const auto& entry = *entryPointer;
    const auto* local = heldOf(entry).first;
    // The later time wins, and at equal times the device with the greater id text. Both sides
    // reach the same answer: between A and B, B keeps its own record while A takes B's.
    bool localBeatsTie =
        local && (local->updatedAt != entry.updatedAt ? local->updatedAt > entry.updatedAt
                                                      : entry.device.uuidString() < deviceID.uuidString());
    // Synced here at a version the index no longer holds: this device's write went with an index
    // that another machine's replaced, so it is written again above the index's version.
    if (outside && local && local->shadow && local->version == local->shadow->syncedVersion &&
        (entry.version < local->version || (entry.version == local->version && entry.device != deviceID &&
                                            local->updatedAt > entry.updatedAt))) {
      report.conflictsWonLocally += 1;
      decided.push_back(
          {SyncChange::raiseVersion(entry.kind, entry.id, std::max(entry.version, local->version) + 1),
           Guard::version, local->version});
      continue;
    }
    // Nothing was edited here since the last sync, so the index's version is taken without a
    // conflict.
    if (!local || (local->shadow && local->version == local->shadow->syncedVersion)) {
      if (!pull(entry, local)) return false;
      continue;
    }
    // This device's own write is in the index but the shadow does not say so, as when a pass ended
    // between storing the index and saving the shadows. Only the shadow is set; treating it as a
    // conflict would upload the same record again.
    if (entry.device == deviceID && entry.version == local->version) {
      auto digest = secretDigest(collectSecrets(local->secretRefs));
      decided.push_back(
          {SyncChange::setShadow(SyncShadow(entry.kind, entry.id, entry.version, entry.name, digest)),
           Guard::version, local->version});
      continue;
    }
    // The higher version wins; time and device id decide only between equal ones.
    bool localWins = local->version != entry.version ? local->version > entry.version : localBeatsTie;
    if (localWins) {
      report.conflictsWonLocally += 1;
      // At equal versions, say 5 and 5, the local record moves to 6 so that its upload stands
      // above the entry. A local version that is already higher needs no change here, and
      // pushChanges uploads it as it is.
      if (local->version == entry.version)
        decided.push_back({SyncChange::raiseVersion(entry.kind, entry.id, entry.version + 1), Guard::version,
                           local->version});
    } else {
      report.conflictsWonRemotely += 1;
      if (!pull(entry, local)) return false;
    }
  }

  std::unordered_set<RecordRef, RecordRefHash> entryKeys;
  entryKeys.reserve(loaded.body.entries.size());
  for (const auto& entry : loaded.body.entries) entryKeys.insert(RecordRef{entry.kind, entry.id});
  std::vector<GuardedChange> purges;
  for (const auto& record : locals) {
    // The record was synced, has no edits and is no longer in the index, so it is removed here
    // too. An edited one stays and can be uploaded again.
    if (record.shadow && !entryKeys.count(RecordRef{record.kind, record.id}) &&
        record.version == record.shadow->syncedVersion) {
      // A live record leaves an index only with an index another machine's replaced.
      if (outside && !record.isDeleted) {
        decided.push_back({SyncChange::raiseVersion(record.kind, record.id, record.version + 1),
                           Guard::version, record.version});
        continue;
      }
      purges.push_back({SyncChange::purge(record.kind, record.id), Guard::version, record.version});
      report.purged += 1;
    }
  }
  std::vector<GuardedChange> drops;
  for (const auto& [key, shadow] : shadowByKey) {
    // A shadow is dropped only when neither a local record nor an index entry is left for it.
    if (localByKey.count(key) || entryKeys.count(key)) continue;
    drops.push_back({SyncChange::dropShadow(shadow->kind, key.id), Guard::absent, 0});
  }
  for (const auto* shadow : unkeyedShadows)
    if (auto id = shadow->recordUUID())
      drops.push_back({SyncChange::dropShadow(shadow->kind, *id), Guard::absent, 0});

  // A pulled secret may not replace an item that another local record holds, nor land
  // when its own record was edited since this pass read it.
  std::vector<const Pulled*> current;
  for (const auto& item : pulled) {
    // Secrets are written outside the guarded database write, so the version has to be tested here
    // by hand before one is replaced.
    auto [guard, version] = guardOf(item.local);
    std::optional<std::int64_t> stored;
    database_.writer().read([&](Database& database) {
      database.forEachRow("SELECT version FROM " + std::string(SyncRecordKinds::tableName(item.entry->kind)) +
                              " WHERE id = ?",
                          {item.entry->id.uuidString()}, [&](Row& row) {
                            if (auto value = row[0].integer()) stored = *value;
                          });
    });
    bool unchanged = guard == Guard::absent ? !stored : stored && std::uint64_t(*stored) == version;
    if (!unchanged) continue;
    current.push_back(&item);
    RecordRef key{item.entry->kind, item.entry->id};
    for (const auto& secret : item.opened.secrets) {
      auto holder = referenceHolder.find(secret.reference);
      // A holder that is the same record is fine: its own secret may be updated.
      if (holder != referenceHolder.end() && holder->second != key) continue;
      secrets_->write(secret.data.view(), secret.reference, SecretOptions{secret.synchronizable, false});
    }
  }
  std::vector<GuardedChange> writes;
  for (const auto* item : current) {
    // Computed from what the secret store now holds, not from the payload. A secret that was
    // skipped above would otherwise look like a change in the next pass, which digests the store
    // in the same way.
    auto digest = secretDigest(collectSecrets(item->opened.header.secretRefs));
    auto [guard, version] = guardOf(item->local);
    // Carries the same guard again, since the record may be edited between the test above and this
    // write.
    writes.push_back({SyncChange::write(item->entry->kind, item->opened.body,
                                        SyncShadow(item->entry->kind, item->entry->id, item->entry->version,
                                                   item->entry->name, digest)),
                      guard, version});
  }

  decided.insert(decided.end(), purges.begin(), purges.end());
  decided.insert(decided.end(), drops.begin(), drops.end());
  decided.insert(decided.end(), writes.begin(), writes.end());
  applyGuardedChanges(decided, clock_());
  report.pulled += std::int64_t(current.size());
  if (!decided.empty()) locals = listLocalRecords();
  return true;
}

bool SyncEngine::pushChanges(const LoadedIndex& loaded, const UUID& deviceID, const Listing& listing,
                             const std::vector<SyncLocalRecord>& locals, SyncReport& report) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  // With a retention of 30 days, a tombstone last updated 31 days ago lies before the cutoff and
  // may go; one from 29 days ago stays.
  auto cutoff = DateMath::clampedAdding(now, -configuration_.tombstoneRetention);
  // A device missing from the list makes the index be written even with nothing to upload, because
  // that is how it gets listed.
  bool listedHere = std::any_of(loaded.body.devices.begin(), loaded.body.devices.end(),
                                [&](const SyncDevice& device) { return device.id == deviceID; });
  // Nothing to upload and no tombstone to purge: the index stays as it is.
  if (listedHere && std::none_of(locals.begin(), locals.end(), isPending) &&
      std::none_of(loaded.body.entries.begin(), loaded.body.entries.end(),
                   [&](const IndexEntry& entry) { return entry.deleted && entry.updatedAt < cutoff; })) {
    report.indexCounter = loaded.body.counter;
    return true;
  }
  std::vector<RecordRef> keyOrder;
  std::unordered_map<RecordRef, IndexEntry, RecordRefHash> table;
  table.reserve(loaded.body.entries.size());
  for (const auto& entry : loaded.body.entries) {
    RecordRef key{entry.kind, entry.id};
    // The first entry for a record wins, and its key is noted once, so the lookup in the loop
    // below finds each key.
    if (table.emplace(key, entry).second) keyOrder.push_back(key);
  }
  std::vector<const SyncLocalRecord*> pending;
  std::unordered_set<RecordRef, RecordRefHash> pendingKeys;
  for (const auto& record : locals) {
    // A deferred record stays out: its entry names a blob that could not be taken in yet, and an
    // upload would replace it unseen.
    if (!isPending(record) || passState_->deferred.count(RecordRef{record.kind, record.id})) continue;
    pending.push_back(&record);
    pendingKeys.insert(RecordRef{record.kind, record.id});
  }
  std::unordered_map<RecordRef, const SyncLocalRecord*, RecordRefHash> localByKey;
  localByKey.reserve(locals.size());
  for (const auto& record : locals) localByKey.emplace(RecordRef{record.kind, record.id}, &record);
  std::vector<std::string> deletions;
  std::vector<GuardedChange> purges;
  for (const auto& key : keyOrder) {
    const auto& entry = table.at(key);
    // A tombstone with a local edit waiting is kept, since the upload below replaces its entry
    // anyway.
    if (entry.deleted && entry.updatedAt < cutoff && !pendingKeys.count(key)) {
      deletions.push_back(entry.name);
      auto local = localByKey.find(key);
      // With a local record, the purge holds only for the version seen in this pass, so an edit
      // made since then survives.
      purges.push_back(local == localByKey.end()
                           ? GuardedChange{SyncChange::purge(entry.kind, entry.id)}
                           : GuardedChange{SyncChange::purge(entry.kind, entry.id),
                                           GuardedChange::Guard::version, local->second->version});
      // Has to come last in the block, because entry refers into the table and dangles from here
      // on.
      table.erase(key);
    }
  }
  // Reached when the only edits waiting belong to deferred records: there is nothing to publish.
  if (pending.empty() && purges.empty() && listedHere) {
    report.indexCounter = loaded.body.counter;
    return true;
  }

  std::vector<std::string> uploaded;
  std::vector<std::string> uploadEtags;
  std::vector<GuardedChange> shadows;
  // Named before they are written: a pass that ends before its index leaves them to the next.
  std::vector<std::string> names;
  // The digest of the current index and then one name per line, the form that
  // collectAbandonedUploads reads.
  std::string inFlight = loaded.digest;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    names.push_back(randomBlobName());
    inFlight += "\n" + names.back();
  }
  if (!names.empty()) database_.setSyncStateValue(inFlight, uploadsInFlightKey);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto* record = pending[i];
    auto upload = uploadRecord(*record, loaded.crypto, std::move(names[i]));
    RecordRef key{record->kind, record->id};
    // The replaced blob is only noted here. The index that still stands names it, so it is removed
    // after the new index is stored.
    if (auto old = table.find(key); old != table.end()) deletions.push_back(old->second.name);
    table[key] = IndexEntry{upload.name,       record->kind, record->id,       record->version,
                            record->updatedAt, deviceID,     record->isDeleted};
    // The shadow carries the version that went up, so an edit made during the upload still differs
    // from it and is left for a later sync.
    shadows.push_back({SyncChange::setShadow(
        SyncShadow(record->kind, record->id, record->version, upload.name, secretDigest(upload.secrets)))});
    uploaded.push_back(upload.name);
    uploadEtags.push_back(std::move(upload.etag));
  }

  // Every uploaded blob is durable before the index that names it is written.
  flushBlobs(uploaded);
  std::vector<IndexEntry> entries;
  entries.reserve(table.size());
  // Empties the entries in the table, which is not used after this point.
  for (auto& [key, entry] : table) entries.push_back(std::move(entry));
  auto body = assembleIndexBody(loaded, entries, deviceID, now);
  std::string digest;
  try {
    digest = storeIndex(body, loaded.crypto, WriteCondition::matching(loaded.etag)).second;
  } catch (const SyncProviderError& error) {
    // Another writer was faster. The uploads are taken back and the pass starts over; after other
    // errors they stay, still recorded as in flight.
    if (error.errorCase() != SyncProviderError::Case::preconditionFailed) throw;
    for (const auto& name : uploaded) {
      try {
        provider_->remove(name);
      } catch (const std::exception&) {
      }
    }
    return false;
  }
  // From here on the index is published, so the local bookkeeping follows and the pass no longer
  // returns false.
  saveIndexState(body, digest);
  if (!uploaded.empty()) database_.setSyncStateValue(std::nullopt, uploadsInFlightKey);
  // What this pass wrote opens to what it holds: only a change after the write is read back.
  auto& verified = passState_->verifiedOwn;
  for (const auto& name : deletions) verified.erase(name);
  for (std::size_t i = 0; i < uploaded.size(); ++i)
    verified[uploaded[i]] = {std::move(uploadEtags[i]), passState_->ownChecks};
  auto applied = purges;
  applied.insert(applied.end(), shadows.begin(), shadows.end());
  applyGuardedChanges(applied, now);
  report.pushed += std::int64_t(uploaded.size());
  report.purged += std::int64_t(purges.size());
  report.indexCounter = body.counter;
  // Failures are ignored: the index no longer names these blobs, and the sweep of old unnamed ones
  // can take them later.
  for (const auto& name : deletions) {
    try {
      provider_->remove(name);
    } catch (const std::exception&) {
    }
  }
  // A conflict copy still to merge may name blobs no index names.
  if (passState_->copiesWaiting) return true;
  std::unordered_set<std::string_view> named;
  named.reserve(body.entries.size() + body.foreignEntries.size());
  for (const auto& entry : body.entries) named.insert(entry.name);
  for (const auto& entry : body.foreignEntries) named.insert(entry.name);
  // Uploads come before the index that names them, so a young unnamed blob may belong to another
  // device's running pass. Only those older than the grace period are swept.
  auto orphanCutoff = DateMath::clampedAdding(now, -configuration_.orphanGracePeriod);
  std::vector<RemoteBlobInfo> unnamed;
  if (listing.blobs) {
    for (const auto& blob : *listing.blobs)
      if (!named.count(blob.name) && !reservedBlobNames().count(blob.name)) unnamed.push_back(blob);
  } else {
    std::vector<std::string> names;
    for (const auto& name : listing.names)
      if (!named.count(name) && !reservedBlobNames().count(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    // The index is written: a failing look at the leftovers only leaves them to a later pass.
    try {
      // A listing of names has no dates, so the unnamed blobs alone are looked up for them.
      if (!names.empty()) unnamed = dynamic_cast<NameListing&>(*provider_).describe(names);
    } catch (const std::exception&) {
    }
  }
  for (const auto& blob : unnamed) {
    // A blob dated exactly at the cutoff stays.
    if (!(blob.modifiedAt < orphanCutoff)) continue;
    try {
      provider_->remove(blob.name);
    } catch (const std::exception&) {
    }
  }
  return true;
}

// A known device keeps its other fields, among them when it was added and any revocation; only its
// name and last sync move. A new one gets the commit time for both dates. The list is then ordered
// by when devices were added.
std::vector<SyncDevice> SyncEngine::updateDeviceList(std::vector<SyncDevice> devices, const UUID& deviceID,
                                                     const SyncConfiguration& configuration,
                                                     Date commitTime) {
  auto found =
      std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return device.id == deviceID; });
  SyncDevice mine;
  if (found != devices.end()) {
    mine = *found;
    mine.name = configuration.deviceName;
    mine.lastSyncAt = commitTime;
  } else {
    mine = {deviceID, configuration.deviceName, configuration.platform, commitTime, commitTime, std::nullopt};
  }
  std::erase_if(devices, [&](const auto& device) { return device.id == deviceID; });
  devices.push_back(mine);
  std::stable_sort(devices.begin(), devices.end(),
                   [](const auto& a, const auto& b) { return a.addedAt < b.addedAt; });
  return devices;
}

IndexBody SyncEngine::assembleIndexBody(const LoadedIndex& loaded, const std::vector<IndexEntry>& entries,
                                        const UUID& deviceID, Date commitTime) const {
  // Counts on from the larger number: with 12 in the loaded index and 15 already known here, the
  // new index gets 16 and does not look older than what was seen before.
  return assembleIndexBody(loaded.body, std::max(loaded.body.counter, loaded.knownCounter), entries, deviceID,
                           commitTime);
}

IndexBody SyncEngine::assembleIndexBody(const IndexBody& base, std::uint64_t knownCounter,
                                        const std::vector<IndexEntry>& entries, const UUID& deviceID,
                                        Date commitTime) const {
  IndexBody body;
  body.entries = entries;
  std::stable_sort(body.entries.begin(), body.entries.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  body.devices = updateDeviceList(base.devices, deviceID, configuration_, commitTime);
  body.vaultID = base.vaultID;
  // Stays the same, as the entries remain sealed under the key of this generation; a rotation
  // builds its index body itself.
  body.generation = base.generation;
  // Adding one would wrap to 0, and the new index would then look older than the one it replaces.
  if (knownCounter == UINT64_MAX) throw SyncError::tampered("index");
  body.counter = knownCounter + 1;
  body.writtenBy = deviceID;
  body.writtenAt = commitTime;
  // Carried over unchanged, so their blobs stay named and the sweep leaves them alone.
  body.foreignEntries = base.foreignEntries;
  return body;
}

}  // namespace cvl
