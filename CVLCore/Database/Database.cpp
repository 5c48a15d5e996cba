/*
 * Wraps one SQLite connection: it opens the file, compiles statements and caches them by their
 * text, steps them and turns failures into DatabaseError. While a statement compiles, the
 * authorizer notes the tables it reads and writes. Both execute and forEachRow, on which the fetch
 * methods are built, go through run, which adds those tables to the tracked sets. A caller that
 * puts its work between a begin and an end call thus learns which tables were involved.
 */
#include "CVLCore/Database/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "CVLCore/Database/DatabaseError.h"

namespace cvl {

namespace {

constexpr int busyTimeoutMilliseconds = 5000;

// SQLite ignores case in table names, so lowercasing makes differently spelled names meet in the
// sets. Null becomes an empty string.
std::string lowercasedName(const char* name) {
  std::string text = name ? name : "";
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only the owner reads the database: SQLite makes it 0644 under the usual umask, and gives its
// WAL and shared-memory files the database file's mode. Files of an earlier run are narrowed.
void makeOwnerOnly(const std::string& path) {
  // An empty path, ":memory:" and URIs are not plain file names; opening them here would create a
  // stray file or fail.
  if (path.empty() || path.starts_with(":") || path.starts_with("file:")) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // SQLite's own open reports the failure
  ::close(fd);
  for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
    struct stat status {};
    // The mask only takes permissions away: 0644 becomes 0600. Files that are missing, not regular
    // or owned by someone else are left alone.
    if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0) {
      ::chmod(file.c_str(), status.st_mode & 0700);
    }
  }
}

}  // namespace

Database::Database(const std::string& path, Mode mode, std::string label) : label_(std::move(label)) {
  // This comes before SQLite's open so that a new file starts out with mode 0600. A read-only open
  // must neither create nor change the file.
  if (mode != Mode::readOnly) makeOwnerOnly(path);
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  flags |= mode == Mode::readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int code = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
  if (code != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null when memory ran out.
    std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw DatabaseError::sqlite(code & 0xff, code, message, {});
  }
  sqlite3_extended_result_codes(handle_, 1);
  sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
  // The authorizer must be in place before the first statement is compiled, or that statement's
  // tables would go unrecorded.
  sqlite3_set_authorizer(handle_, &Database::authorize, this);
  try {
    execute("PRAGMA foreign_keys = ON");
    execute("PRAGMA temp_store = MEMORY");
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the connection is closed here.
    statements_.clear();
    sqlite3_close_v2(handle_);
    throw;
  }
}

Database::~Database() {
  // Statements go first, because sqlite3_close_v2 keeps a connection alive until its last
  // statement is finalized.
  statements_.clear();
  sqlite3_close_v2(handle_);
}

