#include "vault/tv_passgen.h"

#include "vault/tv_securemem.h"

#include <stdexcept>

namespace {

constexpr char16_t kUpper[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char16_t kLower[] = u"abcdefghijklmnopqrstuvwxyz";
constexpr char16_t kDigits[] = u"0123456789";
constexpr char16_t kSymbols[] = u"!@#$%^&*()-_=+[]{}|;:,.<>?";

} // namespace

uint32_t SecureRandomBelow(uint32_t N, const TRandomSource &Source) {
  if (N == 0) throw std::invalid_argument("SecureRandomBelow: N must not be 0");
  // The values below Threshold are the surplus that would favour the low
  // results of R mod N; drawing again removes them.
  const uint32_t threshold = (0u - N) % N;
  uint8_t bytes[4];
  uint32_t r = 0;
  do {
    Source(bytes, sizeof bytes);
    r = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  } while (r < threshold);
  WipeSecret(bytes, sizeof bytes);
  const uint32_t result = r % N;
  WipeSecret(&r, sizeof r);
  return result;
}

QString GeneratePassword(int Length, uint8_t Sets, const TRandomSource &Source) {
  if (Length < 1) Length = 16;
  // Bits outside the four classes select nothing; such a set would leave the
  // pool empty, so it counts as no selection at all.
  if ((Sets & csAll) == 0) Sets = csAll;

  QString pool;
  if (Sets & csUpper) pool += QString::fromUtf16(kUpper);
  if (Sets & csLower) pool += QString::fromUtf16(kLower);
  if (Sets & csDigits) pool += QString::fromUtf16(kDigits);
  if (Sets & csSymbols) pool += QString::fromUtf16(kSymbols);

  // Sized once and filled in place, so no partial copy of the password is
  // left behind in a reallocated buffer.
  QString result(Length, QChar(u' '));
  QChar *out = result.data();
  for (int i = 0; i < Length; ++i)
    out[i] = pool[SecureRandomBelow(uint32_t(pool.size()), Source)];
  return result;
}
