#include "platform/sqlite_db.h"

#include <QFile>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace tvplatform {

namespace {

bool SafePragmaWord(const QString &s) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                    u == '-' || u == '.';
    if (!ok) return false;
  }
  return true;
}

[[noreturn]] void RaiseMessage(const char *message, int code) {
  throw SqliteError(message ? message : sqlite3_errstr(code), code);
}

// Whether the text begins with SELECT or WITH: only such reads may go to a
// reading handle (a PRAGMA or BEGIN counts as read-only to SQLite too, but
// belongs to the writing handle).
bool StartsAsQuery(const QByteArray &text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  for (const char *word : {"SELECT", "WITH"}) {
    const qsizetype n = qsizetype(std::strlen(word));
    if (text.size() - i >= n && qstrnicmp(text.constData() + i, word, size_t(n)) == 0 &&
        (text.size() - i == n || !(QChar::isLetterOrNumber(uchar(text[i + n])) || text[i + n] == '_')))
      return true;
  }
  return false;
}

// Reading handles kept open without a statement, for the next thread that
// reads; more would only hold files open.
constexpr int kIdleReaders = 2;

} // namespace

// ---- SqliteDb ---------------------------------------------------------------

SqliteDb::~SqliteDb() {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  if (txActive_ && txOwner_ == std::this_thread::get_id()) EndTransaction();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  CloseReaders();
}

void SqliteDb::CloseReaders() {
  std::lock_guard<std::mutex> r(readerMu_);
  // Statements still on one keep it alive until they go (close_v2).
  for (const ReaderSlot &slot : readers_)
    sqlite3_close_v2(slot.Handle);
  readers_.clear();
  readerPath_.clear();
  readerFailed_ = false;
}

sqlite3 *SqliteDb::AcquireReader() {
  if (readerFailed_ || readerPath_.isEmpty()) return nullptr;
  // A thread keeps its handle while it has statements on it; another
  // thread's handle could be inside a read of an older state, which this
  // thread's read would join.
  const std::thread::id me = std::this_thread::get_id();
  ReaderSlot *idle = nullptr;
  for (ReaderSlot &slot : readers_) {
    if (slot.Owner == me) {
      ++slot.Statements;
      return slot.Handle;
    }
    if (!idle && slot.Statements == 0) idle = &slot;
  }
  if (!idle) {
    sqlite3 *r = nullptr;
    // Read-write so that it can use the log's shared index like any
    // reader; only read-only statements ever run on it.
    if (sqlite3_open_v2(readerPath_.constData(), &r, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(r);
      readerFailed_ = true;
      return nullptr;
    }
    sqlite3_busy_timeout(r, busyMs_);
    readers_.push_back(ReaderSlot{r, std::thread::id(), 0});
    idle = &readers_.back();
  }
  idle->Owner = me;
  ++idle->Statements;
  return idle->Handle;
}

void SqliteDb::ReleaseReader(sqlite3 *handle) {
  // A handle that is not listed was closed with the connection.
  for (auto it = readers_.begin(); it != readers_.end(); ++it) {
    if (it->Handle != handle) continue;
    if (--it->Statements > 0) return;
    it->Owner = std::thread::id();
    int idle = 0;
    for (const ReaderSlot &slot : readers_)
      idle += slot.Statements == 0;
    if (idle > kIdleReaders) {
      sqlite3_close_v2(it->Handle);
      readers_.erase(it);
    }
    return;
  }
}

void SqliteDb::Open(const QString &path, int flags) {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  Close();
  sqlite3 *db = nullptr;
  const QByteArray name = QFile::encodeName(path);
  const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int err = db ? sqlite3_system_errno(db) : 0;
    sqlite3_close_v2(db);
    throw SqliteError(message, rc, err);
  }
  db_ = db;
  path_ = path;
  // A file on disk may get a reading handle once it runs with a
  // write-ahead log (see Pragma); a memory or temporary database can't be
  // shared that way.
  const char *file = sqlite3_db_filename(db, "main");
  std::lock_guard<std::mutex> r(readerMu_);
  readerCandidate_ = (file && *file && !(flags & SQLITE_OPEN_MEMORY)) ? QByteArray(file) : QByteArray();
  readerPath_.clear();
  readerFailed_ = false;
}

