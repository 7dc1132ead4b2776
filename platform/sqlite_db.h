// A thin RAII layer over the sqlite3 C API: one connection, prepared
// statements with named parameters, transactions.
//
// Every failure raises SqliteError with SQLite's own message.
//
// Threads: a connection may be shared by several threads. Each statement step
// and each plain execution holds the connection's lock, and a transaction
// holds it from BeginTransaction until Commit or Rollback, so the statements
// of one thread's transaction never mix with another thread's statements; the
// other thread simply waits. The lock is recursive, so the thread that owns a
// transaction runs its statements freely, and fair: it goes to the threads in
// the order they asked for it, so a thread that writes transaction after
// transaction lets a waiting thread in at its next commit. Commit and
// Rollback must come from the thread that began the transaction.
//
// The writing handle is never left inside a transaction that its current user
// did not start: a statement on it holds the lock from its first step until
// it is reset (run to its end, Reset, bound again or dropped). A write that
// SQLite begins while the handle still reads an older state can't wait for
// another connection and fails at once, so this matters.
//
// Reads don't wait and don't pin the writer: with a write-ahead log, a
// read-only SELECT of a thread that holds no transaction runs on a reading
// handle of that thread (kept while the thread has statements on it), which
// sees the last committed state, its own thread's writes included. Only the
// reads of a transaction, which must see its writes, run on the writing
// handle. Writes always go through the one writing handle.
//
// A query is used by one thread at a time; a query that was stepped is reset
// or dropped by the thread that stepped it.
#pragma once

#include "platform/fair_mutex.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tvplatform {

class SqliteError : public std::runtime_error {
public:
  SqliteError(const std::string &message, int code, int systemErrno = 0)
      : std::runtime_error(message), code_(code), systemErrno_(systemErrno) {}
  // SQLite's result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
  int Code() const { return code_; }
  // The system's error number behind a failure of the file (0: none known).
  int SystemErrno() const { return systemErrno_; }

private:
  int code_;
  int systemErrno_;
};

class SqliteDb {
public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb &) = delete;
  SqliteDb &operator=(const SqliteDb &) = delete;

  // Opens Path with the SQLITE_OPEN_* Flags; the connection is always
  // serialised (SQLITE_OPEN_FULLMUTEX is added). An open connection is closed
  // first.
  void Open(const QString &path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Closes the connection; a transaction still open is rolled back by SQLite.
  // Statements that still exist keep the old connection alive until they go.
  void Close();
  bool IsOpen() const;
  // The path given to Open (empty before the first Open).
  QString Path() const;

  // Waits up to Ms milliseconds for a lock held by another connection.
  void SetBusyTimeout(int ms);
  // "PRAGMA name = value" / "PRAGMA name"; returns the first column of the
  // first result row, or an empty string. Setting journal_mode to WAL turns
  // the reading handle on; any other mode turns it off. Name and value may hold only
  // letters, digits, '_', '-' and '.' (they can't be bound as parameters).
  QString Pragma(const QString &name, const QString &value = QString());

  // Runs SQL without parameters (one or more statements).
  void Exec(const QString &sql);

  // BEGIN IMMEDIATE, taking the connection's lock until Commit or Rollback.
  void BeginTransaction();
  // COMMIT and release. When COMMIT fails the transaction stays open (call
  // Rollback), unless SQLite has already rolled it back.
  void Commit();
  // ROLLBACK and release; does nothing when this thread holds no transaction.
  void Rollback();
  // Whether the calling thread holds a transaction.
  bool InTransaction() const;

  int64_t LastInsertRowId() const;
  int Changes() const;

  enum class CheckpointMode {
    // Copies what it can without waiting for any reader or writer.
    Passive = SQLITE_CHECKPOINT_PASSIVE,
    // Waits (as the busy timeout allows) for the writers and readers, copies
    // all and empties the log.
    Truncate = SQLITE_CHECKPOINT_TRUNCATE,
  };
  // Copies the write-ahead log into the database file. The connection reads
  // first: it opens the log only with its first read, and a checkpoint
  // before that does nothing and still reports success. True when the whole
  // log was copied (and, for Truncate, emptied); false when another
  // connection was in the way (SQLite answered busy, or its writes
  // meanwhile were left uncopied). Raises for any other failure (a full
  // disk, a read-only folder), with the system's error number where there is
  // one. Not inside a transaction.
  bool CheckpointLog(CheckpointMode mode);

  // The connection's lock, for callers that run several steps as one unit.
  FairRecursiveMutex &Lock() const { return mu_; }
  // The threads waiting for the connection's lock now.
  int LockWaiters() const { return mu_.Waiting(); }
  sqlite3 *Handle() const { return db_; }

  // Reads the blob in Column of row RowId of Table straight into the memory
  // that Place(size) returns (nothing is read when it returns null), without
  // a copy of SQLite's own. False when there is no such row or the value is
  // not a blob or text.
  bool ReadBlob(const char *table, const char *column, int64_t rowid,
                const std::function<void *(size_t)> &place);

private:
  friend class SqliteQuery;
  [[noreturn]] void Raise(int rc) const;
  void EndTransaction();
  sqlite3 *RequireOpen() const;

  // The calling thread's reading handle, opened on first use; null when
  // there can't be one. Called with readerMu_ held; ReleaseReader gives back
  // the hold of one statement.
  sqlite3 *AcquireReader();
  void ReleaseReader(sqlite3 *handle);
  void CloseReaders();

  sqlite3 *db_ = nullptr;
  QString path_;
  mutable FairRecursiveMutex mu_;
  // Guards the reading handles and the statements on them; taken without
  // mu_ or after it, never before.
  std::mutex readerMu_;
  struct ReaderSlot {
    sqlite3 *Handle;
    std::thread::id Owner; // none while no statement is on it
    int Statements;
  };
  std::vector<ReaderSlot> readers_;
  QByteArray readerCandidate_; // the file, when it is one
  QByteArray readerPath_;      // empty: no reading handle (yet)
  bool readerFailed_ = false;
  int busyMs_ = 0;
  bool txActive_ = false;
  std::thread::id txOwner_;
};

