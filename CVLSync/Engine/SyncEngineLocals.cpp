#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "CVLBase/Core/Overloaded.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLCore/Sync/SyncRecordTypes.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Engine/SyncEnginePassState.h"
#include "CVLSync/Engine/SyncEngineSupport.h"

namespace cvl {

using namespace SyncEngineSupport;

namespace {

// Past this many changed rows of a kind, and this share of its rows, one scan of its table
// beats a query per row.
constexpr std::size_t rowsFetchedOneByOne = 64;
constexpr std::size_t shareFetchedOneByOne = 8;

// The id of text in the canonical upper-case 8-4-4-4-12 form records are matched by, or none.
// Read here in one pass: every listed row and shadow carries one.
std::optional<UUID> canonicalID(std::string_view text) {
  // Each digit's value, or 16 for what is no upper-case hex digit.
  static constexpr auto digits = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(16);
    for (int c = '0'; c <= '9'; ++c) table[std::size_t(c)] = std::uint8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[std::size_t(c)] = std::uint8_t(c - 'A' + 10);
    return table;
  }();
  // Where each byte's two digits begin.
  static constexpr std::size_t pairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  UUID::Storage bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto high = digits[static_cast<unsigned char>(text[pairs[i]])];
    const auto low = digits[static_cast<unsigned char>(text[pairs[i] + 1])];
    if ((high | low) > 15) return std::nullopt;
    bytes[i] = std::uint8_t(high << 4 | low);
  }
  return UUID(bytes);
}

// Whether a stored value still reads as the one kept, without copying it.
bool sameValue(const DatabaseValue& kept, DatabaseValueView now) {
  return std::visit(
      [&](const auto& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return now.isNull();
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return now.integer() && *now.integer() == value;
        } else if constexpr (std::is_same_v<V, double>) {
          return now.real() && *now.real() == value;
        } else if constexpr (std::is_same_v<V, std::string>) {
          return now.text() && *now.text() == value;
        } else {
          return now.blob() && std::equal(value.begin(), value.end(), now.blob()->begin(), now.blob()->end());
        }
      },
      kept.storage());
}

// Whether a shadow row (kind, recordID, syncedVersion, remoteName, secretDigest) reads as
// the shadow kept, without copying it.
bool sameShadow(const SyncShadow& kept, const Row& row) {
  auto idColumn = row.view(1), versionColumn = row.view(2), nameColumn = row.view(3), digest = row.view(4);
  const auto* recordID = idColumn.text();
  const auto* version = versionColumn.integer();
  const auto* remoteName = nameColumn.text();
  return recordID && *recordID == kept.recordID && version && std::uint64_t(*version) == kept.syncedVersion &&
         remoteName && *remoteName == kept.remoteName &&
         (kept.secretDigest ? digest.text() && *digest.text() == *kept.secretDigest : digest.isNull());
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
  bool differs = false;
  auto records = database_.writer().read([&](Database& database) {
    // Shadows by the canonical id text a listed record is matched by; a row that reads as
    // the last listing's shadow of its record is taken over without decoding it.
    auto& shadows = state.shadows;
    std::vector<SyncShadow> otherShadows;
    {
      RowDecoder<SyncShadow> decoder;
      database.forEachRow("SELECT kind, recordID, syncedVersion, remoteName, secretDigest FROM syncShadow",
                          {}, [&](Row& row) {
                            auto kindColumn = row.view(0), idColumn = row.view(1);
                            const auto* kindText = kindColumn.text();
                            const auto* idText = idColumn.text();
                            auto kind = kindText ? fromRawValue<SyncRecordKind>(*kindText) : std::nullopt;
                            auto id = idText ? canonicalID(*idText) : std::nullopt;
                            if (kind && id) {
                              auto kept = shadows.find(RecordRef{*kind, *id});
                              if (kept != shadows.end() && kept->second.listing != listing &&
                                  sameShadow(kept->second.shadow, row)) {
                                kept->second.listing = listing;
                                return;
                              }
                            }
                            differs = true;
                            auto shadow = decoder.decode(row);
                            if (auto canonical = canonicalID(shadow.recordID)) {
                              shadows.insert_or_assign(RecordRef{shadow.kind, *canonical},
                                                       PassState::KeptShadow{std::move(shadow), listing});
                            } else {
                              otherShadows.push_back(std::move(shadow));
                            }
                          });
    }
    if (std::erase_if(shadows, [&](const auto& item) { return item.second.listing != listing; }))
      differs = true;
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
                              if (!canonical) return;
                              auto idColumn = row.view(0);
                              const auto* text = idColumn.text();
                              auto id = text ? canonicalID(*text) : std::nullopt;
                              if (!id) {
                                canonical = false;
                                return;
                              }
                              RecordRef ref{kind, *id};
                              auto found = known.find(ref);
                              bool same = found != known.end() && found->second.stamp.size() == 3;
                              for (std::size_t column = 0; same && column < 3; ++column)
                                same = sameValue(found->second.stamp[column], row.view(column + 1));
                              if (same) {
                                rows.push_back({ref, {}, &found->second});
                              } else {
                                rows.push_back({ref, {row[1], row[2], row[3]}, nullptr});
                              }
                            });
        auto shadowOf = [&](const RecordRef& ref) -> const SyncShadow* {
          auto found = shadows.find(ref);
          return found == shadows.end() ? nullptr : &found->second.shadow;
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
          if (!listed.cached) {
            stale.push_back(i);
            continue;
          }
          auto& cached = *listed.cached;
          listed.cached = nullptr;
          cached.listing = listing;
          if (cached.record) {
            auto* shadow = shadowOf(listed.ref);
            auto& held = cached.record->shadow;
            if (!shadow) {
              held.reset();
            } else if (!held || !(*held == *shadow)) {
              held = *shadow;
            }
            if (!cached.record->needsUpload()) {
              cached.record->body.clear();
            } else if (cached.record->body.empty()) {
              listed.stamp = cached.stamp;
              stale.push_back(i);
              continue;
            }
          }
          listed.cached = &cached;
        }
        if (!canonical || !stale.empty()) differs = true;
        if (!canonical || stale.size() > std::max(rowsFetchedOneByOne, rows.size() / shareFetchedOneByOne)) {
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
    state.unattachedShadows = std::move(otherShadows);
    // Each record holds the shadow of its own key: when as many hold one as there are, all are held.
    auto holding =
        std::count_if(records.begin(), records.end(), [](const auto& record) { return record.shadow; });
    if (std::size_t(holding) == shadows.size()) return records;
    std::unordered_set<RecordRef, RecordRefHash> held;
    held.reserve(records.size());
    for (const auto& record : records)
      if (record.shadow) held.insert(RecordRef{record.kind, record.id});
    for (const auto& [ref, kept] : shadows)
      if (!held.count(ref)) state.unattachedShadows.push_back(kept.shadow);
    return records;
  });
  if (std::erase_if(known, [&](const auto& item) { return item.second.listing != listing; })) differs = true;
  if (differs) ++state.localChanges;
  return records;
}

std::string SyncEngine::heldRecordName(const SyncLocalRecord* local) {
  std::lock_guard lock(mutex_);
  if (!local) return {};
  if (!local->body.empty()) return recordName(local->body);
  return database_.writer().read([&](Database& database) {
    return withRecordType(local->kind, [&]<class T>(RecordType<T>) {
      auto record = AppDatabase::fetchRecordInDatabase<T>(database, local->id, true);
      return record ? recordName(SyncLocalRecord::make(local->kind, *record, {}).body) : std::string();
    });
  });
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
