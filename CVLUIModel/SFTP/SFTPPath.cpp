/*
 * Handles remote paths as plain text, turns remote names into local file names, renders permission
 * bits and orders directory listings, without asking a server or the disk. Splitting at slashes is
 * shared, and a typed path or a crumb trail goes through the same normalization, so both end up
 * absolute and free of dot components. Both ways of comparing entries end in one ordering template
 * and differ in where the folder flag and name comparison come from. Sorting a listing first turns
 * the entries into rows, so those two are worked out once per entry instead of at each comparison.
 */
#include "CVLUIModel/SFTP/SFTPPath.h"

#include <algorithm>

#include "CVLBase/Text/SortKey.h"
#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", while "" and "/" give nothing.
std::vector<std::string> pieces(std::string_view path) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) result.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return result;
}

// Drops whole characters from the end until the text has fewer than 256 UTF-8 bytes.
std::string fittingNameBytes(std::string text) {
  if (text.size() < 256) return text;
  auto characters = Text::characters(text);
  std::size_t size = text.size();
  // The size is counted down in bytes while whole characters go: 254 bytes of "a" followed by a
  // two-byte "é" make 256, so the "é" is dropped and 254 remain.
  while (size >= 256 && !characters.empty()) {
    size -= characters.back().size();
    characters.pop_back();
  }
  std::string result;
  for (const auto& character : characters) result += character;
  return result;
}

// Works on the text alone: links are not followed and the path need not exist. Trailing slashes
// go, except for the root, so that "/tmp/x/" and "/tmp/x" compare alike.
std::string lexicalPath(const std::filesystem::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

namespace SFTPPath {

// Does not normalize, and a name that starts with "/" does not replace the base: "/a" and "/b"
// give "/a//b".
std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  if (base.ends_with('/')) return std::string(base) + std::string(name);
  return std::string(base) + "/" + std::string(name);
}

std::string trimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

std::string lastComponent(std::string_view path) {
  const std::string trimmed = trimTrailingSlashes(path);
  // The root has no pieces, so it needs its own answer; below, only the empty path is left without
  // any.
  if (trimmed == "/") return "/";
  const auto parts = pieces(trimmed);
  return parts.empty() ? trimmed : parts.back();
}

// Cuts the text at the last slash after trimming, so "/a/b/" gives "/a", and both "/a" and "/"
// give "/". A ".." is a component like others here.
std::string parent(std::string_view path) {
  const std::string trimmed = trimTrailingSlashes(path);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

// Keeps a stack of components: "/a/./b/../c" pushes a and b, pops b for the "..", pushes c and
// gives "/a/c". A relative "a" becomes "/a". Links are not looked up, so ".." removes the
// component written before it, wherever that one leads.
std::string normalize(std::string_view path) {
  std::vector<std::string> stack;
  for (auto& piece : pieces(path)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(std::move(piece));
  }
  std::string result = "/";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) result += "/";
    result += stack[i];
  }
  return result;
}

std::string resolve(std::string_view typed, std::string_view current, std::string_view home) {
  const std::string text = Text::trimmingWhitespaceAndNewlines(typed);
  if (text.empty()) return std::string(current);
  std::string taken;
  // Only "~" alone or before a slash means the home folder; "~x" falls through to the relative
  // case and names an entry of the current folder.
  if (text == "~") {
    taken = home;
  } else if (text.starts_with("~/")) {
    taken = join(home, std::string_view(text).substr(2));
  } else if (!text.starts_with('/')) {
    taken = join(current, text);
  } else {
    taken = text;
  }
  return normalize(taken);
}

std::vector<Crumb> crumbs(std::string_view path) {
  std::vector<Crumb> result{{"/", "/"}};
  std::string running;
  for (auto& piece : pieces(normalize(path))) {
    // The running path takes the piece before it is moved into the crumb: "/a/b" gives "/", then
    // "a" with "/a", then "b" with "/a/b".
    running += "/" + piece;
    result.push_back({std::move(piece), running});
  }
  return result;
}

bool isValidName(std::string_view name) {
  // Rejects a name instead of repairing it as localFileName does. The limit counts bytes, not
  // characters, and a backslash is allowed.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 256;
}

std::string localFileName(std::string_view remoteName) {
  std::string result(remoteName);
  // One byte replaces one byte, so the length stays the same until the final cut: "a/b\c" becomes
  // "a_b_c". A null byte would end the name early in system calls.
  std::replace_if(
      result.begin(), result.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
  if (result.empty() || result == "." || result == "..") result.assign(1, '_');
  return fittingNameBytes(std::move(result));
}

std::optional<std::filesystem::path> localURL(const std::filesystem::path& folder,
                                              std::string_view remoteName) {
  std::string folderPath = lexicalPath(folder);
  const std::filesystem::path candidate = folder / localFileName(remoteName);
  const std::string candidatePath = lexicalPath(candidate);
  // The closing slash makes the prefix test stop at a component boundary; without it "/tmp/ab"
  // would count as lying inside "/tmp/a". The root already ends in one.
  if (!folderPath.ends_with('/')) folderPath += "/";
  if (!candidatePath.starts_with(folderPath)) return std::nullopt;
  return candidate;
}

}  // namespace SFTPPath

