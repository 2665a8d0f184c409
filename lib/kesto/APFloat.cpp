//===- APFloat.cpp - Exact floating-point values --------------------------===//
//
// Every supported format is narrower than double in both precision and
// range, so a value is decoded to an integer significand and a power of two
// that fit in 64 bits and an int. Rounding into a format works on that pair
// plus a sticky bit; decimal input is converted exactly with a small bignum.
//
//===----------------------------------------------------------------------===//
#include "kesto/APFloat.h"
#include "kesto/SmallVector.h"
#include "kesto/raw_ostream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using namespace kesto;

//===----------------------------------------------------------------------===//
// Formats
//===----------------------------------------------------------------------===//

namespace {
constexpr fltNonfiniteBehavior IEEE = fltNonfiniteBehavior::IEEE754;
constexpr fltNonfiniteBehavior NanOnly = fltNonfiniteBehavior::NanOnly;
constexpr fltNonfiniteBehavior FiniteOnly = fltNonfiniteBehavior::FiniteOnly;

// name, precision, maxExponent, minExponent, bits, non-finites, NaN, zero, sign
const fltSemantics semHalf{"f16", 11, 15, -14, 16, IEEE, fltNanEncoding::IEEE, true, true};
// In each row the sign, exponent and mantissa fields must add up to the bit width, because Layout
// takes the exponent width as what remains. Here 16 bits less 7 mantissa bits and a sign leave 8
// exponent bits.
const fltSemantics semBFloat{"bf16", 8, 127, -126, 16, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semSingle{"f32", 24, 127, -126, 32, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semDouble{"f64", 53, 1023, -1022, 64, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semTF32{"tf32", 11, 127, -126, 19, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semE5M2{"f8E5M2", 3, 15, -14, 8, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semE4M3{"f8E4M3", 4, 7, -6, 8, IEEE, fltNanEncoding::IEEE, true, true};
const fltSemantics semE4M3FN{"f8E4M3FN", 4, 8, -6, 8, NanOnly, fltNanEncoding::AllOnes, true, true};
const fltSemantics semE5M2FNUZ{"f8E5M2FNUZ", 3, 15, -15, 8, NanOnly, fltNanEncoding::NegativeZero, true, true};
const fltSemantics semE4M3FNUZ{"f8E4M3FNUZ", 4, 7, -7, 8, NanOnly, fltNanEncoding::NegativeZero, true, true};
const fltSemantics semE4M3B11FNUZ{"f8E4M3B11FNUZ", 4, 4, -10, 8, NanOnly, fltNanEncoding::NegativeZero, true, true};
const fltSemantics semE3M4{"f8E3M4", 5, 3, -2, 8, IEEE, fltNanEncoding::IEEE, true, true};
// With precision 1 and no sign, all 8 bits are exponent. Field 255 is NaN and field 0 is the power
// 2^-127, so this format has neither a zero nor a negative value.
const fltSemantics semE8M0FNU{"f8E8M0FNU", 1, 127, -127, 8, NanOnly, fltNanEncoding::AllOnes, false, false};
const fltSemantics semE2M3FN{"f6E2M3FN", 4, 2, 0, 6, FiniteOnly, fltNanEncoding::AllOnes, true, true};
const fltSemantics semE3M2FN{"f6E3M2FN", 3, 4, -2, 6, FiniteOnly, fltNanEncoding::AllOnes, true, true};
const fltSemantics semE2M1FN{"f4E2M1FN", 2, 2, 0, 4, FiniteOnly, fltNanEncoding::AllOnes, true, true};

/// The field layout derived from a format's parameters.
struct Layout {
  // mantBits leaves out the implied leading bit. It can be 0, and shifts and masks built from it
  // must allow for that.
  unsigned mantBits, expBits;
  int bias;
  uint64_t expAllOnes, mantMask, signBit;
  // The exponent and mantissa fields of the largest finite value. roundInto compares against this
  // pair to detect overflow, and largestBits encodes it.
  uint64_t largestExpField, largestMant;

  // For f16, precision 11 gives 10 mantissa bits, 16 - 10 - 1 = 5 exponent bits and a bias of 1 +
  // 14 = 15. The bias maps field 1 to minExponent when field 0 is taken by zero and subnormals.
  explicit Layout(const fltSemantics &s) {
    mantBits = s.precision - 1;
    expBits = s.sizeInBits - mantBits - (s.hasSignedRepr ? 1 : 0);
    // Without a zero there are no subnormals: exponent field 0 is normal.
    bias = s.hasZero ? 1 - s.minExponent : -s.minExponent;
    expAllOnes = (uint64_t(1) << expBits) - 1;
    mantMask = (uint64_t(1) << mantBits) - 1;
    signBit = s.hasSignedRepr ? uint64_t(1) << (s.sizeInBits - 1) : 0;
    if (s.nonFiniteBehavior == IEEE) {
      largestExpField = expAllOnes - 1;
      largestMant = mantMask;
    } else if (s.nonFiniteBehavior == NanOnly &&
               s.nanEncoding == fltNanEncoding::AllOnes) {
      // The all-ones pattern is NaN, so the largest finite value is one step below it. For
      // f8E4M3FN that is field 15 with mantissa 6, which is 1.75 * 2^8 = 448. With no mantissa
      // bits the step has to come from the exponent instead, giving field 254 for f8E8M0FNU.
      largestExpField = mantBits ? expAllOnes : expAllOnes - 1;
      largestMant = mantBits ? mantMask - 1 : 0;
    } else {
      // No all-ones pattern is reserved here: NaN either sits on the negative zero pattern or does
      // not exist, so the top exponent with a full mantissa is finite.
      largestExpField = expAllOnes;
      largestMant = mantMask;
    }
  }
  uint64_t expField(uint64_t bits) const { return (bits >> mantBits) & expAllOnes; }
  // Fields are not masked, so e and m must already fit. A negative sign is dropped without notice
  // in an unsigned format because signBit is 0 there.
  uint64_t encode(bool neg, uint64_t e, uint64_t m) const {
    return (neg ? signBit : 0) | (e << mantBits) | m;
  }
};

// Subnormals count as Finite. Their decoded mant simply lacks the implied leading bit.
enum class Category { Zero, Finite, Infinity, NaN };

/// A decoded value: (-1)^negative * mant * 2^exp for finite values.
struct Decoded {
  Category category;
  bool negative;
  uint64_t mant;
  int exp;
};

// The special patterns are tested before the fields are read as a number. For f16 bits 0x3E00 the
// exponent field is 15 and m is 0x200, so the result is mant 1536 with exp 15 - 15 - 10 = -10,
// which is 1.5.
Decoded decode(const fltSemantics &s, uint64_t bits) {
  Layout l(s);
  bool neg = (bits & l.signBit) != 0;
  uint64_t e = l.expField(bits), m = bits & l.mantMask;
  switch (s.nonFiniteBehavior) {
  case IEEE:
    if (e == l.expAllOnes)
      return {m ? Category::NaN : Category::Infinity, neg, 0, 0};
    break;
  case NanOnly:
    if (s.nanEncoding == fltNanEncoding::AllOnes && e == l.expAllOnes &&
        m == l.mantMask)
      return {Category::NaN, neg, 0, 0};
    // This must come before the zero test below, which would otherwise accept the same pattern as
    // negative zero.
    if (s.nanEncoding == fltNanEncoding::NegativeZero && neg && e == 0 && m == 0)
      return {Category::NaN, neg, 0, 0};
    break;
  case FiniteOnly:
    break;
  }
  if (s.hasZero && e == 0) {
    if (m == 0)
      return {Category::Zero, neg, 0, 0};
    // A subnormal has no implied bit and shares the exponent of field 1. For f16 the bits 0x0001
    // give mant 1 and exp -14 - 10 = -24.
    return {Category::Finite, neg, m, s.minExponent - int(l.mantBits)};
  }
  return {Category::Finite, neg, (uint64_t(1) << l.mantBits) | m,
          int(e) - l.bias - int(l.mantBits)};
}

// Builds one canonical NaN per format and sign, so a payload is not carried over. A format without
// NaN gets 0, which callers must handle before they rely on the result being NaN.
uint64_t nanBits(const fltSemantics &s, bool negative) {
  Layout l(s);
  switch (s.nonFiniteBehavior) {
  case IEEE:
    // The quiet NaN: top mantissa bit set (any mantissa bit if only one).
    return l.encode(negative, l.expAllOnes,
                    l.mantBits ? uint64_t(1) << (l.mantBits - 1) : 1);
  case NanOnly:
    // The single NaN occupies the negative zero pattern, so the requested sign cannot be honoured.
    if (s.nanEncoding == fltNanEncoding::NegativeZero)
      return l.signBit;
    return l.encode(negative && s.hasSignedRepr, l.expAllOnes, l.mantMask);
  case FiniteOnly:
    break;
  }
  return 0;
}

uint64_t largestBits(const fltSemantics &s, bool negative) {
  Layout l(s);
  return l.encode(negative, l.largestExpField, l.largestMant);
}

uint64_t zeroBits(const fltSemantics &s, bool negative) {
  Layout l(s);
  if (!s.hasZero)
    return 0; // the smallest value stands in for zero
  // With this encoding the sign bit alone means NaN, so a negative zero has to become plain zero.
  if (s.nanEncoding == fltNanEncoding::NegativeZero)
    negative = false;
  return l.encode(negative, 0, 0);
}

struct Rounded {
  uint64_t bits;
  APFloat::opStatus status;
};

// The built-in operator on the enum's values would not give back an opStatus, hence the casts.
// Results such as overflow plus inexact are bit sets and must be tested with a mask.
APFloat::opStatus operator|(APFloat::opStatus a, APFloat::opStatus b) {
  return APFloat::opStatus(unsigned(a) | unsigned(b));
}

/// Rounds (-1)^neg * (mant + sticky fraction) * 2^exp into `s`, nearest,
/// ties to even.
Rounded roundInto(const fltSemantics &s, bool neg, uint64_t mant, int exp, bool sticky) {
  // The significand is reduced to mantBits + 1 bits and then encoded. For 2049 into f16 the
  // leading bit is 11, quantum is 11 - 10 = 1 and shift is 1, so q is 1024 with exactly a half
  // left over. As q is even it stays, and the result is 2048, marked inexact.
  Layout l(s);
  if (mant == 0 && !sticky) {
    // Zero is tested before the sign, so negative zero going into an unsigned format yields its
    // smallest value rather than NaN.
    if (!s.hasZero)
      return {0, APFloat::opInexact | APFloat::opUnderflow};
    return {zeroBits(s, neg), APFloat::opOK};
  }
  if (neg && !s.hasSignedRepr)
    return {nanBits(s, false), APFloat::opInvalidOp};
  // __builtin_clzll is undefined for 0, so a pure sticky value is replaced by a tiny non-zero one.
  // The discarded bits then set inexact again further down.
  if (mant == 0) {
    // Only sticky bits: far below anything representable.
    mant = 1;
    exp -= 4096;
    sticky = false;
  }

  int msb = 63 - __builtin_clzll(mant);
  int e = msb + exp; // exponent of the leading bit
  int mb = int(l.mantBits);
  if (!s.hasZero && e < s.minExponent)
    return {0, APFloat::opInexact | APFloat::opUnderflow};
  // Weight of the last significand bit at this magnitude.
  int quantum = std::max(e, s.minExponent) - mb;

  // Taking the larger of e and minExponent for quantum is what produces subnormals. In f16 a value
  // near 2^-20 still gets quantum -24, so q has fewer than 11 bits and its leading bit stays below
  // position 10.
  uint64_t q;
  bool inexact = sticky;
  int shift = quantum - exp;
  // A left shift puts the leading bit at position mb at most, so it cannot overflow. Nothing is
  // rounded here and sticky affects only the status. Callers therefore set sticky only along with
  // a full 64-bit mant, which always takes the other branch.
  if (shift <= 0) {
    q = mant << -shift;
  } else {
    bool half, rest;
    // Shifting a 64-bit value by 64 or more is undefined, so those distances are handled apart.
    // Beyond 64, mant is less than half a quantum and can only count as rest. At exactly 64 its
    // top bit is the half bit.
    if (shift > 64) {
      q = 0;
      half = false;
      rest = true;
    } else if (shift == 64) {
      q = 0;
      half = (mant >> 63) & 1;
      rest = (mant << 1) != 0;
    } else {
      q = mant >> shift;
      half = (mant >> (shift - 1)) & 1;
      rest = shift > 1 && (mant & ((uint64_t(1) << (shift - 1)) - 1)) != 0;
    }
    rest |= sticky;
    inexact = half || rest;
    // Above half rounds up, and an exact half rounds up only from an odd q. In f16, 2051 gives q =
    // 1025 and a half, so it becomes 1026, which is 2052.
    if (half && (rest || (q & 1)))
      ++q;
  }
  // For 4095 in f16, q goes from 2047 to 2048, one bit too wide. Halving it to 1024 and raising
  // quantum to 2 gives 4096, and no information is lost because the dropped bit is 0.
  if (q >> (mb + 1)) {
    // Rounding carried into a new leading bit.
    q >>= 1;
    ++quantum;
  }

  APFloat::opStatus inexactStatus = inexact ? APFloat::opInexact : APFloat::opOK;
  if (q == 0)
    return {zeroBits(s, neg), APFloat::opInexact | APFloat::opUnderflow};
  // Underflow is judged after rounding. A value that rounds up to the smallest normal number has
  // bit mb set, skips this branch and reports only inexact. An exact subnormal reports no flag.
  if (!(q >> mb)) {
    // Subnormal.
    return {l.encode(neg, 0, q),
            inexact ? APFloat::opInexact | APFloat::opUnderflow : APFloat::opOK};
  }
  int64_t expField = int64_t(quantum) + mb + l.bias;
  uint64_t m = q & l.mantMask;
  // Overflow is also judged after rounding. In f8E4M3FN, 464 is halfway between 448 and 480 and
  // ties to mantissa 6, still finite. 465 rounds to mantissa 7, the NaN pattern, and so overflows.
  if (expField > int64_t(l.largestExpField) ||
      (expField == int64_t(l.largestExpField) && m > l.largestMant)) {
    APFloat::opStatus st = APFloat::opOverflow | APFloat::opInexact;
    switch (s.nonFiniteBehavior) {
    case IEEE:
      return {l.encode(neg, l.expAllOnes, 0), st};
    case NanOnly:
      return {nanBits(s, neg), st};
    case FiniteOnly:
      return {largestBits(s, neg), st};
    }
  }
  return {l.encode(neg, uint64_t(expField), m), inexactStatus};
}

/// Converts a decoded value of any format into `s`.
Rounded convertDecoded(const fltSemantics &s, const Decoded &d) {
  // Zeros and finite values go through roundInto so that the rules on signs and missing zeros live
  // in one place. Infinities and NaNs have no significand and are mapped here to the nearest thing
  // the target has.
  switch (d.category) {
  case Category::Zero:
    return roundInto(s, d.negative, 0, 0, false);
  case Category::Finite:
    return roundInto(s, d.negative, d.mant, d.exp, false);
  case Category::Infinity:
    switch (s.nonFiniteBehavior) {
    case IEEE:
      return {Layout(s).encode(d.negative, Layout(s).expAllOnes, 0), APFloat::opOK};
    case NanOnly:
      return {nanBits(s, d.negative), APFloat::opInexact};
    case FiniteOnly:
      return {largestBits(s, d.negative), APFloat::opInvalidOp};
    }
    break;
  case Category::NaN:
    // There is no pattern to stand for NaN, so the result is positive zero and the invalid flag is
    // the only trace left.
    if (s.nonFiniteBehavior == FiniteOnly)
      return {zeroBits(s, false), APFloat::opInvalidOp};
    return {nanBits(s, d.negative), APFloat::opOK};
  }
  return {0, APFloat::opInvalidOp};
}

uint64_t doubleBits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof(b));
  return b;
}

//===----------------------------------------------------------------------===//
// Exact decimal input
//===----------------------------------------------------------------------===//

/// Unsigned big integer, 32-bit limbs, least significant first.
class BigUInt {
public:
  // The highest limb is never 0, and zero is the empty vector. bitLength and compare depend on
  // this form, so an operation that can clear high limbs must trim them.
  explicit BigUInt(uint32_t v = 0) {
    if (v)
      Limbs.push_back(v);
  }
  bool isZero() const { return Limbs.empty(); }
  unsigned bitLength() const {
    return Limbs.empty() ? 0
                         : unsigned(Limbs.size() - 1) * 32 + 32 - __builtin_clz(Limbs.back());
  }
  // The product of two 32-bit values plus a 32-bit carry fits in 64 bits, so t cannot wrap. Zero
  // times anything plus 0 stays empty. A mul of 0 would leave zero limbs behind; callers pass 10.
  void mulAdd(uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t &limb : Limbs) {
      uint64_t t = uint64_t(limb) * mul + carry;
      limb = uint32_t(t);
      carry = t >> 32;
    }
    if (carry)
      Limbs.push_back(uint32_t(carry));
  }
  void shiftLeft(unsigned bits) {
    if (isZero() || bits == 0)
      return;
    unsigned words = bits / 32, rem = bits % 32;
    // A remainder of 0 must skip the loop, since shifting a limb right by 32 is undefined. A shift
    // by 70 moves the bits by 6 here and then inserts two zero limbs at the low end.
    if (rem) {
      uint32_t carry = 0;
      for (uint32_t &limb : Limbs) {
        uint32_t next = limb >> (32 - rem);
        limb = (limb << rem) | carry;
        carry = next;
      }
      if (carry)
        Limbs.push_back(carry);
    }
    Limbs.insert(Limbs.begin(), words, 0);
  }
  /// -1, 0, 1 comparing this with `rhs << shift`.
  int compareShifted(const BigUInt &rhs, unsigned shift) const {
    BigUInt r = rhs;
    r.shiftLeft(shift);
    return compare(r);
  }
  int compare(const BigUInt &rhs) const {
    // More limbs means a larger number only because neither side has zero limbs at the top.
    if (Limbs.size() != rhs.Limbs.size())
      return Limbs.size() < rhs.Limbs.size() ? -1 : 1;
    for (size_t i = Limbs.size(); i-- > 0;)
      if (Limbs[i] != rhs.Limbs[i])
        return Limbs[i] < rhs.Limbs[i] ? -1 : 1;
    return 0;
  }
  /// this -= rhs; requires this >= rhs.
  void subtract(const BigUInt &rhs) {
    int64_t borrow = 0;
    for (size_t i = 0; i < Limbs.size(); ++i) {
      // The difference is taken in signed 64 bits so that a negative t shows a borrow. For limbs 5
      // and 7, t is -2, the stored limb is 2^32 - 2 and the next limb pays 1.
      int64_t t = int64_t(Limbs[i]) - borrow - (i < rhs.Limbs.size() ? rhs.Limbs[i] : 0);
      borrow = t < 0;
      Limbs[i] = uint32_t(t + (borrow << 32));
    }
    while (!Limbs.empty() && Limbs.back() == 0)
      Limbs.pop_back();
  }
  /// The top 64 bits and whether any lower bit is set; `shift` receives the
  /// number of bits dropped.
  uint64_t top64(int &shift, bool &sticky) const {
    // A 70-bit number gives shift 6, its upper 64 bits as the result, and sticky from the lowest 6
    // bits. Numbers of up to 64 bits come back whole with shift 0 and sticky false.
    unsigned len = bitLength();
    shift = len > 64 ? int(len - 64) : 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < 64 && i + shift < len; ++i)
      v |= uint64_t(getBit(i + shift)) << i;
    sticky = false;
    for (int i = 0; i < shift && !sticky; ++i)
      sticky = getBit(i);
    return v;
  }

private:
  bool getBit(unsigned i) const { return (Limbs[i / 32] >> (i % 32)) & 1; }
  std::vector<uint32_t> Limbs;
};

/// The common short literal: at most 16 digits and a small power of ten,
/// where one correctly rounded double operation gives a value within half a
/// double ulp of the exact one. It decides the result whenever that whole
/// interval rounds alike in `s`.
std::optional<Rounded> roundDecimalFast(const fltSemantics &s, bool neg,
                                        StringRef digits, long exp10) {
  // Powers of ten up to 10^22 are exact in a double, and the check on d below does the same for
  // the digits. With both operands exact, the single multiplication or division is the only
  // rounding.
  if (digits.size() > 16 || exp10 < -22 || exp10 > 22)
    return std::nullopt;
  uint64_t d = 0;
  for (char c : digits)
    d = d * 10 + uint64_t(c - '0');
  if (d >> 53)
    return std::nullopt;
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double dv = double(d), p = powers[exp10 < 0 ? -exp10 : exp10];
  double r = exp10 < 0 ? dv / p : dv * p;
  // The residual of one operation on exact operands is exact under fma.
  bool inexact = exp10 < 0 ? std::fma(-r, p, dv) != 0 : std::fma(dv, p, -r) != 0;
  // The residual test is the only source of inexact for f64, and it also corrects the status of
  // narrower formats below.
  APFloat::opStatus inexactStatus = inexact ? APFloat::opInexact : APFloat::opOK;
  if (&s == &semDouble)
    return Rounded{doubleBits(neg ? -r : r), inexactStatus};
  Decoded dec = decode(semDouble, doubleBits(r));
  if (dec.category != Category::Finite)
    return std::nullopt;
  // Doubling the significand and lowering the exponent by one makes room for a half ulp on each
  // side. If both ends round to the same bits, so does the exact decimal between them. Otherwise
  // the slow path must decide, or the value could be rounded twice in the wrong direction.
  Rounded lo = roundInto(s, neg, dec.mant * 2 - 1, dec.exp - 1, false);
  Rounded hi = roundInto(s, neg, dec.mant * 2 + 1, dec.exp - 1, false);
  if (lo.bits != hi.bits)
    return std::nullopt;
  Rounded result = roundInto(s, neg, dec.mant, dec.exp, false);
  // roundInto saw only the double r. If r is exactly representable in the format but the decimal
  // was not equal to r, the flags would be missing, so inexact and, for a zero or subnormal
  // result, underflow are added here.
  if (inexact) {
    result.status = result.status | APFloat::opInexact;
    Decoded out = decode(s, result.bits);
    bool tiny = out.category == Category::Zero ||
                (s.hasZero && out.category == Category::Finite &&
                 !(out.mant >> (s.precision - 1)));
    if (tiny)
      result.status = result.status | APFloat::opUnderflow;
  }
  return result;
}

/// Correctly rounds digits * 10^exp10 into `s`. `digits` are decimal digits
/// without leading zeros.
Rounded roundDecimal(const fltSemantics &s, bool neg, StringRef digits, long exp10) {
  // The parser leaves no digits for a zero literal, whatever its exponent, so this has to come
  // before the first digit is used.
  if (digits.empty())
    return roundInto(s, neg, 0, 0, false);
  if (std::optional<Rounded> fast = roundDecimalFast(s, neg, digits, exp10))
    return *fast;
  // Beyond these exponents every format overflows or underflows; the values
  // still go through rounding so that status and saturation rules apply.
  long leading = exp10 + long(digits.size()) - 1;
  // These cut-offs also bound the loops that multiply by ten below, since the parser lets
  // exponents grow to a million.
  if (leading > 330)
    return roundInto(s, neg, 1, 4000, false);
  if (leading < -350)
    return roundInto(s, neg, 1, -8000, false);

  // More digits than any rounding boundary needs: the rest only matter as
  // "something non-zero follows", which a trailing 1 preserves.
  constexpr size_t kMaxDigits = 800;
  BigUInt value;
  size_t used = std::min(digits.size(), kMaxDigits);
  for (size_t i = 0; i < used; ++i)
    value.mulAdd(10, uint32_t(digits[i] - '0'));
  // Each digit left out raises the exponent by one. With 803 digits, 800 are used and exp10 grows
  // by 3. If a dropped digit is non-zero, the appended 1 takes one place back, leaving 2.
  exp10 += long(digits.size() - used);
  if (digits.size() > used &&
      digits.drop_front(used).find_first_not_of("0") != StringRef::npos) {
    value.mulAdd(10, 1);
    --exp10;
  }

  // The value is an integer here, so multiplying it out is exact and only the bits below the top
  // 64 need to be summed up in sticky.
  if (exp10 >= 0) {
    for (long i = 0; i < exp10; ++i)
      value.mulAdd(10, 0);
    int shift;
    bool sticky;
    uint64_t top = value.top64(shift, sticky);
    return roundInto(s, neg, top, shift, sticky);
  }

  BigUInt divisor(1);
  for (long i = 0; i < -exp10; ++i)
    divisor.mulAdd(10, 0);
  // Scale so the quotient has 64 or 65 bits.
  int scale = 64 + int(divisor.bitLength()) - int(value.bitLength());
  // For value 1 and divisor 10, scale is 64 + 4 - 1 = 67, and 2^67 / 10 is a 64-bit quotient. Only
  // one side is shifted, and exp = -scale undoes it afterwards.
  if (scale > 0)
    value.shiftLeft(unsigned(scale));
  else
    divisor.shiftLeft(unsigned(-scale));
  __uint128_t q = 0;
  // Binary long division: subtract the largest shifted divisor that still fits and record its bit.
  // The quotient is below 2^65, so starting at bit 66 covers it. What remains in value is the
  // remainder.
  for (int bit = 66; bit >= 0; --bit) {
    if (value.compareShifted(divisor, unsigned(bit)) >= 0) {
      BigUInt d = divisor;
      d.shiftLeft(unsigned(bit));
      value.subtract(d);
      q |= __uint128_t(1) << bit;
    }
  }
  bool sticky = !value.isZero();
  int exp = -scale;
  // A 65-bit quotient loses its lowest bit to sticky so that it fits the 64-bit significand.
  while (q >> 64) {
    sticky |= q & 1;
    q >>= 1;
    ++exp;
  }
  return roundInto(s, neg, uint64_t(q), exp, sticky);
}

/// Splits a decimal literal into significant digits and a power of ten.
bool parseDecimal(StringRef text, bool &neg, std::string &digits, long &exp10) {
  // "0.0025" gives digits "25" with exp10 -4, and "1200" gives "12" with exp10 2. A digit is
  // required before the point, so ".5" is rejected while "5." is accepted.
  neg = false;
  if (text.consume_front("-"))
    neg = true;
  else
    text.consume_front("+");
  size_t i = 0, n = text.size();
  auto isDigit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  if (!isDigit(0))
    return false;
  digits.clear();
  exp10 = 0;
  for (; isDigit(i); ++i)
    if (!digits.empty() || text[i] != '0')
      digits.push_back(text[i]);
  if (i < n && text[i] == '.') {
    ++i;
    // Zeros right after the point are not stored while digits is empty, but they still lower the
    // exponent.
    for (; isDigit(i); ++i) {
      if (!digits.empty() || text[i] != '0')
        digits.push_back(text[i]);
      --exp10;
    }
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNeg = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      expNeg = text[i++] == '-';
    if (!isDigit(i))
      return false;
    // Saturating keeps a long exponent from overflowing; the clamped value is still far outside
    // what any supported format can hold.
    long e = 0;
    for (; isDigit(i); ++i)
      e = std::min(e * 10 + (text[i] - '0'), 1000000L); // saturate
    exp10 += expNeg ? -e : e;
  }
  if (i != n)
    return false;
  // Trailing zeros of the significand only move the exponent.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exp10;
  }
  return true;
}

unsigned hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 16;
}
} // namespace

