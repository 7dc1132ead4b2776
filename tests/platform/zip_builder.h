// Builds small zip archives byte by byte for tests, so that every layout the
// reader must accept (stored, deflated, sizes in a trailing data descriptor,
// an archive comment) can be produced on purpose.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvtest {

struct ZipEntrySpec {
  std::string name;
  std::string data;
  bool deflate = false;
  bool descriptor = false;  // sizes and CRC after the data (flag bit 3)
  int64_t claimedSize = -1; // >= 0: the inflated size the headers state (a lie)
};

inline void PutLE(std::vector<uint8_t> &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::string RawDeflate(const std::string &data) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::vector<uint8_t> BuildZip(const std::vector<ZipEntrySpec> &entries,
                                     const std::string &comment = {}) {
  std::vector<uint8_t> out, central;
  for (const ZipEntrySpec &e : entries) {
    const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), static_cast<uInt>(e.data.size())));
    const uint16_t flags = static_cast<uint16_t>((e.descriptor ? 0x0008 : 0) | 0x0800);
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t size =
        e.claimedSize >= 0 ? static_cast<uint32_t>(e.claimedSize) : static_cast<uint32_t>(e.data.size());

    PutLE(out, 0x04034b50, 4);
    PutLE(out, 20, 2);
    PutLE(out, flags, 2);
    PutLE(out, method, 2);
    PutLE(out, 0x6000, 2); // 12:00:00
    PutLE(out, 0x5a21, 2); // 2025-01-01
    PutLE(out, e.descriptor ? 0 : crc, 4);
    PutLE(out, e.descriptor ? 0 : static_cast<uint32_t>(body.size()), 4);
    PutLE(out, e.descriptor ? 0 : size, 4);
    PutLE(out, static_cast<uint32_t>(e.name.size()), 2);
    PutLE(out, 0, 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), body.begin(), body.end());
    if (e.descriptor) {
      PutLE(out, 0x08074b50, 4);
      PutLE(out, crc, 4);
      PutLE(out, static_cast<uint32_t>(body.size()), 4);
      PutLE(out, size, 4);
    }

    PutLE(central, 0x02014b50, 4);
    PutLE(central, 20, 2);
    PutLE(central, 20, 2);
    PutLE(central, flags, 2);
    PutLE(central, method, 2);
    PutLE(central, 0x6000, 2);
    PutLE(central, 0x5a21, 2);
    PutLE(central, crc, 4);
    PutLE(central, static_cast<uint32_t>(body.size()), 4);
    PutLE(central, size, 4);
    PutLE(central, static_cast<uint32_t>(e.name.size()), 2);
    PutLE(central, 0, 2); // extra
    PutLE(central, 0, 2); // comment
    PutLE(central, 0, 2); // disk
    PutLE(central, 0, 2); // internal attributes
    PutLE(central, 0, 4); // external attributes
    PutLE(central, offset, 4);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  PutLE(out, 0x06054b50, 4);
  PutLE(out, 0, 2);
  PutLE(out, 0, 2);
  PutLE(out, static_cast<uint32_t>(entries.size()), 2);
  PutLE(out, static_cast<uint32_t>(entries.size()), 2);
  PutLE(out, static_cast<uint32_t>(central.size()), 4);
  PutLE(out, cdOffset, 4);
  PutLE(out, static_cast<uint32_t>(comment.size()), 2);
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

} // namespace tvtest
