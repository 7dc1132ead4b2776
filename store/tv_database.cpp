#include "store/tv_database.h"

#include "platform/atomic_file.h"
#include "platform/copy_in_progress.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

TTavikDB *AppDatabase = nullptr;

namespace {

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS menu_nodes (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL, name TEXT, "
    "item_type TEXT NOT NULL, entry_id TEXT, path TEXT, arguments TEXT, icon_data TEXT, open_mode TEXT, "
    "expanded INTEGER DEFAULT 0, sort_order INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS blocked_domains (domain TEXT NOT NULL, source TEXT NOT NULL, "
    "PRIMARY KEY (domain, source))",
    "CREATE TABLE IF NOT EXISTS blocked_patterns (pattern TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS cosmetic_filters (target TEXT NOT NULL, selector TEXT NOT NULL, "
    "PRIMARY KEY (target, selector))",
    "CREATE TABLE IF NOT EXISTS visited_domains (domain TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS whitelist (domain TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS cache_meta (cache_key TEXT PRIMARY KEY, last_update TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_menu_parent ON menu_nodes(parent_id, sort_order)",
    "CREATE INDEX IF NOT EXISTS idx_blocked_source ON blocked_domains(source)",
    "CREATE INDEX IF NOT EXISTS idx_cosmetic_target ON cosmetic_filters(target)",
};

constexpr int kBusyTimeoutMs = 5000;
constexpr int kCheckpointWaitMs = 10000;
constexpr double kMsPerDay = 86400000.0;

[[noreturn]] void FailIo(const char *what, const QString &path, int err) {
  throw std::runtime_error(std::string(what) + " '" + path.toStdString() + "': " + std::strerror(err));
}

// Makes sure Path is either missing-and-now-created (empty, 0600) or an
// SQLite file. Anything else (an encrypted database at rest whose decryption
// failed, a stray file) must survive, so it raises before SQLite sees it.
void PrepareDatabaseFile(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  QFileInfo fi(path);
  if (!fi.exists()) {
    // Created here so that it is private from the start; SQLite gives its
    // "-wal" and "-shm" files the same mode.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      return; // SQLite reports the failure in its own words
    }
    fi.refresh();
  }
  if (!fi.isFile() || fi.size() == 0) return; // SQLite handles folders; empty = new database
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return; // SQLite reports it
  static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  const QByteArray head = f.read(16);
  if (head.size() != 16 || std::memcmp(head.constData(), kHeader, 16) != 0)
    throw tvplatform::SqliteError(sqlite3_errstr(SQLITE_NOTADB), SQLITE_NOTADB);
}

// Copies the whole write-ahead log into the main file and empties it. Another
// connection's checkpoint (a list store's pacer runs one beside every few
// batches) holds the log for a moment, and SQLite then answers "busy" at once
// instead of waiting: that is waited for, up to a bound that only a log held
// by another process for good reaches. The caller holds the connection's lock.
void CheckpointWholeLog(tvplatform::SqliteDb &conn) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCheckpointWaitMs);
  for (;;) {
    if (conn.CheckpointLog(tvplatform::SqliteDb::CheckpointMode::Truncate)) return;
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error(
          "the database's log stayed in use by another connection for " +
          std::to_string(kCheckpointWaitMs / 1000) +
          " seconds, so it could not be copied into the file; the database was not moved");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool RemoveIfPresent(const QString &path) {
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
  return QFile::remove(path);
}

} // namespace

// ---- time texts -------------------------------------------------------------

QString FormatStoreTime(const QDateTime &time) {
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                                   t.hour(), t.minute(), t.second(), t.msec());
  const int offset = local.offsetFromUtc();
  if (offset == 0) return text + QLatin1Char('Z');
  const int a = offset < 0 ? -offset : offset;
  text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
  return text;
}

