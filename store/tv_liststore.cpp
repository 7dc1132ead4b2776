#include "store/tv_liststore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace tvliststore {

namespace {

// The finished fingerprints of each source of blocked_domains, kept beside
// the rows so that a start reads a few blobs per list instead of a million
// rows. The rows stay what counts: the triggers drop a source's header row in
// blocked_domains_fp whenever any program (this one or an older one that
// knows nothing of it) inserts, deletes or changes one of its rows, and a
// missing header, one of another format or fingerprints that fail their
// checks are rebuilt from the rows.
//   format: kFingerprintPartsFormat: the fingerprints lie in
//           blocked_domains_fp_parts, numbered from 0, and the header's own
//           blob is empty; kFingerprintFormat (written by earlier versions,
//           still read): all of them in the header's blob. A change of the
//           fingerprint function or of the layout takes a new number.
//   fingerprints: the sorted, unique fingerprints, 8 bytes each, little-endian.
//   checksum: FingerprintChecksum of all of them, as a signed 64-bit integer.
// A list's megabytes are written and freed a part per transaction, so that
// no transaction holds the store for long; the header is written last and
// deleted first, and parts without a header count for nothing.
constexpr size_t kFingerprintsPerPart = 16384; // 128 KiB
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS blocked_domains_fp (source TEXT PRIMARY KEY, format INTEGER NOT NULL, "
    "checksum INTEGER NOT NULL, fingerprints BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS blocked_domains_fp_parts (source TEXT NOT NULL, part INTEGER NOT NULL, "
    "fingerprints BLOB NOT NULL, PRIMARY KEY (source, part))",
    "CREATE TABLE IF NOT EXISTS blocked_lists (list TEXT PRIMARY KEY, source TEXT NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS blocked_domains_fp_insert AFTER INSERT ON blocked_domains "
    "BEGIN DELETE FROM blocked_domains_fp WHERE source = NEW.source; END",
    "CREATE TRIGGER IF NOT EXISTS blocked_domains_fp_delete AFTER DELETE ON blocked_domains "
    "BEGIN DELETE FROM blocked_domains_fp WHERE source = OLD.source; END",
    "CREATE TRIGGER IF NOT EXISTS blocked_domains_fp_update AFTER UPDATE ON blocked_domains "
    "BEGIN DELETE FROM blocked_domains_fp WHERE source = OLD.source OR source = NEW.source; END",
};

uint64_t FingerprintChecksum(const uint64_t *fps, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ fps[i]) * 0xFF51AFD7ED558CCDull + (h >> 29);
  return h;
}

std::vector<uint8_t> FingerprintBytes(const uint64_t *fps, size_t n) {
  std::vector<uint8_t> bytes(n * 8);
  if constexpr (std::endian::native == std::endian::little) {
    if (n != 0) std::memcpy(bytes.data(), fps, bytes.size());
  } else {
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 8; ++b)
        bytes[8 * i + size_t(b)] = uint8_t(fps[i] >> (8 * b));
  }
  return bytes;
}

// Whether Fps, read from a stored blob (little-endian), is one this version
// wrote intact: the right checksum, sorted and unique, no list bits set.
// Puts the values in this machine's byte order.
bool CheckStoredFingerprints(TFingerprints &fps, uint64_t checksum) {
  if constexpr (std::endian::native != std::endian::little)
    for (uint64_t &fp : fps)
      fp = __builtin_bswap64(fp);
  if (FingerprintChecksum(fps.data(), fps.size()) != checksum) return false;
  for (size_t i = 0; i < fps.size(); ++i)
    if ((fps[i] & 7) != 0 || (i > 0 && fps[i] <= fps[i - 1])) return false;
  return true;
}

const QString kOtherSlot = QStringLiteral("/b");

