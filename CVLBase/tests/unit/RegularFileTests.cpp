/*
 * Checks that readRegularFile returns the whole content of a regular file up to a byte limit, and
 * reports everything else tried here through the case of a RegularFileError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CVLBase/System/RegularFile.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// Turns the thrown error into its case. A read that succeeds is recorded as a failure on the spot,
// so a test that expects readFailed can't pass on the value returned at the end.
RegularFileError::Case failure(const std::filesystem::path& path, std::int64_t limit) {
  try {
    readRegularFile(path, limit);
  } catch (const RegularFileError& error) {
    return error.errorCase();
  }
  ADD_FAILURE() << "read " << path;
  return RegularFileError::Case::readFailed;
}

TEST(RegularFile, ReadsRegularFilesWithinTheLimitOnly) {
  TemporaryDirectory folder("cvl-regular");
  const auto file = folder.writeFile("backup.corvel", "0123456789");
  // The limit is inclusive: ten bytes pass with 10 and fail with 9.
  EXPECT_EQ(readRegularFile(file, 10), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(failure(file, 9), RegularFileError::Case::tooLarge);
  EXPECT_TRUE(readRegularFile(folder.writeFile("empty", ""), 0).empty());

  // Neither waits for a writer nor reads an endless device.
  const auto fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failure(fifo, 1 << 20), RegularFileError::Case::notRegularFile);
  EXPECT_EQ(failure("/dev/zero", 1 << 20), RegularFileError::Case::notRegularFile);
  EXPECT_EQ(failure(folder.path(), 1 << 20), RegularFileError::Case::notRegularFile);
  EXPECT_EQ(failure(folder / "missing", 1 << 20), RegularFileError::Case::readFailed);
}

}  // namespace
}  // namespace cvl
