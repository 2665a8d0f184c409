//===- APInt.h - Arbitrary-width integers -----------------------*- C++ -*-===//
//
// A fixed-width two's complement bit vector of any width >= 1. The value has
// no sign of its own; operations that care take or imply one (slt vs ult,
// sext vs zext, ...). Bits above the width are always zero in storage.
//
// Readers that narrow the value never assert: getZExtValue/getSExtValue give
// the low 64 bits when the value does not fit, and trunc/zext/sext accept
// any target width.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_APINT_H
#define KESTO_APINT_H

#include "kesto/Hashing.h"
#include "kesto/StringRef.h"

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>

namespace kesto {

class raw_ostream;
template <typename T> class ArrayRef;
template <typename T> class SmallVectorImpl;

class [[nodiscard]] APInt {
public:
  using WordType = uint64_t;
  static constexpr unsigned WordBits = 64;

  /// A 1-bit zero.
  APInt() : BitWidth(1) { U.VAL = 0; }
  /// `value` truncated to `numBits`; when wider than 64 bits the upper bits
  /// are filled with the sign of `value` if `isSigned`, else with zeros.
  APInt(unsigned numBits, uint64_t value, bool isSigned = false);
  /// Little-endian words; missing words are zero, extra bits are dropped.
  APInt(unsigned numBits, ArrayRef<uint64_t> words);
  APInt(const APInt &rhs) : BitWidth(rhs.BitWidth) {
    if (isSingleWord())
      U.VAL = rhs.U.VAL;
    else
      initSlowCopy(rhs);
  }
  APInt(APInt &&rhs) : BitWidth(rhs.BitWidth) {
    U = rhs.U;
    rhs.BitWidth = 1;
    rhs.U.VAL = 0;
  }
  ~APInt() {
    if (!isSingleWord())
      delete[] U.pVal;
  }
  APInt &operator=(const APInt &rhs);
  APInt &operator=(APInt &&rhs);

  static APInt getZero(unsigned numBits) { return APInt(numBits, 0); }
  static APInt getAllOnes(unsigned numBits) { return APInt(numBits, ~0ULL, true); }
  static APInt getMaxValue(unsigned numBits) { return getAllOnes(numBits); }
  static APInt getMinValue(unsigned numBits) { return getZero(numBits); }
  static APInt getSignedMaxValue(unsigned numBits);
  static APInt getSignedMinValue(unsigned numBits);
  static APInt getOneBitSet(unsigned numBits, unsigned bit);
  /// The low `loBits` bits set.
  static APInt getLowBitsSet(unsigned numBits, unsigned loBits);
  /// The high `hiBits` bits set.
  static APInt getHighBitsSet(unsigned numBits, unsigned hiBits);

  /// Parses `text`: an optional '+' or '-' then digits in `radix` (2 to 36,
  /// no prefix). Fails on malformed text and when the value is out of range
  /// for `numBits`: a non-negative value must fit unsigned, a negative one
  /// signed. Work is bounded by `numBits`, not by the length of `text`.
  static std::optional<APInt> fromString(unsigned numBits, StringRef text,
                                         unsigned radix = 10);

  unsigned getBitWidth() const { return BitWidth; }
  unsigned getNumWords() const { return numWords(BitWidth); }
  static unsigned numWords(unsigned bits) { return (bits + WordBits - 1) / WordBits; }
  const uint64_t *getRawData() const { return isSingleWord() ? &U.VAL : U.pVal; }

  bool isSingleWord() const { return BitWidth <= WordBits; }