// Deletes the parts of Source's fingerprints, one per transaction.
void ClearFingerprintParts(tvplatform::SqliteDb &conn, TBatchPacer *pacer, const QString &source) {
  tvplatform::SqliteQuery del(conn, QStringLiteral("DELETE FROM blocked_domains_fp_parts WHERE rowid IN "
                                                   "(SELECT rowid FROM blocked_domains_fp_parts "
                                                   "WHERE source = :s LIMIT 1)"));
  del.BindText(QStringLiteral(":s"), source);
  for (;;) {
    int gone = 0;
    {
      tvplatform::SqliteTransaction tx(conn);
      if (pacer) pacer->RequireSameFile();
      del.Exec();
      gone = conn.Changes();
      tx.Commit();
    }
    if (gone == 0) break;
    if (pacer) pacer->Between();
  }
}

} // namespace

void CreateTables(tvplatform::SqliteDb &conn) {
  for (const char *sql : kSchema)
    tvplatform::SqliteQuery(conn, QString::fromLatin1(sql)).Exec();
}

// ---- slots ------------------------------------------------------------------

QString StoredSlot(tvplatform::SqliteDb &conn, const QString &list) {
  tvplatform::SqliteQuery q(conn, QStringLiteral("SELECT source FROM blocked_lists WHERE list = :l"));
  q.BindText(QStringLiteral(":l"), list);
  const QString slot = q.Step() ? q.TextAt(0) : QString();
  return slot == list + kOtherSlot ? slot : list;
}

QString OtherSlot(const QString &list, const QString &slot) {
  return slot == list ? list + kOtherSlot : list;
}

void RecordSlot(tvplatform::SqliteDb &conn, const QString &list, const QString &slot) {
  tvplatform::SqliteQuery sw(conn, QStringLiteral("INSERT OR REPLACE INTO blocked_lists (list, source) "
                                                  "VALUES (:l, :s)"));
  sw.BindText(QStringLiteral(":l"), list);
  sw.BindText(QStringLiteral(":s"), slot);
  sw.Exec();
}

// ---- mapped reads -------------------------------------------------------------

TMappedReads::TMappedReads(tvplatform::SqliteDb &conn) : FConn(conn) {
  try {
    FConn.Pragma(QStringLiteral("mmap_size"), QStringLiteral("268435456"));
  } catch (const std::exception &) {
  }
}

TMappedReads::~TMappedReads() {
  try {
    FConn.Pragma(QStringLiteral("mmap_size"), QStringLiteral("0"));
  } catch (const std::exception &) {
  }
}

// ---- the batch pacer ----------------------------------------------------------

TBatchPacer::TBatchPacer(tvplatform::SqliteDb &conn, const std::atomic<bool> *cancel)
    : FConn(conn), FHandle(conn.Handle()), FCancel(cancel) {
  try {
    const QString path = conn.Path();
    if (path.isEmpty()) return;
    FCheckpointer.Open(path, SQLITE_OPEN_READWRITE);
    // Short: its truncation at the end holds up the store's writers while it
    // waits.
    FCheckpointer.SetBusyTimeout(20);
    // A connection that can't read the store can't copy its log either.
    tvplatform::SqliteQuery(FCheckpointer, QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).Exec();
    FAutoCheckpoint = conn.Pragma(QStringLiteral("wal_autocheckpoint"));
    conn.Pragma(QStringLiteral("wal_autocheckpoint"), QStringLiteral("0"));
  } catch (const std::exception &) {
    FCheckpointer.Close();
    FAutoCheckpoint.clear();
  }
}

TBatchPacer::~TBatchPacer() {
  Finish();
  if (FAutoCheckpoint.isEmpty()) return;
  try {
    FConn.Pragma(QStringLiteral("wal_autocheckpoint"), FAutoCheckpoint);
  } catch (const std::exception &) {
  }
}

void TBatchPacer::Between() {
  RequireNotCancelled();
  if (++FBatches % kBatchesPerCheckpoint == 0) Checkpoint();
}

void TBatchPacer::RequireNotCancelled() const {
  if (FCancel && FCancel->load()) throw std::runtime_error("the list update was cancelled");
}

void TBatchPacer::RequireSameFile() const {
  if (FConn.Handle() != FHandle)
    throw std::runtime_error("the store was moved while a list was being written");
}

