//===- MathExtras.h - Integer helpers ---------------------------*- C++ -*-===//
#ifndef KESTO_MATHEXTRAS_H
#define KESTO_MATHEXTRAS_H

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace kesto {

/// `x` fits in an N-bit signed integer.
template <unsigned N> constexpr bool isInt(int64_t x) {
  static_assert(N > 0 && N <= 64, "width out of range");
  if constexpr (N == 64)
    return true;
  else
    return -(int64_t(1) << (N - 1)) <= x && x < (int64_t(1) << (N - 1));
}
/// `x` fits in an N-bit unsigned integer.
template <unsigned N> constexpr bool isUInt(uint64_t x) {
  static_assert(N > 0 && N <= 64, "width out of range");
  if constexpr (N == 64)
    return true;
  else
    return x < (uint64_t(1) << N);
}
inline bool isIntN(unsigned n, int64_t x) {
  return n >= 64 || (-(int64_t(1) << (n - 1)) <= x && x < (int64_t(1) << (n - 1)));
}
inline bool isUIntN(unsigned n, uint64_t x) { return n >= 64 || x < (uint64_t(1) << n); }

/// Counts of zero bits from either end; the width of T for zero.
template <typename T> unsigned countLeadingZeros(T v) {
  static_assert(std::is_unsigned<T>::value, "unsigned type expected");
  if (!v)
    return std::numeric_limits<T>::digits;
  return __builtin_clzll(uint64_t(v)) - (64 - std::numeric_limits<T>::digits);
}
template <typename T> unsigned countTrailingZeros(T v) {
  static_assert(std::is_unsigned<T>::value, "unsigned type expected");
  if (!v)
    return std::numeric_limits<T>::digits;
  return __builtin_ctzll(uint64_t(v));
}
template <typename T> unsigned popcount(T v) {
  static_assert(std::is_unsigned<T>::value, "unsigned type expected");
  return __builtin_popcountll(uint64_t(v));
}

constexpr bool isPowerOf2_64(uint64_t v) { return v && !(v & (v - 1)); }
constexpr bool isPowerOf2_32(uint32_t v) { return v && !(v & (v - 1)); }
/// floor(log2(v)); -1 (as unsigned, i.e. ~0u) for zero.
inline unsigned Log2_64(uint64_t v) { return 63 - countLeadingZeros(v); }
inline unsigned Log2_32(uint32_t v) { return 31 - countLeadingZeros(v); }
inline unsigned Log2_64_Ceil(uint64_t v) { return v <= 1 ? 0 : 64 - countLeadingZeros(v - 1); }
/// The smallest power of two >= v (1 for 0).
inline uint64_t PowerOf2Ceil(uint64_t v) { return v <= 1 ? 1 : uint64_t(1) << Log2_64_Ceil(v); }

/// `value` rounded up to a multiple of `align` (any non-zero align).
constexpr uint64_t alignTo(uint64_t value, uint64_t align) {
  return (value + align - 1) / align * align;
}
constexpr uint64_t divideCeil(uint64_t numerator, uint64_t denominator) {
  return numerator / denominator + (numerator % denominator != 0);
}

/// Overflow-checked arithmetic for size computations: nullopt on overflow.
template <typename T> std::optional<T> checkedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r))
    return std::nullopt;
  return r;
}
template <typename T> std::optional<T> checkedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r))
    return std::nullopt;
  return r;
}
template <typename T> std::optional<T> checkedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r))
    return std::nullopt;
  return r;
}

/// Sign-extends the low `bits` bits of `x`.
inline int64_t SignExtend64(uint64_t x, unsigned bits) {
  return bits >= 64 ? int64_t(x) : int64_t(x << (64 - bits)) >> (64 - bits);
}

} // namespace kesto

#endif // KESTO_MATHEXTRAS_H
