/*
 * Builds database errors through named factories, of which only the one for SQLite's own failures
 * carries result codes and statement text. The private constructor passes the base class a
 * finished message from describe and keeps the parts, so callers can show one line or branch on
 * the codes.
 */
#include "CVLCore/Database/DatabaseError.h"

#include <sqlite3.h>

#include <utility>

namespace cvl {

namespace {

std::string describe(DatabaseError::Case errorCase, int code, const std::string& message,
                     const std::string& sql) {
  switch (errorCase) {
    case DatabaseError::Case::sqlite: {
      std::string text = "SQLite error " + std::to_string(code) + ": " + message;
      // A failed open has no statement, so its text ends after the message.
      if (!sql.empty()) text += " - while executing `" + sql + "`";
      return text;
    }
    case DatabaseError::Case::decoding:
      return "decoding failed: " + message;
    case DatabaseError::Case::encoding:
      return "encoding failed: " + message;
    case DatabaseError::Case::misuse:
      return "database misuse: " + message;
  }
  return message;
}

}  // namespace

// The base class is initialized before the members, so describe reads message and sql before they
// are moved away.
DatabaseError::DatabaseError(Case errorCase, int resultCode, int extendedResultCode, std::string message,
                             std::string sql)
    : Error(describe(errorCase, resultCode, message, sql)),
      case_(errorCase),
      resultCode_(resultCode),
      extendedResultCode_(extendedResultCode),
      message_(std::move(message)),
      sql_(std::move(sql)) {}

DatabaseError DatabaseError::sqlite(int resultCode, int extendedResultCode, std::string message,
                                    std::string sql) {
  return DatabaseError(Case::sqlite, resultCode, extendedResultCode, std::move(message), std::move(sql));
}

DatabaseError DatabaseError::decoding(std::string message) {
  return DatabaseError(Case::decoding, 0, 0, std::move(message), {});
}

DatabaseError DatabaseError::encoding(std::string message) {
  return DatabaseError(Case::encoding, 0, 0, std::move(message), {});
}

DatabaseError DatabaseError::misuse(std::string message) {
  return DatabaseError(Case::misuse, 0, 0, std::move(message), {});
}

bool DatabaseError::isConstraintViolation() const {
  // This compares the primary code, so unique, primary key and foreign key failures all match.
  return case_ == Case::sqlite && resultCode_ == SQLITE_CONSTRAINT;
}

// Also true for the I/O failures that Database::throwError turns into SQLITE_FULL.
bool DatabaseError::isDiskFull() const { return case_ == Case::sqlite && resultCode_ == SQLITE_FULL; }

}  // namespace cvl
