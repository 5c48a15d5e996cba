#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLCore/Vault/CSVHostImporter.h"
#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl {
namespace {

using Kind = CSVImportWarning::Kind;
using Record = CSVHostImporter::Record;

CSVImportResult parse(const std::string& text, CSVHostImporter::Limits limits = {}) {
  return CSVHostImporter::parseCSV(text, limits);
}

CSVImportError errorOf(const std::string& text, CSVHostImporter::Limits limits = {}) {
  try {
    CSVHostImporter::parseData(Bytes(text.begin(), text.end()), limits);
  } catch (const CSVImportError& error) {
    return error;
  }
  ADD_FAILURE() << "parsed: " << text;
  return CSVImportError::missingHeader();
}

// RFC 4180 section 2, examples 1 to 7.
TEST(CSVHostImporter, ReadsRFC4180Records) {
  EXPECT_EQ(CSVHostImporter::records("aaa,bbb,ccc\r\nzzz,yyy,xxx\r\n"),
            (std::vector<Record>{{{"aaa", "bbb", "ccc"}, 1}, {{"zzz", "yyy", "xxx"}, 2}}));
  EXPECT_EQ(CSVHostImporter::records("aaa,bbb,ccc\r\nzzz,yyy,xxx"),
            (std::vector<Record>{{{"aaa", "bbb", "ccc"}, 1}, {{"zzz", "yyy", "xxx"}, 2}}));
  EXPECT_EQ(CSVHostImporter::records("\"aaa\",\"bbb\",\"ccc\"\r\nzzz,yyy,xxx"),
            (std::vector<Record>{{{"aaa", "bbb", "ccc"}, 1}, {{"zzz", "yyy", "xxx"}, 2}}));
  EXPECT_EQ(CSVHostImporter::records("\"aaa\",\"b\r\nbb\",\"ccc\"\r\nzzz,yyy,xxx"),
            (std::vector<Record>{{{"aaa", "b\r\nbb", "ccc"}, 1}, {{"zzz", "yyy", "xxx"}, 3}}));
  EXPECT_EQ(CSVHostImporter::records("\"aaa\",\"b\"\"bb\",\"ccc\""),
            (std::vector<Record>{{{"aaa", "b\"bb", "ccc"}, 1}}));
  EXPECT_EQ(CSVHostImporter::records("a\rb\nc"), (std::vector<Record>{{{"a"}, 1}, {{"b"}, 2}, {{"c"}, 3}}));
  EXPECT_EQ(CSVHostImporter::records("\"\""), (std::vector<Record>{{{""}, 1}}));
  EXPECT_TRUE(CSVHostImporter::records("").empty());
}

// Python's csv module reads the same records from well-formed texts.
TEST(CSVHostImporter, AgreesWithPythonCsvModule) {
  const std::vector<std::string> texts = {
      "label,address\nweb,web.example\n",
      "a,\"b,c\",\"d\ne\",\"f\"\"g\"\r\n,,\r\n\"\",x",
      "x\r\ny\rz\n\n\nlast",
      "\"multi\nline\nfield\",2\n3,4\n",
      "caf\xc3\xa9,\"\xe2\x9c\x93\",\xf0\x9f\x90\xb1\n",
  };
  const std::string reader =
      "import csv, io, json, sys\n"
      "rows = list(csv.reader(io.StringIO(sys.stdin.read(), newline=''), strict=True))\n"
      "print(json.dumps([r if r else [''] for r in rows]))\n";
  for (const std::string& text : texts) {
    const CommandResult python = runCommand({"/usr/bin/python3", "-c", reader}, text);
    ASSERT_EQ(python.exitCode, 0) << python.standardError;
    std::vector<std::vector<std::string>> ours;
    for (const Record& record : CSVHostImporter::records(text)) ours.push_back(record.fields);
    EXPECT_EQ(ours, nlohmann::json::parse(python.standardOutput).get<std::vector<std::vector<std::string>>>())
        << text;
  }
}

TEST(CSVHostImporter, WholeFileErrors) {
  struct Row {
    std::string text;
    CSVImportError expected;
  };
  const Row rows[] = {
      {"", CSVImportError::missingHeader()},
      {"\naddress\nx", CSVImportError::missingHeader()},
      {"   \nx", CSVImportError::unknownColumn("")},
      {"label,hostname\n", CSVImportError::unknownColumn("hostname")},
      {"address," + std::string(70, 'q') + "\n", CSVImportError::unknownColumn(std::string(64, 'q'))},
      {"address,Address\n", CSVImportError::duplicateColumn("address")},
      {"label,port\n", CSVImportError::missingAddressColumn()},
      {std::string("address\nx\0y\n", 11), CSVImportError::binaryContent()},
      {"address\n\xff\n", CSVImportError::notUTF8()},
      {"address\n \"x\"\n", CSVImportError::malformedQuote(2)},
      {"address\n\"x\"y\n", CSVImportError::malformedQuote(2)},
      {"address\nx\"y\n", CSVImportError::malformedQuote(2)},
      {"address\n\"x\n\ny", CSVImportError::malformedQuote(2)},
      {"address\n\"x\"\"", CSVImportError::malformedQuote(2)},
  };
  for (const Row& row : rows) EXPECT_EQ(errorOf(row.text), row.expected) << row.text;

  CSVHostImporter::Limits small;
  small.maxBytes = 16;
  EXPECT_EQ(errorOf("\xEF\xBB\xBF"
                    "address\nabcdef",
                    small)
                .errorCase(),
            CSVImportError::Case::inputTooLarge);
  EXPECT_EQ(parse("\xEF\xBB\xBF"
                  "address\nabcd",
                  small)
                .hosts.size(),
            1U);  // exactly 16 bytes, mark removed
  EXPECT_EQ(errorOf(std::string(1048577, 'a')), CSVImportError::inputTooLarge(1048576));
}

TEST(CSVHostImporter, DraftsAndLineWarnings) {
  const std::string text =
      " Label , ADDRESS ,port,username,group,tags\r\n"  // 1
      "Web,web.example,22,deploy,Prod,prod; web ;prod;;\r\n"
      ",  db.example  ,+22,,,\r\n"  // 3
      "\r\n"
      " , ,,,,\r\n"                  // 5: blank
      "x,y.example,22,,,,extra\r\n"  // 6
      "a,\"multi\nline\",22,,,\r\n"  // 7: address with a line break
      "b,b.example,65536,,,\r\n"     // 9
      "c,c.example,0,,,\r\n"
      "d,d.example,22a,,,\r\n"
      "e,e.example,-1,,,\r\n"
      "f,,22,,,\r\n"      // 13
      "g,in ner,,,,\r\n"  // 14
      "h,tab\there,,,,\r\n"
      "i,i.example,65535,,,\r\n";  // 16
  const CSVImportResult result = parse(text);
  EXPECT_EQ(result.hosts, (std::vector<CSVHostDraft>{
                              {"Web", "web.example", 22, "deploy", "Prod", {"prod", "web"}, 2},
                              {"db.example", "db.example", 22, std::nullopt, std::nullopt, {}, 3},
                              {"i", "i.example", 65535, std::nullopt, std::nullopt, {}, 16},
                          }));
  EXPECT_EQ(result.warnings, (std::vector<CSVImportWarning>{{6, Kind::wrongFieldCount},
                                                            {7, Kind::invalidAddress},
                                                            {9, Kind::invalidPort},
                                                            {10, Kind::invalidPort},
                                                            {11, Kind::invalidPort},
                                                            {12, Kind::invalidPort},
                                                            {13, Kind::missingAddress},
                                                            {14, Kind::invalidAddress},
                                                            {15, Kind::invalidAddress}}));

  CSVHostImporter::Limits two;
  two.maxHosts = 2;
  const auto limited = parse("address\na\nb\nc\nd\n", two);
  EXPECT_EQ(limited.hosts.size(), 2U);
  EXPECT_EQ(limited.warnings, (std::vector<CSVImportWarning>{{4, Kind::tooManyHosts}}));
  EXPECT_EQ(parse("label,address\n" + std::string(1020, ' ') + "abcde,x\n").warnings,
            (std::vector<CSVImportWarning>{{2, Kind::valueTooLong}}));

  const SSHHost host = result.hosts[0].makeHost(std::nullopt, {});
  EXPECT_EQ(host.label, "Web");
  EXPECT_EQ(host.address, "web.example");
  EXPECT_EQ(host.port, 22);
  EXPECT_EQ(host.username, "deploy");
  EXPECT_TRUE(host.tagIDs.empty());
  EXPECT_EQ(host.connectionKind, "ssh");
}

}  // namespace
}  // namespace cvl
