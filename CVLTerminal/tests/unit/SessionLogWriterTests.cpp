#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/SessionLogs/LogTimestamp.h"
#include "CVLTerminal/SessionLogs/SessionLogError.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "CVLTerminal/SessionLogs/SessionLogWriter.h"
#include "CVLTerminal/tests/unit/SessionLogFileText.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Lowers the file-size limit of the process for a while, as a full disk would refuse writes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

class SessionLogWriterTest : public ::testing::Test {
 protected:
  SessionLogWriter::Options options() const {
    SessionLogWriter::Options options;
    options.timestamps = false;
    return options;
  }

  std::shared_ptr<SessionLogWriter> make(SessionLogWriter::Options options) {
    return make(std::move(options), store_.directory);
  }
  std::shared_ptr<SessionLogWriter> make(SessionLogWriter::Options options,
                                         const std::filesystem::path& directory) {
    return SessionLogWriter::make(
        directory, sessionID_, hostID_, "web-1", std::move(options),
        [this] {
          if (auto hook = std::exchange(clockHook_, nullptr)) hook();
          return Date(std::chrono::seconds(now_.load()));
        },
        [this](const SessionLogInfo& info) {
          std::lock_guard lock(mutex_);
          closed_.push_back(info);
          activeAtClose_.push_back(SessionLogRegistry::contains(info.id));
        },
        [this](std::exception_ptr error, bool stopped) {
          std::lock_guard lock(mutex_);
          failures_.push_back({error, stopped});
        },
        [this] { ++resumed_; });
  }

  static void record(SessionLogWriter& writer, const std::string& text) { writer.record(bytesFromString(text)); }

  std::vector<std::string> textLines(const UUID& part) {
    return linesOf(readAll(store_.fileURL(part, SessionLogStore::FileKind::text)));
  }
  std::size_t filesInFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(store_.directory)) ++count;
    return count;
  }

  TemporaryDirectory folder_;
  SessionLogStore store_{folder_.path() / "logs"};
  UUID sessionID_;
  UUID hostID_;
  std::atomic<std::int64_t> now_{1766143800};
  std::function<void()> clockHook_;
  std::mutex mutex_;
  std::vector<SessionLogInfo> closed_;
  std::vector<bool> activeAtClose_;
  std::vector<std::pair<std::exception_ptr, bool>> failures_;
  std::atomic<int> resumed_{0};
};

