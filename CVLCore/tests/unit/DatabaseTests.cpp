#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Database/DatabaseError.h"
#include "CVLCore/Database/DatabaseMigrator.h"
#include "CVLCore/Database/DatabasePool.h"
#include "CVLCore/Database/DatabaseQueue.h"
#include "CVLCore/Database/TableDefinition.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

enum class Kind { pool, queue };

// Both access layers, each on a fresh database with two small tables.
class DatabaseWriterTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::pool) {
      writer_ = std::make_unique<DatabasePool>((directory_ / "test.sqlite").string());
    } else {
      writer_ = std::make_unique<DatabaseQueue>();
    }
    writer_->write([](Database& db) {
      db.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
      db.execute("CREATE TABLE other (id INTEGER PRIMARY KEY)");
    });
  }

  std::int64_t count(const char* table) {
    return writer_->read([&](Database& db) {
      return *(*db.fetchOne(std::string("SELECT COUNT(*) FROM ") + table))[0].integer();
    });
  }

  // Observes the item count, collecting every delivered value on the manual executor.
  std::unique_ptr<DatabaseObservation> observeCount(std::vector<std::int64_t>& values) {
    return writer_->observe<std::int64_t>(
        [](Database& db) { return *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer(); }, executor_,
        [&values](std::int64_t value) { values.push_back(value); });
  }

  // Waits until the pool's background refreshes have been delivered.
  void settle(std::size_t expected, const std::vector<std::int64_t>& values) {
    for (int i = 0; i < 200 && values.size() < expected; ++i)
      executor_->waitAndRunOne(std::chrono::milliseconds(20));
    // Nothing more must come.
    while (executor_->waitAndRunOne(std::chrono::milliseconds(GetParam() == Kind::pool ? 100 : 0))) {
    }
  }

  TemporaryDirectory directory_;
  std::unique_ptr<DatabaseWriter> writer_;
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
};

TEST_P(DatabaseWriterTest, WriteCommitsAndReadReturnsValues) {
  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES (?)", {"a"}); });
  auto names = writer_->read([](Database& db) {
    std::vector<std::string> result;
    for (const auto& row : db.fetchAll("SELECT name FROM item")) result.push_back(*row.value("name")->text());
    return result;
  });
  EXPECT_EQ(names, std::vector<std::string>{"a"});
}

TEST_P(DatabaseWriterTest, FailedWriteLeavesNothingBehind) {
  EXPECT_THROW(writer_->write([](Database& db) {
    db.execute("INSERT INTO item (name) VALUES (?)", {"a"});
    db.execute("INSERT INTO item (name) VALUES (?)", {"a"});
  }),
               DatabaseError);
  EXPECT_EQ(count("item"), 0);
  EXPECT_THROW(writer_->write([](Database& db) {
    db.execute("INSERT INTO item (name) VALUES (?)", {"b"});
    throw std::runtime_error("caller failure");
  }),
               std::runtime_error);
  EXPECT_EQ(count("item"), 0);
}

TEST_P(DatabaseWriterTest, ConstraintErrorIsReported) {
  try {
    writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES (NULL)"); });
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.errorCase(), DatabaseError::Case::sqlite);
    EXPECT_TRUE(error.isConstraintViolation());
    EXPECT_NE(error.sql().find("INSERT INTO item"), std::string::npos);
  }
}

TEST_P(DatabaseWriterTest, PositionalArgumentsBindEveryType) {
  auto row = writer_->read([](Database& db) {
    return *db.fetchOne("SELECT ?1 AS a, ?2 AS b, ?3 AS c, ?4 AS d, ?5 AS e, ?1 AS f",
                        {7, 2.5, "text", Bytes{1, 2}, DatabaseValue()});
  });
  EXPECT_EQ(*row.value("a")->integer(), 7);
  EXPECT_EQ(*row.value("b")->real(), 2.5);
  EXPECT_EQ(*row.value("c")->text(), "text");
  EXPECT_EQ(*row.value("d")->blob(), (Bytes{1, 2}));
  EXPECT_TRUE(row.value("e")->isNull());
  EXPECT_EQ(*row.value("F")->integer(), 7);
  EXPECT_EQ(row.value("missing"), nullptr);
}

TEST_P(DatabaseWriterTest, SameQueryMayRunInsideItsOwnRows) {
  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES ('a'), ('b')"); });
  auto pairs = writer_->read([](Database& db) {
    int count = 0;
    db.forEachRow("SELECT name FROM item", {},
                  [&](Row&) { count += static_cast<int>(db.fetchAll("SELECT name FROM item").size()); });
    return count;
  });
  EXPECT_EQ(pairs, 4);
}

