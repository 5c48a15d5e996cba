/*
 * Declares the value types and static entry points that turn a comma-separated host list into host
 * drafts. Trouble with a single line travels as a CSVImportWarning beside the hosts in a
 * CSVImportResult, whereas CSVImportError carries a cause that ends the import without a result. A
 * draft names its group and tags as text and makeHost takes ids, so the names must be resolved
 * between the two steps. The importer holds no state: its constructor is deleted, and both parse
 * functions are handed their limits.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

struct CSVHostDraft {
  std::string label;
  std::string address;
  // An unset value here compares unequal to 0 or to an empty string, so operator== tells an absent
  // field from a blank one.
  std::optional<std::int64_t> port;
  std::optional<std::string> username;
  std::optional<std::string> group;
  std::vector<std::string> tags;
  std::int64_t line = 0;

  bool operator==(const CSVHostDraft&) const = default;

  // A new host; the caller has resolved the group and tag names into ids.
  SSHHost makeHost(const std::optional<UUID>& groupID, const std::vector<UUID>& tagIDs) const;
};

struct CSVImportWarning {
  enum class Kind {
    wrongFieldCount,
    missingAddress,
    invalidAddress,
    invalidPort,
    valueTooLong,
    tooManyHosts
  };

  std::int64_t line = 0;
  Kind kind = Kind::wrongFieldCount;

  bool operator==(const CSVImportWarning&) const = default;
};

template <>
struct EnumRawValues<CSVImportWarning::Kind> {
  using Kind = CSVImportWarning::Kind;
  // The size is written out, so a new Kind needs both an entry and a larger count. An entry too
  // many fails to compile; one too few leaves a pair of wrongFieldCount and an empty name at the
  // end.
  static constexpr std::array<std::pair<Kind, std::string_view>, 6> cases{{
      {Kind::wrongFieldCount, "wrongFieldCount"},
      {Kind::missingAddress, "missingAddress"},
      {Kind::invalidAddress, "invalidAddress"},
      {Kind::invalidPort, "invalidPort"},
      {Kind::valueTooLong, "valueTooLong"},
      {Kind::tooManyHosts, "tooManyHosts"},
  }};
};

struct CSVImportResult {
  std::vector<CSVHostDraft> hosts;
  std::vector<CSVImportWarning> warnings;

  bool operator==(const CSVImportResult&) const = default;
};

class CSVImportError : public Error {
 public:
  enum class Case {
    inputTooLarge,
    unknownColumn,
    duplicateColumn,
    malformedQuote,
    notUTF8,
    binaryContent,
    missingHeader,
    missingAddressColumn
  };

  // The constructor is private, so a new error starts from one of these factories. The cases
  // without a detail pass 0 and an empty name.
  static CSVImportError inputTooLarge(std::int64_t limit);
  static CSVImportError unknownColumn(std::string name);
  static CSVImportError duplicateColumn(std::string name);
  static CSVImportError malformedQuote(std::int64_t line);
  static CSVImportError notUTF8() { return CSVImportError(Case::notUTF8, 0, {}); }
  static CSVImportError binaryContent() { return CSVImportError(Case::binaryContent, 0, {}); }
  static CSVImportError missingHeader() { return CSVImportError(Case::missingHeader, 0, {}); }
  static CSVImportError missingAddressColumn() { return CSVImportError(Case::missingAddressColumn, 0, {}); }

  Case errorCase() const { return case_; }
  // The limit of inputTooLarge or the line of malformedQuote.
  std::int64_t number() const { return number_; }
  // The column name of unknownColumn and duplicateColumn.
  const std::string& name() const { return name_; }
  // Compares the details as well as the case: inputTooLarge(10) and inputTooLarge(20) are
  // different errors.
  bool operator==(const CSVImportError& other) const {
    return case_ == other.case_ && number_ == other.number_ && name_ == other.name_;
  }

 private:
  CSVImportError(Case errorCase, std::int64_t number, std::string name);
  Case case_;
  std::int64_t number_;
  std::string name_;
};

// Reads a comma-separated host list (RFC 4180 quoting) into drafts and per-line warnings.
// Pure; it never touches the database.
class CSVHostImporter {
 public:
  CSVHostImporter() = delete;

  static constexpr std::array<std::string_view, 6> columns = {"label",    "address", "port",
                                                              "username", "group",   "tags"};

  struct Limits {
    // 1048576 is 1024 * 1024, one MiB.
    std::int64_t maxBytes = 1048576;
    std::int64_t maxHosts = 5000;
    std::int64_t maxValueLength = 1024;

    // The empty braces pick up the member initialisers above, so the default numbers are kept in
    // one place.
    static Limits defaultLimits() { return {}; }
  };

  struct Record {
    std::vector<std::string> fields;
    std::int64_t line = 0;
    bool operator==(const Record&) const = default;
  };

  static CSVImportResult parseData(ByteView data, const Limits& limits);
  static CSVImportResult parseCSV(std::string_view text, const Limits& limits);
  // Throws malformedQuote.
  static std::vector<Record> records(std::string_view text);
  // The field trimmed of spaces and tabs; none when the column is absent or the field empty.
  static std::optional<std::string> value(const std::vector<std::string>& fields,
                                          const std::map<std::string, std::size_t>& header,
                                          std::string_view column);
};

}  // namespace cvl