TEST_F(SessionLogWriterTest, RecordsCleanedTextRawBytesAndMetadata) {
  auto opts = options();
  opts.raw = true;
  auto writer = make(opts);
  const auto part = writer->currentInfo();
  EXPECT_TRUE(SessionLogStore::isActive(part.id));
  EXPECT_EQ(part.hostID, hostID_);

  // Output arrives on a thread of its own, as from the bridge.
  const std::string output = "\x1b[1;32mgreen\x1b[0m\r\nprogress 10%\rprogress 100%\n\x1b]0;title\x07tail";
  std::thread reader([&] {
    for (char c : output) writer->record(ByteView(reinterpret_cast<const std::uint8_t*>(&c), 1));
  });
  reader.join();
  writer->finish();
  record(*writer, "ignored after finish");
  writer->finish();
  writer->drain();

  EXPECT_TRUE(writer->isFinished());
  EXPECT_EQ(writer->pendingBytes(), 0);
  EXPECT_FALSE(writer->lastError());
  const auto lines = textLines(part.id);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "# " + SessionLogStrings().headerText("web-1", part.startedAt));
  EXPECT_EQ(lines[1], "green");
  EXPECT_EQ(lines[2], "progress 100%");
  EXPECT_EQ(lines[3], "tail");
  EXPECT_EQ(lines[4], "### Recording stopped.");
  EXPECT_EQ(readAll(store_.fileURL(part.id, SessionLogStore::FileKind::raw)), output);

  const auto stored = store_.readInfo(part.id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->endedAt);
  EXPECT_TRUE(stored->hasRaw);
  EXPECT_EQ(stored->rawBytes, output.size());
  EXPECT_FALSE(SessionLogStore::isActive(part.id));
  ASSERT_EQ(closed_.size(), 1u);
  EXPECT_FALSE(activeAtClose_[0]);
  for (auto kind : {SessionLogStore::FileKind::text, SessionLogStore::FileKind::raw, SessionLogStore::FileKind::metadata}) {
    struct stat status {};
    ASSERT_EQ(::stat(store_.fileURL(part.id, kind).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

// What bash sends for a command line longer than a 40-column terminal: a space and a carriage
// return where the row is full. The log holds the line whole, as the screen shows it.
TEST_F(SessionLogWriterTest, AWrappedCommandLineIsLoggedWhole) {
  auto writer = make(options());
  const auto part = writer->currentInfo();
  writer->columnsChanged(40);
  record(*writer, "\x1b[?2004ht3sec@vm:~$ ");
  record(*writer, "read -rsp 'Password: ' pw; e \rcho; echo len=${#pw}\r\n");
  writer->columnsChanged(80);
  record(*writer, "len=6\r\n");
  writer->finish();
  writer->drain();
  const auto lines = textLines(part.id);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "t3sec@vm:~$ read -rsp 'Password: ' pw; echo; echo len=${#pw}");
  EXPECT_EQ(lines[2], "len=6");
}

TEST_F(SessionLogWriterTest, EmptyRecordingWithTimestamps) {
  auto opts = options();
  opts.timestamps = true;
  opts.raw = true;
  auto writer = make(opts);
  const auto id = writer->currentInfo().id;
  writer->record({});
  EXPECT_EQ(writer->pendingBytes(), 0);
  writer->finish();
  writer->drain();
  const auto lines = textLines(id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(LogTimestamp::prefixLength(lines[0]), 0u);
  EXPECT_EQ(LogTimestamp::prefixLength(lines[1]), 26u);
  EXPECT_EQ(lines[1].substr(26), "### Recording stopped.");
  EXPECT_EQ(readAll(store_.fileURL(id, SessionLogStore::FileKind::raw)), "");
  EXPECT_TRUE(store_.readInfo(id)->hasTimestamps);
}

TEST_F(SessionLogWriterTest, BookmarksPointAtTheirAnnotationLine) {
  auto writer = make(options());
  const auto id = writer->currentInfo().id;
  writer->addBookmark(" \t\x01\n ");
  record(*writer, "one\ntwo\nunfinished");
  writer->addBookmark("  deploy\tstart  ");
  writer->addBookmark(std::string(250, 'n'));
  writer->drain();
  auto info = store_.readInfo(id);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->bookmarks.size(), 3u);
  EXPECT_EQ(info->bookmarks[0].line, 1);
  EXPECT_EQ(info->bookmarks[0].name, "");
  EXPECT_EQ(info->bookmarks[1].line, 4);
  EXPECT_EQ(info->bookmarks[1].name, "deploy start");
  EXPECT_EQ(info->bookmarks[2].name.size(), 200u);
  writer->finish();
  writer->drain();
  const auto lines = textLines(id);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "### Bookmark: ");
  EXPECT_EQ(lines[4], "### Bookmark: deploy start");
  EXPECT_EQ(lines[6], "unfinished");
  EXPECT_EQ(lines[7], "### Recording stopped.");
  EXPECT_EQ(SessionLogWriter::cleanedBookmarkName("a\u200Bb"), "a b");
}

TEST_F(SessionLogWriterTest, DroppedOutputIsNotedOnce) {
  auto opts = options();
  opts.raw = true;
  opts.maxPendingBytes = 10;
  auto writer = make(opts);
  const auto id = writer->currentInfo().id;
  // While the first chunk is still pending the second does not fit and is dropped whole.
  clockHook_ = [&] { record(*writer, "dropped!"); };
  record(*writer, "kept one\n");
  writer->drain();
  record(*writer, "kept two\n");
  writer->finish();
  writer->drain();
  const auto lines = textLines(id);
  ASSERT_EQ(lines.size(), 5u);
  // The note comes first in the next chunk processed, which is the one that was pending.
  EXPECT_EQ(lines[1], "### " + SessionLogStrings().droppedText(8));
  EXPECT_EQ(lines[2], "kept one");
  EXPECT_EQ(lines[3], "kept two");
  EXPECT_EQ(store_.readInfo(id)->droppedBytes, 8u);
  EXPECT_EQ(readAll(store_.fileURL(id, SessionLogStore::FileKind::raw)), "kept one\nkept two\n");
}

TEST_F(SessionLogWriterTest, RollsOverAfterTheLineThatFillsThePart) {
  auto opts = options();
  opts.maxFileBytes = 300;
  auto writer = make(opts);
  const auto first = writer->currentInfo();
  const auto headerBytes = ("# " + SessionLogStrings().headerText("web-1", first.startedAt) + "\n").size();
  std::string line(299 - headerBytes, 'a');
  record(*writer, line + "\n");  // exactly fills part 1
  now_ += 5;
  record(*writer, "second part\n");
  writer->drain();
  const auto second = writer->currentInfo();
  EXPECT_EQ(second.part, 2);
  EXPECT_EQ(second.sessionID, first.sessionID);
  EXPECT_EQ(second.startedAt, first.startedAt);
  EXPECT_FALSE(SessionLogStore::isActive(first.id));
  EXPECT_TRUE(SessionLogStore::isActive(second.id));
  writer->addBookmark("here");
  writer->finish();
  writer->drain();

  auto lines = textLines(first.id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], line);
  lines = textLines(second.id);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with(". Continued (part 2)."));
  EXPECT_EQ(lines[1], "second part");
  const auto listed = store_.list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second.id);
  EXPECT_TRUE(listed[1].bookmarks.empty());
  ASSERT_EQ(listed[0].bookmarks.size(), 1u);
  EXPECT_EQ(listed[0].bookmarks[0].line, 2);
  ASSERT_EQ(closed_.size(), 2u);
  EXPECT_EQ(closed_[0].id, first.id);
}

