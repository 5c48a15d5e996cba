/*
 * Checks the printable and savable forms of a recovery code: its grouping into lines, the text
 * form, and the PDF with its file permissions. The grouping is tested with fixed codes, the two
 * documents with freshly generated ones. The PDF is written to a temporary folder and read back
 * with the pdfinfo and pdftotext commands, so the last test needs both installed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/OffscreenApplication.h"
#include "CVLUIModel/Sync/RecoveryCodeExport.h"

namespace cvl {
namespace {

// The pieces between line feeds; a final line feed leaves an empty last piece.
std::vector<std::string> splitLines(const std::string& text) {
  // Starting with one empty piece makes empty text give one piece, and "a\n" give "a" and an empty
  // one.
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

class RecoveryCodeExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::OffscreenApplication::start(); }
  static void TearDownTestSuite() { testing::OffscreenApplication::stop(); }

  static RecoveryCodeExport made(std::string code) {
    // A fixed creation time lets the text test look for the year 2025 whatever day it runs.
    return RecoveryCodeExport(std::move(code), QDateTime(QDate(2025, 3, 9), QTime(14, 5)));
  }
};

TEST_F(RecoveryCodeExportTest, CodeLinesGroupFourPieces) {
  struct Row {
    std::string code;
    std::vector<std::string> lines;
  };
  // Fourteen pieces make three lines of four and a last one of two. The doubled dash shows that an
  // empty piece is dropped, and an empty code gives no line at all.
  const std::vector<Row> table = {
      {"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-JJJJ-KKKK-MMMM-NNNN-PPPP-QQQQ",
       {"AAAA-BBBB-CCCC-DDDD", "EEEE-FFFF-GGGG-HHHH", "JJJJ-KKKK-MMMM-NNNN", "PPPP-QQQQ"}},
      {"ABCDEFGH", {"ABCDEFGH"}},
      {"AAAA--BBBB", {"AAAA-BBBB"}},
      {"", {}},
  };
  for (const auto& row : table) EXPECT_EQ(made(row.code).lines(), row.lines) << row.code;
}

TEST_F(RecoveryCodeExportTest, TextFormHasElevenLinesAndEndsWithALineFeed) {
  const auto code = RecoveryCode::generate().formatted();
  const auto text = made(code).text();
  ASSERT_EQ(text.back(), '\n');
  const auto lines = splitLines(text);
  ASSERT_EQ(lines.size(), 11u) << text;
  EXPECT_EQ(lines[0], "CorvelSSH recovery code");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[9].rfind("Created ", 0), 0u);
  EXPECT_NE(lines[9].find("2025"), std::string::npos);
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(splitLines(made("").text())[2], "");  // no code lines: two empty lines in a row
}

TEST_F(RecoveryCodeExportTest, PDFIsOneA4PageWithTheCodeAndBothFilesAreOwnerOnly) {
  const auto exportValue = made(RecoveryCode::generate().formatted());
  const auto representations = exportValue.transferRepresentation();
  ASSERT_EQ(representations.size(), 2u);
  EXPECT_EQ(representations[0].fileName, "CorvelSSH Recovery Code.pdf");
  EXPECT_EQ(representations[0].contentType, "application/pdf");
  EXPECT_EQ(representations[1].fileName, "CorvelSSH Recovery Code.txt");

  TemporaryDirectory folder;
  for (const auto& representation : representations) {
    const auto path = folder / representation.fileName;
    RecoveryCodeExport::saveFile(path, representation.bytes());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << representation.fileName;
  }
  const auto pdf = (folder / "CorvelSSH Recovery Code.pdf").string();
  const auto info = runCommand({"pdfinfo", pdf});
  ASSERT_EQ(info.exitCode, 0) << info.standardError;
  EXPECT_NE(info.standardOutput.find("Pages:           1\n"), std::string::npos) << info.standardOutput;
  // A4 is 210 by 297 mm, which is 595 by 842 points after rounding.
  EXPECT_NE(info.standardOutput.find("595 x 842 pts (A4)"), std::string::npos) << info.standardOutput;
  const auto text = runCommand({"pdftotext", pdf, "-"});
  ASSERT_EQ(text.exitCode, 0) << text.standardError;
  // Finding each line in the extracted text shows that the code is on the page as real text and
  // that no line was broken in two.
  for (const auto& line : exportValue.lines()) EXPECT_NE(text.standardOutput.find(line), std::string::npos) << line;
  EXPECT_NE(text.standardOutput.find("CorvelSSH recovery code"), std::string::npos);
}

}  // namespace
}  // namespace cvl