namespace SFTPPermissionsText {

std::string text(const SFTPAttributes& attributes) {
  if (!attributes.mode) return "";
  const std::uint32_t mode = *attributes.mode;
  std::string result;
  switch (attributes.fileType()) {
    case SFTPFileType::directory:
      result = "d";
      break;
    case SFTPFileType::symlink:
      result = "l";
      break;
    case SFTPFileType::characterDevice:
      result = "c";
      break;
    case SFTPFileType::blockDevice:
      result = "b";
      break;
    case SFTPFileType::fifo:
      result = "p";
      break;
    case SFTPFileType::socket:
      result = "s";
      break;
    case SFTPFileType::regular:
    case SFTPFileType::unknown:
      result = "-";
      break;
  }
  struct Triple {
    int shift;
    std::uint32_t special;
    char setLetter;
  };
  // Each shift brings one group of three bits to the bottom. A special bit takes the execute
  // position, in lower case when execute is set as well and in upper case when not: 04755 gives
  // "rwsr-xr-x" and 01666 gives "rw-rw-rwT".
  for (const Triple triple : {Triple{6, 04000, 's'}, Triple{3, 02000, 's'}, Triple{0, 01000, 't'}}) {
    const std::uint32_t bits = mode >> triple.shift;
    result += (bits & 4) ? 'r' : '-';
    result += (bits & 2) ? 'w' : '-';
    const bool execute = bits & 1;
    if (mode & triple.special) {
      result += execute ? triple.setLetter : static_cast<char>(triple.setLetter - 'a' + 'A');
    } else {
      result += execute ? 'x' : '-';
    }
  }
  return result;
}

}  // namespace SFTPPermissionsText

namespace SFTPListing {

bool isHidden(std::string_view name) { return name.starts_with('.'); }

bool isDirectory(const SFTPEntry& entry, const DirectoryLinks& directoryLinks) {
  if (!entry.attributes.mode) return false;
  switch (entry.attributes.fileType()) {
    case SFTPFileType::directory:
      return true;
    case SFTPFileType::symlink:
      // The mode describes the link itself, so whether it leads to a folder must come from the
      // caller's set, keyed by the entry's full path.
      return directoryLinks.contains(entry.path);
    default:
      return false;
  }
}

namespace {

// The order of two entries given whether each counts as a folder and how their names compare.
template <class NameOrder>
bool ordered(const SFTPEntry& a, bool aFolder, const SFTPEntry& b, bool bFolder, SortKey key, bool ascending,
             NameOrder nameOrder) {
  // Decided before the direction is applied, so folders come first in descending order too.
  if (aFolder != bFolder) return aFolder;
  int result = 0;
  switch (key) {
    case SortKey::name:
      result = nameOrder();
      break;
    case SortKey::size: {
      // A missing size counts as 0 and a missing date as the earliest one, so such entries lead
      // their group when ascending. Equal values fall back to the name order, which then turns
      // with the direction.
      const std::uint64_t sa = a.attributes.size.value_or(0);
      const std::uint64_t sb = b.attributes.size.value_or(0);
      result = sa == sb ? nameOrder() : (sa < sb ? -1 : 1);
      break;
    }
    case SortKey::modified: {
      const Date ta = a.attributes.modificationTime.value_or(Date::min());
      const Date tb = b.attributes.modificationTime.value_or(Date::min());
      result = ta == tb ? nameOrder() : (ta < tb ? -1 : 1);
      break;
    }
  }
  if (result != 0) return ascending ? result < 0 : result > 0;
  // Reached when the chosen order sees no difference. Equal names must give false both ways, as
  // sorting needs a strict order; differing ones get a fixed order that ignores the direction.
  if (a.name == b.name) return false;
  return Text::canonicalCompare(a.name, b.name) < 0;
}

}  // namespace

bool areInIncreasingOrder(const SFTPEntry& a, const SFTPEntry& b, const DirectoryLinks& directoryLinks,
                          SortKey key, bool ascending) {
  return ordered(a, isDirectory(a, directoryLinks), b, isDirectory(b, directoryLinks), key, ascending,
                 [&] { return Text::localizedStandardCompare(a.name, b.name); });
}

Row row(SFTPEntry entry, const DirectoryLinks& directoryLinks) {
  const bool folder = isDirectory(entry, directoryLinks);
  // Both the folder flag and the key are read before the entry is moved into the row.
  std::string key = Text::localizedStandardSortKey(entry.name);
  return {std::move(entry), folder, std::move(key)};
}

bool isBefore(const Row& a, const Row& b, SortKey key, bool ascending) {
  return ordered(a.entry, a.isDirectory, b.entry, b.isDirectory, key, ascending,
                 [&] { return a.nameKey.compare(b.nameKey); });
}

std::vector<Row> sortedRows(std::vector<SFTPEntry> entries, SortKey key, bool ascending, bool showHidden,
                            const DirectoryLinks& directoryLinks) {
  std::vector<Row> rows;
  rows.reserve(entries.size());
  for (auto& entry : entries) {
    if (showHidden || !isHidden(entry.name)) rows.push_back(row(std::move(entry), directoryLinks));
  }
  // Stable, so entries that compare equal keep the order in which they came in.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Row& a, const Row& b) { return isBefore(a, b, key, ascending); });
  return rows;
}

std::vector<SFTPEntry> visible(const std::vector<SFTPEntry>& entries, SortKey key, bool ascending,
                               bool showHidden, const DirectoryLinks& directoryLinks) {
  auto rows = sortedRows(entries, key, ascending, showHidden, directoryLinks);
  std::vector<SFTPEntry> result;
  result.reserve(rows.size());
  for (auto& each : rows) result.push_back(std::move(each.entry));
  return result;
}

}  // namespace SFTPListing

}  // namespace cvl
