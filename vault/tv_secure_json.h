// A JSON type whose every heap buffer is zeroed before it is released.
//
// The vault's JSON holds every clear password and is parsed from decrypted
// data, so neither the document tree, its strings, the text it is dumped to,
// nor the parser's own token buffers may leave a copy in freed memory.
//
// nlohmann-json takes the allocator for its values, strings and containers as
// a template argument. Its lexer, however, also keeps the raw bytes of the
// current token in a std::vector of the input's character type with the
// default allocator. Parsing through TJsonByteIterator makes that character
// type our own TJsonByte, for which std::allocator is specialised below to
// zero as well, so that buffer is covered too.
//
// Not covered: the text of an error message built when the input is not valid
// JSON (it may quote the broken token), and bytes left on the stack by short
// strings held inline.
#pragma once

#include "vault/tv_securemem.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <ios>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

// Allocates from the ordinary heap and zeroes each block before freeing it.
template <typename T> struct TZeroingAllocator {
  using value_type = T;

  TZeroingAllocator() noexcept = default;
  template <typename U> TZeroingAllocator(const TZeroingAllocator<U> &) noexcept {}

  T *allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types are not supported");
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T *>(::operator new(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept {
    WipeSecret(p, n * sizeof(T));
    ::operator delete(p);
  }

  friend bool operator==(const TZeroingAllocator &, const TZeroingAllocator &) noexcept { return true; }
};

// One byte of JSON input, as a type of our own (see the top of this file).
enum class TJsonByte : unsigned char {};

namespace std {

template <> struct char_traits<TJsonByte> {
  using char_type = TJsonByte;
  using int_type = int;
  using off_type = std::streamoff;
  using pos_type = std::streampos;
  using state_type = std::mbstate_t;

  static constexpr void assign(char_type &a, const char_type &b) noexcept { a = b; }
  static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
  static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
  static constexpr int compare(const char_type *a, const char_type *b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
      if (lt(a[i], b[i])) return -1;
      if (lt(b[i], a[i])) return 1;
    }
    return 0;
  }
  static constexpr std::size_t length(const char_type *s) noexcept {
    std::size_t n = 0;
    while (!eq(s[n], char_type{}))
      ++n;
    return n;
  }
  static constexpr const char_type *find(const char_type *s, std::size_t n, const char_type &c) noexcept {
    for (std::size_t i = 0; i < n; ++i)
      if (eq(s[i], c)) return s + i;
    return nullptr;
  }
  static constexpr char_type *move(char_type *d, const char_type *s, std::size_t n) noexcept {
    if (d < s)
      for (std::size_t i = 0; i < n; ++i)
        d[i] = s[i];
    else
      for (std::size_t i = n; i > 0; --i)
        d[i - 1] = s[i - 1];
    return d;
  }
  static constexpr char_type *copy(char_type *d, const char_type *s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
      d[i] = s[i];
    return d;
  }
  static constexpr char_type *assign(char_type *d, std::size_t n, char_type c) noexcept {
    for (std::size_t i = 0; i < n; ++i)
      d[i] = c;
    return d;
  }
  static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
  static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<int_type>(c); }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr int_type eof() noexcept { return -1; }
  static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

// The parser's token buffer (std::vector<TJsonByte>) takes this allocator.
template <> class allocator<TJsonByte> : public TZeroingAllocator<TJsonByte> {
public:
  using value_type = TJsonByte;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  constexpr allocator() noexcept = default;
  constexpr allocator(const allocator &) noexcept = default;
  template <typename U> constexpr allocator(const allocator<U> &) noexcept {}
  allocator &operator=(const allocator &) = default;
};

} // namespace std

using TSecureString = std::basic_string<char, std::char_traits<char>, TZeroingAllocator<char>>;

// Objects keep their members in insertion order, so the written text has the
// member order the writer chose.
using TSecureJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, TSecureString, bool,
                                         std::int64_t, std::uint64_t, double, TZeroingAllocator>;

// Reads bytes as TJsonByte, for TSecureJson::parse(first, last, ...).
class TJsonByteIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = TJsonByte;
  using difference_type = std::ptrdiff_t;
  using pointer = const TJsonByte *;
  using reference = TJsonByte;

  TJsonByteIterator() = default;
  explicit TJsonByteIterator(const char *p) : P(p) {}

  TJsonByte operator*() const { return static_cast<TJsonByte>(static_cast<unsigned char>(*P)); }
  TJsonByteIterator &operator++() {
    ++P;
    return *this;
  }
  TJsonByteIterator operator++(int) {
    TJsonByteIterator old = *this;
    ++P;
    return old;
  }
  bool operator==(const TJsonByteIterator &) const = default;

private:
  const char *P = nullptr;
};

// Zeroes S's whole buffer, the inline one of a short string included, and
// leaves S empty.
inline void WipeSecret(TSecureString &S) {
  WipeSecret(S.data(), S.capacity());
  S.clear();
}
