#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLSSH/SFTP/SFTPAttributes.h"
#include "CVLSSH/SFTP/SFTPEntry.h"

namespace cvl {

// Remote path arithmetic and the mapping of remote names to local file names. Remote paths
// are plain text: a component is whatever lies between two "/". Pure; any thread.
namespace SFTPPath {

struct Crumb {
  std::string name;
  std::string path;
  bool operator==(const Crumb&) const = default;
  auto operator<=>(const Crumb&) const = default;
};

std::string join(std::string_view base, std::string_view name);
// A lone "/" stays.
std::string trimTrailingSlashes(std::string_view path);
// "/" for the root, the empty text for the empty path.
std::string lastComponent(std::string_view path);
// "." for a path without "/".
std::string parent(std::string_view path);
// Always absolute; ".." above the root stays at the root.
std::string normalize(std::string_view path);
// A typed path against the current folder and the home folder; blank gives `current` as it is.
std::string resolve(std::string_view typed, std::string_view current, std::string_view home);
std::vector<Crumb> crumbs(std::string_view path);
bool isValidName(std::string_view name);
// One safe local name component of 1 to 255 UTF-8 bytes.
std::string localFileName(std::string_view remoteName);
// The location for the name inside the folder; none when it would leave the folder.
std::optional<std::filesystem::path> localURL(const std::filesystem::path& folder,
                                              std::string_view remoteName);

}  // namespace SFTPPath

namespace SFTPPermissionsText {
// "-rwxr-xr-x" style; empty without a mode.
std::string text(const SFTPAttributes& attributes);
}  // namespace SFTPPermissionsText

// Which entries a listing shows, which count as folders, and their order.
namespace SFTPListing {

enum class SortKey { name, size, modified };

using DirectoryLinks = std::set<std::string>;

bool isHidden(std::string_view name);
bool isDirectory(const SFTPEntry& entry, const DirectoryLinks& directoryLinks);
bool areInIncreasingOrder(const SFTPEntry& a, const SFTPEntry& b, const DirectoryLinks& directoryLinks,
                          SortKey key, bool ascending);

// One shown entry with what its place in the order needs beyond its attributes, worked out once:
// whether it counts as a folder and the collation key of its name.
struct Row {
  SFTPEntry entry;
  bool isDirectory = false;
  std::string nameKey;
  const std::string& id() const { return entry.path; }
  bool operator==(const Row&) const = default;
};
Row row(SFTPEntry entry, const DirectoryLinks& directoryLinks);
// areInIncreasingOrder for rows.
bool isBefore(const Row& a, const Row& b, SortKey key, bool ascending);
// The entries shown, in order.
std::vector<Row> sortedRows(std::vector<SFTPEntry> entries, SortKey key, bool ascending, bool showHidden,
                            const DirectoryLinks& directoryLinks);
std::vector<SFTPEntry> visible(const std::vector<SFTPEntry>& entries, SortKey key, bool ascending,
                               bool showHidden, const DirectoryLinks& directoryLinks);

}  // namespace SFTPListing

template <>
struct EnumRawValues<SFTPListing::SortKey> {
  static constexpr std::array<std::pair<SFTPListing::SortKey, std::string_view>, 3> cases{{
      {SFTPListing::SortKey::name, "name"},
      {SFTPListing::SortKey::size, "size"},
      {SFTPListing::SortKey::modified, "modified"},
  }};
};

}  // namespace cvl