void SqliteDb::Close() {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  if (txActive_ && txOwner_ == std::this_thread::get_id()) EndTransaction();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  CloseReaders();
}

bool SqliteDb::IsOpen() const {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  return db_ != nullptr;
}

QString SqliteDb::Path() const {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  return path_;
}

sqlite3 *SqliteDb::RequireOpen() const {
  if (!db_) throw SqliteError("database is not open", SQLITE_MISUSE);
  return db_;
}

void SqliteDb::Raise(int rc) const {
  RaiseMessage(db_ ? sqlite3_errmsg(db_) : nullptr, rc);
}

void SqliteDb::SetBusyTimeout(int ms) {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  const int rc = sqlite3_busy_timeout(RequireOpen(), ms);
  if (rc != SQLITE_OK) Raise(rc);
  std::lock_guard<std::mutex> r(readerMu_);
  busyMs_ = ms;
  for (const ReaderSlot &slot : readers_)
    sqlite3_busy_timeout(slot.Handle, ms);
}

QString SqliteDb::Pragma(const QString &name, const QString &value) {
  if (!SafePragmaWord(name) || (!value.isEmpty() && !SafePragmaWord(value)))
    throw std::invalid_argument("invalid PRAGMA name or value");
  QString sql = QStringLiteral("PRAGMA ") + name;
  if (!value.isEmpty()) {
    // Words and numbers go in as they are; anything with '-' or '.' as a
    // string literal ("UTF-8"). The character check above keeps quotes out.
    bool plain = true;
    for (QChar c : value)
      if (c == QLatin1Char('-') || c == QLatin1Char('.')) plain = false;
    sql += QStringLiteral(" = ") + (plain ? value : QLatin1Char('\'') + value + QLatin1Char('\''));
  }
  std::lock_guard<FairRecursiveMutex> g(mu_);
  SqliteQuery q(*this, sql);
  const QString result = q.Step() ? q.TextAt(0) : QString();
  if (name.compare(QLatin1String("journal_mode"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
    // Only with a write-ahead log do readers and the writer leave each
    // other alone; with a rollback journal a reader's lock could make the
    // writer's commit fail, so there are no reading handles then.
    const bool wal = result.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (!wal) CloseReaders();
    std::lock_guard<std::mutex> r(readerMu_);
    readerPath_ = wal ? readerCandidate_ : QByteArray();
    readerFailed_ = false;
  }
  return result;
}

void SqliteDb::Exec(const QString &sql) {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  char *err = nullptr;
  const QByteArray text = sql.toUtf8();
  const int rc = sqlite3_exec(RequireOpen(), text.constData(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw SqliteError(message, rc);
  }
}

void SqliteDb::BeginTransaction() {
  mu_.lock(); // held until Commit or Rollback
  try {
    if (txActive_) // only the owner gets here while one is open
      throw SqliteError("cannot start a transaction within a transaction", SQLITE_ERROR);
    Exec(QStringLiteral("BEGIN IMMEDIATE"));
  } catch (...) {
    mu_.unlock();
    throw;
  }
  txActive_ = true;
  txOwner_ = std::this_thread::get_id();
}

void SqliteDb::EndTransaction() {
  txActive_ = false;
  txOwner_ = std::thread::id();
  mu_.unlock(); // the hold taken by BeginTransaction
}

bool SqliteDb::InTransaction() const {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  return txActive_ && txOwner_ == std::this_thread::get_id();
}

void SqliteDb::Commit() {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  if (!txActive_ || txOwner_ != std::this_thread::get_id())
    throw SqliteError("cannot commit - no transaction is active", SQLITE_ERROR);
  try {
    Exec(QStringLiteral("COMMIT"));
  } catch (...) {
    // Some errors end the transaction inside SQLite; then there is nothing
    // left to roll back and the lock must go now.
    if (!db_ || sqlite3_get_autocommit(db_)) EndTransaction();
    throw;
  }
  EndTransaction();
}

void SqliteDb::Rollback() {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  if (!txActive_ || txOwner_ != std::this_thread::get_id()) return;
  int rc = SQLITE_OK;
  std::string message;
  if (db_ && !sqlite3_get_autocommit(db_)) {
    char *err = nullptr;
    rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
  }
  EndTransaction();
  if (rc != SQLITE_OK) throw SqliteError(message, rc);
}

int64_t SqliteDb::LastInsertRowId() const {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  return sqlite3_last_insert_rowid(RequireOpen());
}

int SqliteDb::Changes() const {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  return sqlite3_changes(RequireOpen());
}

bool SqliteDb::CheckpointLog(CheckpointMode mode) {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  sqlite3 *db = RequireOpen();
  auto busy = [](int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; };
  auto raise = [db](int rc) { throw SqliteError(sqlite3_errmsg(db), rc, sqlite3_system_errno(db)); };
  int rc = sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if (busy(rc)) return false;
    raise(rc);
  }
  int logFrames = -1, copiedFrames = -1;
  rc = sqlite3_wal_checkpoint_v2(db, nullptr, int(mode), &logFrames, &copiedFrames);
  if (rc != SQLITE_OK) {
    if (busy(rc)) return false;
    raise(rc);
  }
  return logFrames == copiedFrames;
}

bool SqliteDb::ReadBlob(const char *table, const char *column, int64_t rowid,
                        const std::function<void *(size_t)> &place) {
  std::lock_guard<FairRecursiveMutex> g(mu_);
  sqlite3_blob *raw = nullptr;
  const int rc = sqlite3_blob_open(RequireOpen(), "main", table, column, rowid, 0, &raw);
  const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob *)> blob(raw, &sqlite3_blob_close);
  if (rc == SQLITE_ERROR) return false; // no such row, or not a blob
  if (rc != SQLITE_OK) Raise(rc);
  const int bytes = sqlite3_blob_bytes(raw);
  void *out = place(size_t(bytes));
  if (out && bytes > 0)
    if (const int r = sqlite3_blob_read(raw, out, bytes, 0); r != SQLITE_OK) Raise(r);
  return true;
}

// ---- SqliteQuery ------------------------------------------------------------

SqliteQuery::SqliteQuery(SqliteDb &db) : db_(db) {}

SqliteQuery::SqliteQuery(SqliteDb &db, const QString &sql) : db_(db) {
  Prepare(sql);
}

SqliteQuery::~SqliteQuery() {
  Finalize();
}

std::unique_lock<FairRecursiveMutex> SqliteQuery::WriterLock() const {
  // Statements on the reading handle are serialised by SQLite's own mutex
  // of that handle (FULLMUTEX); they must not wait for the writer.
  return onReader_ ? std::unique_lock<FairRecursiveMutex>() : std::unique_lock<FairRecursiveMutex>(db_.mu_);
}

void SqliteQuery::EndRun() {
  if (runLock_.owns_lock()) runLock_.unlock();
}

void SqliteQuery::Finalize() {
  if (!stmt_) return;
  if (onReader_) {
    std::lock_guard<std::mutex> r(db_.readerMu_);
    db_.ReleaseReader(sqlite3_db_handle(stmt_));
    sqlite3_finalize(stmt_);
  } else {
    std::lock_guard<FairRecursiveMutex> g(db_.mu_);
    sqlite3_finalize(stmt_);
  }
  EndRun();
  stmt_ = nullptr;
  onReader_ = false;
  running_ = hasRow_ = false;
  columns_.clear();
  columnsRead_ = false;
}

namespace {

// Whether anything but blanks and comments follows the first statement.
bool HasMoreStatements(sqlite3 *db, const char *tail, const char *end) {
  while (tail && tail < end) {
    sqlite3_stmt *extra = nullptr;
    const char *next = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, int(end - tail), &extra, &next);
    sqlite3_finalize(extra);
    if (rc != SQLITE_OK || extra) return true;
    if (next == tail) break;
    tail = next;
  }
  return false;
}

} // namespace