int Database::authorize(void* context, int action, const char* first, const char*, const char*, const char*) {
  auto* target = static_cast<Database*>(context)->authorizerTarget_;
  // There is a target only during prepare. When SQLite recompiles a statement by itself while
  // stepping, nothing is recorded. The answer is SQLITE_OK in either case: this observes and
  // denies nothing.
  if (!target) return SQLITE_OK;
  switch (action) {
    case SQLITE_READ:
      target->reads.insert(lowercasedName(first));
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      target->writes.insert(lowercasedName(first));
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

void Database::throwError(int code, std::string_view sql) const {
  int extended = sqlite3_extended_errcode(handle_);
  std::string message = sqlite3_errmsg(handle_);
  // The low byte is the primary code: 1555 & 0xff is 19, a constraint failure. If the connection's
  // last error has another primary code, it belongs to a different call, and the generic text is
  // used.
  if ((extended & 0xff) != (code & 0xff)) {
    extended = code;
    message = sqlite3_errstr(code);
  }
  // Growing the shared-memory index of the write-ahead log on a full disk fails as an I/O
  // error; it is the same full disk as a failed page write.
  if ((code & 0xff) == SQLITE_IOERR && sqlite3_system_errno(handle_) == ENOSPC) {
    // Only the primary code changes, so isDiskFull holds while the extended code keeps the I/O
    // detail.
    code = SQLITE_FULL;
    message = sqlite3_errstr(SQLITE_FULL);
  }
  throw DatabaseError::sqlite(code & 0xff, extended, message, std::string(sql));
}

std::unique_ptr<Statement> Database::prepare(std::string_view sql, const char** tail) {
  AuthorizerTarget target;
  authorizerTarget_ = &target;
  sqlite3_stmt* handle = nullptr;
  int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &handle, tail);
  // The target lives on this stack frame, so the pointer is cleared before any return or throw.
  authorizerTarget_ = nullptr;
  if (code != SQLITE_OK) {
    sqlite3_finalize(handle);
    throwError(code, sql);
  }
  // Text with only blanks or comments compiles to no statement.
  if (!handle) return nullptr;
  return std::make_unique<Statement>(*this, handle, std::string(sqlite3_sql(handle)), std::move(target.reads),
                                     std::move(target.writes));
}

Statement& Database::cachedStatement(std::string_view sql) {
  std::string key(sql);
  if (auto found = statements_.find(key); found != statements_.end()) return *found->second;
  const char* tail = nullptr;
  auto statement = prepare(sql, &tail);
  // A final semicolon belongs to the statement, so "SELECT 1; " passes while "SELECT 1; SELECT 2"
  // throws.
  if (!statement || std::any_of(tail, sql.data() + sql.size(), [](char c) { return !std::isspace(c); })) {
    throw DatabaseError::misuse("expected exactly one SQL statement: " + key);
  }
  // The reference stays valid as the cache grows, since the map owns the statement through a
  // pointer and drops entries only when the connection closes.
  auto& stored = *statement;
  statements_.emplace(std::move(key), std::move(statement));
  return stored;
}

void Database::run(Statement& statement, const StatementArguments& arguments,
                   const std::function<void(Row&)>* body) {
  statement.bind(arguments);
  // Reads are noted before stepping, so a query that finds no rows still counts its tables.
  if (trackedReads_) trackedReads_->insert(statement.readTables().begin(), statement.readTables().end());
  auto changesBefore = sqlite3_total_changes64(handle_);
  auto handle = statement.handle();
  std::shared_ptr<const RowColumns> columns;
  statement.setRunning(true);
  // Clears the flag on every way out, exceptions included; otherwise forEachRow would take the
  // statement for busy from then on.
  struct Finished {
    Statement& statement;
    ~Finished() { statement.setRunning(false); }
  } finished{statement};
  int code;
  while ((code = sqlite3_step(handle)) == SQLITE_ROW) {
    if (!body) continue;
    if (!columns) {
      std::vector<std::string> names;
      for (int i = 0; i < sqlite3_column_count(handle); ++i)
        names.emplace_back(sqlite3_column_name(handle, i));
      columns = std::make_shared<RowColumns>(std::move(names));
    }
    try {
      Row row(columns, handle);
      (*body)(row);
    } catch (...) {
      // A statement left in mid-step would hold its read transaction open.
      sqlite3_reset(handle);
      throw;
    }
  }
  if (code != SQLITE_DONE) {
    sqlite3_reset(handle);
    throwError(code, statement.sql());
  }
  // An UPDATE that matches no row leaves the total unchanged and so reports no written table.
  if (trackedWrites_ && sqlite3_total_changes64(handle_) != changesBefore) {
    trackedWrites_->insert(statement.writeTables().begin(), statement.writeTables().end());
  }
  sqlite3_reset(handle);
}

void Database::execute(std::string_view sql, const StatementArguments& arguments) {
  if (auto cached = statements_.find(std::string(sql)); cached != statements_.end()) {
    run(*cached->second, arguments, nullptr);
    return;
  }
  const char* tail = nullptr;
  auto first = prepare(sql, &tail);
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  bool single = std::all_of(rest.begin(), rest.end(), [](char c) { return std::isspace(c); });
  if (!single && !arguments.empty()) {
    throw DatabaseError::misuse("arguments given for several SQL statements");
  }
  if (first && single) {
    auto& statement = *first;
    // Cached before it runs, so the next call with the same text skips compiling.
    statements_.emplace(std::string(sql), std::move(first));
    run(statement, arguments, nullptr);
    return;
  }
  if (first) run(*first, arguments, nullptr);
  while (!rest.empty()) {
    auto next = prepare(rest, &tail);
    rest = std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (next) run(*next, {}, nullptr);
    if (!next) break;
  }
}

void Database::forEachRow(std::string_view sql, const StatementArguments& arguments,
                          const std::function<void(Row&)>& body) {
  auto& statement = cachedStatement(sql);
  // A body may run the same SQL again. Rebinding the statement being stepped would disturb the
  // outer loop, so the inner call gets a temporary one that is not cached.
  if (!statement.isRunning()) {
    run(statement, arguments, &body);
    return;
  }
  const char* tail = nullptr;
  auto nested = prepare(sql, &tail);
  run(*nested, arguments, &body);
}

std::vector<Row> Database::fetchAll(std::string_view sql, const StatementArguments& arguments) {
  std::vector<Row> rows;
  forEachRow(sql, arguments, [&](Row& row) { rows.push_back(std::move(row)); });
  return rows;
}

std::optional<Row> Database::fetchOne(std::string_view sql, const StatementArguments& arguments) {
  std::optional<Row> first;
  forEachRow(sql, arguments, [&](Row& row) {
    // Later rows are still stepped and dropped: a query matching 1000 rows costs 1000 steps even
    // though one is kept.
    if (!first) first = std::move(row);
  });
  return first;
}

std::int64_t Database::changesCount() const { return sqlite3_changes64(handle_); }

// Autocommit is off between BEGIN and the commit or rollback, so 0 means an open transaction.
bool Database::isInsideTransaction() const { return sqlite3_get_autocommit(handle_) == 0; }

void Database::beginReadTracking() { trackedReads_.emplace(); }

std::set<std::string> Database::endReadTracking() {
  auto tables = std::move(trackedReads_).value_or(std::set<std::string>{});
  // A moved-from optional still holds a value, so without the reset tracking would stay on. Ending
  // without a begin returns an empty set.
  trackedReads_.reset();
  return tables;
}

void Database::beginWriteTracking() { trackedWrites_.emplace(); }

std::set<std::string> Database::endWriteTracking() {
  auto tables = std::move(trackedWrites_).value_or(std::set<std::string>{});
  trackedWrites_.reset();
  return tables;
}

}  // namespace cvl
