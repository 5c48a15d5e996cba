/*
 * Turns CSV text with a header row into host drafts and warnings. parseData checks the size and
 * the UTF-8, records splits the text into fields under the quoting rules, and parseCSV checks the
 * header and then each data row. Trouble with the input as a whole, its header or its quoting
 * throws and yields no hosts, while a bad row is skipped with a warning that carries its line.
 * makeHost turns a draft into an SSHHost once the caller has IDs for the group and tags.
 */
#include "CVLCore/Vault/CSVHostImporter.h"

#include <algorithm>
#include <chrono>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

// number is the byte limit for inputTooLarge and the line for malformedQuote; the other cases
// ignore it.
std::string describe(CSVImportError::Case errorCase, std::int64_t number, const std::string& name) {
  using Case = CSVImportError::Case;
  switch (errorCase) {
    case Case::inputTooLarge:
      return "inputTooLarge(limit: " + std::to_string(number) + ")";
    case Case::unknownColumn:
      return "unknownColumn(\"" + name + "\")";
    case Case::duplicateColumn:
      return "duplicateColumn(\"" + name + "\")";
    case Case::malformedQuote:
      return "malformedQuote(line: " + std::to_string(number) + ")";
    case Case::notUTF8:
      return "notUTF8";
    case Case::binaryContent:
      return "binaryContent";
    case Case::missingHeader:
      return "missingHeader";
    case Case::missingAddressColumn:
      return "missingAddressColumn";
  }
  return "unknown";
}

bool allBlank(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(),
                     [](const std::string& field) { return Text::trimmingWhitespace(field).empty(); });
}

bool isValidAddress(std::string_view address) {
  for (char32_t scalar : Text::scalars(address)) {
    if (Text::isWhitespaceOrNewline(scalar) || Text::isControlCharacter(scalar)) return false;
  }
  return true;
}

// Keeps the first of equal tags, in input order: "db; web;;db" gives db and web. The comparison is
// case-sensitive, so DB and db both stay.
std::vector<std::string> tagList(const std::optional<std::string>& value) {
  std::vector<std::string> tags;
  if (!value) return tags;
  std::string_view rest = *value;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    // Without a semicolon find gives npos, and substr then takes all that is left, so the last tag
    // is handled before the loop ends.
    const std::string tag = Text::trimmingWhitespace(rest.substr(0, semicolon));
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return tags;
}

}  // namespace

CSVImportError::CSVImportError(Case errorCase, std::int64_t number, std::string name)
    : Error(describe(errorCase, number, name)), case_(errorCase), number_(number), name_(std::move(name)) {}

CSVImportError CSVImportError::inputTooLarge(std::int64_t limit) {
  return CSVImportError(Case::inputTooLarge, limit, {});
}
CSVImportError CSVImportError::unknownColumn(std::string name) {
  return CSVImportError(Case::unknownColumn, 0, std::move(name));
}
CSVImportError CSVImportError::duplicateColumn(std::string name) {
  return CSVImportError(Case::duplicateColumn, 0, std::move(name));
}
CSVImportError CSVImportError::malformedQuote(std::int64_t line) {
  return CSVImportError(Case::malformedQuote, line, {});
}

// One pass with two states, inside and outside quotes. hadQuotes remembers that the current field
// had a quoted part, so that an empty quoted field still counts and text after a closing quote is
// an error. recordLine keeps the line where the record began, which can lie above line when a
// quoted field spans lines.
std::vector<CSVHostImporter::Record> CSVHostImporter::records(std::string_view text) {
  std::vector<Record> out;
  std::string field;
  std::vector<std::string> fields;
  std::int64_t line = 1;
  std::int64_t recordLine = 1;
  std::int64_t quoteLine = 1;
  bool hadQuotes = false;
  bool quoted = false;
  const auto endField = [&] {
    fields.push_back(std::move(field));
    // A moved-from string has no fixed content, so it is cleared before the next field uses it.
    field.clear();
    hadQuotes = false;
  };
  // Multi-byte UTF-8 sequences never hold these ASCII bytes, so bytes stand in for scalars.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes stands for one: "a""b" becomes a"b. The extra step passes
        // over the second.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
    } else if (c == '"') {
      // A quote may open a field only at its start, and only once: both ab"c" and "a""b" with a
      // space between the middle quotes fail.
      if (!field.empty() || hadQuotes) throw CSVImportError::malformedQuote(line);
      quoted = true;
      hadQuotes = true;
      quoteLine = line;
    } else if (c == '\r' || c == '\n') {
      // CRLF is one break. Without this step its second byte would add an empty record and shift
      // the line numbers.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endField();
      out.push_back({std::move(fields), recordLine});
      fields.clear();
      ++line;
      recordLine = line;
    } else {
      if (hadQuotes) throw CSVImportError::malformedQuote(line);
      field += c;
    }
  }
  // Names the line where the open quote began, as line may have moved on since.
  if (quoted) throw CSVImportError::malformedQuote(quoteLine);
  // Stores a last record that has no line break after it. After a final break all three tests are
  // false and no extra record appears. Text ending in "a," has one stored field and gets an empty
  // second one; hadQuotes covers a lone "" at the end.
  if (!field.empty() || !fields.empty() || hadQuotes) {
    endField();
    out.push_back({std::move(fields), recordLine});
  }
  return out;
}

