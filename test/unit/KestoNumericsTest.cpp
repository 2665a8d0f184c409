//===- KestoNumericsTest.cpp - APInt and APFloat --------------------------===//
#include "kesto/APFloat.h"
#include "kesto/APInt.h"
#include "kesto/ArrayRef.h"

#include "gtest/gtest.h"

#include <cfloat>
#include <cmath>
#include <string>

using namespace kesto;

namespace {

//===----------------------------------------------------------------------===//
// APInt
//===----------------------------------------------------------------------===//

TEST(APIntTest, ExtensionAndLowBitReadsAtOddWidths) {
  // Each row builds one value from width, value and isSigned, then lists what every reader must
  // return for it. The signed and unsigned readings of the same bits stand side by side, so a
  // reader that mixes up sign extension and zero extension fails on at least one row.
  struct Case {
    unsigned width;
    uint64_t value;
    bool isSigned;
    // For widths above 64 this is the low word alone. The 65-bit value with every bit set reads
    // UINT64_MAX, although its unsigned value is 2^65-1.
    uint64_t zext64;      // getZExtValue
    // Up to 64 bits the sign comes from the top bit of the width, so 7-bit 0x40 reads -64. Above
    // 64 bits the low word is read as it stands: 65-bit 2^63 gives INT64_MIN although isNegative
    // is false.
    int64_t sext64;       // getSExtValue
    bool negative;
    // Position of the highest set bit counted from one, and 0 for the value zero. The loop relies
    // on that to derive the expected isZero result.
    unsigned activeBits;
    // The smallest signed width that holds the value. Both 0 and -1 need 1 bit, 63 needs 7 because
    // of its leading zero sign bit, and -5 needs 4 (1011).
    unsigned significantBits;
    const char *signedText;
    const char *unsignedHex;
  };
  // The constructor keeps only the bits that fit: 200 in 7 bits is 200 - 128 = 72 (0x48), which
  // reads as 72 - 128 = -56 when signed. The two 65-bit rows with uint64_t(-1) differ only in
  // isSigned: true copies the sign into bit 64 and gives -1, false leaves that bit clear and gives
  // 2^64-1.
  const Case cases[] = {
      {1, 1, false, 1, -1, true, 1, 1, "-1", "1"},
      {1, 0, false, 0, 0, false, 0, 1, "0", "0"},
      {7, 0x40, false, 0x40, -64, true, 7, 7, "-64", "40"},
      {7, 200, false, 72, -56, true, 7, 7, "-56", "48"}, // truncated to 7 bits
      {7, 0x3f, false, 0x3f, 63, false, 6, 7, "63", "3f"},
      {65, uint64_t(-1), true, UINT64_MAX, -1, true, 65, 1, "-1", "1ffffffffffffffff"},
      {65, uint64_t(-1), false, UINT64_MAX, -1, false, 64, 65, "18446744073709551615",
       "ffffffffffffffff"},
      {65, uint64_t(1) << 63, false, uint64_t(1) << 63, INT64_MIN, false, 64, 65,
       "9223372036854775808", "8000000000000000"},
      {128, uint64_t(-5), true, uint64_t(-5), -5, true, 128, 4, "-5",
       "fffffffffffffffffffffffffffffffb"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.signedText);
    APInt v(c.width, c.value, c.isSigned);
    EXPECT_EQ(v.getBitWidth(), c.width);
    EXPECT_EQ(v.getZExtValue(), c.zext64);
    EXPECT_EQ(v.getSExtValue(), c.sext64);
    EXPECT_EQ(v.isNegative(), c.negative);
    EXPECT_EQ(v.getActiveBits(), c.activeBits);
    EXPECT_EQ(v.getSignificantBits(), c.significantBits);
    EXPECT_EQ(v.toString(10, true), c.signedText);
    EXPECT_EQ(v.toString(16, false), c.unsignedHex);
    EXPECT_EQ(v.isZero(), c.activeBits == 0);

    // Widening keeps the value read the matching way.
    APInt s = v.sext(c.width + 70), z = v.zext(c.width + 70);
    // Adding 70 bits takes even the one-bit rows to 71 bits, so each widening has to fill at least
    // one more 64-bit word, with sign copies for s and with zeros for z.
    EXPECT_EQ(s.toString(10, true), c.signedText);
    EXPECT_EQ(z.toString(16, false), c.unsignedHex);
    // Truncation drops exactly the bits that the extension added, so the original must come back
    // with its width. The next line reaches the same result through the narrowing side of
    // zextOrTrunc.
    EXPECT_EQ(s.trunc(c.width), v);
    EXPECT_EQ(z.zextOrTrunc(c.width), v);

    // Narrow reads never assert and keep the low bits.
    uint64_t low32 = c.zext64 & 0xffffffffu;
    // Rows narrower than 32 bits ask for more bits than they have and must come back whole, as
    // 7-bit 0x40 does. Wider rows keep the low 32 bits, so 128-bit -5 reads 0xfffffffb.
    EXPECT_EQ(v.trunc(32).getZExtValue(), c.width < 32 ? c.zext64 : low32);
    EXPECT_EQ(v.getLoBits(32).getZExtValue(), c.width < 32 ? c.zext64 : low32);
    // The one-bit rows have fewer than four bits to give; the missing ones read as zero, so the
    // value 1 yields 1.
    EXPECT_EQ(v.extractBitsAsZExtValue(4, 0), c.zext64 & 0xf);
  }
}

// The value -5 in 128 bits is all ones except bit 2, which makes a wrongly placed or short read
// easy to see. Reads start inside one word and end in the next, cover a full word, or run past the
// top.
TEST(APIntTest, WideBitReadsAndLimits) {
  APInt v(128, uint64_t(-5), true);
  // Bits 60 to 67 take four bits from each word, so the two parts have to be shifted and joined.
  EXPECT_EQ(v.extractBitsAsZExtValue(8, 60), 0xffu);
  EXPECT_EQ(v.extractBitsAsZExtValue(16, 120), 0xffu); // bits past the width read 0
  // A full 64-bit read needs a mask of 64 ones, which cannot be made as (1 << 64) - 1 because
  // shifting by the full width is undefined.
  EXPECT_EQ(v.extractBitsAsZExtValue(64, 64), UINT64_MAX);
  EXPECT_EQ(v.getHiBits(4).getZExtValue(), 0xfu);
  // The limit is compared with the unsigned value. As unsigned, -5 is 2^128-5 and is clamped to
  // 1000, while 7 lies below the limit and passes through.
  EXPECT_EQ(v.getLimitedValue(1000), 1000u);
  EXPECT_EQ(APInt(128, 7).getLimitedValue(1000), 7u);
  // Four signed bits span -8 to 7 and hold -5; three span only -4 to 3. The unsigned test after
  // them fails even at 127 bits, since bit 127 is set.
  EXPECT_TRUE(v.isSignedIntN(4));
  EXPECT_FALSE(v.isSignedIntN(3));
  EXPECT_FALSE(v.isIntN(127));
  EXPECT_TRUE(APInt(65, 0).isZero());
  EXPECT_FALSE(APInt::getOneBitSet(65, 64).isZero()); // "every bit clear" at any width
  EXPECT_TRUE(APInt::getSignedMinValue(65).isMinSignedValue());
  EXPECT_EQ(APInt::getSignedMaxValue(8).getSExtValue(), 127);
}

// Expected texts are unsigned, so a negative result shows as 2^width minus its magnitude. For
// example, -7 / 2 in 70 bits is -3 and prints as 2^70 - 3; rounding down instead of toward zero
// would give a last digit of 0 rather than 1.
TEST(APIntTest, ArithmeticAcrossWordBoundaries) {
  APInt max64(64, UINT64_MAX);
  struct Case {
    const char *what;
    APInt result;
    const char *unsignedText;
  };
  // Several rows can be checked by hand. The square is 2^128 - 2^65 + 1, the shift pair turns 3 *
  // 2^100 into 3 * 2 = 6, and 2^100 leaves remainder 1 when divided by 3. Negating the 65-bit
  // minimum gives 2^65 - 2^64 = 2^64, the same bits again.
  const Case cases[] = {
      {"carry into the second word", max64.zext(65) + APInt(65, 1), "18446744073709551616"},
      {"wrap at 64 bits", max64 + APInt(64, 1), "0"},
      {"square of 2^64-1", max64.zext(128) * max64.zext(128),
       "340282366920938463426481119284349108225"},
      {"borrow through every word", APInt(128, 0) - APInt(128, 1),
       "340282366920938463463374607431768211455"},
      {"shl across words", APInt(128, 3).shl(100), "3802951800684688204490109616128"},
      {"lshr across words", APInt(128, 3).shl(100).lshr(99), "6"},
      {"ashr keeps the sign", APInt(128, uint64_t(-8), true).ashr(66),
       "340282366920938463463374607431768211455"},
      {"udiv", APInt::getOneBitSet(128, 100).udiv(APInt(128, 3)),
       "422550200076076467165567735125"},
      {"urem", APInt::getOneBitSet(128, 100).urem(APInt(128, 3)), "1"},
      {"sdiv rounds toward zero", APInt(70, uint64_t(-7), true).sdiv(APInt(70, 2)),
       "1180591620717411303421"},
      {"negate the most negative value", -APInt::getSignedMinValue(65), "18446744073709551616"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.toString(10, false), c.unsignedText);
  }
  // Every bit of minus1 is set, including bit 64 in the second word. Signed comparison puts it
  // below 1 and unsigned comparison puts it above, so the same operands must order both ways.
  APInt minus1(65, uint64_t(-1), true), one(65, 1);
  EXPECT_TRUE(minus1.slt(one));
  EXPECT_TRUE(minus1.ugt(one));
  EXPECT_TRUE(minus1.slt(0));
  // Comparing different widths with == is allowed and gives false even when the numbers match;
  // neither operand is extended first.
  EXPECT_FALSE(APInt(65, 5) == APInt(66, 5)); // widths differ
}

// A positive text may use the whole unsigned range of the width and a negative one the signed
// range. In 8 bits that accepts -128 to 255, so "255" is read and prints back as -1, while "256"
// and "-129" fail.
TEST(APIntTest, FromStringDetectsOverflowForTheWidth) {
  struct Case {
    unsigned width;
    std::string text;
    unsigned radix;
    const char *expected; // signed decimal, or null for failure
  };
  // Overflow depends on the value and not on the number of digits: ten thousand leading zeros
  // before a 1 still fit in 8 bits, but a 1 followed by as many zeros does not. An empty text, a
  // lone sign and a digit outside the radix, such as 9 in radix 8, also fail.
  const Case cases[] = {
      {8, "255", 10, "-1"},
      {8, "256", 10, nullptr},
      {8, "-128", 10, "-128"},
      {8, "-129", 10, nullptr},
      {8, "+7", 10, "7"},
      {1, "-1", 10, "-1"},
      {1, "1", 10, "-1"},
      {1, "2", 10, nullptr},
      {64, "18446744073709551615", 10, "-1"},
      {64, "18446744073709551616", 10, nullptr},
      {128, "340282366920938463463374607431768211455", 10, "-1"},
      {128, "340282366920938463463374607431768211456", 10, nullptr},
      {128, "-170141183460469231731687303715884105728", 10,
       "-170141183460469231731687303715884105728"},
      {128, "-170141183460469231731687303715884105729", 10, nullptr},
      {16, "ffFF", 16, "-1"},
      {16, "1ffff", 16, nullptr},
      {32, "", 10, nullptr},
      {32, "-", 10, nullptr},
      {32, "12x", 10, nullptr},
      {32, "19", 8, nullptr},
      {8, std::string(10000, '0') + "1", 10, "1"},
      {8, "1" + std::string(10000, '0'), 10, nullptr},
  };
  for (const Case &c : cases) {
    // Two texts have 10001 characters, so the trace message takes only the first 50.
    SCOPED_TRACE(std::to_string(c.width) + " " + c.text.substr(0, 50));
    std::optional<APInt> v = APInt::fromString(c.width, c.text, c.radix);
    // A failed parse holds no value, so the row ends here, before the checks that dereference the
    // optional.
    if (!c.expected) {
      EXPECT_FALSE(v.has_value());
      continue;
    }
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->getBitWidth(), c.width);
    EXPECT_EQ(v->toString(10, true), c.expected);
  }
}