//===----------------------------------------------------------------------===//
// APFloat
//===----------------------------------------------------------------------===//

const fltSemantics &APFloat::IEEEhalf() { return semHalf; }
const fltSemantics &APFloat::BFloat() { return semBFloat; }
const fltSemantics &APFloat::IEEEsingle() { return semSingle; }
// Other functions recognise f64 by comparing addresses with semDouble, so this must return that
// very object. A copy with equal fields would not be recognised.
const fltSemantics &APFloat::IEEEdouble() { return semDouble; }
const fltSemantics &APFloat::FloatTF32() { return semTF32; }
const fltSemantics &APFloat::Float8E5M2() { return semE5M2; }
const fltSemantics &APFloat::Float8E4M3() { return semE4M3; }
const fltSemantics &APFloat::Float8E4M3FN() { return semE4M3FN; }
const fltSemantics &APFloat::Float8E5M2FNUZ() { return semE5M2FNUZ; }
const fltSemantics &APFloat::Float8E4M3FNUZ() { return semE4M3FNUZ; }
const fltSemantics &APFloat::Float8E4M3B11FNUZ() { return semE4M3B11FNUZ; }
const fltSemantics &APFloat::Float8E3M4() { return semE3M4; }
const fltSemantics &APFloat::Float8E8M0FNU() { return semE8M0FNU; }
const fltSemantics &APFloat::Float6E2M3FN() { return semE2M3FN; }
const fltSemantics &APFloat::Float6E3M2FN() { return semE3M2FN; }
const fltSemantics &APFloat::Float4E2M1FN() { return semE2M1FN; }