bool SqliteQuery::PrepareOnReader(const QByteArray &text) {
  if (!StartsAsQuery(text)) return false;
  std::lock_guard<std::mutex> r(db_.readerMu_);
  sqlite3 *reader = db_.AcquireReader();
  if (!reader) return false;
  const char *tail = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(reader, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK || !stmt ||
      !sqlite3_stmt_readonly(stmt) || HasMoreStatements(reader, tail, text.constData() + text.size())) {
    // The writing side prepares it again and reports what is wrong.
    sqlite3_finalize(stmt);
    db_.ReleaseReader(reader);
    return false;
  }
  stmt_ = stmt;
  onReader_ = true;
  return true;
}

void SqliteQuery::Prepare(const QString &sql) {
  Finalize();
  sql_ = sql;
  const QByteArray text = sql.toUtf8();
  // Only a transaction's own reads run on the writing handle (they must see
  // its writes). The lock is had at once by the thread whose transaction it
  // is; failing to get it means the transaction, if any, is another's.
  std::unique_lock<FairRecursiveMutex> g(db_.mu_, std::try_to_lock);
  const bool ownTransaction = g.owns_lock() && db_.txActive_;
  if (!ownTransaction) {
    if (g.owns_lock()) g.unlock();
    if (PrepareOnReader(text)) return;
    g.lock();
  }
  sqlite3 *db = db_.RequireOpen();
  const char *tail = nullptr;
  sqlite3_stmt *stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail);
  if (rc != SQLITE_OK) db_.Raise(rc);
  if (!stmt) throw SqliteError("empty SQL statement", SQLITE_MISUSE);
  // Anything but blanks and comments after the first statement would be
  // silently ignored by SQLite; refuse it instead.
  if (HasMoreStatements(db, tail, text.constData() + text.size())) {
    sqlite3_finalize(stmt);
    throw SqliteError("only one SQL statement is allowed", SQLITE_MISUSE);
  }
  stmt_ = stmt;
}

