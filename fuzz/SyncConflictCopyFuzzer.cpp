#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CVLBase/System/RegularFile.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;
namespace fs = std::filesystem;

// A file an outside tool named in a folder it keeps in step: the name says whether it is a
// conflict copy and of which blob. A copy's blob has a valid name other than the copy's own, the
// folder lists the file apart from the blobs exactly when it is a copy, and reads it back as it is.
namespace {

const fs::path& folder() {
  static const fs::path path = fuzz::scratchFolder("cvl-fuzz-copies");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::string name(in.pieceText());
  const auto content = in.rest();
  const auto original = ConflictCopies::originalName(name);
  if (original)
    fuzz::require(RemoteName::isValid(*original) && *original != name &&
                  ConflictCopies::originalName(name) == original);
  if (name.empty() || name.size() > 250 || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name.starts_with("."))
    return 0;

  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path(), ignored);
  fuzz::require(
      writeFileAtomically(folder() / name, {reinterpret_cast<const char*>(content.data()), content.size()}));
  LocalFolderProvider::Options options;
  options.keptInStepByOutsideTools = true;
  LocalFolderProvider store(folder(), options);
  const auto copies = store.listConflictCopies();
  const auto names = store.listNames();
  if (original) {
    fuzz::require(copies.size() == 1 && copies[0].name == name && copies[0].original == *original);
    fuzz::require(names.empty());
    const auto read = store.readConflictCopy(name);
    fuzz::require(read && std::equal(read->begin(), read->end(), content.begin(), content.end()));
  } else {
    fuzz::require(copies.empty());
    fuzz::require(names.size() == (RemoteName::isValid(name) ? 1u : 0u));
  }
  return 0;
}