APFloat::APFloat(double value) : Sem(&semDouble), Bits(doubleBits(value)) {}
// Widening a float to double is exact, so passing through double cannot change a finite value.
APFloat::APFloat(float value) : APFloat(semSingle, double(value)) {}
APFloat::APFloat(const fltSemantics &sem, double value)
    : APFloat(fromDouble(sem, value)) {}
APFloat::APFloat(const fltSemantics &sem, const APInt &bits)
    : Sem(&sem), Bits(bits.getZExtValue()) {
  // Bits above the format's width are cleared so that equal values have equal Bits. The mask is
  // skipped at 64 because a shift by the full width is undefined.
  if (sem.sizeInBits < 64)
    Bits &= (uint64_t(1) << sem.sizeInBits) - 1;
}

APFloat APFloat::getZero(const fltSemantics &sem, bool negative) {
  return APFloat(BitsTag(), sem, zeroBits(sem, negative));
}
// The substitute depends on the format: NaN where that is the only non-finite value, otherwise the
// largest finite value. A caller cannot assume isInfinity holds for the result.
APFloat APFloat::getInf(const fltSemantics &sem, bool negative) {
  switch (sem.nonFiniteBehavior) {
  case IEEE:
    return APFloat(BitsTag(), sem, Layout(sem).encode(negative, Layout(sem).expAllOnes, 0));
  case NanOnly:
    return getNaN(sem, negative);
  case FiniteOnly:
    break;
  }
  return getLargest(sem, negative);
}
APFloat APFloat::getNaN(const fltSemantics &sem, bool negative) {
  return APFloat(BitsTag(), sem, nanBits(sem, negative));
}
APFloat APFloat::getLargest(const fltSemantics &sem, bool negative) {
  return APFloat(BitsTag(), sem, largestBits(sem, negative && sem.hasSignedRepr));
}
// Bits 0 is already the smallest value in a format without a zero. Elsewhere the smallest
// subnormal has mantissa 1.
APFloat APFloat::getSmallest(const fltSemantics &sem, bool negative) {
  Layout l(sem);
  return APFloat(BitsTag(), sem, l.encode(negative && sem.hasSignedRepr, 0, sem.hasZero ? 1 : 0));
}
APFloat APFloat::getSmallestNormalized(const fltSemantics &sem, bool negative) {
  Layout l(sem);
  return APFloat(BitsTag(), sem, l.encode(negative && sem.hasSignedRepr, sem.hasZero ? 1 : 0, 0));
}