// The hash may depend only on width and value, not on how the number was made. A 130-bit 9 cut to
// 65 bits must hash like a 65-bit 9 built directly, whatever storage it came from. Width takes
// part because values of different widths compare unequal.
TEST(APIntTest, HashFollowsWidthAndValue) {
  EXPECT_EQ(hash_value(APInt(65, 9)), hash_value(APInt(130, 9).trunc(65)));
  EXPECT_NE(hash_value(APInt(65, 9)), hash_value(APInt(64, 9)));
  EXPECT_NE(hash_value(APInt(65, 9)), hash_value(APInt(65, 10)));
}

//===----------------------------------------------------------------------===//
// APFloat
//===----------------------------------------------------------------------===//

struct Format {
  const char *name;
  const fltSemantics &sem;
};

// Only the encoding round-trip test walks this table, and it skips formats wider than 16 bits. A
// new narrow format gets that coverage by being added here.
const Format kFormats[] = {
    {"f64", APFloat::IEEEdouble()},          {"f32", APFloat::IEEEsingle()},
    {"f16", APFloat::IEEEhalf()},            {"bf16", APFloat::BFloat()},
    {"tf32", APFloat::FloatTF32()},          {"f8E5M2", APFloat::Float8E5M2()},
    {"f8E4M3", APFloat::Float8E4M3()},       {"f8E4M3FN", APFloat::Float8E4M3FN()},
    {"f8E5M2FNUZ", APFloat::Float8E5M2FNUZ()}, {"f8E4M3FNUZ", APFloat::Float8E4M3FNUZ()},
    {"f8E4M3B11FNUZ", APFloat::Float8E4M3B11FNUZ()}, {"f8E3M4", APFloat::Float8E3M4()},
    {"f8E8M0FNU", APFloat::Float8E8M0FNU()}, {"f6E2M3FN", APFloat::Float6E2M3FN()},
    {"f6E3M2FN", APFloat::Float6E3M2FN()},   {"f4E2M1FN", APFloat::Float4E2M1FN()},
};

