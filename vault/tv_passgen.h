// Random passwords drawn without bias from chosen character classes.
#pragma once

#include "vault/tv_crypto.h"

#include <QString>
#include <cstdint>
#include <functional>

// Character classes of GeneratePassword; the values combine by OR.
enum : uint8_t {
  csUpper = 1,   // "A".."Z"
  csLower = 2,   // "a".."z"
  csDigits = 4,  // "0".."9"
  csSymbols = 8, // "!@#$%^&*()-_=+[]{}|;:,.<>?"
  csAll = 15,
};

// Where the random bytes come from: fills Buf with Count bytes. The program
// always uses RandomBytes; tests put a scripted stream in its place.
using TRandomSource = std::function<void(void *Buf, int32_t Count)>;

// A uniformly distributed number in 0 .. N-1, from 4-byte little-endian draws
// that are rejected while they fall below (2^32 - N) mod N. N must not be 0
// (raises std::invalid_argument).
uint32_t SecureRandomBelow(uint32_t N, const TRandomSource &Source = RandomBytes);

// Length characters drawn from the pool of the selected classes (upper case,
// lower case, digits, symbols, in that order). A Length below 1 becomes 16;
// Sets that select no class become csAll. The classes are not guaranteed to
// appear.
QString GeneratePassword(int Length, uint8_t Sets = csAll, const TRandomSource &Source = RandomBytes);