TEST_F(SessionLogWriterTest, AWriteFailureIsReportedAndTheRestKept) {
  auto opts = options();
  opts.flushThreshold = 1024;
  auto writer = make(opts);
  const auto id = writer->currentInfo().id;
  record(*writer, "before the disk filled\n");
  writer->addBookmark("flushes");
  writer->drain();
  {
    FileSizeLimit limit(8 * 1024);
    for (int i = 0; i < 40; ++i) record(*writer, std::string(1000, 'x') + "\n");
    writer->drain();
  }
  writer->addBookmark("after");
  record(*writer, "after the disk had room\n");
  writer->finish();
  writer->drain();

  ASSERT_TRUE(writer->lastError());
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_FALSE(failures_[0].second);
  try {
    std::rethrow_exception(failures_[0].first);
  } catch (const SessionLogError& error) {
    EXPECT_EQ(error.code(), EFBIG);
    EXPECT_NE(error.description().find(store_.fileURL(id, SessionLogStore::FileKind::text).string()),
              std::string::npos);
  }
  const auto lines = textLines(id);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "before the disk filled");
  EXPECT_EQ(lines[2], "### Bookmark: flushes");
  EXPECT_EQ(lines.back(), "### Recording stopped.");
  EXPECT_EQ(lines[lines.size() - 2], "after the disk had room");
  EXPECT_EQ(lines[lines.size() - 3], "### Bookmark: after");
  const auto info = store_.readInfo(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->bookmarks.size(), 2u);
  EXPECT_TRUE(info->endedAt);
}