sqlite3_stmt *SqliteQuery::Stmt() const {
  if (!stmt_) throw SqliteError("no SQL statement prepared", SQLITE_MISUSE);
  return stmt_;
}

int SqliteQuery::ParamIndex(const QString &name) {
  const QString full = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
  const int index = sqlite3_bind_parameter_index(Stmt(), full.toUtf8().constData());
  if (index == 0) throw SqliteError("no such parameter: " + full.toStdString(), SQLITE_RANGE);
  return index;
}

void SqliteQuery::BeforeBind() {
  if (running_) Reset();
}

void SqliteQuery::CheckBind(int rc) {
  if (rc != SQLITE_OK) RaiseMessage(sqlite3_errmsg(sqlite3_db_handle(stmt_)), rc);
}

void SqliteQuery::BindText(const QString &name, const QString &value) {
  BeforeBind();
  const int i = ParamIndex(name);
  const QByteArray utf8 = value.toUtf8();
  CheckBind(sqlite3_bind_text64(stmt_, i, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                SQLITE_UTF8));
}

void SqliteQuery::BindInt(const QString &name, int64_t value) {
  BeforeBind();
  CheckBind(sqlite3_bind_int64(stmt_, ParamIndex(name), value));
}

void SqliteQuery::BindDouble(const QString &name, double value) {
  BeforeBind();
  CheckBind(sqlite3_bind_double(stmt_, ParamIndex(name), value));
}

