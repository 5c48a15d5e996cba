#pragma once

#include <set>
#include <string>

#include "CVLCore/Database/DatabaseValue.h"

struct sqlite3_stmt;

namespace cvl {

class Database;

// One prepared SQL statement, with the tables it reads and the tables it may write as the
// authorizer reported them when it was compiled.
class Statement {
 public:
  Statement(Database& database, sqlite3_stmt* handle, std::string sql, std::set<std::string> readTables,
            std::set<std::string> writeTables);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* handle() const { return handle_; }
  const std::string& sql() const { return sql_; }
  const std::set<std::string>& readTables() const { return readTables_; }
  const std::set<std::string>& writeTables() const { return writeTables_; }

  // Resets the statement and binds the arguments by position.
  void bind(const StatementArguments& arguments);
  // While its rows are being handed out, a cached statement cannot serve a nested query.
  bool isRunning() const { return running_; }
  void setRunning(bool running) { running_ = running; }

 private:
  Database& database_;
  sqlite3_stmt* handle_;
  std::string sql_;
  std::set<std::string> readTables_;
  std::set<std::string> writeTables_;
  bool running_ = false;
};

}  // namespace cvl