void TBatchPacer::Checkpoint() {
  if (!FCheckpointer.IsOpen()) return;
  using Mode = tvplatform::SqliteDb::CheckpointMode;
  try {
    bool whole = false;
    for (int pass = 0; pass < 4 && !whole; ++pass)
      whole = FCheckpointer.CheckpointLog(Mode::Passive);
    if (!whole) return; // a reader in the way: left for the next time
    // The log starts again from the top only at a write that begins with
    // all of it copied. Another thread's write during the copy (the one
    // that waited for the batch gets in just then) leaves a few frames out;
    // with the connection's writes held up, they are copied in a moment.
    std::lock_guard<tvplatform::FairRecursiveMutex> hold(FConn.Lock());
    FCheckpointer.CheckpointLog(Mode::Passive);
  } catch (const std::exception &) {
    // Left for the next one.
  }
}

void TBatchPacer::Finish() {
  if (!FCheckpointer.IsOpen()) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // What is left after the copy is little, so the truncation holds up the
    // writers only for a moment.
    Checkpoint();
    try {
      if (FCheckpointer.CheckpointLog(tvplatform::SqliteDb::CheckpointMode::Truncate)) return;
    } catch (const std::exception &) {
      return; // the next store empties it
    }
  }
}

// ---- fingerprints -----------------------------------------------------------

void StoreFingerprintHeader(tvplatform::SqliteDb &conn, const QString &source, const TFingerprints &fps) {
  tvplatform::SqliteQuery q(
      conn, QStringLiteral("INSERT OR REPLACE INTO blocked_domains_fp "
                           "(source, format, checksum, fingerprints) VALUES (:s, :f, :c, X'')"));
  q.BindText(QStringLiteral(":s"), source);
  q.BindInt(QStringLiteral(":f"), kFingerprintPartsFormat);
  q.BindInt(QStringLiteral(":c"), int64_t(FingerprintChecksum(fps.data(), fps.size())));
  q.Exec();
}

std::optional<TFingerprints> ReadStoredFingerprints(tvplatform::SqliteDb &conn, const QString &source) {
  int64_t header = 0, format = 0;
  uint64_t checksum = 0;
  {
    tvplatform::SqliteQuery q(
        conn, QStringLiteral("SELECT rowid, format, checksum FROM blocked_domains_fp WHERE source = :s"));
    q.BindText(QStringLiteral(":s"), source);
    if (!q.Step()) return std::nullopt;
    header = q.IntAt(0);
    format = q.IntAt(1);
    checksum = uint64_t(q.IntAt(2));
  }
  struct TPart {
    int64_t Row, Bytes;
  };
  std::vector<TPart> parts;
  if (format == kFingerprintFormat) {
    parts.push_back({header, -1}); // its length is read with the blob
  } else if (format == kFingerprintPartsFormat) {
    tvplatform::SqliteQuery q(conn, QStringLiteral("SELECT rowid, part, length(fingerprints) "
                                                   "FROM blocked_domains_fp_parts WHERE source = :s "
                                                   "ORDER BY part"));
    q.BindText(QStringLiteral(":s"), source);
    while (q.Step()) {
      // Numbered from 0 without a gap, each a whole number of fingerprints.
      if (q.IntAt(1) != int64_t(parts.size()) || q.IntAt(2) <= 0 || q.IntAt(2) % 8 != 0) return std::nullopt;
      parts.push_back({q.IntAt(0), q.IntAt(2)});
    }
  } else {
    return std::nullopt;
  }
  TFingerprints fps;
  if (format == kFingerprintPartsFormat) {
    size_t total = 0;
    for (const TPart &p : parts)
      total += size_t(p.Bytes) / 8;
    fps.resize(total);
  }
  size_t at = 0;
  for (const TPart &p : parts) {
    bool whole = false;
    const char *table = format == kFingerprintFormat ? "blocked_domains_fp" : "blocked_domains_fp_parts";
    if (!conn.ReadBlob(table, "fingerprints", p.Row, [&](size_t bytes) -> void * {
          if (bytes % 8 != 0) return nullptr;
          if (p.Bytes < 0) {
            fps.resize(bytes / 8);
          } else if (bytes != size_t(p.Bytes)) {
            return nullptr;
          }
          whole = true;
          return fps.data() + at;
        }))
      return std::nullopt;
    if (!whole) return std::nullopt;
    at += size_t(p.Bytes < 0 ? int64_t(fps.size()) * 8 : p.Bytes) / 8;
  }
  if (!CheckStoredFingerprints(fps, checksum)) return std::nullopt;
  return fps;
}