APFloat APFloat::fromDouble(const fltSemantics &sem, double value, opStatus *status) {
  Rounded r = convertDecoded(sem, decode(semDouble, doubleBits(value)));
  if (status)
    *status = r.status;
  return APFloat(BitsTag(), sem, r.bits);
}

FailureOr<APFloat> APFloat::fromString(const fltSemantics &sem, StringRef text,
                                       opStatus *status) {
  // Hex text gives the raw bit pattern, not a number: "0x3C00" in f16 is 1.0. A sign in front of
  // it is not accepted, because such text falls through to the decimal parser and stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t bits = 0;
    unsigned significant = 0;
    for (char c : text.drop_front(2)) {
      unsigned d = hexDigitValue(c);
      if (d == 16)
        return failure();
      if (significant || d) {
        // Leading zeros do not count, so 16 significant digits fill exactly 64 bits and the shift
        // below never drops a set bit.
        if (significant >= 16)
          return failure();
        ++significant;
      }
      bits = (bits << 4) | d;
    }
    // A pattern too wide for the format is an error here, unlike in the constructor from APInt,
    // which masks it.
    if (sem.sizeInBits < 64 && (bits >> sem.sizeInBits))
      return failure();
    if (status)
      *status = opOK;
    return APFloat(BitsTag(), sem, bits);
  }
  bool neg;
  std::string digits;
  long exp10;
  if (!parseDecimal(text, neg, digits, exp10))
    return failure();
  Rounded r = roundDecimal(sem, neg, digits, exp10);
  if (status)
    *status = r.status;
  return APFloat(BitsTag(), sem, r.bits);
}

