#include "platform/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tvplatform {

namespace {

struct FileCloser {
  void operator()(zip_file_t *file) const { zip_fclose(file); }
};

std::runtime_error ZipError(const std::string &what, zip_error_t *error) {
  return std::runtime_error(what + ": " + zip_error_strerror(error));
}

} // namespace

void ZipReader::Closer::operator()(zip *archive) const {
  // Opened read-only: nothing to write back.
  zip_discard(archive);
}

ZipReader::ZipReader(std::vector<uint8_t> archive, uint64_t maxEntrySize)
    : data_(std::move(archive)), maxEntrySize_(maxEntrySize) {
  Open();
}

ZipReader::ZipReader(const uint8_t *data, size_t size, uint64_t maxEntrySize)
    : data_(data, data + size), maxEntrySize_(maxEntrySize) {
  Open();
}

ZipReader::~ZipReader() = default;

void ZipReader::Open() {
  zip_error_t error;
  zip_error_init(&error);
  // freep = 0: the buffer stays ours and outlives the archive handle.
  zip_source_t *source = zip_source_buffer_create(data_.data(), data_.size(), 0, &error);
  if (!source) {
    auto e = ZipError("Cannot open zip archive", &error);
    zip_error_fini(&error);
    throw e;
  }
  zip *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source); // still ours when the open failed
    auto e = ZipError("Cannot open zip archive", &error);
    zip_error_fini(&error);
    throw e;
  }
  zip_error_fini(&error);
  archive_.reset(archive);
}

size_t ZipReader::Count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

QString ZipReader::Name(size_t index) const {
  const char *name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_GUESS);
  if (!name) throw ZipError("Cannot read zip entry name", zip_get_error(archive_.get()));
  return QString::fromUtf8(name);
}

int64_t ZipReader::IndexOf(const QString &name) const {
  const QByteArray utf8 = name.toUtf8();
  return zip_name_locate(archive_.get(), utf8.constData(), ZIP_FL_ENC_GUESS);
}

std::vector<uint8_t> ZipReader::Read(size_t index) const {
  return Read(index, maxEntrySize_);
}

std::vector<uint8_t> ZipReader::Read(size_t index, uint64_t maxSize) const {
  const uint64_t cap = std::min(maxSize, maxEntrySize_);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0)
    throw ZipError("Cannot read zip entry", zip_get_error(archive_.get()));
  if ((st.valid & ZIP_STAT_SIZE) && st.size > cap) throw std::runtime_error("Zip entry is too large");

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) throw ZipError("Cannot read zip entry", zip_get_error(archive_.get()));

  std::vector<uint8_t> out;
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
  // Read in chunks and count: the stored size may lie, the cap may not.
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    const size_t have = out.size();
    const uint64_t room = cap - have;
    // One byte beyond the cap is enough to tell that the entry is too large.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, room + 1));
    out.resize(have + want);
    const zip_int64_t got = zip_fread(file.get(), out.data() + have, want);
    if (got < 0) {
      const std::string reason = zip_file_strerror(file.get());
      throw std::runtime_error("Cannot read zip entry: " + reason);
    }
    out.resize(have + static_cast<size_t>(got));
    if (out.size() > cap) throw std::runtime_error("Zip entry is too large");
    if (got == 0) break;
  }
  return out;
}

std::vector<uint8_t> ZipReader::Read(const QString &name) const {
  const int64_t index = IndexOf(name);
  if (index < 0) throw std::runtime_error("Zip entry not found: " + name.toStdString());
  return Read(static_cast<size_t>(index));
}

} // namespace tvplatform
