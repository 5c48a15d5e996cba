/*
 * Checks how the bytes of a session log are split into lines, shown with or without their
 * timestamps, and searched. Most cases build the document from a string in memory, and the last
 * opens a file through the store. Line numbers start at zero and are what a search returns.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/SessionLogs/SessionLogDocument.h"

namespace cvl {
namespace {

SessionLogDocument document(const std::string& text) { return SessionLogDocument(SessionLogInfo{}, bytesFromString(text)); }

std::vector<std::string> lines(const SessionLogDocument& doc, bool timestamps = true) {
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < doc.lineCount(); ++i) out.push_back(doc.line(i, timestamps));
  return out;
}

// A newline ends a line instead of separating two, so "a\n" is one line, "a\n\n" is two and empty
// text has none. A carriage return stays part of its line.
TEST(SessionLogDocument, LineIndex) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},           {"a", {"a"}},           {"a\n", {"a"}},
      {"a\n\n", {"a", ""}}, {"\n", {""}}, {"a\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(document(c.text)), c.lines) << c.text;
  const auto doc = document("x\n");
  // Indexes outside the document give empty text instead of failing.
  EXPECT_EQ(doc.line(-1, true), "");
  EXPECT_EQ(doc.line(1, true), "");
  // The byte 0xFF is never valid in UTF-8, so it is shown as the replacement character U+FFFD.
  EXPECT_EQ(document("\xff\n").line(0, true), "\xef\xbf\xbd");
}

TEST(SessionLogDocument, TimestampsHidden) {
  // A full prefix is 26 bytes: bracket, 23 for date and time, bracket, space. The third line's
  // time is too short, so it stays whole. The last line's prefix also fills 26 bytes but is only
  // 15 characters, because each é takes two bytes; dropping 26 characters therefore removes "a" to
  // "k" as well.
  const auto doc = document(
      "[2025-12-19 11:30:00.500] ls -l\n[2025-12-19 11:30:00.500] \n[2025-12-19 11:30:00.5]\n[éééééééééééa] abcdefghijklmnop\n");
  EXPECT_EQ(doc.line(0, false), "ls -l");
  EXPECT_EQ(doc.line(0, true), "[2025-12-19 11:30:00.500] ls -l");
  EXPECT_EQ(doc.line(1, false), "");
  EXPECT_EQ(doc.line(2, false), "[2025-12-19 11:30:00.5]");
  // The prefix's shape is checked on bytes, then twenty-six characters go.
  EXPECT_EQ(doc.line(3, false), "lmnop");
}

// The query is trimmed, and case and accents are ignored, so "error" finds "ÉRROR". The limit
// keeps the first matches in line order.
TEST(SessionLogDocument, Search) {
  const auto doc = document("[2025-12-19 11:30:00.500] Error one\nfine\nan ÉRROR here\n2025 error\n");
  EXPECT_EQ(doc.search("  error\t", 10), (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(doc.search("error", 2), (std::vector<std::int64_t>{0, 2}));
  EXPECT_TRUE(doc.search("   ", 10).empty());
  EXPECT_EQ(doc.search("2025", 10), std::vector<std::int64_t>{3});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(doc.search("error", 10, stop.get_token()).empty());
  EXPECT_TRUE(document("").search("a", 10).empty());
}

TEST(SessionLogDocument, OpensTheMappedFile) {
  TemporaryDirectory folder;
  const SessionLogStore store(folder.path());
  SessionLogInfo info;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is opened below.
  std::ofstream(store.fileURL(info.id, SessionLogStore::FileKind::text)) << "one\ntwo\n";
  const auto doc = SessionLogDocument::open(info, store);
  EXPECT_EQ(lines(*doc), (std::vector<std::string>{"one", "two"}));
  SessionLogInfo missing;
  EXPECT_THROW(SessionLogDocument::open(missing, store), std::filesystem::filesystem_error);
  // Creates an empty file: that opens as a document with no lines, whereas an absent file throws.
  std::ofstream(store.fileURL(missing.id, SessionLogStore::FileKind::text));
  EXPECT_EQ(SessionLogDocument::open(missing, store)->lineCount(), 0);
}

}  // namespace
}  // namespace cvl
