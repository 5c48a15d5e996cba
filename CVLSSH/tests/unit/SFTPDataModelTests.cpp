/*
 * Pins down the plain data that SFTP calls hand back: file types taken from mode bits, attributes,
 * listed entries, errors and transfer figures, plus the client helpers that check a path and turn
 * a raw name into an entry. No test opens a connection: values are built by hand and compared, and
 * the client is used through static functions alone. Errors compare by case and payload, so a test
 * can state the whole expected error at once. The helper sftpErrorOf runs a call and yields the
 * SFTP error it threw.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "CVLSSH/SFTP/SFTPAttributes.h"
#include "CVLSSH/SFTP/SFTPEntry.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/SFTP/SFTPTransferResult.h"
#include "CVLSSH/tests/SFTPErrorPrinting.h"

namespace cvl {
namespace {

// The type is the whole field under the mask 0170000, compared as one number. 0030644 carries the
// bits of both fifo and characterDevice, so a test of single bits would name it wrongly; it must
// come out unknown. Set-user-ID in 0104755 and the bits above the low sixteen in 0xFFFF0000 |
// 0100644 must not matter.
TEST(SFTPFileType, FromModeLooksOnlyAtTypeBits) {
  const std::pair<std::uint32_t, SFTPFileType> cases[] = {
      {0010644, SFTPFileType::fifo},      {0020644, SFTPFileType::characterDevice},
      {0040755, SFTPFileType::directory}, {0060644, SFTPFileType::blockDevice},
      {0100644, SFTPFileType::regular},   {0104755, SFTPFileType::regular},
      {0120777, SFTPFileType::symlink},   {0140755, SFTPFileType::socket},
      {0000644, SFTPFileType::unknown},   {0030644, SFTPFileType::unknown},
      {0170644, SFTPFileType::unknown},   {0xFFFF0000 | 0100644, SFTPFileType::regular},
  };
  for (const auto& [mode, type] : cases) EXPECT_EQ(sftpFileType(mode), type) << std::oct << mode;
}

TEST(SFTPFileType, RawValuesMatchExactly) {
  for (SFTPFileType type : allCases<SFTPFileType>())
    EXPECT_EQ(fromRawValue<SFTPFileType>(rawValue(type)), type);
  EXPECT_EQ(rawValue(SFTPFileType::characterDevice), "characterDevice");
  // Lookup by raw value is case-sensitive and has no fallback: an unknown text gives no value,
  // which differs from the unknown case.
  EXPECT_EQ(fromRawValue<SFTPFileType>("Regular"), std::nullopt);
  EXPECT_EQ(fromRawValue<SFTPFileType>("file"), std::nullopt);
  EXPECT_EQ(allCases<SFTPFileType>().size(), 8u);
}

TEST(SFTPAttributes, TypeAndPermissionsFromMode) {
  struct Case {
    std::optional<std::uint32_t> mode;
    SFTPFileType type;
    std::optional<std::uint32_t> permissions;
  };
  // The permissions keep twelve bits, so 0104755 gives 04755 and not 0755. A mode without type
  // bits still has permissions, while an absent mode gives neither: the type is unknown and the
  // permissions are absent too.
  const Case cases[] = {
      {0100644, SFTPFileType::regular, 0644},   {0120777, SFTPFileType::symlink, 0777},
      {0040755, SFTPFileType::directory, 0755}, {0104755, SFTPFileType::regular, 04755},
      {0000644, SFTPFileType::unknown, 0644},   {std::nullopt, SFTPFileType::unknown, std::nullopt},
  };
  for (const Case& c : cases) {
    SFTPAttributes attributes;
    attributes.mode = c.mode;
    EXPECT_EQ(attributes.fileType(), c.type);
    EXPECT_EQ(attributes.permissions(), c.permissions);
  }
}

TEST(SFTPAttributes, AbsentDiffersFromZero) {
  SFTPAttributes withoutUID;
  SFTPAttributes withZeroUID;
  // An owner of 0 is a real answer from the server, so it must not compare equal to an owner the
  // server left out.
  withZeroUID.uid = 0;
  EXPECT_NE(withoutUID, withZeroUID);
  SFTPAttributes dated;
  dated.modificationTime = Date(std::chrono::seconds(1700000000));
  SFTPAttributes sameDate = dated;
  EXPECT_EQ(dated, sameDate);
  EXPECT_EQ(std::hash<SFTPAttributes>{}(dated), std::hash<SFTPAttributes>{}(sameDate));
  // The two entries differ in the last field alone. Were that field left out of equality, the set
  // would keep one of them.
  const std::unordered_set<SFTPEntry> entries = {{"a", "/a", dated, std::nullopt}, {"a", "/a", dated, "t"}};
  EXPECT_EQ(entries.size(), 2u);
}

TEST(SFTPError, EqualityByCaseAndPayload) {
  EXPECT_NE(SFTPError::failure(4, "/a"), SFTPError::failure(4, "/b"));
  EXPECT_NE(SFTPError::failure(4, "/a"), SFTPError::failure(5, "/a"));
  EXPECT_NE(SFTPError::noSuchFile("/x"), SFTPError::permissionDenied("/x"));
  EXPECT_EQ(SFTPError::closed(), SFTPError::closed());
  EXPECT_EQ(SFTPError::failure(4, "/a"), SFTPError::failure(4, "/a"));
}

TEST(SFTPError, StatusCodesMapToCases) {
  // Two statuses can share a case: 2 and 10 both become noSuchFile. Statuses 4 and 8 have no case
  // of their own here, so failure keeps the number for the caller to see.
  const std::pair<unsigned long, SFTPError> cases[] = {
      {2, SFTPError::noSuchFile("/p")},         {10, SFTPError::noSuchFile("/p")},
      {3, SFTPError::permissionDenied("/p")},   {11, SFTPError::fileExists("/p")},
      {18, SFTPError::directoryNotEmpty("/p")}, {19, SFTPError::notADirectory("/p")},
      {4, SFTPError::failure(4, "/p")},         {8, SFTPError::failure(8, "/p")},
  };
  for (const auto& [status, error] : cases) EXPECT_EQ(SFTPError::fromStatus(status, "/p"), error) << status;
}

TEST(SFTPTransferResult, BytesPerSecond) {
  // A duration of zero or below gives a rate of 0 instead of a division. Otherwise the rate is
  // bytes over seconds: 1048576 / 0.5 = 2097152.
  EXPECT_EQ((SFTPTransferResult{1048576, 0, "", 0}).bytesPerSecond(), 0);
  EXPECT_EQ((SFTPTransferResult{1048576, 0, "", 0.5}).bytesPerSecond(), 2097152);
  EXPECT_EQ((SFTPTransferResult{10, 0, "", -1}).bytesPerSecond(), 0);
}

TEST(LibSSH2SFTPClient, PathCheck) {
  // The limit is inclusive: a path of exactly maximumPathBytes passes, and one byte more is
  // refused.
  const std::string limit(LibSSH2SFTPClient::maximumPathBytes, 'a');
  EXPECT_NO_THROW(LibSSH2SFTPClient::checkPath(limit));
  EXPECT_NO_THROW(LibSSH2SFTPClient::checkPath("/"));
  // The explicit length 4 keeps the NUL inside the string; without it the literal would end there
  // and the test would check "/a".
  const std::string refused[] = {"", std::string("/a\0b", 4), limit + "a",
                                 // 4,094 bytes plus one two-byte character: 4,096 UTF-8 bytes.
                                 std::string(4094, 'a') + "\xc3\xa9"};
  for (const std::string& path : refused) {
    // The error carries the refused path unchanged, even when it is empty or holds a NUL.
    EXPECT_EQ(sftpErrorOf([&] { LibSSH2SFTPClient::checkPath(path); }), SFTPError::failure(20, path));
  }
}

// A listed name keeps the server's bytes in its path and shows them readably; the names a
// listing skips give no entry.
TEST(LibSSH2SFTPClient, ListedEntryNamesAndPaths) {
  const LIBSSH2_SFTP_ATTRIBUTES raw{};
  const struct {
    std::string raw;
    std::string shown;
  } listed[] = {
      {"plain.txt", "plain.txt"},
      {"bidi-\u202Egpj.exe", "bidi-\\u202Egpj.exe"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"bad-utf8-\xff\xfe.bin", "bad-utf8-\\xff\\xfe.bin"},
  };
  for (const auto& name : listed) {
    const auto entry = LibSSH2SFTPClient::listedEntry("/dir/", name.raw, raw);
    ASSERT_TRUE(entry) << name.raw;
    EXPECT_EQ(entry->name, name.shown);
    // The path is the directory prefix, with its slash, plus the raw name. Built from the shown
    // name, it would no longer name the server's file.
    EXPECT_EQ(entry->path, "/dir/" + name.raw);
  }
  for (const std::string& skipped :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(LibSSH2SFTPClient::listedEntry("/dir/", skipped, raw)) << skipped;
  }
}

}  // namespace
}  // namespace cvl
