#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failures of the database access layer: SQLite's own errors (with the statement that
// failed) and rows or documents that cannot become records.
class DatabaseError : public Error {
 public:
  enum class Case { sqlite, decoding, encoding, misuse };

  static DatabaseError sqlite(int resultCode, int extendedResultCode, std::string message, std::string sql);
  static DatabaseError decoding(std::string message);
  static DatabaseError encoding(std::string message);
  static DatabaseError misuse(std::string message);

  Case errorCase() const { return case_; }
  // SQLite result codes; 0 for errors that do not come from SQLite.
  int resultCode() const { return resultCode_; }
  int extendedResultCode() const { return extendedResultCode_; }
  const std::string& message() const { return message_; }
  const std::string& sql() const { return sql_; }
  bool isConstraintViolation() const;
  // SQLITE_FULL: the disk (or the database's size limit) has no room for the write.
  bool isDiskFull() const;

 private:
  DatabaseError(Case errorCase, int resultCode, int extendedResultCode, std::string message, std::string sql);

  Case case_;
  int resultCode_;
  int extendedResultCode_;
  std::string message_;
  std::string sql_;
};

}  // namespace cvl
