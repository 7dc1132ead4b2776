// Internal interface between the AES engine and its instruction-set paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvaes {

using RoundKeys = uint32_t[4];

// FIPS 197 key expansion into 4 * (rounds + 1) little-endian words, with the
// SubWord step supplied by the caller (table lookups on the portable path,
// the AES instructions on the others, so that the key never indexes a table).
template <class SubWordFn>
void ExpandKeyWords(const uint8_t *key, int keyWords, int rounds, uint32_t *w, SubWordFn subWord) {
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < keyWords; ++i)
    w[i] = uint32_t(key[4 * i]) | uint32_t(key[4 * i + 1]) << 8 | uint32_t(key[4 * i + 2]) << 16 |
           uint32_t(key[4 * i + 3]) << 24;
  uint32_t rcon = 1;
  for (int i = keyWords; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % keyWords == 0) {
      // RotWord moves byte 0 to the top: a right rotation of the LE word.
      t = subWord((t >> 8) | (t << 24)) ^ rcon;
      rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11b);
    } else if (keyWords > 6 && i % keyWords == 4) {
      t = subWord(t);
    }
    w[i] = w[i - keyWords] ^ t;
  }
}

// AES-NI path (tv_aes_aesni.cpp). rk holds rounds + 1 round keys.
bool AesNiSupported();
// Encryption round keys; for decryption also InvMixColumns on keys 1 .. rounds-1.
void AesNiExpandKey(const uint8_t *key, int keyLen, bool forEncryption, RoundKeys *rk);
void AesNiEncryptBlock(const RoundKeys *rk, int rounds, const uint8_t *in, uint8_t *out);
void AesNiDecryptBlock(const RoundKeys *rk, int rounds, const uint8_t *in, uint8_t *out);
void AesNiCtr(const RoundKeys *rk, int rounds, uint8_t *counter, const uint8_t *in, uint8_t *out,
              size_t blocks);

// VAES path (tv_aes_avx512.cpp): counter mode only.
bool VaesSupported();
void VaesCtr(const RoundKeys *rk, int rounds, uint8_t *counter, const uint8_t *in, uint8_t *out,
             size_t blocks);

// The counter block as a 128-bit number: hi and lo halves.
inline void LoadCounter(const uint8_t *counter, uint64_t &hi, uint64_t &lo) {
  hi = 0;
  lo = 0;
  for (int i = 0; i < 8; ++i) {
    hi = hi << 8 | counter[i];
    lo = lo << 8 | counter[8 + i];
  }
}

inline void StoreCounter(uint8_t *counter, uint64_t hi, uint64_t lo) {
  for (int i = 7; i >= 0; --i) {
    counter[i] = uint8_t(hi);
    counter[8 + i] = uint8_t(lo);
    hi >>= 8;
    lo >>= 8;
  }
}

} // namespace tvaes
