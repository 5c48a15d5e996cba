#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CVLCore/Database/DatabaseValue.h"
#include "CVLCore/Database/Row.h"
#include "CVLCore/Database/Statement.h"

struct sqlite3;

namespace cvl {

// One SQLite connection. Readers and writers hand it to the closures of their accesses;
// it is only ever used by one thread at a time.
class Database {
 public:
  enum class Mode { readWrite, readOnly };

  // Opens (creating when read-write) the database at the path; ":memory:" opens a
  // private in-memory database. Foreign keys are enforced.
  Database(const std::string& path, Mode mode, std::string label);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& label() const { return label_; }
  sqlite3* handle() const { return handle_; }

  // Runs every statement of the text; arguments are allowed for a single statement only.
  void execute(std::string_view sql, const StatementArguments& arguments = {});
  std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
  std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});
  // Calls the function for each row as it is stepped.
  void forEachRow(std::string_view sql, const StatementArguments& arguments,
                  const std::function<void(Row&)>& body);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changesCount() const;
  bool isInsideTransaction() const;

  // Read tracking: while on, the tables of every statement run are collected.
  void beginReadTracking();
  std::set<std::string> endReadTracking();
  // Write tracking: while on, the tables of statements that changed rows are collected.
  void beginWriteTracking();
  std::set<std::string> endWriteTracking();

  [[noreturn]] void throwError(int code, std::string_view sql) const;

 private:
  struct AuthorizerTarget {
    std::set<std::string> reads;
    std::set<std::string> writes;
  };

  static int authorize(void* context, int action, const char* first, const char* second, const char*,
                       const char*);
  Statement& cachedStatement(std::string_view sql);
  std::unique_ptr<Statement> prepare(std::string_view sql, const char** tail);
  // Steps the statement to its end or, with a body, row by row.
  void run(Statement& statement, const StatementArguments& arguments, const std::function<void(Row&)>* body);

  sqlite3* handle_ = nullptr;
  std::string label_;
  AuthorizerTarget* authorizerTarget_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
  std::optional<std::set<std::string>> trackedReads_;
  std::optional<std::set<std::string>> trackedWrites_;
};

}  // namespace cvl