std::optional<std::string> CSVHostImporter::value(const std::vector<std::string>& fields,
                                                  const std::map<std::string, std::size_t>& header,
                                                  std::string_view column) {
  const auto found = header.find(std::string(column));
  // A column not in the header, a record that is too short and a blank value all give none.
  if (found == header.end() || found->second >= fields.size()) return std::nullopt;
  std::string trimmed = Text::trimmingWhitespace(fields[found->second]);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

CSVImportResult CSVHostImporter::parseData(ByteView data, const Limits& limits) {
  if (static_cast<std::int64_t>(data.size()) > limits.maxBytes)
    throw CSVImportError::inputTooLarge(limits.maxBytes);
  const std::optional<std::string> text = Text::decodeUTF8Strict(data);
  if (!text) throw CSVImportError::notUTF8();
  return parseCSV(*text, limits);
}

CSVImportResult CSVHostImporter::parseCSV(std::string_view text, const Limits& limits) {
  using Kind = CSVImportWarning::Kind;
  // Repeated from parseData because this method can be called directly with text.
  if (static_cast<std::int64_t>(text.size()) > limits.maxBytes)
    throw CSVImportError::inputTooLarge(limits.maxBytes);
  if (text.find('\0') != std::string_view::npos) throw CSVImportError::binaryContent();
  // A byte order mark left in place would become part of the first column's name and make it
  // unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<Record> all = records(text);
  // A blank first line arrives as a record with one empty field, not as a record without fields.
  if (all.empty() || (all[0].fields.size() == 1 && all[0].fields[0].empty()))
    throw CSVImportError::missingHeader();

  std::map<std::string, std::size_t> header;
  for (std::size_t i = 0; i < all[0].fields.size(); ++i) {
    // Trimming and lower-casing come first, so "Address" and " address" name the same column and
    // together count as a duplicate.
    const std::string name = Text::lowercased(Text::trimmingWhitespace(all[0].fields[i]));
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
      throw CSVImportError::unknownColumn(Text::prefixCharacters(name, 64));
    }
    if (!header.emplace(name, i).second) throw CSVImportError::duplicateColumn(name);
  }
  if (!header.contains("address")) throw CSVImportError::missingAddressColumn();

  CSVImportResult result;
  for (std::size_t r = 1; r < all.size(); ++r) {
    const Record& record = all[r];
    const auto warn = [&](Kind kind) { result.warnings.push_back({record.line, kind}); };
    // Comes before the field count test, so an empty line or one like ",," passes without a
    // warning.
    if (allBlank(record.fields)) continue;
    if (record.fields.size() != all[0].fields.size()) {
      warn(Kind::wrongFieldCount);
      continue;
    }
    if (std::any_of(record.fields.begin(), record.fields.end(), [&](const std::string& field) {
          return static_cast<std::int64_t>(Text::characterCount(field)) > limits.maxValueLength;
        })) {
      warn(Kind::valueTooLong);
      continue;
    }
    if (static_cast<std::int64_t>(result.hosts.size()) >= limits.maxHosts) {
      // Leaves the loop, so one warning stands for all the rows that remain.
      warn(Kind::tooManyHosts);
      break;
    }
    const auto field = [&](std::string_view column) { return value(record.fields, header, column); };
    const auto address = field("address");
    if (!address) {
      warn(Kind::missingAddress);
      continue;
    }
    if (!isValidAddress(*address)) {
      warn(Kind::invalidAddress);
      continue;
    }
    // Stays none when the port is blank or has no column. A given port must lie in 1 to 65535; 0
    // or 65536 drops the whole row.
    std::optional<std::int64_t> port;
    if (const auto portText = field("port")) {
      port = Text::decimalInteger(*portText);
      if (!port || *port < 1 || *port > 65535) {
        warn(Kind::invalidPort);
        continue;
      }
    }
    result.hosts.push_back({field("label").value_or(*address), *address, port, field("username"),
                            field("group"), tagList(field("tags")), record.line});
  }
  return result;
}

// The draft's own group and tag names are not copied; the caller must have matched them to IDs.
SSHHost CSVHostDraft::makeHost(const std::optional<UUID>& groupID, const std::vector<UUID>& tagIDs) const {
  SSHHost host;
  host.label = label;
  host.address = address;
  host.port = port;
  host.username = username;
  host.groupID = groupID;
  host.tagIDs = tagIDs;
  host.connectionKind = "ssh";
  host.updatedAt = std::chrono::system_clock::now();
  return host;
}

}  // namespace cvl
