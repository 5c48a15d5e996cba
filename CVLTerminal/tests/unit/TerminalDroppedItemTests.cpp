/*
 * Checks how dropped items are named and how pasted data is stored on disk. Each paste gets its
 * own directory under a shared parent, and the file is then written into it, with permissions that
 * keep other users out.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "CVLTerminal/Session/TerminalDroppedItem.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

TEST(TerminalDroppedItem, TimestampedName) {
  const auto now = std::chrono::system_clock::now();
  // regex_match must cover the whole name, so the empty extension below also proves that no
  // trailing dot is left.
  EXPECT_TRUE(std::regex_match(TerminalDroppedItem::timestampedName("pasted-image", "png", now),
                               std::regex("pasted-image-[0-9]{8}-[0-9]{6}\\.png")));
  EXPECT_TRUE(std::regex_match(TerminalDroppedItem::timestampedName("log", "", now),
                               std::regex("log-[0-9]{8}-[0-9]{6}")));
}

TEST(TerminalDroppedItem, DisplayName) {
  EXPECT_EQ(TerminalDroppedItem::file("/home/u/notes.txt", false).displayName(), "notes.txt");
  EXPECT_EQ(TerminalDroppedItem::data({1, 2}, "pasted-image-1.png").displayName(), "pasted-image-1.png");
}

TEST(TerminalDroppedItem, PasteDirectoriesArePrivateAndFresh) {
  const fs::path first = TerminalDroppedItem::makePasteDirectory();
  const fs::path second = TerminalDroppedItem::makePasteDirectory();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), second.parent_path());
  EXPECT_EQ(first.parent_path().filename(), "CorvelSSH-Paste");
  EXPECT_TRUE(fs::is_empty(first));
  // The shared parent is checked too, since its permissions also decide who can reach the pastes;
  // the mask 0777 strips the file type bits from st_mode.
  for (const fs::path& folder : {first, first.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, ::getuid());
  }
  const Bytes png = {0x89, 'P', 'N', 'G'};
  // Only the last path component may be used, so the file lands in the given directory as
  // escape.png.
  const fs::path file = TerminalDroppedItem::writePasteFile(first, "../../escape.png", png);
  EXPECT_EQ(file.parent_path(), first);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(file), png.size());
  // That name is now taken, so a second write must throw instead of overwriting the file.
  EXPECT_ANY_THROW(TerminalDroppedItem::writePasteFile(first, "escape.png", png));
  fs::remove_all(first);
  fs::remove_all(second);
}

}  // namespace
}  // namespace cvl
