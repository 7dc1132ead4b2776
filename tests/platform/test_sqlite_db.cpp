#include "platform/sqlite_db.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

using namespace tvplatform;
using ::testing::HasSubstr;

namespace {

class SqliteDbTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.path() + "/t.db";
    db_.Open(path_);
    db_.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, x REAL, b BLOB)");
  }

  int64_t Count(const QString &where = "1") {
    SqliteQuery q(db_, "SELECT COUNT(*) FROM t WHERE " + where);
    EXPECT_TRUE(q.Step());
    return q.IntAt(0);
  }

  QTemporaryDir dir_;
  QString path_;
  SqliteDb db_;
};

std::string MessageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const SqliteError &e) {
    return e.what();
  }
  return "(no error)";
}

} // namespace

TEST_F(SqliteDbTest, BindsByNameAndReadsColumnsByName) {
  const std::vector<uint8_t> blob = {0, 1, 0, 255};
  SqliteQuery ins(db_, "INSERT INTO t (name, n, x, b) VALUES (:name, :n, :x, :b)");
  ins.BindText(":name", QString::fromUtf8("één ✓ "));
  ins.BindInt("n", std::numeric_limits<int64_t>::min()); // colon optional
  ins.BindDouble(":x", 2.5);
  ins.BindBlob(":b", blob);
  ins.Exec();
  // Binding again after a run starts the statement over with new values.
  ins.BindText(":name", "second");
  ins.BindNull(":n");
  ins.BindNull(":x");
  ins.BindBlob(":b", {});
  ins.Exec();
  EXPECT_EQ(db_.Changes(), 1);
  EXPECT_EQ(db_.LastInsertRowId(), 2);

  SqliteQuery q(db_, "SELECT * FROM t ORDER BY id");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Text("NAME"), QString::fromUtf8("één ✓ "));
  EXPECT_EQ(q.Int("n"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(q.Double("x"), 2.5);
  EXPECT_EQ(q.Blob("b"), blob);
  EXPECT_EQ(q.ColumnIndex("Name"), 1);
  ASSERT_TRUE(q.Step());
  EXPECT_TRUE(q.IsNull("n"));
  EXPECT_EQ(q.Int("n"), 0);
  EXPECT_EQ(q.Text("x"), "");
  EXPECT_FALSE(q.IsNull("b"));
  EXPECT_TRUE(q.Blob("b").empty());
  EXPECT_FALSE(q.Step());
  EXPECT_THROW(q.Text("name"), SqliteError); // no current row
  // A finished query runs again from the top.
  EXPECT_TRUE(q.Step());
  EXPECT_EQ(q.IntAt(0), 1);
}

TEST_F(SqliteDbTest, ErrorsCarrySqlitesMessage) {
  db_.Exec("INSERT INTO t (name) VALUES ('a')");
  struct Case {
    std::function<void()> run;
    const char *message;
  } cases[] = {
      {[&] { SqliteQuery q(db_, "SELEC 1"); }, "near \"SELEC\": syntax error"},
      {[&] { SqliteQuery q(db_, "SELECT * FROM nothere"); }, "no such table: nothere"},
      {[&] { db_.Exec("INSERT INTO t (name) VALUES ('a')"); }, "UNIQUE constraint failed: t.name"},
      {[&] {
         SqliteQuery q(db_, "INSERT INTO t (name) VALUES (:v)");
         q.BindText(":v", "a");
         q.Exec();
       },
       "UNIQUE constraint failed: t.name"},
      {[&] {
         SqliteQuery q(db_, "SELECT * FROM t WHERE name = :v");
         q.BindText(":w", "a");
       },
       "no such parameter: :w"},
      {[&] {
         SqliteQuery q(db_, "SELECT name FROM t");
         q.Step();
         q.Text("other");
       },
       "no such column: other"},
      {[&] { SqliteQuery q(db_, "DELETE FROM t; DROP TABLE t"); }, "only one SQL statement is allowed"},
      {[&] { SqliteQuery q(db_, "  -- nothing "); }, "empty SQL statement"},
      {[&] { db_.Commit(); }, "cannot commit - no transaction is active"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MessageOf(c.run), c.message);
  // Trailing blanks, semicolons and comments are fine.
  SqliteQuery ok(db_, "SELECT 1; -- done\n ");
  EXPECT_TRUE(ok.Step());
  EXPECT_EQ(Count(), 1); // the refused multi-statement text ran nothing
  EXPECT_THROW(db_.Pragma("journal_mode", "WAL; DROP TABLE t"), std::invalid_argument);
  EXPECT_THROW(db_.Pragma("x'"), std::invalid_argument);
}

TEST_F(SqliteDbTest, PragmasAndOpenFlags) {
  EXPECT_EQ(db_.Pragma("journal_mode", "WAL"), "wal");
  EXPECT_EQ(db_.Pragma("journal_mode"), "wal");
  db_.Pragma("synchronous", "NORMAL");
  EXPECT_EQ(db_.Pragma("synchronous"), "1");

  SqliteDb ro;
  ro.Open(path_, SQLITE_OPEN_READONLY);
  EXPECT_THAT(MessageOf([&] { ro.Exec("INSERT INTO t (name) VALUES ('x')"); }),
              HasSubstr("readonly database"));
  SqliteDb none;
  EXPECT_EQ(MessageOf([&] { none.Open(dir_.path() + "/missing.db", SQLITE_OPEN_READWRITE); }),
            "unable to open database file");
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(MessageOf([&] { none.Exec("SELECT 1"); }), "database is not open");
}

TEST_F(SqliteDbTest, TransactionsCommitOrRollBack) {
  {
    SqliteTransaction tx(db_);
    db_.Exec("INSERT INTO t (name) VALUES ('gone')");
    EXPECT_TRUE(db_.InTransaction());
  } // no Commit: rolled back
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Count(), 0);

  {
    SqliteTransaction tx(db_);
    db_.Exec("INSERT INTO t (name) VALUES ('kept')");
    tx.Commit();
  }
  EXPECT_EQ(Count(), 1);

  db_.BeginTransaction();
  EXPECT_EQ(MessageOf([&] { db_.BeginTransaction(); }), "cannot start a transaction within a transaction");
  db_.Exec("INSERT INTO t (name) VALUES ('second')");
  db_.Rollback();
  db_.Rollback(); // nothing open: nothing happens
  EXPECT_EQ(Count(), 1);

  // A failed COMMIT leaves the transaction to the caller's Rollback: a
  // deferred foreign key fails only at commit time.
  db_.Exec("PRAGMA foreign_keys = ON");
  db_.Exec("CREATE TABLE c (p INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED)");
  db_.BeginTransaction();
  db_.Exec("INSERT INTO c VALUES (99)");
  EXPECT_EQ(MessageOf([&] { db_.Commit(); }), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(db_.InTransaction());
  db_.Rollback();
  EXPECT_FALSE(db_.InTransaction());

  // After all this the lock is free for other threads.
  std::thread other([&] { db_.Exec("INSERT INTO t (name) VALUES ('other thread')"); });
  other.join();
  EXPECT_EQ(Count(), 2);
}

// Two threads share one connection. Each transaction's rows must be one
// unbroken block, and statements of a thread without a transaction must
// never become part of the other thread's transaction (they would be rolled
// back with it).
TEST_F(SqliteDbTest, ThreadsNeverInterleaveTransactions) {
  db_.Exec("CREATE TABLE log (seq INTEGER PRIMARY KEY AUTOINCREMENT, who TEXT, tx INTEGER, i INTEGER)");
  constexpr int kTransactions = 20, kRows = 8;
  std::atomic<bool> go{false};
  std::atomic<int> errors{0};
  // A thread's error counts as a failure instead of ending the program.
  auto guarded = [&](std::function<void()> body) {
    return [&errors, body] {
      try {
        body();
      } catch (const std::exception &) {
        ++errors;
      }
    };
  };
  auto writer = [&](const QString &who, bool commit) {
    while (!go)
      std::this_thread::yield();
    SqliteQuery ins(db_, "INSERT INTO log (who, tx, i) VALUES (:who, :tx, :i)");
    for (int tx = 0; tx < kTransactions; ++tx) {
      SqliteTransaction t(db_);
      for (int i = 0; i < kRows; ++i) {
        ins.BindText(":who", who);
        ins.BindInt(":tx", tx);
        ins.BindInt(":i", i);
        ins.Exec();
        std::this_thread::yield(); // give the other thread every chance to cut in
      }
      if (commit) t.Commit();
    }
  };
  auto loner = [&] {
    while (!go)
      std::this_thread::yield();
    SqliteQuery ins(db_, "INSERT INTO log (who, tx, i) VALUES ('loner', 0, :i)");
    for (int i = 0; i < kTransactions * kRows; ++i) {
      ins.BindInt(":i", i);
      ins.Exec();
      std::this_thread::yield();
    }
  };
  std::thread a(guarded([&] { writer("a", true); }));
  std::thread b(guarded([&] { writer("b", true); }));
  std::thread r(guarded([&] { writer("rolled back", false); }));
  std::thread l(guarded(loner));
  go = true;
  a.join();
  b.join();
  r.join();
  l.join();
  EXPECT_EQ(errors, 0);

  // Walk the log in insertion order: a transaction's rows follow each other
  // with nothing in between; the loner's rows only come between blocks.
  SqliteQuery q(db_, "SELECT who, tx, i FROM log ORDER BY seq");
  int rows = 0, row = 0;
  QString blockWho;
  int64_t blockTx = -1, next = 0; // next = 0: not inside a block
  while (q.Step()) {
    const QString who = q.Text("who");
    const int64_t i = q.Int("i");
    ++row;
    if (who == "loner") {
      EXPECT_EQ(next, 0) << "loner statement inside a transaction at row " << row;
      continue;
    }
    EXPECT_NE(who, "rolled back");
    if (next == 0) {
      blockWho = who;
      blockTx = q.Int("tx");
    }
    EXPECT_EQ(who, blockWho) << "row " << row;
    EXPECT_EQ(q.Int("tx"), blockTx) << "row " << row;
    EXPECT_EQ(i, next) << "row " << row;
    next = (i + 1) % kRows;
    ++rows;
  }
  EXPECT_EQ(rows, 2 * kTransactions * kRows);
  SqliteQuery lone(db_, "SELECT COUNT(*) FROM log WHERE who = 'loner'");
  ASSERT_TRUE(lone.Step());
  EXPECT_EQ(lone.IntAt(0), kTransactions * kRows);
}

TEST_F(SqliteDbTest, BusyTimeoutWaitsForAnotherConnection) {
  SqliteDb other;
  other.Open(path_);
  db_.SetBusyTimeout(0);
  other.BeginTransaction(); // holds the write lock
  SqliteError busy("", 0);
  try {
    db_.BeginTransaction();
    FAIL() << "no busy error";
  } catch (const SqliteError &e) {
    busy = e;
  }
  EXPECT_EQ(busy.Code(), SQLITE_BUSY);
  EXPECT_STREQ(busy.what(), "database is locked");
  EXPECT_FALSE(db_.InTransaction());

  // With a timeout the second writer waits until the first commits.
  db_.SetBusyTimeout(5000);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    SqliteTransaction tx(db_);
    db_.Exec("INSERT INTO t (name) VALUES ('after wait')");
    tx.Commit();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  other.Exec("INSERT INTO t (name) VALUES ('first')");
  other.Commit();
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(Count(), 2);
}

// A read left open (a statement stepped to a row, not yet reset) on this or
// another thread never makes a write of the connection fail, also when
// another connection commits meanwhile: SQLite can't let a write that starts
// inside an older read wait, and refuses it at once. And a thread's read
// sees its own write while another thread's read is still open.
TEST_F(SqliteDbTest, OpenReadsNeverMakeWritesFail) {
  ASSERT_EQ(db_.Pragma("journal_mode", "WAL"), "wal");
  db_.SetBusyTimeout(5000);
  db_.Exec("INSERT INTO t (name) VALUES ('first'), ('second')");
  SqliteDb other;
  other.Open(path_);
  other.SetBusyTimeout(5000);
  const struct Case {
    const char *name;
    bool readOnOtherThread, otherCommits;
  } cases[] = {
      {"read on this thread", false, false},
      {"read on this thread, another connection commits", false, true},
      {"read on another thread", true, false},
      {"read on another thread, another connection commits", true, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = Count();
    std::unique_ptr<SqliteQuery> read;
    auto openRead = [&] {
      read = std::make_unique<SqliteQuery>(db_, "SELECT name FROM t ORDER BY id");
      return read->Step();
    };
    // The other thread opens its read, then holds it until told to end it.
    std::promise<bool> opened;
    std::promise<void> end;
    std::thread reader;
    if (c.readOnOtherThread) {
      reader = std::thread([&] {
        opened.set_value(openRead());
        end.get_future().wait();
        read.reset();
      });
    } else {
      opened.set_value(openRead());
    }
    ASSERT_TRUE(opened.get_future().get());
    if (c.otherCommits) other.Exec(QStringLiteral("INSERT INTO t (name) VALUES ('other %1')").arg(++n));
    // A write that waited for the open read would never end: it runs apart,
    // and the read is let go when it does not finish.
    auto write = std::async(std::launch::async, [&] {
      SqliteQuery ins(db_, "INSERT INTO t (name) VALUES (:n)");
      ins.BindText(":n", QStringLiteral("mine %1").arg(++n));
      ins.Exec();
      return Count();
    });
    const bool finished = write.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (c.readOnOtherThread) {
      end.set_value();
      reader.join();
    } else {
      read.reset();
    }
    EXPECT_TRUE(finished) << "the write waited for the open read";
    int64_t seen = -1;
    EXPECT_EQ(MessageOf([&] { seen = write.get(); }), "(no error)");
    EXPECT_EQ(seen, before + 1 + c.otherCommits) << "the writer's next read missed a write";
  }
}

// The checkpoint of a connection that has read nothing yet still copies the
// log (SQLite's own call would report success and copy nothing); a reader of
// an older state keeps any checkpoint from the whole log, which is reported,
// not taken for success.
TEST_F(SqliteDbTest, CheckpointLogCopiesTheWholeLogOrSaysSo) {
  ASSERT_EQ(db_.Pragma("journal_mode", "WAL"), "wal");
  db_.Pragma("wal_autocheckpoint", "0");
  db_.Exec("INSERT INTO t (name) VALUES ('in the log')");
  const QString wal = path_ + "-wal";
  ASSERT_GT(QFileInfo(wal).size(), 0);
  using Mode = SqliteDb::CheckpointMode;
  {
    SqliteDb fresh;
    fresh.Open(path_, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(fresh.CheckpointLog(Mode::Truncate));
    EXPECT_EQ(QFileInfo(wal).size(), 0);
  }

  db_.Exec("INSERT INTO t (name) VALUES ('before the read')");
  SqliteDb reader;
  reader.Open(path_, SQLITE_OPEN_READWRITE);
  SqliteQuery read(reader, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(read.Step()); // left open: a read of the state before the next write
  db_.Exec("INSERT INTO t (name) VALUES ('after the read')");
  SqliteDb checkpointer;
  checkpointer.Open(path_, SQLITE_OPEN_READWRITE);
  checkpointer.SetBusyTimeout(50);
  EXPECT_FALSE(checkpointer.CheckpointLog(Mode::Passive));
  EXPECT_FALSE(checkpointer.CheckpointLog(Mode::Truncate));
  EXPECT_GT(QFileInfo(wal).size(), 0);
  read.Reset();
  EXPECT_TRUE(checkpointer.CheckpointLog(Mode::Passive));
  EXPECT_TRUE(checkpointer.CheckpointLog(Mode::Truncate));
  EXPECT_EQ(QFileInfo(wal).size(), 0);
  EXPECT_EQ(Count(), 3);
}