  // --- Reads --------------------------------------------------------------
  /// The low 64 bits (the exact value when it fits in 64 bits).
  uint64_t getZExtValue() const { return getWord(0); }
  /// The exact value when it fits in int64_t; otherwise the low 64 bits.
  int64_t getSExtValue() const;
  /// The value if it is at most `limit` (unsigned), else `limit`.
  uint64_t getLimitedValue(uint64_t limit = UINT64_MAX) const;
  /// Bits [bitPosition, bitPosition + numBits) as an unsigned number;
  /// `numBits` <= 64, bits beyond the width read as zero.
  uint64_t extractBitsAsZExtValue(unsigned numBits, unsigned bitPosition) const;
  APInt extractBits(unsigned numBits, unsigned bitPosition) const;
  bool operator[](unsigned bit) const { return getBit(bit); }
  bool getBit(unsigned bit) const {
    return bit < BitWidth && ((getWord(bit / WordBits) >> (bit % WordBits)) & 1);
  }
  uint64_t getWord(unsigned i) const {
    if (isSingleWord())
      return i == 0 ? U.VAL : 0;
    return i < getNumWords() ? U.pVal[i] : 0;
  }

  // --- Width changes (any target width; no assertion) ---------------------
  APInt trunc(unsigned width) const;
  APInt zext(unsigned width) const;
  APInt sext(unsigned width) const;
  APInt zextOrTrunc(unsigned width) const { return zext(width); }
  APInt sextOrTrunc(unsigned width) const { return sext(width); }
  /// Same width, bits at `numBits` and above cleared.
  APInt getLoBits(unsigned numBits) const;
  /// Same width, the top `numBits` bits moved down to the bottom.
  APInt getHiBits(unsigned numBits) const;

  // --- Predicates -----------------------------------------------------------
  bool isZero() const;
  bool isOne() const { return getActiveBits() == 1; }
  bool isAllOnes() const { return countTrailingOnes() == BitWidth; }
  bool isNegative() const { return getBit(BitWidth - 1); }
  bool isNonNegative() const { return !isNegative(); }
  bool isSignBitSet() const { return isNegative(); }
  bool isStrictlyPositive() const { return !isNegative() && !isZero(); }
  bool isPowerOf2() const { return popcount() == 1; }
  bool isMaxSignedValue() const { return *this == getSignedMaxValue(BitWidth); }
  bool isMinSignedValue() const { return *this == getSignedMinValue(BitWidth); }
  /// The value, read as unsigned, fits in `n` bits.
  bool isIntN(unsigned n) const { return getActiveBits() <= n; }
  /// The value, read as signed, fits in `n` bits.
  bool isSignedIntN(unsigned n) const { return getSignificantBits() <= n; }

  /// Width minus the leading zeros (0 for zero).
  unsigned getActiveBits() const { return BitWidth - countLeadingZeros(); }
  /// Bits needed to hold the value as a signed number (at least 1).
  unsigned getSignificantBits() const;
  unsigned getMinSignedBits() const { return getSignificantBits(); }
  unsigned countLeadingZeros() const;
  unsigned countLeadingOnes() const;
  unsigned countTrailingZeros() const;
  unsigned countTrailingOnes() const;
  unsigned popcount() const;

  // --- Bit updates ------------------------------------------------------------
  void setBit(unsigned bit);
  void clearBit(unsigned bit);
  void setBitVal(unsigned bit, bool v) { v ? setBit(bit) : clearBit(bit); }
  void setAllBits();
  void clearAllBits();
  void flipAllBits();
  void setSignBit() { setBit(BitWidth - 1); }

  // --- Arithmetic (same widths; wraps modulo 2^width) -------------------------
  APInt &operator+=(const APInt &rhs);
  APInt &operator+=(uint64_t rhs);
  APInt &operator-=(const APInt &rhs);
  APInt &operator-=(uint64_t rhs);
  APInt &operator*=(const APInt &rhs);
  APInt &operator&=(const APInt &rhs);
  APInt &operator|=(const APInt &rhs);
  APInt &operator^=(const APInt &rhs);
  APInt &operator<<=(unsigned shift);
  APInt &operator++() { return *this += 1; }
  APInt &operator--() { return *this -= 1; }
  APInt operator-() const;
  APInt operator~() const;
  /// Shifts of `width` or more give zero (or all sign bits for ashr).
  APInt shl(unsigned shift) const;
  APInt lshr(unsigned shift) const;
  APInt ashr(unsigned shift) const;
  void lshrInPlace(unsigned shift);