APFloat::opStatus APFloat::convert(const fltSemantics &to, roundingMode, bool *losesInfo) {
  // The old bits must be decoded before Sem changes, since they have meaning only under the old
  // format.
  Rounded r = convertDecoded(to, decode(*Sem, Bits));
  Sem = &to;
  Bits = r.bits;
  if (losesInfo)
    *losesInfo = r.status != opOK;
  return r.status;
}

// Exact for finite values, as each format's significand and exponent range fit in a double. The
// sign is applied last so that negative zero keeps it.
double APFloat::convertToDouble() const {
  Decoded d = decode(*Sem, Bits);
  double v = 0.0;
  switch (d.category) {
  case Category::Zero:
    v = 0.0;
    break;
  case Category::Finite:
    v = std::ldexp(double(d.mant), d.exp);
    break;
  case Category::Infinity:
    v = HUGE_VAL;
    break;
  case Category::NaN:
    v = std::nan("");
    break;
  }
  return d.negative ? -v : v;
}

float APFloat::convertToFloat() const { return float(convertToDouble()); }

bool APFloat::isZero() const { return decode(*Sem, Bits).category == Category::Zero; }
bool APFloat::isNaN() const { return decode(*Sem, Bits).category == Category::NaN; }
bool APFloat::isInfinity() const {
  return decode(*Sem, Bits).category == Category::Infinity;
}
bool APFloat::isNegative() const { return (Bits & Layout(*Sem).signBit) != 0; }
bool APFloat::isDenormal() const {
  Layout l(*Sem);
  return Sem->hasZero && l.expField(Bits) == 0 && (Bits & l.mantMask) != 0;
}

