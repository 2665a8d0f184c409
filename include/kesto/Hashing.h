//===- Hashing.h - Hash codes and combination -------------------*- C++ -*-===//
//
// hash_value(x) gives a hash_code for integers, enums, pointers, strings and
// pairs/tuples; classes add their own `hash_value` found by lookup in their
// namespace. hash_combine(a, b, ...) and hash_combine_range(first, last) mix
// several values. Codes are stable within a process, not across runs
// (pointer hashes depend on the address).
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_HASHING_H
#define KESTO_HASHING_H

#include "kesto/StringRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kesto {

template <typename T> class ArrayRef;

class hash_code {
public:
  hash_code() = default;
  hash_code(size_t value) : Value(value) {}
  operator size_t() const { return Value; }
  friend bool operator==(hash_code a, hash_code b) { return a.Value == b.Value; }
  friend bool operator!=(hash_code a, hash_code b) { return a.Value != b.Value; }
  friend size_t hash_value(hash_code c) { return c.Value; }

private:
  size_t Value = 0;
};

namespace detail {
constexpr uint64_t kMul0 = 0x9e3779b97f4a7c15ULL;
constexpr uint64_t kMul1 = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t kMul2 = 0x94d049bb133111ebULL;

/// A strong 64-bit finaliser: every input bit affects every output bit.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= kMul1;
  x ^= x >> 27;
  x *= kMul2;
  x ^= x >> 31;
  return x;
}
/// Multiplies to 128 bits and folds the halves.
inline uint64_t foldedMultiply(uint64_t a, uint64_t b) {
  __uint128_t r = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
/// Absorbs one 64-bit word into a running state.
inline uint64_t absorb(uint64_t state, uint64_t word) {
  return foldedMultiply(state ^ word, kMul0) + word;
}
constexpr uint64_t kSeed = 0x243f6a8885a308d3ULL;
} // namespace detail

/// A 64-bit hash of `size` bytes.
uint64_t hash_bytes(const void *data, size_t size, uint64_t seed = detail::kSeed);
/// The byte hash under the name callers use for raw buffers.
uint64_t xxh3_64bits(ArrayRef<uint8_t> data);
inline uint64_t xxh3_64bits(StringRef data) {
  return hash_bytes(data.data(), data.size());
}

template <typename T>
std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value, hash_code>
hash_value(T value) {
  return hash_code(detail::mix64(static_cast<uint64_t>(value) ^ detail::kSeed));
}
template <typename T> hash_code hash_value(const T *ptr) {
  return hash_code(detail::mix64(reinterpret_cast<uintptr_t>(ptr) ^ detail::kSeed));
}
inline hash_code hash_value(StringRef s) {
  return hash_code(hash_bytes(s.data(), s.size()));
}
inline hash_code hash_value(const std::string &s) {
  return hash_code(hash_bytes(s.data(), s.size()));
}
inline hash_code hash_value(const char *s) { return hash_value(StringRef(s)); }
inline hash_code hash_value(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof(bits));
  return hash_value(bits);
}

template <typename A, typename B> hash_code hash_value(const std::pair<A, B> &p);
template <typename... Ts> hash_code hash_value(const std::tuple<Ts...> &t);

namespace detail {
/// Incremental combiner used by hash_combine and hash_combine_range.
class HashCombiner {
public:
  template <typename T> void add(const T &v) {
    using kesto::hash_value;
    State = absorb(State, static_cast<size_t>(hash_value(v)));
    ++Count;
  }
  hash_code finish() const { return hash_code(mix64(State ^ Count)); }

private:
  uint64_t State = kSeed;
  uint64_t Count = 0;
};
} // namespace detail

/// Combines the hashes of every argument, in order. hash_combine() with no
/// argument is a fixed code.
template <typename... Ts> hash_code hash_combine(const Ts &...values) {
  detail::HashCombiner c;
  (c.add(values), ...);
  return c.finish();
}

/// Combines the hashes of the elements of [first, last), in order. Equal
/// sequences give equal codes whatever their container.
template <typename It> hash_code hash_combine_range(It first, It last) {
  detail::HashCombiner c;
  for (; first != last; ++first)
    c.add(*first);
  return c.finish();
}
template <typename Range> hash_code hash_combine_range(const Range &r) {
  return hash_combine_range(std::begin(r), std::end(r));
}

template <typename A, typename B> hash_code hash_value(const std::pair<A, B> &p) {
  return hash_combine(p.first, p.second);
}
template <typename... Ts> hash_code hash_value(const std::tuple<Ts...> &t) {
  return std::apply([](const auto &...v) { return hash_combine(v...); }, t);
}

} // namespace kesto

#endif // KESTO_HASHING_H
