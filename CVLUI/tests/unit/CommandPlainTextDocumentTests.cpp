/*
 * Checks that PlainTextDocument decodes bytes leniently, keeps line endings, and survives a round
 * trip through a file. Reading falls back to empty text where writing throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "CVLUIModel/Commands/PlainTextDocument.h"

namespace cvl {
namespace {

TEST(CommandPlainTextDocument, ReadsAndWritesUTF8) {
  EXPECT_EQ(PlainTextDocument::readableContentTypes(), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(PlainTextDocument::read(std::nullopt).text, "");
  EXPECT_EQ(PlainTextDocument::read(Bytes{}).text, "");
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character that is cut off here. Each
  // becomes one replacement character and the valid letters stay.
  EXPECT_EQ(PlainTextDocument::read(Bytes{'a', 0xFF, 'b', 0xC3}).text, "a\uFFFDb\uFFFD");
  EXPECT_EQ(PlainTextDocument::read(Bytes{'x', '\r', '\n'}).text, "x\r\n");

  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("plain-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "ssh_config";
  const PlainTextDocument empty{""};
  ASSERT_NO_THROW(empty.writeFile(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(PlainTextDocument::readFile(path).text, "");
  const PlainTextDocument text{"Host caf\u00e9\r\n  User \u00e5sa\n"};
  // Equal sizes mean that no byte order mark is added and no line ending is converted.
  EXPECT_EQ(text.contents().size(), text.text.size());
  ASSERT_NO_THROW(text.writeFile(path));
  EXPECT_EQ(PlainTextDocument::readFile(path).text, text.text);
  EXPECT_EQ(PlainTextDocument::readFile(folder).text, "");
  try {
    text.writeFile(folder / "missing" / "file");
    ADD_FAILURE() << "a file in a missing folder was written";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace cvl