TEST_P(DatabaseWriterTest, TooManyArgumentsAreRefused) {
  EXPECT_THROW(writer_->read([](Database& db) { db.fetchAll("SELECT ?", {1, 2}); }), DatabaseError);
}

TEST_P(DatabaseWriterTest, NestedWriteIsRefused) {
  EXPECT_THROW(writer_->write([&](Database&) { writer_->write([](Database&) {}); }), DatabaseError);
}

TEST_P(DatabaseWriterTest, ObservationDeliversInitialValueAndOncePerRelevantCommit) {
  std::vector<std::int64_t> values;
  auto observation = observeCount(values);
  settle(1, values);
  ASSERT_EQ(values, std::vector<std::int64_t>{0});

  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES ('a')"); });
  writer_->write([](Database& db) { db.execute("INSERT INTO other (id) VALUES (1)"); });
  writer_->write([](Database& db) {
    db.execute("INSERT INTO item (name) VALUES ('b')");
    db.execute("INSERT INTO item (name) VALUES ('c')");
  });
  writer_->write([](Database& db) { db.execute("DELETE FROM item WHERE name = 'none'"); });
  EXPECT_THROW(writer_->write([](Database& db) {
    db.execute("INSERT INTO item (name) VALUES ('d')");
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  settle(3, values);
  EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1, 3}));
}

TEST_P(DatabaseWriterTest, SlowConsumerReceivesEveryIntermediateValueInOrder) {
  std::vector<std::int64_t> values;
  auto observation = observeCount(values);
  for (int i = 0; i < 10; ++i) {
    writer_->write(
        [&](Database& db) { db.execute("INSERT INTO item (name) VALUES (?)", {std::to_string(i)}); });
  }
  settle(11, values);
  EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_P(DatabaseWriterTest, ValuesFollowCommitOrderUnderConcurrentWriters) {
  std::vector<std::int64_t> values;
  auto observation = observeCount(values);
  std::vector<std::thread> writers;
  for (int thread = 0; thread < 4; ++thread) {
    writers.emplace_back([&, thread] {
      for (int i = 0; i < 25; ++i) {
        writer_->write([&](Database& db) {
          db.execute("INSERT INTO item (name) VALUES (?)",
                     {std::to_string(thread) + "-" + std::to_string(i)});
        });
      }
    });
  }
  for (auto& thread : writers) thread.join();
  settle(101, values);
  ASSERT_EQ(values.size(), 101u);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<std::int64_t>(i));
}

TEST_P(DatabaseWriterTest, CancelledObservationDeliversNothingMore) {
  std::vector<std::int64_t> values;
  auto observation = observeCount(values);
  settle(1, values);
  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES ('a')"); });
  observation->cancel();
  settle(1, values);
  EXPECT_EQ(values, std::vector<std::int64_t>{0});
}

