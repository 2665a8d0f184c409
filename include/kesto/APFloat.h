//===- APFloat.h - Exact floating-point values ------------------*- C++ -*-===//
//
// A floating-point value of one of the supported formats, held as its bit
// pattern. Every supported format is a subset of IEEE double, so a value
// converts to double exactly; conversions into a format round to nearest,
// ties to even, and report what was lost.
//
// Formats without infinities: an overflowing conversion gives NaN where the
// format has one (the "FN"/"FNUZ" formats) and saturates to the largest
// finite value where it has no NaN either (the 6- and 4-bit formats). A
// format without NaN converts NaN to +0 and infinity to the largest finite
// value, reporting opInvalidOp. Formats whose NaN replaces negative zero
// ("FNUZ") turn -0 into +0. f8E8M0FNU has neither sign nor zero: zero and
// tiny values become its smallest value, negative values NaN.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_APFLOAT_H
#define KESTO_APFLOAT_H

#include "kesto/APInt.h"
#include "kesto/Hashing.h"
#include "kesto/LogicalResult.h"
#include "kesto/StringRef.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kesto {

class raw_ostream;
template <typename T> class SmallVectorImpl;

/// How a format spends its top exponent encoding.
enum class fltNonfiniteBehavior {
  IEEE754,    // all-ones exponent: infinity (zero mantissa) or NaN
  NanOnly,    // no infinity; NaN as described by fltNanEncoding
  FiniteOnly, // neither infinity nor NaN: every encoding is a number
};
enum class fltNanEncoding {
  IEEE,         // all-ones exponent, non-zero mantissa
  AllOnes,      // only the all-ones exponent and mantissa
  NegativeZero, // the negative-zero encoding is the single NaN
};

struct fltSemantics {
  const char *name;
  unsigned precision; // significand bits, the implicit bit included
  int maxExponent;    // of the largest finite value, unbiased
  int minExponent;    // of the smallest normal value, unbiased
  unsigned sizeInBits;
  fltNonfiniteBehavior nonFiniteBehavior;
  fltNanEncoding nanEncoding;
  bool hasZero;
  bool hasSignedRepr;
};

class APFloat {
public:
  enum opStatus : unsigned {
    opOK = 0,
    opInvalidOp = 1,
    opDivByZero = 2,
    opOverflow = 4,
    opUnderflow = 8,
    opInexact = 16,
  };
  enum cmpResult { cmpLessThan, cmpEqual, cmpGreaterThan, cmpUnordered };
  /// Only round-to-nearest-even is provided; the type keeps call sites
  /// written the usual way.
  enum roundingMode { rmNearestTiesToEven };

  static const fltSemantics &IEEEhalf();
  static const fltSemantics &BFloat();
  static const fltSemantics &IEEEsingle();
  static const fltSemantics &IEEEdouble();
  static const fltSemantics &FloatTF32();
  static const fltSemantics &Float8E5M2();
  static const fltSemantics &Float8E4M3();
  static const fltSemantics &Float8E4M3FN();
  static const fltSemantics &Float8E5M2FNUZ();
  static const fltSemantics &Float8E4M3FNUZ();
  static const fltSemantics &Float8E4M3B11FNUZ();
  static const fltSemantics &Float8E3M4();
  static const fltSemantics &Float8E8M0FNU();
  static const fltSemantics &Float6E2M3FN();
  static const fltSemantics &Float6E3M2FN();
  static const fltSemantics &Float4E2M1FN();

  static unsigned getSizeInBits(const fltSemantics &sem) { return sem.sizeInBits; }
  static unsigned semanticsPrecision(const fltSemantics &sem) { return sem.precision; }

  /// An IEEE double.
  explicit APFloat(double value);
  explicit APFloat(float value);
  /// `value` rounded into `sem`.
  APFloat(const fltSemantics &sem, double value);
  /// The value whose encoding in `sem` is the low bits of `bits`.
  APFloat(const fltSemantics &sem, const APInt &bits);