void WriteFingerprintParts(tvplatform::SqliteDb &conn, TBatchPacer *pacer, const QString &source,
                           const TFingerprints &fps) {
  ClearFingerprintParts(conn, pacer, source);
  tvplatform::SqliteQuery ins(conn, QStringLiteral("INSERT INTO blocked_domains_fp_parts "
                                                   "(source, part, fingerprints) VALUES (:s, :p, :b)"));
  ins.BindText(QStringLiteral(":s"), source);
  for (size_t at = 0, part = 0; at < fps.size(); at += kFingerprintsPerPart, ++part) {
    if (pacer && part > 0) pacer->Between();
    const size_t n = std::min(kFingerprintsPerPart, fps.size() - at);
    tvplatform::SqliteTransaction tx(conn);
    if (pacer) pacer->RequireSameFile();
    ins.BindInt(QStringLiteral(":p"), int64_t(part));
    ins.BindBlob(QStringLiteral(":b"), FingerprintBytes(fps.data() + at, n));
    ins.Exec();
    tx.Commit();
  }
}

// ---- rows -------------------------------------------------------------------

void DeleteInBatches(tvplatform::SqliteDb &conn, TBatchPacer &pacer, tvplatform::SqliteQuery &del) {
  del.BindInt(QStringLiteral(":n"), kBatchRows);
  for (;;) {
    int gone = 0;
    {
      tvplatform::SqliteTransaction tx(conn);
      pacer.RequireSameFile();
      del.Exec();
      gone = conn.Changes();
      tx.Commit();
    }
    if (gone < kBatchRows) break;
    pacer.Between();
  }
}

void ClearSource(tvplatform::SqliteDb &conn, TBatchPacer &pacer, const QString &source) {
  {
    tvplatform::SqliteTransaction tx(conn);
    pacer.RequireSameFile();
    tvplatform::SqliteQuery fp(conn, QStringLiteral("DELETE FROM blocked_domains_fp WHERE source = :s"));
    fp.BindText(QStringLiteral(":s"), source);
    fp.Exec();
    tx.Commit();
  }
  ClearFingerprintParts(conn, &pacer, source);
  tvplatform::SqliteQuery del(
      conn, QStringLiteral("DELETE FROM blocked_domains WHERE rowid IN "
                           "(SELECT rowid FROM blocked_domains WHERE source = :s LIMIT :n)"));
  del.BindText(QStringLiteral(":s"), source);
  DeleteInBatches(conn, pacer, del);
}

void InsertRows(tvplatform::SqliteDb &conn, TBatchPacer &pacer, const std::vector<QStringView> &names,
                const QString &source) {
  tvplatform::SqliteQuery ins(conn, QStringLiteral("INSERT OR IGNORE INTO blocked_domains (domain, source) "
                                                   "VALUES (:d, :s)"));
  ins.BindText(QStringLiteral(":s"), source);
  for (size_t at = 0; at < names.size();) {
    if (at > 0) pacer.Between();
    tvplatform::SqliteTransaction tx(conn); // rolled back when left by an exception
    pacer.RequireSameFile();
    for (const size_t end = std::min(names.size(), at + size_t(kBatchRows)); at < end; ++at) {
      ins.BindText(QStringLiteral(":d"), names[at].toString());
      ins.Exec();
    }
    tx.Commit();
  }
}

} // namespace tvliststore
