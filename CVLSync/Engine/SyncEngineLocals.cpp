#include <algorithm>
#include <unordered_set>

#include "CVLBase/Core/Overloaded.h"
#include "CVLCore/Records/RawValueEnum.h"
#include "CVLCore/Sync/SyncRecordTypes.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEnginePassState.h"

namespace cvl {

using namespace SyncEngineSupport;

namespace {

// Past this many changed rows of a kind, one scan of its table beats a query per row.
constexpr std::size_t rowsFetchedOneByOne = 64;

// A shadow's key when its record id is in the canonical text a listed record is matched by.
std::optional<std::pair<SyncRecordKind, UUID>> canonicalKey(const SyncShadow& shadow) {
  auto id = shadow.recordUUID();
  if (!id || id->uuidString() != shadow.recordID) return std::nullopt;
  return std::make_pair(shadow.kind, *id);
}

}  // namespace

// Lists as AppDatabase::localSyncRecords(pendingOnly) does, in the same order, but decodes a
// row only when its version, change time or deletion mark differ from the last listing, or
// when it now waits for an upload and its body was not kept. This gives the same records:
// every save raises the version, imports write only a greater version, and the rows this
// engine writes with a version and time as received are forgotten when it writes them
// (forgetListedRows). Shadows are read afresh every time.
std::vector<SyncLocalRecord> SyncEngine::listLocalRecords() {
  std::lock_guard lock(mutex_);
  auto& state = *passState_;
  auto& known = state.listedRows;
  auto listing = ++state.listings;
  auto records = database_.writer().read([&](Database& database) {
    std::vector<SyncShadow> allShadows;
    {
      RowDecoder<SyncShadow> decoder;
      database.forEachRow("SELECT * FROM syncShadow", {},
                          [&](Row& row) { allShadows.push_back(decoder.decode(row)); });
    }
    std::unordered_map<RecordRef, SyncShadow, RecordRefHash> shadows;
    shadows.reserve(allShadows.size());
    for (const auto& shadow : allShadows)
      if (auto key = canonicalKey(shadow)) shadows.emplace(RecordRef{key->first, key->second}, shadow);
    std::vector<SyncLocalRecord> records;
    records.reserve(known.size());
    for (auto kind : SyncRecordKinds::syncOrder) {
      withRecordType(kind, [&]<class T>(RecordType<T>) {
        auto table = quotedIdentifier(std::string(T::databaseTableName));
        struct Listed {
          RecordRef ref;
          std::vector<DatabaseValue> stamp;
          PassState::CachedLocal* cached = nullptr;
        };
        std::vector<Listed> rows;
        std::vector<std::size_t> stale;
        bool canonical = true;
        database.forEachRow("SELECT id, version, updatedAt, deletedAt FROM " + table + " ORDER BY rowid", {},
                            [&](Row& row) {
                              const std::string* text = row[0].text();
                              auto id = text ? UUID::fromString(*text) : std::nullopt;
                              if (!id || id->uuidString() != *text) canonical = false;
                              if (!canonical) return;
                              rows.push_back({{kind, *id}, {row[1], row[2], row[3]}, nullptr});
                            });
        auto shadowOf = [&](const RecordRef& ref) -> const SyncShadow* {
          auto found = shadows.find(ref);
          return found == shadows.end() ? nullptr : &found->second;
        };
        auto keep = [&](const RecordRef& ref, std::vector<DatabaseValue> stamp, const T& record) {
          auto& cached = known[ref];
          cached.stamp = std::move(stamp);
          cached.listing = listing;
          cached.record.reset();
          if (!isSyncEligible(record)) return &cached;
          SyncShadowIndex index;
          if (auto* shadow = shadowOf(ref)) index.emplace(std::make_pair(kind, shadow->recordID), *shadow);
          cached.record = SyncLocalRecord::make(kind, record, index, SyncRecordBodies::pendingOnly);
          return &cached;
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
          auto& listed = rows[i];
          auto found = known.find(listed.ref);
          if (found == known.end() || found->second.stamp != listed.stamp) {
            stale.push_back(i);
            continue;
          }
          auto& cached = found->second;
          cached.listing = listing;
          if (cached.record) {
            auto* shadow = shadowOf(listed.ref);
            cached.record->shadow = shadow ? std::optional<SyncShadow>(*shadow) : std::nullopt;
            if (!cached.record->needsUpload()) {
              cached.record->body.clear();
            } else if (cached.record->body.empty()) {
              stale.push_back(i);
              continue;
            }
          }
          listed.cached = &cached;
        }
        if (!canonical || stale.size() > rowsFetchedOneByOne) {
          // An id the listing cannot key by, or many changes: decode the whole table.
          auto all = AppDatabase::liveRecords<T>(true).fetchAll(database);
          if (!canonical) {
            for (const auto& record : all)
              if (isSyncEligible(record)) {
                SyncShadowIndex index;
                if (auto* shadow = shadowOf({kind, record.id}))
                  index.emplace(std::make_pair(kind, shadow->recordID), *shadow);
                records.push_back(SyncLocalRecord::make(kind, record, index, SyncRecordBodies::pendingOnly));
              }
            return;
          }
          std::unordered_map<UUID, const T*> byID;
          for (const auto& record : all) byID.emplace(record.id, &record);
          for (auto i : stale) {
            auto& listed = rows[i];
            auto found = byID.find(listed.ref.id);
            if (found != byID.end())
              listed.cached = keep(listed.ref, std::move(listed.stamp), *found->second);
          }
        } else {
          for (auto i : stale) {
            auto& listed = rows[i];
            auto record = AppDatabase::fetchRecordInDatabase<T>(database, listed.ref.id, true);
            if (record) listed.cached = keep(listed.ref, std::move(listed.stamp), *record);
          }
        }
        for (const auto& listed : rows)
          if (listed.cached && listed.cached->record) records.push_back(*listed.cached->record);
      });
    }
    std::unordered_set<RecordRef, RecordRefHash> held;
    held.reserve(records.size());
    for (const auto& record : records)
      if (record.shadow) held.insert(RecordRef{record.kind, record.id});
    state.unattachedShadows.clear();
    for (auto& shadow : allShadows) {
      auto key = canonicalKey(shadow);
      if (!key || !held.count(RecordRef{key->first, key->second}))
        state.unattachedShadows.push_back(std::move(shadow));
    }
    return records;
  });
  std::erase_if(known, [&](const auto& item) { return item.second.listing != listing; });
  return records;
}

void SyncEngine::forgetListedRows(const std::vector<GuardedChange>& changes) {
  std::lock_guard lock(mutex_);
  auto& known = passState_->listedRows;
  for (const auto& guarded : changes) {
    auto ref = std::visit(
        Overloaded{
            [](const SyncChange::Write& w) {
              return std::make_pair(w.kind, UUID::fromString(w.shadow.recordID));
            },
            [](const SyncChange::SetShadow& s) {
              return std::make_pair(s.shadow.kind, UUID::fromString(s.shadow.recordID));
            },
            [](const SyncChange::RaiseVersion& r) {
              return std::make_pair(r.kind, std::optional<UUID>(r.id));
            },
            [](const SyncChange::Purge& p) { return std::make_pair(p.kind, std::optional<UUID>(p.id)); },
            [](const SyncChange::DropShadow& d) { return std::make_pair(d.kind, std::optional<UUID>(d.id)); },
        },
        guarded.change.change);
    if (ref.second) known.erase(RecordRef{ref.first, *ref.second});
  }
}

}  // namespace cvl