// A double holds every limit in the table exactly, so the checks compare with plain equality. Half
// precision, for example, tops out at (2 - 2^-10) * 2^15 = 65504, and its smallest subnormal is
// 2^-10 * 2^-14 = 2^-24.
TEST(APFloatTest, FormatLimits) {
  struct Case {
    const fltSemantics &sem;
    double largest, smallest, smallestNormal;
    bool hasInf, hasNaN;
  };
  // Float8E8M0FNU has no subnormals, so its smallest and smallest normal values are both 2^-127.
  const Case cases[] = {
      {APFloat::IEEEdouble(), DBL_MAX, std::ldexp(1, -1074), DBL_MIN, true, true},
      {APFloat::IEEEsingle(), FLT_MAX, std::ldexp(1, -149), FLT_MIN, true, true},
      {APFloat::IEEEhalf(), 65504, std::ldexp(1, -24), std::ldexp(1, -14), true, true},
      {APFloat::BFloat(), 3.3895313892515355e38, std::ldexp(1, -133), FLT_MIN, true, true},
      {APFloat::FloatTF32(), 3.4011621342146535e38, std::ldexp(1, -136), FLT_MIN, true, true},
      {APFloat::Float8E5M2(), 57344, std::ldexp(1, -16), std::ldexp(1, -14), true, true},
      {APFloat::Float8E4M3(), 240, std::ldexp(1, -9), std::ldexp(1, -6), true, true},
      {APFloat::Float8E4M3FN(), 448, std::ldexp(1, -9), std::ldexp(1, -6), false, true},
      {APFloat::Float8E5M2FNUZ(), 57344, std::ldexp(1, -17), std::ldexp(1, -15), false, true},
      {APFloat::Float8E4M3FNUZ(), 240, std::ldexp(1, -10), std::ldexp(1, -7), false, true},
      {APFloat::Float8E4M3B11FNUZ(), 30, std::ldexp(1, -13), std::ldexp(1, -10), false, true},
      {APFloat::Float8E3M4(), 15.5, std::ldexp(1, -6), 0.25, true, true},
      {APFloat::Float8E8M0FNU(), std::ldexp(1, 127), std::ldexp(1, -127), std::ldexp(1, -127),
       false, true},
      {APFloat::Float6E2M3FN(), 7.5, 0.125, 1, false, false},
      {APFloat::Float6E3M2FN(), 28, 0.0625, 0.25, false, false},
      {APFloat::Float4E2M1FN(), 6, 0.5, 1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sem.name);
    EXPECT_EQ(APFloat::getLargest(c.sem).convertToDouble(), c.largest);
    // A format without a sign has no negative largest value, so asking for one must return the
    // positive one.
    EXPECT_EQ(APFloat::getLargest(c.sem, true).convertToDouble(),
              c.sem.hasSignedRepr ? -c.largest : c.largest);
    EXPECT_EQ(APFloat::getSmallest(c.sem).convertToDouble(), c.smallest);
    EXPECT_EQ(APFloat::getSmallestNormalized(c.sem).convertToDouble(), c.smallestNormal);
    // Formats without an infinity or a NaN must still return some value here, one that does not
    // claim to be infinite or NaN.
    EXPECT_EQ(APFloat::getInf(c.sem).isInfinity(), c.hasInf);
    EXPECT_EQ(APFloat::getNaN(c.sem).isNaN(), c.hasNaN);
    EXPECT_EQ(APFloat::getZero(c.sem).isZero(), c.sem.hasZero);
    // Builders take either spelling of zero for the same attribute.
    EXPECT_TRUE(APFloat::getZero(c.sem).bitwiseIsEqual(APFloat(c.sem, 0.0)));
  }
}