void APFloat::changeSign() {
  if (!Sem->hasSignedRepr)
    return;
  // Zero and NaN differ only in the sign bit in these formats, so flipping it would turn one into
  // the other.
  if (Sem->nanEncoding == fltNanEncoding::NegativeZero && (isZero() || isNaN()))
    return;
  Bits ^= Layout(*Sem).signBit;
}

APFloat::cmpResult APFloat::compare(const APFloat &rhs) const {
  if (isNaN() || rhs.isNaN())
    return cmpUnordered;
  // Since widening is exact, values of different formats compare correctly, and zeros of opposite
  // sign come out equal.
  double a = convertToDouble(), b = rhs.convertToDouble();
  if (a < b)
    return cmpLessThan;
  if (a > b)
    return cmpGreaterThan;
  return cmpEqual;
}

hash_code kesto::hash_value(const APFloat &v) {
  // Hashes the format and the raw bits rather than the number, so positive and negative zero
  // differ here although compare calls them equal.
  return hash_combine(v.Sem, v.Bits);
}

//===----------------------------------------------------------------------===//
// Shortest decimal output
//===----------------------------------------------------------------------===//

namespace {
/// Significant digits (no trailing zeros) and the power of ten of the first.
struct DecimalForm {
  std::string digits;
  int exp10;
};

/// Parses the output of to_chars in scientific form: "d[.ddd]e[+-]xx".
DecimalForm fromScientific(StringRef text) {
  // "1.25e-03" becomes digits "125" with exp10 -3. The exponent belongs to the first digit here,
  // whereas roundDecimal expects that of the last.
  DecimalForm f;
  size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.')
      f.digits.push_back(c);
  int x = 0;
  StringRef exponent = text.substr(e + 1);
  exponent.consume_front("+");
  (void)exponent.getAsInteger(10, x);
  f.exp10 = x;
  while (f.digits.size() > 1 && f.digits.back() == '0')
    f.digits.pop_back();
  return f;
}

bool readsBack(const fltSemantics &s, bool neg, const DecimalForm &f, uint64_t bits) {
  // A downward step can leave leading zeros or nothing but zeros. roundDecimal needs the former
  // stripped, and the latter cannot denote a non-zero value.
  size_t start = f.digits.find_first_not_of('0');
  if (start == std::string::npos)
    return false;
  StringRef digits = StringRef(f.digits).drop_front(start);
  long exp10 = long(f.exp10) - long(f.digits.size()) + 1;
  Rounded r = roundDecimal(s, neg, digits, exp10);
  // Saturation and the no-zero clamp map out-of-range text onto the value;
  // such text does not denote it.
  if ((r.status & APFloat::opOverflow) ||
      (!s.hasZero && (r.status & APFloat::opUnderflow)))
    return false;
  return r.bits == bits;
}

/// Adds +1 or -1 in the last digit, keeping the digit count.
DecimalForm stepLastDigit(DecimalForm f, int dir) {
  // Upwards, "199" becomes "200", and "99" becomes "10" with the exponent raised by one.
  std::string &d = f.digits;
  size_t i = d.size();
  if (dir > 0) {
    while (i-- > 0) {
      if (d[i] != '9') {
        ++d[i];
        return f;
      }
      d[i] = '0';
    }
    d.insert(d.begin(), '1');
    d.pop_back();
    ++f.exp10;
    return f;
  }
  while (i-- > 0) {
    if (d[i] != '0') {
      --d[i];
      break;
    }
    d[i] = '9';
  }
  // Going down from "100" first gives "099". Dropping the zero and adding a 9 gives "999" one
  // exponent lower, the next smaller number with three digits. A single "1" becomes "0", which
  // readsBack rejects.
  if (d.size() > 1 && d[0] == '0') {
    d.erase(d.begin());
    d.push_back('9');
    --f.exp10;
  }
  return f;
}

DecimalForm shortestDigits(const fltSemantics &s, uint64_t bits, double value) {
  char buf[64];
  double mag = std::fabs(value);
  // For f64 and f32, to_chars without a precision already gives the shortest text that reads back.
  // Other formats need the search below.
  if (&s == &semDouble) {
    auto r = std::to_chars(buf, buf + sizeof(buf), mag, std::chars_format::scientific);
    return fromScientific(StringRef(buf, r.ptr - buf));
  }
  if (&s == &semSingle) {
    auto r = std::to_chars(buf, buf + sizeof(buf), float(mag),
                           std::chars_format::scientific);
    return fromScientific(StringRef(buf, r.ptr - buf));
  }
  bool neg = value < 0;
  // Trying precisions in rising order makes the first hit the shortest. The f16 value
  // 0.0999755859375 already reads back from the single digit 1 at 10^-1, so it prints as 0.1.
  for (int precision = 1; precision <= 17; ++precision) {
    auto r = std::to_chars(buf, buf + sizeof(buf), mag, std::chars_format::scientific,
                           precision - 1);
    StringRef text(buf, r.ptr - buf);
    DecimalForm nearest = fromScientific(text);
    if (readsBack(s, neg, nearest, bits))
      return nearest;
    // The interval reading back to the value may be lopsided (at a power of
    // two); the neighbour on the far side of the value can still be inside.
    double near;
    std::from_chars(text.data(), text.data() + text.size(), near);
    DecimalForm padded = nearest;
    // fromScientific trimmed trailing zeros, so they are restored before stepping. At precision 3,
    // "25" becomes "250" and steps to "249" or "251" rather than to "24" or "26".
    padded.digits.resize(size_t(precision), '0');
    DecimalForm other = stepLastDigit(padded, near > mag ? -1 : 1);
    if (readsBack(s, neg, other, bits)) {
      while (other.digits.size() > 1 && other.digits.back() == '0')
        other.digits.pop_back();
      return other;
    }
  }
  // Unreachable for the supported formats: 17 digits identify any double.
  auto r = std::to_chars(buf, buf + sizeof(buf), mag, std::chars_format::scientific);
  return fromScientific(StringRef(buf, r.ptr - buf));
}
} // namespace