void SqliteQuery::BindBlob(const QString &name, const std::vector<uint8_t> &value) {
  BeforeBind();
  const int i = ParamIndex(name);
  // A zero-length blob, not NULL, for an empty vector.
  static const uint8_t kEmpty = 0;
  CheckBind(sqlite3_bind_blob64(stmt_, i, value.empty() ? &kEmpty : value.data(),
                                sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
}

void SqliteQuery::BindNull(const QString &name) {
  BeforeBind();
  CheckBind(sqlite3_bind_null(stmt_, ParamIndex(name)));
}

void SqliteQuery::ClearBindings() {
  BeforeBind();
  sqlite3_clear_bindings(Stmt());
}

bool SqliteQuery::Step() {
  sqlite3_stmt *stmt = Stmt();
  // Held until the statement is reset: no other thread may write (or
  // begin) while the writing handle is inside this statement's read.
  if (!onReader_ && !runLock_.owns_lock()) runLock_ = std::unique_lock<FairRecursiveMutex>(db_.mu_);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    running_ = hasRow_ = true;
    return true;
  }
  hasRow_ = false;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    running_ = false;
    EndRun();
    return false;
  }
  // The message belongs to the connection; read it before anything else runs.
  const std::string message = sqlite3_errmsg(sqlite3_db_handle(stmt));
  sqlite3_reset(stmt);
  running_ = false;
  EndRun();
  throw SqliteError(message, rc);
}

void SqliteQuery::Exec() {
  const auto g = WriterLock();
  if (running_) Reset();
  while (Step()) {
  }
}

void SqliteQuery::Reset() {
  const auto g = WriterLock();
  sqlite3_reset(Stmt());
  running_ = hasRow_ = false;
  EndRun();
}

int SqliteQuery::ColumnCount() const {
  return sqlite3_column_count(Stmt());
}

QString SqliteQuery::ColumnName(int index) const {
  const char *n = sqlite3_column_name(Stmt(), index);
  return n ? QString::fromUtf8(n) : QString();
}

int SqliteQuery::ColumnIndex(const QString &name) const {
  if (!columnsRead_) {
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i) {
      const QString key = ColumnName(i).toLower();
      if (!columns_.contains(key)) columns_.insert(key, i);
    }
    columnsRead_ = true;
  }
  const auto it = columns_.constFind(name.toLower());
  if (it == columns_.constEnd()) throw SqliteError("no such column: " + name.toStdString(), SQLITE_RANGE);
  return it.value();
}

void SqliteQuery::CheckRow(int index) const {
  if (!hasRow_) throw SqliteError("no current row", SQLITE_MISUSE);
  if (index < 0 || index >= ColumnCount()) throw SqliteError("column index out of range", SQLITE_RANGE);
}

bool SqliteQuery::IsNullAt(int index) const {
  CheckRow(index);
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

QString SqliteQuery::TextAt(int index) const {
  CheckRow(index);
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? QString::fromUtf8(p, n) : QString();
}

int64_t SqliteQuery::IntAt(int index) const {
  CheckRow(index);
  return sqlite3_column_int64(stmt_, index);
}

double SqliteQuery::DoubleAt(int index) const {
  CheckRow(index);
  return sqlite3_column_double(stmt_, index);
}

std::vector<uint8_t> SqliteQuery::BlobAt(int index) const {
  CheckRow(index);
  const auto *p = static_cast<const uint8_t *>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

bool SqliteQuery::IsNull(const QString &column) const {
  return IsNullAt(ColumnIndex(column));
}
QString SqliteQuery::Text(const QString &column) const {
  return TextAt(ColumnIndex(column));
}
int64_t SqliteQuery::Int(const QString &column) const {
  return IntAt(ColumnIndex(column));
}
double SqliteQuery::Double(const QString &column) const {
  return DoubleAt(ColumnIndex(column));
}
std::vector<uint8_t> SqliteQuery::Blob(const QString &column) const {
  return BlobAt(ColumnIndex(column));
}

// ---- SqliteTransaction ------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDb &db) : db_(db) {
  db_.BeginTransaction();
}

SqliteTransaction::~SqliteTransaction() {
  if (done_) return;
  try {
    db_.Rollback();
  } catch (...) {
    // Nothing sensible to do in a destructor; the lock is released anyway.
  }
}

void SqliteTransaction::Commit() {
  db_.Commit();
  done_ = true;
}

} // namespace tvplatform
