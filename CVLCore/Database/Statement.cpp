/*
 * Owns one prepared SQLite statement and fills in its parameters before each run.
 */
#include "CVLCore/Database/Statement.h"

#include <sqlite3.h>

#include "CVLCore/Database/Database.h"

namespace cvl {

Statement::Statement(Database& database, sqlite3_stmt* handle, std::string sql,
                     std::set<std::string> readTables, std::set<std::string> writeTables)
    : database_(database),
      handle_(handle),
      sql_(std::move(sql)),
      readTables_(std::move(readTables)),
      writeTables_(std::move(writeTables)) {}

// The handle is finalized here and nowhere else in this class, which is why copying is deleted.
Statement::~Statement() { sqlite3_finalize(handle_); }

void Statement::bind(const StatementArguments& arguments) {
  // SQLite refuses to bind to a statement that is still mid-run, so the reset comes first.
  // Clearing then keeps values of an earlier run from leaking in: with three parameters and two
  // arguments, the third is NULL.
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
  if (static_cast<int>(arguments.size()) > sqlite3_bind_parameter_count(handle_)) {
    database_.throwError(SQLITE_RANGE, sql_);
  }
  // SQLite numbers parameters from 1, not 0.
  int index = 1;
  for (const auto& argument : arguments) {
    int code = SQLITE_OK;
    if (auto value = argument.integer()) {
      code = sqlite3_bind_int64(handle_, index, *value);
    } else if (auto value = argument.real()) {
      code = sqlite3_bind_double(handle_, index, *value);
    } else if (auto value = argument.text()) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the arguments may go away before the
      // statement is stepped.
      code = sqlite3_bind_text64(handle_, index, value->data(), value->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto value = argument.blob()) {
      code = sqlite3_bind_blob64(handle_, index, value->data(), value->size(), SQLITE_TRANSIENT);
    } else {
      code = sqlite3_bind_null(handle_, index);
    }
    if (code != SQLITE_OK) database_.throwError(code, sql_);
    ++index;
  }
}

}  // namespace cvl