std::optional<QDateTime> ParseStoreTime(const QString &text) {
  static const QRegularExpression re(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto num = [&](int i) { return m.captured(i).toInt(); };
  const QDate date(num(1), num(2), num(3));
  const QTime time(num(4), num(5), num(6), num(7));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offset = 0;
  if (m.captured(8).isEmpty()) {
    const int h = num(10), mi = num(11);
    if (h > 23 || mi > 59) return std::nullopt;
    offset = (h * 3600 + mi * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  const QDateTime at(date, time, QTimeZone(offset));
  if (!at.isValid()) return std::nullopt;
  return at.toLocalTime();
}

bool IsStoreTimeFresh(const QString &stored, double maxAgeDays, const QDateTime &now) {
  const std::optional<QDateTime> at = ParseStoreTime(stored);
  if (!at) return false;
  const qint64 ageMs = at->msecsTo(now);
  if (ageMs < 0) return false; // a clock that was set back, or a hand-edited row
  return maxAgeDays > double(ageMs) / kMsPerDay;
}

// ---- TTavikDB ---------------------------------------------------------------

QString TTavikDB::FindDatabasePath() {
  const QString dir = tvplatform::AppDataDir();
  const QString def = tvplatform::JoinPath(dir, QStringLiteral("tavik.db"));
  const QString ini = tvplatform::SettingsFilePath();
  if (!QFileInfo::exists(ini)) return def;
  const QString path =
      tvplatform::IniFile(ini).ReadString(QStringLiteral("Database"), QStringLiteral("Path"), def);
  // An empty name would make SQLite open a temporary database that is lost
  // at exit.
  return path.trimmed().isEmpty() ? def : path;
}

TTavikDB::TTavikDB() {
  FDBPath = FindDatabasePath();
  OpenConnection(FDBPath);
  CreateTables();
}

TTavikDB::~TTavikDB() {
  FConn.Close();
}

QString TTavikDB::DBPath() const {
  std::lock_guard<tvplatform::FairRecursiveMutex> g(FConn.Lock());
  return FDBPath;
}

void TTavikDB::OpenConnection(const QString &path) {
  PrepareDatabaseFile(path);
  // No SQLITE_OPEN_CREATE: the file exists by now, with our mode.
  FConn.Open(path, SQLITE_OPEN_READWRITE);
  try {
    FConn.SetBusyTimeout(kBusyTimeoutMs);
    FConn.Pragma(QStringLiteral("encoding"), QStringLiteral("UTF-8")); // only a new file takes it
    FConn.Pragma(QStringLiteral("locking_mode"), QStringLiteral("NORMAL"));
    FConn.Pragma(QStringLiteral("journal_mode"), QStringLiteral("WAL"));
    FConn.Pragma(QStringLiteral("synchronous"), QStringLiteral("NORMAL"));
    // Each time the log starts over it is cut back to this size: a big list
    // stored once would otherwise keep its megabytes on disk until the close.
    FConn.Pragma(QStringLiteral("journal_size_limit"), QStringLiteral("4194304"));
  } catch (...) {
    FConn.Close();
    throw;
  }
}

void TTavikDB::CreateTables() {
  for (const char *sql : kSchema)
    FConn.Exec(QString::fromLatin1(sql));
}

std::unique_ptr<tvplatform::SqliteQuery> TTavikDB::NewQuery(const QString &sql) {
  if (sql.isEmpty()) return std::make_unique<tvplatform::SqliteQuery>(FConn);
  return std::make_unique<tvplatform::SqliteQuery>(FConn, sql);
}

void TTavikDB::ExecSQL(const QString &sql) {
  tvplatform::SqliteQuery q(FConn, sql);
  q.Exec();
}

QString TTavikDB::GetMeta(const QString &key, const QString &def) {
  tvplatform::SqliteQuery q(FConn, QStringLiteral("SELECT value FROM meta WHERE key = :k"));
  q.BindText(QStringLiteral(":k"), key);
  if (!q.Step()) return def;
  return q.TextAt(0);
}

void TTavikDB::SetMeta(const QString &key, const QString &value) {
  tvplatform::SqliteQuery q(FConn,
                            QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (:k, :v)"));
  q.BindText(QStringLiteral(":k"), key);
  q.BindText(QStringLiteral(":v"), value);
  q.Exec();
}

bool TTavikDB::IsCacheFresh(const QString &cacheKey, double maxAgeDays) {
  tvplatform::SqliteQuery q(FConn, QStringLiteral("SELECT last_update FROM cache_meta WHERE cache_key = :k"));
  q.BindText(QStringLiteral(":k"), cacheKey);
  if (!q.Step()) return false;
  const QString stored = q.TextAt(0);
  return IsStoreTimeFresh(stored, maxAgeDays, QDateTime::currentDateTime());
}

void TTavikDB::TouchCache(const QString &cacheKey) {
  tvplatform::SqliteQuery q(
      FConn, QStringLiteral("INSERT OR REPLACE INTO cache_meta (cache_key, last_update) VALUES (:k, :v)"));
  q.BindText(QStringLiteral(":k"), cacheKey);
  q.BindText(QStringLiteral(":v"), FormatStoreTime(QDateTime::currentDateTime()));
  q.Exec();
}

void TTavikDB::BeginTransaction() {
  FConn.BeginTransaction();
}
void TTavikDB::Commit() {
  FConn.Commit();
}
void TTavikDB::Rollback() {
  FConn.Rollback();
}

void TTavikDB::MoveDatabase(const QString &newPath) {
  if (newPath.trimmed().isEmpty()) throw std::runtime_error("empty database path");
  // Held throughout, so that the refresh thread waits instead of writing to
  // a file that is being copied.
  std::lock_guard<tvplatform::FairRecursiveMutex> hold(FConn.Lock());
  const QString oldPath = FDBPath;

  if (tvplatform::IsSameFile(oldPath, newPath))
    throw std::runtime_error("'" + newPath.toStdString() + "' is the current database file");

  // Everything in the write-ahead log goes into the main file first; the copy
  // takes only the main file.
  CheckpointWholeLog(FConn);
  FConn.Close();

  auto reopenOld = [&] {
    try {
      OpenConnection(oldPath);
    } catch (...) {
      // The original error is the one the caller needs to see.
    }
    FDBPath = oldPath;
  };

  try {
    QFile in(oldPath);
    if (!in.open(QIODevice::ReadOnly)) FailIo("Cannot read", oldPath, errno);
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError) FailIo("Cannot read", oldPath, errno);
    in.close();
    {
      // A kill during the copy would leave a plain copy of the database
      // beside the new place; the next start removes it.
      const tvplatform::CopyInProgress copying(newPath);
      tvplatform::AtomicReplaceFile(newPath, reinterpret_cast<const uint8_t *>(data.constData()),
                                    static_cast<size_t>(data.size()), 0600);
    }
    // Side files left by the database that was just overwritten would be
    // replayed into the copy.
    for (const char *suffix : {"-wal", "-shm"}) {
      const QString side = newPath + QLatin1String(suffix);
      if (!RemoveIfPresent(side)) FailIo("Cannot remove", side, EACCES);
    }
    OpenConnection(newPath);
    FDBPath = newPath;
    tvplatform::IniFile ini(tvplatform::SettingsFilePath());
    ini.WriteString(QStringLiteral("Database"), QStringLiteral("Path"), FDBPath);
    ini.Save();
  } catch (...) {
    FConn.Close();
    reopenOld();
    throw;
  }

  // Only now that the new file is in use and recorded; a failure ends the
  // clean-up and is otherwise ignored.
  for (const QString &old : {oldPath, oldPath + QStringLiteral("-wal"), oldPath + QStringLiteral("-shm")})
    if (!RemoveIfPresent(old)) break;
}
