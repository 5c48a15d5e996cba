#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CVLSync/Providers/LocalFolderProvider.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;
namespace fs = std::filesystem;

// A sync folder as any device or tool may leave it: entries of every kind (files of any size and
// time, FIFOs, links to devices, to files outside and nowhere, folders, a lock that is no file),
// named as the input says, with conflict copies among them. Listing, describing and reading it
// never waits, never reads more than a blob may hold, only gives regular files of valid names,
// and never creates or changes anything outside the folder.
namespace {

const fs::path& base() {
  static const fs::path path = fuzz::scratchFolder("cvl-fuzz-folder");
  return path;
}

std::string entryName(fuzz::FuzzInput& in) {
  static const char* const known[] = {"index",
                                      "keyring",
                                      ".lock",
                                      ".tmp-0",
                                      "index.sync-conflict-20250101-120000-ABCDEFG",
                                      "keyring (conflicted copy 2025-01-01 120000)"};
  const std::uint8_t pick = in.byte();
  if (pick < 24) return known[pick % 6];
  std::string name(in.pieceText().substr(0, 40));
  for (auto& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "n" + std::to_string(pick);
  return name;
}

void plant(fuzz::FuzzInput& in, const fs::path& folder) {
  const auto path = folder / entryName(in);
  std::error_code ignored;
  switch (in.byte() % 8) {
    case 0:
      ::mkfifo(path.c_str(), 0600);
      break;
    case 1:
      fs::create_symlink("/dev/zero", path, ignored);
      break;
    case 2:
      fs::create_symlink(base() / "outside", path, ignored);
      break;
    case 3:
      fs::create_directory(path, ignored);
      break;
    case 4:
      fs::create_symlink(folder / "index", path, ignored);
      break;
    default: {
      const auto content = in.piece();
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
      if (fd < 0) break;
      // A short or failed write or truncation leaves a file the scan must take as it finds it.
      [[maybe_unused]] const bool written =
          content.empty() || ::write(fd, content.data(), content.size()) >= 0;
      // Sometimes far larger than any blob, without taking the space.
      [[maybe_unused]] const bool truncated =
          in.byte() % 4 != 0 || ::ftruncate(fd, off_t(maxBlobSize) + in.byte()) == 0;
      ::close(fd);
    }
  }
  const std::int64_t seconds = std::int64_t(in.byte()) << 28 | in.byte();
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> outside() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool isRegularBlob(const fs::path& folder, const std::string& name) {
  struct stat status {};
  return ::lstat((folder / name).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_size <= maxBlobSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto folder = base() / "vault";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directory(folder);
  const auto before = outside();
  for (int count = in.byte() % 12; count > 0 && !in.empty(); --count) plant(in, folder);
  LocalFolderProvider::Options options;
  options.keptInStepByOutsideTools = in.byte() % 2 == 1;
  LocalFolderProvider store(folder, options);

  fuzz::expectingErrors([&] {
    try {
      for (const auto& info : store.list()) {
        fuzz::require(isRegularBlob(folder, info.name));
        const auto blob = store.read(info.name);
        fuzz::require(!blob || std::int64_t(blob->data.size()) <= maxBlobSize);
      }
      const auto names = store.listNames();
      for (const auto& info : store.describe(names)) fuzz::require(isRegularBlob(folder, info.name));
      for (const auto& copy : store.listConflictCopies()) {
        const auto content = store.readConflictCopy(copy.name);
        fuzz::require(!content || std::int64_t(content->size()) <= maxBlobSize);
      }
      store.write("index", bytesFromString("x"), WriteCondition::overwrite());
    } catch (const std::system_error&) {
      // The file system's own errors (a folder named like a blob) pass on unchanged.
    }
  });
  fuzz::require(outside() == before);
  return 0;
}