void APFloat::toString(SmallVectorImpl<char> &out) const {
  Decoded d = decode(*Sem, Bits);
  auto append = [&](StringRef s) { out.append(s.begin(), s.end()); };
  // Non-finite values are written as their bit pattern, which fromString reads back unchanged. The
  // digit count rounds up, so 19 bits take five digits; f16 infinity is 0x7C00.
  if (d.category == Category::NaN || d.category == Category::Infinity) {
    static const char hex[] = "0123456789ABCDEF";
    append("0x");
    for (int nibble = int((Sem->sizeInBits + 3) / 4) - 1; nibble >= 0; --nibble)
      out.push_back(hex[(Bits >> (4 * nibble)) & 0xF]);
    return;
  }
  if (d.negative)
    out.push_back('-');
  if (d.category == Category::Zero) {
    append("0.0");
    return;
  }
  DecimalForm f = shortestDigits(*Sem, Bits, convertToDouble());
  const std::string &digits = f.digits;
  int k = f.exp10;
  if (k >= -4 && k < 16) {
    // Positional: 2.5, 100.0, 0.001.
    if (k < 0) {
      // For k = -3 and digits "1", two zeros are inserted after the point, giving 0.001.
      append("0.");
      out.append(size_t(-k - 1), '0');
      append(digits);
      return;
    }
    // k = 2 means three digits before the point. Digits "1" are padded to "100" and get ".0",
    // while "2505" is split into "250.5".
    size_t intDigits = size_t(k) + 1;
    if (digits.size() <= intDigits) {
      append(digits);
      out.append(intDigits - digits.size(), '0');
      append(".0");
      return;
    }
    append(StringRef(digits).take_front(intDigits));
    out.push_back('.');
    append(StringRef(digits).drop_front(intDigits));
    return;
  }
  // Scientific: 1.0e-10, 1.5e+20.
  out.push_back(digits[0]);
  out.push_back('.');
  if (digits.size() > 1)
    append(StringRef(digits).drop_front());
  else
    out.push_back('0');
  out.push_back('e');
  out.push_back(k < 0 ? '-' : '+');
  // The largest exponent magnitude has three digits, so eight characters are enough.
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof(buf), k < 0 ? -k : k);
  append(StringRef(buf, r.ptr - buf));
}

std::string APFloat::toString() const {
  SmallVector<char, 32> buf;
  toString(buf);
  return std::string(buf.data(), buf.size());
}

void APFloat::print(raw_ostream &os) const {
  SmallVector<char, 32> buf;
  toString(buf);
  os.write(buf.data(), buf.size());
}

raw_ostream &kesto::operator<<(raw_ostream &os, const APFloat &v) {
  v.print(os);
  return os;
}
