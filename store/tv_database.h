// The program's one SQLite store: finding and opening the database file, the
// schema, key/value settings, download times and moving the file.
#pragma once

#include "platform/sqlite_db.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class TTavikDB {
public:
  // Finds the path (FindDatabasePath), opens the file with the store's fixed
  // settings and creates the schema. A file that exists but is not an SQLite
  // database is never touched: it raises "file is not a database".
  TTavikDB();
  // Closes the connection.
  ~TTavikDB();
  TTavikDB(const TTavikDB &) = delete;
  TTavikDB &operator=(const TTavikDB &) = delete;

  tvplatform::SqliteDb &Connection() { return FConn; }
  QString DBPath() const;

  // The default "tavik.db" in the application-data folder, or the
  // Database/Path value of "tavik.ini" there when the file has one that is
  // not empty.
  static QString FindDatabasePath();

  // A new statement on the store's connection; the caller prepares it (when
  // Sql is empty), binds its named parameters, runs it and drops it.
  std::unique_ptr<tvplatform::SqliteQuery> NewQuery(const QString &sql = QString());
  // One statement without parameters.
  void ExecSQL(const QString &sql);

  // The value of Key in table meta; Default when there is no row. A row whose
  // value is NULL or empty gives the empty string.
  QString GetMeta(const QString &key, const QString &def);
  void SetMeta(const QString &key, const QString &value);

  // Whether the last TouchCache of CacheKey is younger than MaxAgeDays. No
  // row, a time that can't be read and a time in the future are all stale.
  bool IsCacheFresh(const QString &cacheKey, double maxAgeDays);
  // Records the current local time for CacheKey.
  void TouchCache(const QString &cacheKey);

  // Moves the database file to NewPath and records it in "tavik.ini". Either
  // the move happens completely (store open on the new file, ini updated, the
  // old file and its "-wal"/"-shm" removed) or the store stays on the old file
  // and the error is raised. NewPath naming the current file (under any
  // spelling) is refused.
  void MoveDatabase(const QString &newPath);

  // Not nested. The connection's lock is held from Begin to Commit/Rollback,
  // so another thread's statements wait instead of joining the transaction.
  void BeginTransaction();
  void Commit();
  void Rollback();

private:
  void OpenConnection(const QString &path);
  void CreateTables();

  tvplatform::SqliteDb FConn;
  QString FDBPath;
};

// The store's time text: local time with milliseconds and the local offset,
// "2026-03-01T09:05:07.042+01:00", or "...Z" when the offset is zero.
QString FormatStoreTime(const QDateTime &time);
// Reads a store time text back as local time; nothing when it is not exactly
// of that form or not a valid date and time.
std::optional<QDateTime> ParseStoreTime(const QString &text);
// The freshness rule of IsCacheFresh for a stored text and a given "now".
bool IsStoreTimeFresh(const QString &stored, double maxAgeDays, const QDateTime &now);

// The program-wide store; filled and cleared by the program's main block.
extern TTavikDB *AppDatabase;