  static APFloat getZero(const fltSemantics &sem, bool negative = false);
  static APFloat getInf(const fltSemantics &sem, bool negative = false);
  static APFloat getNaN(const fltSemantics &sem, bool negative = false);
  static APFloat getQNaN(const fltSemantics &sem, bool negative = false) {
    return getNaN(sem, negative);
  }
  static APFloat getLargest(const fltSemantics &sem, bool negative = false);
  static APFloat getSmallest(const fltSemantics &sem, bool negative = false);
  static APFloat getSmallestNormalized(const fltSemantics &sem, bool negative = false);

  /// Rounds `value` into `sem`; `status` receives what was lost.
  static APFloat fromDouble(const fltSemantics &sem, double value,
                            opStatus *status = nullptr);
  /// Parses a decimal literal (`[+-]digits[.digits][(e|E)[+-]digits]`,
  /// correctly rounded) or a bit pattern `0x<hex digits>` that fits the
  /// format's width. Fails on anything else.
  static FailureOr<APFloat> fromString(const fltSemantics &sem, StringRef text,
                                       opStatus *status = nullptr);

  /// Re-rounds into `to`. `losesInfo` is set when the value changed.
  opStatus convert(const fltSemantics &to, roundingMode rm, bool *losesInfo);
  opStatus convert(const fltSemantics &to, bool *losesInfo = nullptr) {
    return convert(to, rmNearestTiesToEven, losesInfo);
  }

  const fltSemantics &getSemantics() const { return *Sem; }
  APInt bitcastToAPInt() const { return APInt(Sem->sizeInBits, Bits); }
  /// Exact for every supported format.
  double convertToDouble() const;
  /// Exact when the value is representable as float (rounded otherwise).
  float convertToFloat() const;

  bool isZero() const;
  bool isNegative() const;
  bool isNaN() const;
  bool isInfinity() const;
  bool isInf() const { return isInfinity(); }
  bool isFinite() const { return !isNaN() && !isInfinity(); }
  bool isNonZero() const { return !isZero(); }
  bool isDenormal() const;
  bool isNormal() const { return isFinite() && !isZero() && !isDenormal(); }
  bool isPosZero() const { return isZero() && !isNegative(); }
  bool isNegZero() const { return isZero() && isNegative(); }

  /// Flips the sign where the format has one (no-op on NaN-as-negative-zero
  /// formats' zero and on unsigned formats).
  void changeSign();
  void clearSign() {
    if (isNegative())
      changeSign();
  }

  cmpResult compare(const APFloat &rhs) const;
  /// Same format and same bits.
  bool bitwiseIsEqual(const APFloat &rhs) const {
    return Sem == rhs.Sem && Bits == rhs.Bits;
  }
  /// Numeric equality (NaN != NaN, -0 == +0).
  bool operator==(const APFloat &rhs) const { return compare(rhs) == cmpEqual; }
  bool operator!=(const APFloat &rhs) const { return !(*this == rhs); }

  /// The shortest decimal that reads back to this value in its format,
  /// always with a '.' or an exponent: "0.0", "-2.5", "1.0e-10", "1.5e+20".
  /// Infinities and NaNs print as their bit pattern in hex, "0x7FC00000".
  void toString(SmallVectorImpl<char> &out) const;
  std::string toString() const;
  void print(raw_ostream &os) const;

  friend hash_code hash_value(const APFloat &v);

private:
  struct BitsTag {};
  APFloat(BitsTag, const fltSemantics &sem, uint64_t bits) : Sem(&sem), Bits(bits) {}

  const fltSemantics *Sem;
  uint64_t Bits;
};

hash_code hash_value(const APFloat &v);
raw_ostream &operator<<(raw_ostream &os, const APFloat &v);

} // namespace kesto

#endif // KESTO_APFLOAT_H