// A prepared statement of one SQL text. Parameters are named (":name"); the
// colon may be left out when binding. Binding after the statement has run
// starts it again from the top, so one query can be executed many times with
// new values. A query must not outlive its connection object.
class SqliteQuery {
public:
  explicit SqliteQuery(SqliteDb &db);
  SqliteQuery(SqliteDb &db, const QString &sql);
  ~SqliteQuery();
  SqliteQuery(const SqliteQuery &) = delete;
  SqliteQuery &operator=(const SqliteQuery &) = delete;

  // Prepares one statement, replacing the current one. Raises for empty SQL,
  // for more than one statement and for SQLite's errors.
  void Prepare(const QString &sql);
  const QString &SQL() const { return sql_; }

  void BindText(const QString &name, const QString &value);
  void BindInt(const QString &name, int64_t value);
  void BindDouble(const QString &name, double value);
  void BindBlob(const QString &name, const std::vector<uint8_t> &value);
  void BindNull(const QString &name);
  void ClearBindings();

  // Runs to the next row: true when a row is ready, false when done (the
  // statement is then reset, keeping its bindings).
  bool Step();
  // Runs to completion, discarding rows.
  void Exec();
  // Back to the start, bindings kept.
  void Reset();

  int ColumnCount() const;
  QString ColumnName(int index) const;
  // Column index by name, case-insensitively; raises when there is none.
  int ColumnIndex(const QString &name) const;

  // Column values of the current row; NULL reads as empty / 0.
  bool IsNull(const QString &column) const;
  QString Text(const QString &column) const;
  int64_t Int(const QString &column) const;
  double Double(const QString &column) const;
  std::vector<uint8_t> Blob(const QString &column) const;
  bool IsNullAt(int index) const;
  QString TextAt(int index) const;
  int64_t IntAt(int index) const;
  double DoubleAt(int index) const;
  std::vector<uint8_t> BlobAt(int index) const;

private:
  sqlite3_stmt *Stmt() const;
  int ParamIndex(const QString &name);
  void BeforeBind();
  void CheckBind(int rc);
  void CheckRow(int index) const;
  void Finalize();

  SqliteDb &db_;
  // Prepares on the reading handle when the statement only reads; false
  // (nothing prepared) otherwise.
  bool PrepareOnReader(const QByteArray &text);
  // The lock for stepping, resetting and finalising this statement.
  std::unique_lock<FairRecursiveMutex> WriterLock() const;
  // Lets go of the writing handle once the statement is reset.
  void EndRun();

  sqlite3_stmt *stmt_ = nullptr;
  bool onReader_ = false;
  QString sql_;
  bool running_ = false; // stepped since the last reset
  // The connection's lock while a statement on the writing handle runs.
  std::unique_lock<FairRecursiveMutex> runLock_;
  bool hasRow_ = false;
  mutable QHash<QString, int> columns_; // lower-case name -> index
  mutable bool columnsRead_ = false;
};

// Begins a transaction on construction and rolls it back on destruction
// unless Commit was called.
class SqliteTransaction {
public:
  explicit SqliteTransaction(SqliteDb &db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction &) = delete;
  SqliteTransaction &operator=(const SqliteTransaction &) = delete;
  void Commit();

private:
  SqliteDb &db_;
  bool done_ = false;
};

} // namespace tvplatform
