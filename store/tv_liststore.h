// How the downloaded lists live in the SQLite store: the two slots a list's
// rows alternate between, the finished fingerprints kept beside the rows of
// a hosts list, the pacing of the short transactions a big list is written
// in, and the reads at start through a mapping of the file. The ad blocker's
// hosts lists and its element-hiding table are written through these.
//
// A list's rows are stored under one of two names: the list's own or that
// name with kOtherSlot appended. blocked_lists names the one that holds the
// list (no row: the list's own name). A download is written under the other
// one in short transactions and one small transaction switches the list
// over, so that another thread's write waits for one batch instead of the
// whole list, and an update cut short leaves the old list whole.
#pragma once

#include "platform/large_pages.h"
#include "platform/sqlite_db.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Sorted, unique fingerprints of a list, or a set's slots: big arrays that
// are filled once and read at random.
using TFingerprints = std::vector<uint64_t, tvplatform::LargeAllocator<uint64_t>>;

namespace tvliststore {

// Rows per transaction of a big list: a few milliseconds of writing each.
inline constexpr int kBatchRows = 2000;

// The formats of a header row in blocked_domains_fp (see tv_liststore.cpp).
inline constexpr int64_t kFingerprintFormat = 1;
inline constexpr int64_t kFingerprintPartsFormat = 2;

// Creates the tables of the slots and the fingerprints, and the triggers
// that keep the fingerprints from outliving a change of the rows.
void CreateTables(tvplatform::SqliteDb &conn);

// The name under which the rows of List are stored now.
QString StoredSlot(tvplatform::SqliteDb &conn, const QString &list);
// The name that List's rows are not stored under when Slot holds them.
QString OtherSlot(const QString &list, const QString &slot);
// Makes Slot the one that holds List; part of the caller's transaction.
void RecordSlot(tvplatform::SqliteDb &conn, const QString &list, const QString &slot);

// While it lives, the connection reads the file through a mapping of it:
// page by page, the first big blob would fill SQLite's page cache, a fresh
// page fault for each page. Only for the reads at start: afterwards (and
// where the mapping is refused) pages are read as usual.
class TMappedReads {
public:
  explicit TMappedReads(tvplatform::SqliteDb &conn);
  ~TMappedReads();
  TMappedReads(const TMappedReads &) = delete;
  TMappedReads &operator=(const TMappedReads &) = delete;

private:
  tvplatform::SqliteDb &FConn;
};

// Paces the batches of a big list. While it lives, the connection's commits
// leave the write-ahead log alone and the pacer copies it into the file on a
// connection of its own, outside the connection's lock: copying and flushing
// megabytes in a commit would hold the lock for as long. Where that second
// connection can't be had, the commits keep copying as before.
class TBatchPacer {
public:
  TBatchPacer(tvplatform::SqliteDb &conn, const std::atomic<bool> *cancel);
  ~TBatchPacer();
  TBatchPacer(const TBatchPacer &) = delete;
  TBatchPacer &operator=(const TBatchPacer &) = delete;

  // Between two batches; every few batches the log is copied. A write of
  // another thread that waits for the connection gets it here: its lock
  // goes to the threads in the order they asked. A cancel (the program is
  // closing) ends the store here.
  void Between();
  void RequireNotCancelled() const;
  // Called inside each transaction: the store may have been moved to
  // another file between two batches, and the rows written so far stayed
  // behind in the old one.
  void RequireSameFile() const;
  // Copies the log into the file without holding up any writer or reader.
  // Another thread's write during the copy leaves the log's end out: a few
  // more passes, each short, catch that up. Once the log is copied whole,
  // the next write starts it again from the top, and the store's
  // journal_size_limit cuts the file back; so the log stays at a few batches
  // however long the writes go on. Emptying the log here would hold up every
  // writer while it waits for the readers, and SQLite's busy handler lets a
  // writer that was held up sleep on for up to a hundred milliseconds.
  void Checkpoint();
  // The end of a store: the log is copied and emptied, so that it does not
  // keep the list's megabytes.
  void Finish();

private:
  static constexpr int kBatchesPerCheckpoint = 16;
  tvplatform::SqliteDb &FConn;
  const sqlite3 *const FHandle;
  const std::atomic<bool> *const FCancel;
  tvplatform::SqliteDb FCheckpointer;
  QString FAutoCheckpoint; // empty: left as it was
  int FBatches = 0;
};

// ---- the fingerprints of a hosts list -------------------------------------

// Makes the parts of Source written before count for Fps; part of the
// caller's transaction.
void StoreFingerprintHeader(tvplatform::SqliteDb &conn, const QString &source, const TFingerprints &fps);
// The stored fingerprints of Source when they are there, whole and intact;
// nothing otherwise. The caller holds the connection's lock.
std::optional<TFingerprints> ReadStoredFingerprints(tvplatform::SqliteDb &conn, const QString &source);
// Writes Fps as the parts of Source, one per transaction, in place of the
// parts there were. They count once the caller writes the header.
void WriteFingerprintParts(tvplatform::SqliteDb &conn, TBatchPacer *pacer, const QString &source,
                           const TFingerprints &fps);

// ---- rows ------------------------------------------------------------------

// Runs Del, a DELETE of at most ":n" rows with its other parameters bound,
// a transaction at a time until nothing is left to delete.
void DeleteInBatches(tvplatform::SqliteDb &conn, TBatchPacer &pacer, tvplatform::SqliteQuery &del);

// Deletes the fingerprints and rows of Source, the header first, then a
// part or a batch of rows per transaction.
void ClearSource(tvplatform::SqliteDb &conn, TBatchPacer &pacer, const QString &source);
// Adds Names under Source, a batch per transaction.
void InsertRows(tvplatform::SqliteDb &conn, TBatchPacer &pacer, const std::vector<QStringView> &names,
                const QString &source);

} // namespace tvliststore
