// Read-only access to a zip archive held in memory (libzip underneath).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct zip;

namespace tvplatform {

// Opens an archive from a copy of its bytes and inflates single entries.
// Every failure (not a zip archive, a damaged or encrypted entry, an entry
// larger than the cap) raises std::runtime_error. The cap bounds the bytes
// produced for one entry whatever its header claims, so a hostile archive
// can't make a reader allocate more than that.
class ZipReader {
public:
  static constexpr uint64_t kDefaultMaxEntrySize = 256ull * 1024 * 1024;

  explicit ZipReader(std::vector<uint8_t> archive, uint64_t maxEntrySize = kDefaultMaxEntrySize);
  ZipReader(const uint8_t *data, size_t size, uint64_t maxEntrySize = kDefaultMaxEntrySize);
  ~ZipReader();
  ZipReader(const ZipReader &) = delete;
  ZipReader &operator=(const ZipReader &) = delete;

  // Number of entries, in central-directory order.
  size_t Count() const;

  // Full name of entry Index (UTF-8 names as they stand, others guessed
  // from the archive's flags); raises for an index out of range.
  QString Name(size_t index) const;

  // Index of the entry named Name (exact, case-sensitive), or -1.
  int64_t IndexOf(const QString &name) const;

  // The inflated bytes of entry Index, checked against its CRC.
  std::vector<uint8_t> Read(size_t index) const;
  // The same with a tighter cap for this entry (the lower of the two holds),
  // for a reader that budgets the bytes of several entries together.
  std::vector<uint8_t> Read(size_t index, uint64_t maxSize) const;

  // The inflated bytes of the entry named Name; raises when there is none.
  std::vector<uint8_t> Read(const QString &name) const;

  uint64_t MaxEntrySize() const { return maxEntrySize_; }

private:
  struct Closer {
    void operator()(zip *archive) const;
  };
  void Open();

  std::vector<uint8_t> data_; // libzip reads from this buffer in place
  uint64_t maxEntrySize_;
  std::unique_ptr<zip, Closer> archive_;
};

} // namespace tvplatform
