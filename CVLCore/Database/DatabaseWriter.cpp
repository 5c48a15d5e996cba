/*
 * Wraps a body in BEGIN and COMMIT on a given connection, and rolls back and rethrows when the
 * body or the commit fails.
 */
#include "CVLCore/Database/DatabaseWriter.h"

namespace cvl {

namespace {

void rollBack(Database& database) {
  if (!database.isInsideTransaction()) return;
  try {
    database.execute("ROLLBACK");
  } catch (...) {
    // The transaction may already be gone (SQLite rolls back on some errors itself).
  }
}

}  // namespace

void DatabaseWriter::inReadTransaction(Database& database, const std::function<void(Database&)>& body) {
  database.execute("BEGIN DEFERRED TRANSACTION");
  try {
    body(database);
    database.execute("COMMIT TRANSACTION");
  } catch (...) {
    // rollBack swallows its own errors, so the caller receives the original one.
    rollBack(database);
    throw;
  }
}

std::set<std::string> DatabaseWriter::inWriteTransaction(Database& database,
                                                         const std::function<void(Database&)>& body) {
  // IMMEDIATE takes the write lock at once, so a body that reads first cannot fail later when
  // upgrading its lock.
  database.execute("BEGIN IMMEDIATE TRANSACTION");
  database.beginWriteTracking();
  try {
    body(database);
    database.execute("COMMIT TRANSACTION");
  } catch (...) {
    // Tracking is ended on both paths, so it never runs on into the next transaction.
    database.endWriteTracking();
    rollBack(database);
    throw;
  }
  return database.endWriteTracking();
}

}  // namespace cvl
