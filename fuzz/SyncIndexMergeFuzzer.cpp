#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CVLBase/System/RegularFile.h"
#include "CVLCore/Records/Tag.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;
namespace fs = std::filesystem;

// A conflict copy of the index that another machine's device, or bad luck, left in a folder an
// outside tool keeps in step: sealed under the vault's key, so that its entries reach the merge,
// and naming the vault's blobs, a damaged one and others that are not there, at any version,
// time and device. Whatever the copy holds, the merge leaves an index that later passes open and
// follow: no entry it takes names a blob that does not open to its record.
namespace {

const fs::path& folder() {
  static const fs::path path = fuzz::scratchFolder("cvl-fuzz-merge") / "vault";
  return path;
}

bool tampered(const std::function<void()>& body) {
  try {
    body();
  } catch (const SyncError& error) {
    return error.errorCase() == SyncError::Case::tampered;
  } catch (const Error&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  LocalFolderProvider::Options options;
  options.keptInStepByOutsideTools = true;
  auto store = std::make_shared<LocalFolderProvider>(folder(), options);
  auto database = AppDatabase::inMemoryDatabase();
  const Date now = fuzz::someDate();
  SyncEngine engine(database, std::make_shared<InMemorySecretStore>(), store,
                    SyncConfiguration{"fuzz", "Linux", 8, 7'776'000, 86'400, "vault-key"},
                    [now] { return now; });
  engine.createVault();
  for (const char* name : {"one", "two", "three"}) database.saveRecord(Tag{UUID(), name, now, 0, {}}, now);
  engine.sync();
  const auto loaded = engine.loadIndex(engine.loadKeyBundle());
  store->write("damagedblobname0000000000000000", bytesFromString("not a sealed record"),
               WriteCondition::overwrite());

  std::vector<std::string> names{"damagedblobname0000000000000000", "missingblobname0000000000000000"};
  std::vector<UUID> ids, devices{engine.deviceID(), UUID()};
  for (const auto& entry : loaded.body.entries) {
    names.push_back(entry.name);
    ids.push_back(entry.id);
  }
  ids.push_back(UUID());
  IndexBody copy = loaded.body;
  copy.entries.clear();
  for (int count = in.byte() % 8; count > 0 && !in.empty(); --count) {
    IndexEntry entry;
    const std::uint8_t shape = in.byte();
    entry.name = shape < 200 ? names[shape % names.size()] : std::string(in.pieceText());
    // Text the body's JSON can carry; a name it could not is no copy a tool leaves.
    for (auto& c : entry.name) c = char(std::uint8_t(c) & 0x7f);
    entry.kind = shape % 16 == 0 ? SyncRecordKind::host : SyncRecordKind::tag;
    entry.id = ids[in.byte() % ids.size()];
    entry.version = in.byte() % 4;
    entry.updatedAt = now + std::chrono::seconds(int(in.byte()) - 128);
    entry.device = devices[in.byte() % devices.size()];
    entry.deleted = in.byte() % 5 == 0;
    copy.entries.push_back(entry);
  }
  copy.counter = in.byte() == 255 ? UINT64_MAX : loaded.body.counter + in.byte() % 3;
  if (in.byte() % 2) copy.devices.push_back({UUID(), "other", "Linux", now, now, std::nullopt});

  IndexEnvelope envelope{1, copy.vaultID, copy.generation, {}};
  envelope.sealed = loaded.crypto.sealIndex(copy.encode(), envelope);
  const auto sealed = envelope.encode();
  fuzz::require(writeFileAtomically(folder() / "index.sync-conflict-20250101-120000-FUZZFUZ",
                                    {reinterpret_cast<const char*>(sealed.data()), sealed.size()}));
  fuzz::require(!tampered([&] { engine.sync(); }));
  fuzz::require(!tampered([&] { engine.sync(); }));
  return 0;
}