TEST(APFloatTest, RoundingIntoEveryKindOfFormat) {
  // An overflow or underflow is reported together with inexact. Statuses are compared as whole
  // numbers, so a missing or an extra flag fails the row.
  constexpr unsigned OK = APFloat::opOK, Inexact = APFloat::opInexact,
                     Overflow = APFloat::opOverflow | APFloat::opInexact,
                     Underflow = APFloat::opUnderflow | APFloat::opInexact,
                     Invalid = APFloat::opInvalidOp;
  struct Case {
    const char *what;
    const fltSemantics &sem;
    double input;
    uint64_t bits;
    unsigned status;
  };
  // The half rows sit on midpoints: 1 + 2^-11 lies between 0x3C00 and 0x3C01 and goes to the even
  // 0x3C00. Above 65504 the next step would be 65536, so 65519 rounds back and 65520 overflows. In
  // E4M3FN, 464 is midway between 448 (0x7E) and the NaN code, and the tie picks 0x7E. In B11, 31
  // is midway above the odd code 0x7F, so the tie leaves the range and becomes NaN.
  const Case cases[] = {
      {"tie to even, down", APFloat::IEEEhalf(), 1 + std::ldexp(1, -11), 0x3C00, Inexact},
      {"tie to even, up", APFloat::IEEEhalf(), 1 + 3 * std::ldexp(1, -11), 0x3C02, Inexact},
      {"below the overflow threshold", APFloat::IEEEhalf(), 65519, 0x7BFF, Inexact},
      {"at the overflow threshold", APFloat::IEEEhalf(), 65520, 0x7C00, Overflow},
      {"half the smallest subnormal", APFloat::IEEEhalf(), std::ldexp(1, -25), 0x0000, Underflow},
      {"subnormal rounds up", APFloat::IEEEhalf(), 3 * std::ldexp(1, -26), 0x0001, Underflow},
      {"exact subnormal", APFloat::IEEEhalf(), std::ldexp(1, -24), 0x0001, OK},
      {"negative zero kept", APFloat::IEEEhalf(), -0.0, 0x8000, OK},
      {"infinity kept", APFloat::IEEEhalf(), -INFINITY, 0xFC00, OK},
      {"bf16 tie", APFloat::BFloat(), 1.00390625, 0x3F80, Inexact},
      {"f32 integer past 2^24", APFloat::IEEEsingle(), 16777217.0, 0x4B800000, Inexact},
      {"tf32 tie", APFloat::FloatTF32(), 1 + std::ldexp(1, -11), 0x1FC00, Inexact},
      {"E4M3FN tie below NaN", APFloat::Float8E4M3FN(), 464, 0x7E, Inexact},
      {"E4M3FN overflow is NaN", APFloat::Float8E4M3FN(), 465, 0x7F, Overflow},
      {"E4M3FN negative overflow", APFloat::Float8E4M3FN(), -1000, 0xFF, Overflow},
      {"E4M3FN infinity is NaN", APFloat::Float8E4M3FN(), INFINITY, 0x7F, Inexact},
      {"E5M2 overflow is infinity", APFloat::Float8E5M2(), 1e6, 0x7C, Overflow},
      {"FNUZ has no negative zero", APFloat::Float8E5M2FNUZ(), -0.0, 0x00, OK},
      {"FNUZ NaN", APFloat::Float8E5M2FNUZ(), NAN, 0x80, OK},
      {"B11 largest", APFloat::Float8E4M3B11FNUZ(), 30, 0x7F, OK},
      {"B11 tie past the largest", APFloat::Float8E4M3B11FNUZ(), 31, 0x80, Overflow},
      {"f4 saturates", APFloat::Float4E2M1FN(), 7.0, 0x7, Overflow},
      {"f4 tie to even", APFloat::Float4E2M1FN(), 5.0, 0x6, Inexact},
      {"f4 tie to zero", APFloat::Float4E2M1FN(), 0.25, 0x0, Underflow},
      {"f4 subnormal tie goes up to even", APFloat::Float4E2M1FN(), -0.75, 0xA, Inexact},
      {"f4 NaN has no encoding", APFloat::Float4E2M1FN(), NAN, 0x0, Invalid},
      {"f4 infinity saturates", APFloat::Float4E2M1FN(), -INFINITY, 0xF, Invalid},
      {"f6 saturates", APFloat::Float6E3M2FN(), 100, 0x1F, Overflow},
      {"E8M0 exact", APFloat::Float8E8M0FNU(), 1.0, 0x7F, OK},
      {"E8M0 has no zero", APFloat::Float8E8M0FNU(), 0.0, 0x00, Underflow},
      {"E8M0 midpoint", APFloat::Float8E8M0FNU(), 3.0, 0x81, Inexact},
      {"E8M0 has no sign", APFloat::Float8E8M0FNU(), -2.0, 0xFF, Invalid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    APFloat::opStatus status;
    APFloat v = APFloat::fromDouble(c.sem, c.input, &status);
    EXPECT_EQ(v.bitcastToAPInt().getZExtValue(), c.bits);
    EXPECT_EQ(unsigned(status), c.status);
    // Converting from another format rounds the same way.
    APFloat viaDouble(c.input);
    bool losesInfo;
    // The call changes viaDouble itself into the target format and returns the status. The bit
    // comparison below therefore sees the converted value, and the order of these checks matters.
    EXPECT_EQ(unsigned(viaDouble.convert(c.sem, APFloat::rmNearestTiesToEven, &losesInfo)),
              c.status);
    EXPECT_TRUE(viaDouble.bitwiseIsEqual(v));
    // Information counts as lost for any status other than OK, which includes an infinity turned
    // into NaN and a NaN that has no encoding.
    EXPECT_EQ(losesInfo, c.status != OK);
  }
}

// Each value is first rounded into the format, then printed with the fewest digits that still
// parse back to the same bits. Half 65504 prints as 65500.0 because half values are 32 apart there
// and 65500 rounds to 65504.
TEST(APFloatTest, PrintsShortestTextWithPointOrExponent) {
  struct Case {
    const fltSemantics &sem;
    double value;
    const char *text;
  };
  // Notation switches between 1e15 and 1e16 at the large end and between 0.0001 and 0.00001 at the
  // small end. Coarse formats need very few digits: in E8M0, 0.1 is nearer to 0.125 than to
  // 0.0625, so one digit is enough.
  const Case cases[] = {
      {APFloat::IEEEdouble(), 0.0, "0.0"},
      {APFloat::IEEEdouble(), -0.0, "-0.0"},
      {APFloat::IEEEdouble(), 0.1, "0.1"},
      {APFloat::IEEEdouble(), 2.5, "2.5"},
      {APFloat::IEEEdouble(), 1e-10, "1.0e-10"},
      {APFloat::IEEEdouble(), 1e20, "1.0e+20"},
      {APFloat::IEEEdouble(), 1e15, "1000000000000000.0"},
      {APFloat::IEEEdouble(), 1e16, "1.0e+16"},
      {APFloat::IEEEdouble(), 0.0001, "0.0001"},
      {APFloat::IEEEdouble(), 0.00001, "1.0e-5"},
      {APFloat::IEEEdouble(), -1.5e300, "-1.5e+300"},
      {APFloat::IEEEdouble(), DBL_MAX, "1.7976931348623157e+308"},
      {APFloat::IEEEdouble(), 5e-324, "5.0e-324"},
      {APFloat::IEEEsingle(), 0.1, "0.1"},
      {APFloat::IEEEsingle(), FLT_MAX, "3.4028235e+38"},
      {APFloat::IEEEsingle(), 1e-45, "1.0e-45"},
      {APFloat::IEEEhalf(), 0.1, "0.1"},
      {APFloat::IEEEhalf(), 1.0 / 3, "0.3333"},
      {APFloat::IEEEhalf(), 65504, "65500.0"},
      {APFloat::IEEEhalf(), std::ldexp(1, -14), "6.104e-5"},
      {APFloat::IEEEhalf(), 1000, "1000.0"},
      {APFloat::BFloat(), M_PI, "3.14"},
      {APFloat::BFloat(), 1e10, "10000000000.0"},
      {APFloat::FloatTF32(), M_PI, "3.14"},
      {APFloat::Float8E4M3FN(), 448, "450.0"},
      {APFloat::Float8E4M3FN(), 0.3, "0.3"},
      {APFloat::Float6E2M3FN(), 1.125, "1.1"},
      {APFloat::Float6E3M2FN(), 28, "28.0"},
      {APFloat::Float4E2M1FN(), -6, "-6.0"},
      {APFloat::Float8E8M0FNU(), 0.125, "0.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sem.name) + " " + c.text);
    EXPECT_EQ(APFloat::fromDouble(c.sem, c.value).toString(), c.text);
  }
}

TEST(APFloatTest, NonFiniteValuesPrintAsBitPatterns) {
  struct Case {
    APFloat value;
    const char *text;
  };
  // The digits are the raw encoding, and fromString accepts this form, so non-finite values
  // survive printing and parsing. For tf32 the exponent field of ones followed by the top mantissa
  // bit gives 0x3FE00.
  const Case cases[] = {
      {APFloat::getNaN(APFloat::IEEEsingle()), "0x7FC00000"},
      {APFloat::getInf(APFloat::IEEEdouble()), "0x7FF0000000000000"},
      {APFloat::getInf(APFloat::IEEEhalf(), true), "0xFC00"},
      {APFloat::getNaN(APFloat::BFloat()), "0x7FC0"},
      {APFloat::getNaN(APFloat::FloatTF32()), "0x3FE00"},
      {APFloat::getNaN(APFloat::Float8E4M3FN()), "0x7F"},
      {APFloat::getNaN(APFloat::Float8E4M3FNUZ()), "0x80"},
      {APFloat::getNaN(APFloat::Float8E8M0FNU()), "0xFF"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.value.toString(), c.text);
}

// The decimal rows check that the text is rounded once, straight into the target format. Going
// through double first would drop the far digit of 1.00048828125...1, leave an exact tie and give
// 0x3C00 instead of 0x3C01.
TEST(APFloatTest, ParsesDecimalAndBitPatternLiterals) {
  struct Case {
    const fltSemantics &sem;
    std::string text;
    bool ok;
    uint64_t bits;
  };
  // Huge exponents must neither wrap nor be judged alone: 1e999999999999999999 becomes infinity,
  // yet a 1 behind two thousand zeros with e2001 is exactly 1. Bit patterns must fit the format,
  // so 0x10 is too wide for a 4-bit one. A decimal needs a digit before the point and digits after
  // an e.
  const Case cases[] = {
      {APFloat::IEEEsingle(), "0.1", true, 0x3DCCCCCD},
      {APFloat::IEEEdouble(), "0.1", true, 0x3FB999999999999A},
      {APFloat::IEEEdouble(), "-2.5E+2", true, 0xC06F400000000000},
      {APFloat::IEEEdouble(), "7", true, 0x401C000000000000},
      {APFloat::IEEEhalf(), "65504", true, 0x7BFF},
      {APFloat::IEEEhalf(), "65520", true, 0x7C00},
      {APFloat::IEEEhalf(), "0.000000059604644775390625", true, 0x0001},
      // Exactly halfway between 1 and the next half: ties to even...
      {APFloat::IEEEhalf(), "1.00048828125", true, 0x3C00},
      // ...and a digit far beyond double precision breaks the tie.
      {APFloat::IEEEhalf(), "1.000488281250000000000000000000001", true, 0x3C01},
      {APFloat::IEEEdouble(), "1" + std::string(1000, '0') + ".0e-1000", true,
       0x3FF0000000000000},
      // More significant digits than the converter keeps: the dropped tail
      // still counts as "above the tie".
      {APFloat::IEEEhalf(), "1.00048828125" + std::string(900, '0') + "1", true, 0x3C01},
      {APFloat::IEEEdouble(), "1." + std::string(1000, '0') + "1", true, 0x3FF0000000000000},
      {APFloat::IEEEdouble(), "0." + std::string(2000, '0') + "1e2001", true,
       0x3FF0000000000000},
      {APFloat::IEEEdouble(), "1e999999999999999999", true, 0x7FF0000000000000},
      {APFloat::IEEEdouble(), "1e-999999999999999999", true, 0},
      {APFloat::Float8E4M3FN(), "464", true, 0x7E},
      {APFloat::IEEEsingle(), "0x7FC00000", true, 0x7FC00000},
      {APFloat::IEEEhalf(), "0x7c00", true, 0x7C00},
      {APFloat::Float4E2M1FN(), "0xF", true, 0xF},
      {APFloat::IEEEhalf(), "0x1FFFF", false, 0},
      {APFloat::Float4E2M1FN(), "0x10", false, 0},
      {APFloat::IEEEsingle(), "0x", false, 0},
      {APFloat::IEEEsingle(), "0xG", false, 0},
      {APFloat::IEEEsingle(), "", false, 0},
      {APFloat::IEEEsingle(), "-", false, 0},
      {APFloat::IEEEsingle(), "1e", false, 0},
      {APFloat::IEEEsingle(), "1e+", false, 0},
      {APFloat::IEEEsingle(), "1.0.0", false, 0},
      {APFloat::IEEEsingle(), ".5", false, 0},
      {APFloat::IEEEsingle(), "inf", false, 0},
      {APFloat::IEEEsingle(), "1.5f", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sem.name) + " " + c.text.substr(0, 40));
    FailureOr<APFloat> v = APFloat::fromString(c.sem, c.text);
    // The assertion stops the test on a mismatch, so the dereference below is reached only with a
    // parsed value.
    ASSERT_EQ(succeeded(v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v->bitcastToAPInt().getZExtValue(), c.bits);
    }
  }
}

// Every encoding of the narrow formats prints to text that parses back to
// the same encoding, and converts through double without change.
TEST(APFloatTest, EveryNarrowEncodingRoundTrips) {
  for (const Format &f : kFormats) {
    unsigned width = f.sem.sizeInBits;
    if (width > 16)
      continue;
    SCOPED_TRACE(f.name);
    // Sixteen-bit formats are sampled with a stride coprime to 2.
    uint64_t count = uint64_t(1) << width, step = width > 8 ? 7 : 1;
    // Failures are capped at five per format, so a broken printer does not report thousands of
    // encodings.
    unsigned failures = 0;
    for (uint64_t bits = 0; bits < count && failures < 5; bits += step) {
      APFloat v(f.sem, APInt(width, bits));
      std::string text = v.toString();
      FailureOr<APFloat> back = APFloat::fromString(f.sem, text);
      // The failure test comes first because back may be dereferenced only when parsing succeeded.
      // The comparison is by bits, since == would accept the wrong sign of zero and would reject a
      // NaN that came back intact.
      if (failed(back) || !back->bitwiseIsEqual(v)) {
        ADD_FAILURE() << "bits " << bits << " printed as " << text;
        ++failures;
        continue;
      }
      // Infinities and NaNs print as bit patterns and skip this part. Every finite value of a
      // format this narrow is exact in a double, so the trip through double must not change a bit.
      if (v.isFinite()) {
        EXPECT_NE(text.find_first_of(".x"), std::string::npos) << text;
        APFloat viaDouble = APFloat::fromDouble(f.sem, v.convertToDouble());
        if (!viaDouble.bitwiseIsEqual(v)) {
          ADD_FAILURE() << "bits " << bits << " changed through double";
          ++failures;
        }
      }
    }
  }
}

TEST(APFloatTest, ComparisonAndSign) {
  APFloat one(1.0), nan = APFloat::getNaN(APFloat::IEEEdouble());
  EXPECT_EQ(one.compare(APFloat(2.0)), APFloat::cmpLessThan);
  // A NaN is unordered even against itself, so compare must not take equal bits as a shortcut to
  // equality.
  EXPECT_EQ(nan.compare(nan), APFloat::cmpUnordered);
  EXPECT_TRUE(APFloat(0.0) == APFloat(-0.0));
  EXPECT_FALSE(APFloat(0.0).bitwiseIsEqual(APFloat(-0.0)));
  // The hash follows the bits, so it pairs with bitwiseIsEqual and not with ==, which treats both
  // zeros as equal.
  EXPECT_NE(hash_value(APFloat(0.0)), hash_value(APFloat(-0.0)));
  // Equal bits in different formats are different values.
  EXPECT_FALSE(APFloat(APFloat::IEEEhalf(), APInt(16, 0x3C00))
                   .bitwiseIsEqual(APFloat(APFloat::BFloat(), APInt(16, 0x3C00))));
  // In this format the pattern with only the sign bit set, 0x80, is the NaN. Flipping the sign bit
  // of zero would turn it into NaN, so changeSign has to leave zero alone.
  APFloat z = APFloat::getZero(APFloat::Float8E4M3FNUZ());
  z.changeSign(); // no negative zero to become
  EXPECT_FALSE(z.isNegative());
  APFloat h(APFloat::IEEEhalf(), 1.5);
  h.changeSign();
  EXPECT_EQ(h.convertToDouble(), -1.5);
  // The pattern 1 has a zero exponent field and a nonzero mantissa; in half precision it is 2^-24.
  EXPECT_TRUE(APFloat(APFloat::IEEEhalf(), APInt(16, 1)).isDenormal());
}

} // namespace
