// Locked byte buffers for secrets.
//
// Everything that ever held a passphrase, key, password or decrypted data is
// destroyed through WipeSecret (vault/tv_wipeqt.h), so the bytes don't linger
// in freed memory, in swap or in a core dump.
#pragma once

#include "vault/tv_wipeqt.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// A request outside a buffer's bounds.
class ERangeError : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

namespace tvsecure {
// Unmaps a buffer's whole page-rounded mapping; the length travels with the pointer.
struct TMappingRelease {
  size_t MappedLength = 0;
  void operator()(uint8_t *p) const noexcept;
};
} // namespace tvsecure

// A buffer of secret bytes in a page-aligned mapping of its own, offered to
// the system for locking in RAM and excluded from core dumps; zeroed before
// its pages go back. One owner, never copied.
class TSecureBytes {
public:
  TSecureBytes() = default;
  ~TSecureBytes();
  TSecureBytes(const TSecureBytes &) = delete;
  TSecureBytes &operator=(const TSecureBytes &) = delete;

  // A fresh buffer of ASize zero bytes (an earlier one is wiped first). When
  // the system refuses to lock the pages the buffer works unlocked. Init(0)
  // leaves the buffer empty.
  void Init(size_t ASize);
  // Zeroes, unlocks and releases the buffer; does nothing when it is empty.
  void Wipe();
  // The first byte, or null when the buffer is empty.
  uint8_t *Data() { return FData.get(); }
  const uint8_t *Data() const { return FData.get(); }
  size_t Size() const { return FSize; }
  // Copies ASize bytes from Source to the start of the buffer; the bytes
  // behind them keep their content. Raises ERangeError (nothing changed) when
  // ASize exceeds Size().
  void CopyFrom(const void *Source, size_t ASize);
  // A plain copy of the content, which the caller wipes with WipeSecret.
  std::vector<uint8_t> ToBytes() const;

private:
  std::unique_ptr<uint8_t, tvsecure::TMappingRelease> FData;
  size_t FSize = 0;
};
