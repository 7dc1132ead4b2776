// Wiping secrets: one name, WipeSecret, for every kind of holder, and
// TWipeOnExit to tie a wipe to a scope. Free of Qt so that the primitives use
// it too; Qt's strings have their overloads in vault/tv_wipeqt.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Writes zero into each of the Length bytes at Data in a way the compiler
// can't drop, then issues a sequentially consistent fence. A null Data or a
// Length of 0 does nothing. The holder keeps its size, so this is also the
// wipe of a buffer that stays in use.
void WipeSecret(void *data, size_t length) noexcept;

// A byte buffer that held key material: zeroed, then its storage released.
inline void WipeSecret(std::vector<uint8_t> &bytes) noexcept {
  WipeSecret(bytes.data(), bytes.size());
  std::vector<uint8_t>().swap(bytes);
}

// A local array of plain values that held key material: its bytes zeroed.
template <class T, size_t N>
requires std::is_trivially_copyable_v<T>
void WipeSecret(T (&secret)[N]) noexcept {
  WipeSecret(secret, sizeof secret);
}

// Wipes a secret when its scope ends, however the scope is left: an array, a
// byte buffer, or any type with a WipeSecret overload beside it (Qt's strings
// in vault/tv_wipeqt.h). The one way to tie a wipe to a scope.
template <class T> class TWipeOnExit {
public:
  explicit TWipeOnExit(T &secret) noexcept : FSecret(secret) {}
  ~TWipeOnExit() { WipeSecret(FSecret); }
  TWipeOnExit(const TWipeOnExit &) = delete;
  TWipeOnExit &operator=(const TWipeOnExit &) = delete;

private:
  T &FSecret;
};