// A disk that fills up and gets room back: what could not be written leaves the files whole, is
// noted where writing resumes and is counted in the metadata.
TEST_F(SessionLogWriterTest, AFullDiskLeavesAMarkedAndCountedGap) {
  FillableFilesystem disk;
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const SessionLogStore store(disk.path() / "logs");
  auto opts = options();
  opts.raw = true;
  opts.flushThreshold = 1024;
  auto writer = make(opts, store.directory);
  const auto id = writer->currentInfo().id;
  record(*writer, "before the disk filled\n");
  writer->addBookmark("flushes");
  writer->drain();

  disk.fill();
  // Each line fills the buffer, so each is a batch of its own, and longer than what the files'
  // last pages still hold.
  const std::string lost = std::string(8000, 'x') + "\n";
  for (int i = 0; i < 10; ++i) record(*writer, lost);
  writer->drain();
  EXPECT_EQ(failures_.size(), 1u);
  EXPECT_EQ(resumed_, 0);

  disk.empty();
  record(*writer, "after the disk had room\n");
  writer->finish();
  writer->drain();

  EXPECT_EQ(failures_.size(), 1u);
  EXPECT_EQ(resumed_, 1);
  auto lines = linesOf(readAll(store.fileURL(id, SessionLogStore::FileKind::text)));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "before the disk filled");
  EXPECT_EQ(lines[2], "### Bookmark: flushes");
  EXPECT_EQ(lines[lines.size() - 2], "after the disk had room");
  EXPECT_EQ(lines.back(), "### Recording stopped.");
  // Not even part of a lost line is in either file.
  const std::uint64_t gap = 10 * lost.size();
  std::string shown;
  for (const auto& line : lines) shown += line.substr(0, 60) + " (" + std::to_string(line.size()) + ")\n";
  ASSERT_EQ(lines.size(), 6u) << shown;
  EXPECT_EQ(lines[3], "### " + SessionLogStrings().unwrittenText(gap));
  EXPECT_EQ(readAll(store.fileURL(id, SessionLogStore::FileKind::raw)),
            "before the disk filled\nafter the disk had room\n");
  const auto info = store.readInfo(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->droppedBytes, gap);
  EXPECT_TRUE(info->endedAt);
  ASSERT_EQ(info->bookmarks.size(), 1u);
  EXPECT_EQ(info->bookmarks[0].line, 2);
}

// Reads a text log back against the output lines it was to hold: the header first, every line
// either whole in its place or in a gap that notes standing right where it is count exactly, and
// the closing annotation last. Returns the bytes the notes counted.
std::uint64_t expectGapsNoted(const std::vector<std::string>& lines, const std::string& header,
                              const std::vector<std::string>& output) {
  const SessionLogStrings strings;
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return 0;
  EXPECT_EQ(lines.front(), header);
  EXPECT_EQ(lines.back(), "### " + strings.stopped);
  std::size_t next = 0;
  std::uint64_t noted = 0;
  std::uint64_t total = 0;
  for (std::size_t at = 1; at + 1 < lines.size(); ++at) {
    const auto& line = lines[at];
    const auto count = line.rfind("### ", 0) == 0 ? std::strtoull(line.c_str() + 4, nullptr, 10) : 0;
    if (count > 0 && line == "### " + strings.unwrittenText(count)) {
      noted += count;
      total += count;
      continue;
    }
    std::uint64_t gap = 0;
    while (next < output.size() && output[next] != line) gap += output[next++].size() + 1;
    EXPECT_LT(next, output.size()) << "not an output line: " << line;
    EXPECT_EQ(noted, gap) << "the gap before " << line;
    noted = 0;
    ++next;
  }
  std::uint64_t gap = 0;
  while (next < output.size()) gap += output[next++].size() + 1;
  EXPECT_EQ(noted, gap) << "the gap at the end";
  return total;
}

