#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLCore/Vault/VaultSnapshot.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A vault document restored into an empty library and merged into it once more: the first
// byte picks whether its secrets are stored, the rest is the snapshot's JSON. A restore
// writes no more than the document holds, leaves a library that is no longer empty when it
// wrote anything, and a second merge of the same document inserts nothing new.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const auto snapshot = fuzz::parsedOrNothing(
      [&] { return VaultSnapshot::decode(in.rest(), VaultSnapshotLimits::defaults()); });
  if (!snapshot) return 0;
  auto database = AppDatabase::inMemoryDatabase();
  InMemorySecretStore secrets;
  const auto first = fuzz::parsedOrNothing([&] {
    return VaultImporter::applySnapshot(*snapshot, database, secrets, VaultImportMode::emptyVaultOnly);
  });
  if (!first) return 0;
  fuzz::require(first->inserted + first->updated <= std::int64_t(snapshot->recordCount()));
  if (first->inserted > 0) fuzz::require(!VaultImporter::isVaultEmpty(database));
  if (flags & 1) {
    const auto second = fuzz::parsedOrNothing(
        [&] { return VaultImporter::applySnapshot(*snapshot, database, secrets, VaultImportMode::merge); });
    if (second) fuzz::require(second->inserted == 0);
  }
  return 0;
}