TEST_P(DatabaseWriterTest, FailingFetchEndsObservationWithError) {
  std::vector<std::int64_t> values;
  std::exception_ptr failure;
  auto observation = writer_->observe<std::int64_t>(
      [](Database& db) {
        auto total = *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer();
        if (total > 0) throw DatabaseError::decoding("no rows wanted");
        return total;
      },
      executor_, [&](std::int64_t value) { values.push_back(value); },
      [&](std::exception_ptr error) { failure = error; });
  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES ('a')"); });
  writer_->write([](Database& db) { db.execute("INSERT INTO item (name) VALUES ('b')"); });
  settle(1, values);
  for (int i = 0; i < 100 && !failure; ++i) executor_->waitAndRunOne(std::chrono::milliseconds(20));
  EXPECT_EQ(values, std::vector<std::int64_t>{0});
  EXPECT_THROW(std::rethrow_exception(failure), DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(DatabaseWriter, DatabaseWriterTest, ::testing::Values(Kind::pool, Kind::queue),
                         [](const auto& info) { return info.param == Kind::pool ? "pool" : "queue"; });

TEST(DatabasePool, ReadersSeeLastCommittedStateWhileWriterIsOpen) {
  TemporaryDirectory directory;
  DatabasePool pool((directory / "test.sqlite").string());
  pool.write([](Database& db) { db.execute("CREATE TABLE item (id INTEGER PRIMARY KEY)"); });
  pool.write([&](Database& db) {
    db.execute("INSERT INTO item (id) VALUES (1)");
    auto seen = pool.read(
        [](Database& reader) { return *(*reader.fetchOne("SELECT COUNT(*) FROM item"))[0].integer(); });
    EXPECT_EQ(seen, 0);
  });
  EXPECT_EQ(pool.read([](Database& db) { return *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer(); }),
            1);
}

TEST(DatabasePool, ConcurrentReadsAndWritesKeepEveryRow) {
  TemporaryDirectory directory;
  DatabasePool pool((directory / "test.sqlite").string(), "CorvelSSH", 3);
  pool.write([](Database& db) { db.execute("CREATE TABLE item (id INTEGER PRIMARY KEY, writer INTEGER)"); });
  std::vector<std::thread> threads;
  std::atomic<bool> readFailed = false;
  for (int writer = 0; writer < 4; ++writer) {
    threads.emplace_back([&, writer] {
      for (int i = 0; i < 50; ++i) {
        pool.write([&](Database& db) { db.execute("INSERT INTO item (writer) VALUES (?)", {writer}); });
        pool.read([&](Database& db) {
          auto first = *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer();
          auto second = *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer();
          if (first != second) readFailed = true;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(pool.read([](Database& db) { return *(*db.fetchOne("SELECT COUNT(*) FROM item"))[0].integer(); }),
            200);
}

TEST(DatabaseMigrator, AppliesEachMigrationOnceInOrderAndStopsAtFailure) {
  DatabaseQueue queue;
  std::vector<std::string> ran;
  DatabaseMigrator migrator;
  migrator.registerMigration("first", [&](Database& db) {
    ran.push_back("first");
    db.execute("CREATE TABLE a (x)");
  });
  migrator.registerMigration("second", [&](Database& db) {
    ran.push_back("second");
    db.execute("CREATE TABLE b (x)");
  });
  migrator.migrate(queue);
  migrator.migrate(queue);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

  migrator.registerMigration("broken", [&](Database& db) {
    db.execute("CREATE TABLE c (x)");
    db.execute("CREATE TABLE a (x)");
  });
  migrator.registerMigration("after", [&](Database&) { ran.push_back("after"); });
  EXPECT_THROW(migrator.migrate(queue), DatabaseError);
  EXPECT_EQ(ran.back(), "second");
  queue.read([](Database& db) {
    EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(db.fetchOne("SELECT 1 FROM sqlite_master WHERE name = 'c'"));
  });
  EXPECT_THROW(migrator.registerMigration("first", [](Database&) {}), DatabaseError);
}

// A fresh file gets all its migrations in one commit (one sync of the disk); a failure among
// them still keeps the ones before it.
TEST(DatabaseMigrator, AppliesWhatIsMissingInOneCommitAndKeepsWhatPrecedesAFailure) {
  DatabaseQueue queue;
  int commits = 0;
  queue.write([&](Database& db) {
    sqlite3_commit_hook(
        db.handle(), [](void* count) { return ++*static_cast<int*>(count), 0; }, &commits);
  });
  commits = 0;
  std::vector<std::string> ran;
  DatabaseMigrator migrator;
  for (const char* name : {"first", "second"}) {
    migrator.registerMigration(name, [&ran, name = std::string(name)](Database& db) {
      ran.push_back(name);
      db.execute("CREATE TABLE " + name + " (x)");
    });
  }
  migrator.registerMigration("broken", [](Database& db) {
    db.execute("CREATE TABLE c (x)");
    db.execute("CREATE TABLE first (x)");
  });
  migrator.registerMigration("after", [&](Database&) { ran.push_back("after"); });

  EXPECT_THROW(migrator.migrate(queue), DatabaseError);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  queue.read([](Database& db) {
    EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(db.fetchOne("SELECT 1 FROM sqlite_master WHERE name = 'second'"));
    EXPECT_FALSE(db.fetchOne("SELECT 1 FROM sqlite_master WHERE name = 'c'"));
  });
}

TEST(TableDefinition, WritesColumnsConstraintsAndIndexes) {
  DatabaseQueue queue;
  queue.write([](Database& db) {
    TableDefinition table("t");
    table.column("id", "TEXT").notNull().primaryKey();
    table.column("n", "INTEGER").check("n IS NULL OR n > 0").indexed();
    table.column("s", "TEXT").notNull().defaults("it's");
    table.create(db);
    TableAlteration alteration("t");
    alteration.add("b", "BOOLEAN").notNull().defaults(true);
    alteration.apply(db);
  });
  queue.read([](Database& db) {
    auto columns = db.fetchAll("PRAGMA table_info(t)");
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(*columns[2].value("dflt_value")->text(), "'it''s'");
    EXPECT_EQ(*columns[3].value("dflt_value")->text(), "1");
    EXPECT_TRUE(db.fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 't_on_n'"));
  });
  EXPECT_THROW(queue.write([](Database& db) { db.execute("INSERT INTO t (id, n) VALUES ('a', 0)"); }),
               DatabaseError);
}

}  // namespace
}  // namespace cvl