// A log whose writes stop at any byte, in a batch whose first line is the part's header or inside
// output whose lines the chunks cut apart, reads back whole: every line is in its place or in a
// gap noted right where it is, with the output bytes it lost; the metadata counts the same.
TEST_F(SessionLogWriterTest, ALogCutAtAnyByteReadsBackWithItsGapsNotedWhereTheyAre) {
  std::vector<std::string> output;
  std::string script;
  for (int i = 0; i < 12; ++i) {
    output.push_back("line " + std::to_string(i) + ": " + std::string(static_cast<std::size_t>(i * 5 % 17 + 1), static_cast<char>('a' + i)));
    script += output.back() + "\n";
  }
  output.push_back("after the disk had room");
  auto opts = options();
  opts.flushThreshold = 40;
  opts.flushInterval = 3600;
  const auto header = "# " + opts.strings.headerText("web-1", Date(std::chrono::seconds(now_.load())));
  const std::size_t whole = header.size() + 1 + script.size() + output.back().size() + 1 + opts.strings.stopped.size() + 5;
  for (const bool raw : {false, true}) {
    opts.raw = raw;
    for (std::size_t limit = 0; limit <= whole; ++limit) {
      SCOPED_TRACE((raw ? "raw, cut at " : "cut at ") + std::to_string(limit));
      const SessionLogStore store(folder_.path() / ("logs-" + std::to_string(raw) + "-" + std::to_string(limit)));
      auto writer = make(opts, store.directory);
      const auto id = writer->currentInfo().id;
      {
        FileSizeLimit cut(limit);
        for (std::size_t at = 0; at < script.size(); at += 7) record(*writer, script.substr(at, 7));
        writer->drain();
      }
      record(*writer, output.back() + "\n");
      writer->finish();
      writer->drain();
      const auto lines = linesOf(readAll(store.fileURL(id, SessionLogStore::FileKind::text)));
      const auto noted = expectGapsNoted(lines, header, output);
      const auto info = store.readInfo(id);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->droppedBytes, noted);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(SessionLogWriterTest, AFailedRolloverStopsAndLeavesNoOrphan) {
  auto opts = options();
  opts.maxFileBytes = 2000;
  auto writer = make(opts);
  const auto first = writer->currentInfo();
  record(*writer, "first line\n");
  writer->drain();
  {
    // Part 1's last writes are cut short, and part 2 cannot save its metadata.
    FileSizeLimit limit(200);
    record(*writer, std::string(3000, 'y') + "\n");
    writer->drain();
  }
  record(*writer, "never written\n");
  writer->finish();
  writer->drain();

  ASSERT_EQ(failures_.size(), 2u);
  EXPECT_TRUE(failures_.back().second);
  EXPECT_TRUE(writer->lastError());
  EXPECT_EQ(filesInFolder(), 2u);
  EXPECT_EQ(store_.list().size(), 1u);
  EXPECT_TRUE(SessionLogRegistry::activeIDs().empty());
  EXPECT_EQ(textLines(first.id).at(1), "first line");
}

TEST_F(SessionLogWriterTest, StartFailsInARefusedFolder) {
  std::filesystem::create_directories(folder_.path() / "real");
  std::filesystem::create_directory_symlink(folder_.path() / "real", store_.directory);
  EXPECT_THROW(make(options()), SessionLogError);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "real"));
}

TEST_F(SessionLogWriterTest, TwoWritersAtOnce) {
  auto a = make(options());
  auto b = make(options());
  const auto ids = SessionLogRegistry::activeIDs();
  EXPECT_TRUE(ids.count(a->currentInfo().id) && ids.count(b->currentInfo().id));
  std::thread ta([&] {
    for (int i = 0; i < 2000; ++i) record(*a, "a" + std::to_string(i) + "\n");
  });
  std::thread tb([&] {
    for (int i = 0; i < 2000; ++i) record(*b, "b" + std::to_string(i) + "\n");
  });
  ta.join();
  tb.join();
  const auto ida = a->currentInfo().id;
  a->finish();
  b->finish();
  a->drain();
  b->drain();
  const auto lines = textLines(ida);
  ASSERT_EQ(lines.size(), 2002u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], "a" + std::to_string(i));
  EXPECT_TRUE(SessionLogRegistry::activeIDs().empty());
}

}  // namespace
}  // namespace cvl
