/*
 * Pins down the text rules behind browsing remote folders: splitting and joining slash-separated
 * paths, turning typed text into an absolute path, making names fit for local files, printing mode
 * bits and ordering a listing. The checks are mostly tables of input and expected output, run
 * without a server or a file system. The listing tests build entries with two small helpers: one
 * makes an entry inside the folder /d, the other reduces a result to its names so that order can
 * be compared directly. The last ordering test compares two ways of sorting with each other
 * instead of with fixed values.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/SFTP/SFTPPath.h"

namespace cvl {
namespace {

using SFTPListing::SortKey;

TEST(SFTPPathTest, Arithmetic) {
  // Keeps a plain function pointer, so one loop can run functions that share the signature of
  // string view in, string out. join takes two arguments and is checked separately below.
  struct Case {
    std::string (*operation)(std::string_view);
    std::string input;
    std::string expected;
  };
  // The functions treat a relative path differently: parent("a") is ".", while normalize("a/b") is
  // rooted as "/a/b". In normalize, "/a/./b/../c" drops ".", lets ".." take away b and ends as
  // "/a/c"; ".." at the root has nothing left to remove and stays at "/".
  const std::vector<Case> cases = {
      {SFTPPath::parent, "/", "/"},
      {SFTPPath::parent, "/a", "/"},
      {SFTPPath::parent, "/a/b/", "/a"},
      {SFTPPath::parent, "a", "."},
      {SFTPPath::parent, "", "."},
      {SFTPPath::lastComponent, "/", "/"},
      {SFTPPath::lastComponent, "//", "/"},
      {SFTPPath::lastComponent, "/a/b/", "b"},
      {SFTPPath::lastComponent, "", ""},
      {SFTPPath::normalize, "", "/"},
      {SFTPPath::normalize, "//x//y/", "/x/y"},
      {SFTPPath::normalize, "/a/./b/../c", "/a/c"},
      {SFTPPath::normalize, "/../..", "/"},
      {SFTPPath::normalize, "a/b", "/a/b"},
      {SFTPPath::trimTrailingSlashes, "//", "/"},
      {SFTPPath::trimTrailingSlashes, "/a//", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.operation(c.input), c.expected) << c.input;
  // An empty folder adds no slash, so the result stays relative; a folder that already ends in a
  // slash does not get a second one.
  EXPECT_EQ(SFTPPath::join("", "a"), "a");
  EXPECT_EQ(SFTPPath::join("/", "a"), "/a");
  EXPECT_EQ(SFTPPath::join("/x/", "a"), "/x/a");
  EXPECT_EQ(SFTPPath::join("/x", "a"), "/x/a");
}

TEST(SFTPPathTest, ResolveTypedPaths) {
  // The current folder is /srv and the home folder /home/u. A tilde stands for home when it is
  // alone or followed by a slash, so "~user" is an ordinary name below /srv. Surrounding blanks
  // are cut before anything else is decided, and "../../.." climbs past /srv but stops at the
  // root.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/srv"},
      {"  \n", "/srv"},
      {"~", "/home/u"},
      {"~/logs", "/home/u/logs"},
      {"logs", "/srv/logs"},
      {"/etc/../var", "/var"},
      {"~user", "/srv/~user"},
      {"  /tmp \t", "/tmp"},
      {"~/x/../y", "/home/u/y"},
      {"a/./b", "/srv/a/b"},
      {"../../..", "/"},
  };
  for (const auto& [typed, expected] : cases)
    EXPECT_EQ(SFTPPath::resolve(typed, "/srv", "/home/u"), expected) << typed;
  // Blank input returns the current folder exactly as given; the trailing slash shows that it is
  // not normalized on the way.
  EXPECT_EQ(SFTPPath::resolve(" ", "/srv/", "/home/u"), "/srv/");
}

TEST(SFTPPathTest, Crumbs) {
  using Crumb = SFTPPath::Crumb;
  // A crumb pairs a name with the full path up to it, starting with the root. The path is
  // normalized first, which is why "a/../b" has no crumb for a.
  EXPECT_EQ(SFTPPath::crumbs("/"), (std::vector<Crumb>{{"/", "/"}}));
  EXPECT_EQ(SFTPPath::crumbs("/srv/www"),
            (std::vector<Crumb>{{"/", "/"}, {"srv", "/srv"}, {"www", "/srv/www"}}));
  EXPECT_EQ(SFTPPath::crumbs("a/../b"), (std::vector<Crumb>{{"/", "/"}, {"b", "/b"}}));
}

TEST(SFTPPathTest, ValidNames) {
  // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
  // end after "a". The limit is 255 bytes, tested here from above with 256 and below with exactly
  // 255.
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(256, 'x')}) {
    EXPECT_FALSE(SFTPPath::isValidName(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{"...", " ", std::string(255, 'x'), "x.desktop"}) {
    EXPECT_TRUE(SFTPPath::isValidName(name)) << name;
  }
}

TEST(SFTPPathTest, LocalFileNames) {
  EXPECT_EQ(SFTPPath::localFileName("a/b"), "a_b");
  EXPECT_EQ(SFTPPath::localFileName("a\\b"), "a_b");
  EXPECT_EQ(SFTPPath::localFileName(std::string("a\0b", 3)), "a_b");
  // These three cannot name a new file in a folder, so they become an underscore. Three dots and a
  // leading dot are ordinary names and pass unchanged.
  for (const std::string name : {"", ".", ".."}) EXPECT_EQ(SFTPPath::localFileName(name), "_");
  EXPECT_EQ(SFTPPath::localFileName("..."), "...");
  EXPECT_EQ(SFTPPath::localFileName(".bashrc"), ".bashrc");
  EXPECT_EQ(SFTPPath::localFileName("line\nbreak 'quoted'"), "line\nbreak 'quoted'");
  // Each é takes two bytes in UTF-8, so 150 of them make 300 bytes. A cut at 255 would split the
  // 128th character; the name ends after 127 whole ones instead, which is 254 bytes.
  std::string twoByte;
  for (int i = 0; i < 150; ++i) twoByte += "é";
  const std::string cut = SFTPPath::localFileName(twoByte);
  EXPECT_EQ(cut.size(), 254u);
  EXPECT_EQ(cut, twoByte.substr(0, 254));
}

TEST(SFTPPathTest, LocalURLsStayInsideTheFolder) {
  // Because the slashes are replaced before the name is joined to the folder, "../../etc/passwd"
  // turns into the single component ".._.._etc_passwd" and cannot climb out of /tmp/dl.
  EXPECT_EQ(SFTPPath::localURL("/tmp/dl", "../../etc/passwd"),
            std::filesystem::path("/tmp/dl/.._.._etc_passwd"));
  EXPECT_EQ(SFTPPath::localURL("/tmp/dl/", "report.txt"), std::filesystem::path("/tmp/dl/report.txt"));
  EXPECT_EQ(SFTPPath::localURL("/tmp/dl", ".."), std::filesystem::path("/tmp/dl/_"));
  EXPECT_EQ(SFTPPath::localURL("/tmp/dl", "x.desktop"), std::filesystem::path("/tmp/dl/x.desktop"));
}

TEST(SFTPPermissionsTextTest, Modes) {
  // The special bits share a column with execute: 0104755 shows "s" because the owner may execute,
  // 0104644 shows "S" because the owner may not, and the sticky bit gives "t" or "T" in the same
  // way. File type bits that are not recognised, as in 0170644, print as "-".
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0100644, "-rw-r--r--"}, {040755, "drwxr-xr-x"},  {0104755, "-rwsr-xr-x"},
      {0104644, "-rwSr--r--"}, {042755, "drwxr-sr-x"},  {041777, "drwxrwxrwt"},
      {041776, "drwxrwxrwT"},  {0120777, "lrwxrwxrwx"}, {0170644, "-rw-r--r--"},
  };
  for (const auto& [mode, text] : cases) {
    SFTPAttributes attributes;
    attributes.mode = mode;
    EXPECT_EQ(SFTPPermissionsText::text(attributes), text) << std::oct << mode;
  }
  // With no mode set there is no text at all, not a row of dashes.
  EXPECT_EQ(SFTPPermissionsText::text(SFTPAttributes{}), "");
}

SFTPEntry entry(std::string name, std::uint32_t mode, std::optional<std::uint64_t> size = std::nullopt,
                std::optional<Date> modified = std::nullopt) {
  SFTPEntry result;
  // The path must be built before the next line moves the name away.
  result.path = "/d/" + name;
  result.name = std::move(name);
  result.attributes.mode = mode;
  result.attributes.size = size;
  result.attributes.modificationTime = modified;
  return result;
}

std::vector<std::string> names(const std::vector<SFTPEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& each : entries) result.push_back(each.name);
  return result;
}

TEST(SFTPListingTest, FoldersFirstInEitherDirection) {
  // The folder z leads in both directions although "a" sorts before it by name: the direction
  // applies within the folders and within the files, not between the two groups.
  const std::vector<SFTPEntry> entries = {entry("a", 0100644), entry("z", 040755)};
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::name, true, false, {})),
            (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::name, false, false, {})),
            (std::vector<std::string>{"z", "a"}));
}

TEST(SFTPListingTest, KeysAndTieBreaks) {
  const auto past = Date::clock::now() - std::chrono::hours(1);
  // An entry without a size sorts below one of size 0, so a comes before b. file9 and file10 tie
  // at 9 bytes and fall back to the name, where digits compare as numbers and 9 precedes 10. An
  // entry without a date likewise counts as older than a dated one, which puts c first when the
  // newest lead.
  const std::vector<SFTPEntry> entries = {entry("b", 0100644, 0), entry("a", 0100644),
                                          entry("c", 0100644, 5, past), entry("file10", 0100644, 9),
                                          entry("file9", 0100644, 9)};
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::size, true, false, {})),
            (std::vector<std::string>{"a", "b", "c", "file9", "file10"}));
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::name, false, false, {})),
            (std::vector<std::string>{"file10", "file9", "c", "b", "a"}));
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::modified, false, false, {})).front(), "c");
}

TEST(SFTPListingTest, LinksToFoldersAndHiddenNames) {
  const std::vector<SFTPEntry> entries = {entry("b", 0100644), entry("link", 0120777),
                                          entry("other", 0120777), entry(".profile", 0100644)};
  // A link's mode does not tell what it points to, so the paths of links that lead to folders are
  // passed in. "link" is in the set and sorts with the folders; "other" has the same mode but
  // stays among the files, as does an entry without a mode.
  const SFTPListing::DirectoryLinks links = {"/d/link"};
  EXPECT_TRUE(SFTPListing::isDirectory(entries[1], links));
  EXPECT_FALSE(SFTPListing::isDirectory(entries[2], links));
  EXPECT_FALSE(SFTPListing::isDirectory(SFTPEntry{"n", "/d/n", {}, std::nullopt}, links));
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::name, true, false, links)),
            (std::vector<std::string>{"link", "b", "other"}));
  EXPECT_EQ(names(SFTPListing::visible(entries, SortKey::name, true, true, links)),
            (std::vector<std::string>{"link", ".profile", "b", "other"}));
}

TEST(SFTPListingTest, RowsWithNameKeysOrderAsTheEntriesCompare) {
  const auto past = Date::clock::now() - std::chrono::hours(1);
  // The names mix upper and lower case, numbers, and é written both as one character and as e with
  // a combining accent, since these are where a prepared name key could differ from a direct
  // comparison.
  const std::vector<SFTPEntry> entries = {entry("b", 0100644, 0),       entry("A", 0100644),
                                          entry("c", 0100644, 5, past), entry("file10", 0100644, 9),
                                          entry("File9", 0100644, 9),   entry("sub", 040755),
                                          entry("caf\u00e9", 0100644),  entry("cafe\u0301", 0100644, 1),
                                          entry("link", 0120777),       entry("Cafe", 0100644, 1),
                                          entry("x", 0100644, 1, past)};
  const SFTPListing::DirectoryLinks links = {"/d/link"};
  for (const auto key : allCases<SortKey>()) {
    for (const bool ascending : {true, false}) {
      // Compares 11 by 11 pairs for three keys in two directions, 726 checks. Pairs of an entry
      // with itself are included, so both ways must also agree on equal items.
      for (const auto& a : entries) {
        for (const auto& b : entries) {
          EXPECT_EQ(
              SFTPListing::isBefore(SFTPListing::row(a, links), SFTPListing::row(b, links), key, ascending),
              SFTPListing::areInIncreasingOrder(a, b, links, key, ascending))
              << a.name << " / " << b.name << " by " << rawValue(key);
        }
      }
    }
  }
}

TEST(SFTPListingTest, SortKeyRawValues) {
  EXPECT_EQ(rawValue(SortKey::modified), "modified");
  // Raw values match by exact case, so "Size" gives no key.
  EXPECT_EQ(fromRawValue<SortKey>("size"), SortKey::size);
  EXPECT_EQ(fromRawValue<SortKey>("Size"), std::nullopt);
  EXPECT_EQ(allCases<SortKey>(), (std::vector<SortKey>{SortKey::name, SortKey::size, SortKey::modified}));
}

}  // namespace
}  // namespace cvl