  /// Unsigned and signed division; division by zero yields zero.
  APInt udiv(const APInt &rhs) const;
  APInt urem(const APInt &rhs) const;
  APInt sdiv(const APInt &rhs) const;
  APInt srem(const APInt &rhs) const;

  // --- Comparisons (same widths) ----------------------------------------------
  /// Equal width and bits. Different widths compare unequal.
  bool operator==(const APInt &rhs) const;
  bool operator!=(const APInt &rhs) const { return !(*this == rhs); }
  /// Compares the unsigned value with `v`.
  bool operator==(uint64_t v) const { return getActiveBits() <= 64 && getZExtValue() == v; }
  bool operator!=(uint64_t v) const { return !(*this == v); }
  bool eq(const APInt &rhs) const { return *this == rhs; }
  bool ne(const APInt &rhs) const { return *this != rhs; }
  bool ult(const APInt &rhs) const { return compare(rhs) < 0; }
  bool ule(const APInt &rhs) const { return compare(rhs) <= 0; }
  bool ugt(const APInt &rhs) const { return compare(rhs) > 0; }
  bool uge(const APInt &rhs) const { return compare(rhs) >= 0; }
  bool slt(const APInt &rhs) const { return compareSigned(rhs) < 0; }
  bool sle(const APInt &rhs) const { return compareSigned(rhs) <= 0; }
  bool sgt(const APInt &rhs) const { return compareSigned(rhs) > 0; }
  bool sge(const APInt &rhs) const { return compareSigned(rhs) >= 0; }
  bool ult(uint64_t v) const { return getActiveBits() <= 64 && getZExtValue() < v; }
  bool ugt(uint64_t v) const { return !ult(v) && *this != v; }
  bool slt(int64_t v) const;
  bool sgt(int64_t v) const;
  /// -1, 0, 1.
  int compare(const APInt &rhs) const;
  int compareSigned(const APInt &rhs) const;

  // --- Text -------------------------------------------------------------------
  /// Digits in `radix` (2 to 36, lower case, no prefix), with '-' for a
  /// negative value when `isSigned`.
  std::string toString(unsigned radix = 10, bool isSigned = true) const;
  void toString(SmallVectorImpl<char> &out, unsigned radix, bool isSigned) const;
  void print(raw_ostream &os, bool isSigned) const;

  friend hash_code hash_value(const APInt &v);

private:
  void initSlowCopy(const APInt &rhs);
  uint64_t *words() { return isSingleWord() ? &U.VAL : U.pVal; }
  const uint64_t *words() const { return isSingleWord() ? &U.VAL : U.pVal; }
  /// Zeroes the storage bits above the width.
  void clearUnusedBits();
  /// Allocates storage for `numBits` (zeroed) and sets the width.
  void allocate(unsigned numBits);
  /// Divides in place by a small divisor, returning the remainder.
  uint32_t divideBySmall(uint32_t divisor);
  static void udivrem(const APInt &lhs, const APInt &rhs, APInt *quot, APInt *rem);

  unsigned BitWidth;
  union {
    uint64_t VAL;
    uint64_t *pVal;
  } U;
};

inline APInt operator+(APInt a, const APInt &b) { return a += b; }
inline APInt operator+(APInt a, uint64_t b) { return a += b; }
inline APInt operator-(APInt a, const APInt &b) { return a -= b; }
inline APInt operator-(APInt a, uint64_t b) { return a -= b; }
inline APInt operator*(APInt a, const APInt &b) { return a *= b; }
inline APInt operator&(APInt a, const APInt &b) { return a &= b; }
inline APInt operator|(APInt a, const APInt &b) { return a |= b; }
inline APInt operator^(APInt a, const APInt &b) { return a ^= b; }
inline APInt operator<<(const APInt &a, unsigned s) { return a.shl(s); }

hash_code hash_value(const APInt &v);
raw_ostream &operator<<(raw_ostream &os, const APInt &v);

} // namespace kesto

#endif // KESTO_APINT_H
