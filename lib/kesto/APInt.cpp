//===- APInt.cpp - Arbitrary-width integers -------------------------------===//
#include "kesto/APInt.h"
#include "kesto/ArrayRef.h"
#include "kesto/SmallVector.h"
#include "kesto/raw_ostream.h"

#include <algorithm>
#include <cstring>

using namespace kesto;

namespace {
using Word = uint64_t;
// Words are stored least significant first: bit b lives in word b / 64 at position b % 64, so bit
// 70 is bit 6 of word 1.
constexpr unsigned kBits = 64;

// The zero test is needed because the builtin's result is undefined for 0; returning 64 lets the
// counting loops treat a zero word as a full run.
unsigned clz64(Word w) { return w ? __builtin_clzll(w) : 64; }
unsigned ctz64(Word w) { return w ? __builtin_ctzll(w) : 64; }

/// Mask of the bits of the top word that lie inside `width`.
Word topWordMask(unsigned width) {
  // A width that is a multiple of 64 uses the whole top word and needs its own case, since a mask
  // built from a zero remainder would be empty. Width 70 leaves 6 bits, giving 0x3F.
  unsigned used = width % kBits;
  return used ? (Word(1) << used) - 1 : ~Word(0);
}
} // namespace

//===----------------------------------------------------------------------===//
// Storage
//===----------------------------------------------------------------------===//

void APInt::allocate(unsigned numBits) {
  // Overwrites the storage without releasing what was there, so the object must not own a heap
  // array when this is called. Both layouts start out zeroed, which the constructors and zext
  // depend on for words they do not write.
  assert(numBits > 0 && "an APInt has at least one bit");
  BitWidth = numBits;
  if (isSingleWord())
    U.VAL = 0;
  else
    U.pVal = new Word[getNumWords()]();
}

// Restores the central invariant: bits of the top word at or above BitWidth are zero. Equality,
// compare, isZero, popcount and hashing read whole words and depend on it, so an operation that
// can set those bits must end with this call.
void APInt::clearUnusedBits() { words()[getNumWords() - 1] &= topWordMask(BitWidth); }

// Expects BitWidth to be set already and both values to be in the heap layout. It replaces the
// pointer without freeing it, so it suits an object that owns no array yet.
void APInt::initSlowCopy(const APInt &rhs) {
  U.pVal = new Word[getNumWords()];
  std::memcpy(U.pVal, rhs.U.pVal, getNumWords() * sizeof(Word));
}

APInt::APInt(unsigned numBits, uint64_t value, bool isSigned) {
  allocate(numBits);
  Word *w = words();
  w[0] = value;
  // A negative value is sign-extended through the upper words, so -1 at 128 bits becomes two
  // all-ones words. Without isSigned those words stay zero.
  if (isSigned && int64_t(value) < 0)
    for (unsigned i = 1, e = getNumWords(); i < e; ++i)
      w[i] = ~Word(0);
  // Reduces the value modulo 2^numBits when it is too wide: 300 stored in 8 bits becomes 44.
  clearUnusedBits();
}

// Takes the words low end first. Surplus source words are dropped, and missing ones stay zero from
// allocate.
APInt::APInt(unsigned numBits, ArrayRef<uint64_t> src) {
  allocate(numBits);
  std::copy_n(src.begin(), std::min<size_t>(src.size(), getNumWords()), words());
  clearUnusedBits();
}

APInt &APInt::operator=(const APInt &rhs) {
  if (this == &rhs)
    return *this;
  if (isSingleWord() && rhs.isSingleWord()) {
    U.VAL = rhs.U.VAL;
    BitWidth = rhs.BitWidth;
    return *this;
  }
  // An existing array is reused when the word counts match. Otherwise it must be freed while
  // BitWidth still describes the old layout, and BitWidth must change before the new size is
  // computed.
  if (getNumWords() != rhs.getNumWords()) {
    if (!isSingleWord())
      delete[] U.pVal;
    BitWidth = rhs.BitWidth;
    if (!isSingleWord())
      U.pVal = new Word[getNumWords()];
  }
  BitWidth = rhs.BitWidth;
  std::memcpy(words(), rhs.words(), getNumWords() * sizeof(Word));
  return *this;
}

APInt &APInt::operator=(APInt &&rhs) {
  if (this == &rhs)
    return *this;
  if (!isSingleWord())
    delete[] U.pVal;
  U = rhs.U;
  BitWidth = rhs.BitWidth;
  // The array now belongs to this object, so rhs becomes a one-bit zero, a single-word value that
  // no longer refers to it.
  rhs.BitWidth = 1;
  rhs.U.VAL = 0;
  return *this;
}

// Clears the sign bit of an all-ones value, giving 0x7F (127) at 8 bits.
APInt APInt::getSignedMaxValue(unsigned numBits) {
  APInt r = getAllOnes(numBits);
  r.clearBit(numBits - 1);
  return r;
}

APInt APInt::getSignedMinValue(unsigned numBits) { return getOneBitSet(numBits, numBits - 1); }

APInt APInt::getOneBitSet(unsigned numBits, unsigned bit) {
  APInt r(numBits, 0);
  r.setBit(bit);
  return r;
}

APInt APInt::getLowBitsSet(unsigned numBits, unsigned loBits) {
  APInt r(numBits, 0);
  loBits = std::min(loBits, numBits);
  Word *w = r.words();
  for (unsigned i = 0; i < loBits / kBits; ++i)
    w[i] = ~Word(0);
  // The partial word is written just when there is a remainder. With loBits equal to a width of
  // 128, the loop has filled both words and index 2 would lie past the end.
  if (loBits % kBits)
    w[loBits / kBits] = (Word(1) << (loBits % kBits)) - 1;
  return r;
}

// Complements the low part, so 3 high bits of 8 come from inverting 0x1F to 0xE0. The clamp keeps
// the subtraction from wrapping.
APInt APInt::getHighBitsSet(unsigned numBits, unsigned hiBits) {
  hiBits = std::min(hiBits, numBits);
  return ~getLowBitsSet(numBits, numBits - hiBits);
}

//===----------------------------------------------------------------------===//
// Reads and width changes
//===----------------------------------------------------------------------===//

int64_t APInt::getSExtValue() const {
  if (BitWidth >= 64)
    return static_cast<int64_t>(getWord(0));
  // Moves the sign bit up to bit 63, then shifts back arithmetically to copy it downwards. For
  // 8-bit 0xFF the shift is 56 and the result is -1.
  unsigned shift = 64 - BitWidth;
  return static_cast<int64_t>(U.VAL << shift) >> shift;
}

// Saturates instead of truncating: a value needing more than 64 bits yields the limit, since its
// low word alone could look small.
uint64_t APInt::getLimitedValue(uint64_t limit) const {
  if (getActiveBits() > 64)
    return limit;
  return std::min(getZExtValue(), limit);
}

uint64_t APInt::extractBitsAsZExtValue(unsigned numBits, unsigned bitPosition) const {
  assert(numBits <= 64 && "at most 64 bits fit the result");
  if (numBits == 0 || bitPosition >= BitWidth)
    return 0;
  unsigned word = bitPosition / kBits, offset = bitPosition % kBits;
  Word v = getWord(word) >> offset;
  // The field crosses into the next word. Reading 8 bits at position 60 takes 4 bits from this
  // word and the rest from the next, shifted left by 4. The offset test avoids an undefined shift
  // by 64.
  if (offset && offset + numBits > kBits)
    v |= getWord(word + 1) << (kBits - offset);
  return numBits == 64 ? v : v & ((Word(1) << numBits) - 1);
}

APInt APInt::extractBits(unsigned numBits, unsigned bitPosition) const {
  return lshr(bitPosition).trunc(numBits);
}

// Forwards to zext when the width does not shrink, while zext forwards back just for strictly
// smaller widths. That asymmetry keeps equal widths from recursing forever.
APInt APInt::trunc(unsigned width) const {
  if (width >= BitWidth)
    return zext(width);
  APInt r;
  r.allocate(width);
  std::memcpy(r.words(), words(), r.getNumWords() * sizeof(Word));
  r.clearUnusedBits();
  return r;
}

APInt APInt::zext(unsigned width) const {
  if (width < BitWidth)
    return trunc(width);
  APInt r;
  r.allocate(width);
  // Needs no masking afterwards, because the source's unused bits are already zero and the added
  // words were zeroed by allocate.
  std::memcpy(r.words(), words(), getNumWords() * sizeof(Word));
  return r;
}

APInt APInt::sext(unsigned width) const {
  if (width <= BitWidth)
    return trunc(width);
  APInt r = zext(width);
  // The bits added by zext are zero, so a negative value needs them set. Extending 8-bit 0x80 to
  // 16 bits ORs in 0xFF00, giving 0xFF80.
  if (isNegative())
    r |= getHighBitsSet(width, width - BitWidth);
  return r;
}

APInt APInt::getLoBits(unsigned numBits) const {
  return *this & getLowBitsSet(BitWidth, numBits);
}

// Returns the high bits moved down to position 0 at the same width. Asking for zero bits shifts by
// the full width, which lshr turns into zero.
APInt APInt::getHiBits(unsigned numBits) const {
  return lshr(BitWidth - std::min(numBits, BitWidth));
}

//===----------------------------------------------------------------------===//
// Counting
//===----------------------------------------------------------------------===//

bool APInt::isZero() const {
  const Word *w = words();
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    if (w[i])
      return false;
  return true;
}

unsigned APInt::countLeadingZeros() const {
  const Word *w = words();
  unsigned n = getNumWords();
  // The scan counts from the top of the storage, so the unused bits must be taken off. For the
  // value 1 at 70 bits, the scan gives 64 + 63 = 127, less 58 unused, which is 69.
  unsigned unused = n * kBits - BitWidth;
  unsigned count = 0;
  for (unsigned i = n; i-- > 0;) {
    if (w[i]) {
      count += clz64(w[i]);
      break;
    }
    count += kBits;
  }
  return std::min(count, n * kBits) - unused;
}

// Works on the complement, whose unused bits flipAllBits has cleared, so they are counted and
// subtracted like those of any other value.
unsigned APInt::countLeadingOnes() const { return (~*this).countLeadingZeros(); }

unsigned APInt::countTrailingZeros() const {
  const Word *w = words();
  unsigned count = 0;
  for (unsigned i = 0, e = getNumWords(); i < e; ++i) {
    if (w[i])
      return std::min(count + ctz64(w[i]), BitWidth);
    count += kBits;
  }
  return BitWidth;
}

unsigned APInt::countTrailingOnes() const { return (~*this).countTrailingZeros(); }

unsigned APInt::popcount() const {
  unsigned count = 0;
  const Word *w = words();
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    count += __builtin_popcountll(w[i]);
  return count;
}

// Gives the smallest signed width that holds the value: the redundant sign copies go, but one sign
// bit stays. At 8 bits, 5 has five leading zeros and needs 4 bits; 0 and -1 need 1.
unsigned APInt::getSignificantBits() const {
  unsigned signBits = isNegative() ? countLeadingOnes() : countLeadingZeros();
  return BitWidth - signBits + 1;
}

//===----------------------------------------------------------------------===//
// Bit updates
//===----------------------------------------------------------------------===//

void APInt::setBit(unsigned bit) {
  assert(bit < BitWidth && "bit position out of range");
  words()[bit / kBits] |= Word(1) << (bit % kBits);
}

void APInt::clearBit(unsigned bit) {
  assert(bit < BitWidth && "bit position out of range");
  words()[bit / kBits] &= ~(Word(1) << (bit % kBits));
}

void APInt::setAllBits() {
  std::fill_n(words(), getNumWords(), ~Word(0));
  clearUnusedBits();
}

void APInt::clearAllBits() { std::fill_n(words(), getNumWords(), Word(0)); }

void APInt::flipAllBits() {
  Word *w = words();
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    w[i] = ~w[i];
  clearUnusedBits();
}

//===----------------------------------------------------------------------===//
// Arithmetic
//===----------------------------------------------------------------------===//

APInt &APInt::operator+=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  Word *w = words();
  const Word *r = rhs.words();
  Word carry = 0;
  for (unsigned i = 0, e = getNumWords(); i < e; ++i) {
    Word sum = w[i] + r[i];
    // A sum smaller than an operand means the addition wrapped. The flag is taken before w[i] is
    // overwritten, which also keeps x += x correct.
    Word c1 = sum < w[i];
    w[i] = sum + carry;
    // At most one of the two wraps can happen: a sum that wrapped is at most 2^64 - 2, so adding
    // the carry cannot wrap it again.
    carry = c1 | (w[i] < sum);
  }
  clearUnusedBits();
  return *this;
}

APInt &APInt::operator+=(uint64_t rhs) { return *this += APInt(BitWidth, rhs); }

APInt &APInt::operator-=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  Word *w = words();
  const Word *r = rhs.words();
  Word borrow = 0;
  for (unsigned i = 0, e = getNumWords(); i < e; ++i) {
    Word diff = w[i] - r[i];
    Word b1 = w[i] < r[i];
    Word res = diff - borrow;
    // The second test catches the case where diff is 0 and a borrow comes in, which wraps to all
    // ones and must borrow from the next word.
    borrow = b1 | (diff < borrow);
    w[i] = res;
  }
  clearUnusedBits();
  return *this;
}

APInt &APInt::operator-=(uint64_t rhs) { return *this -= APInt(BitWidth, rhs); }

APInt &APInt::operator*=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  unsigned n = getNumWords();
  if (n == 1) {
    U.VAL *= rhs.U.VAL;
    clearUnusedBits();
    return *this;
  }
  // Products collect in a separate buffer because the operand words are read again on later rows,
  // and rhs may be this same object.
  SmallVector<Word, 8> out(n, 0);
  const Word *a = words(), *b = rhs.words();
  for (unsigned i = 0; i < n; ++i) {
    Word carry = 0;
    // Partial products at or beyond word n are skipped, since the result is kept modulo
    // 2^BitWidth.
    for (unsigned j = 0; i + j < n; ++j) {
      // The sum fits exactly: (2^64 - 1)^2 plus two more values of up to 2^64 - 1 is at most 2^128
      // - 1.
      __uint128_t t = (__uint128_t)a[i] * b[j] + out[i + j] + carry;
      out[i + j] = Word(t);
      carry = Word(t >> 64);
    }
  }
  std::copy(out.begin(), out.end(), words());
  clearUnusedBits();
  return *this;
}

APInt &APInt::operator&=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    words()[i] &= rhs.words()[i];
  return *this;
}

APInt &APInt::operator|=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    words()[i] |= rhs.words()[i];
  return *this;
}

APInt &APInt::operator^=(const APInt &rhs) {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  for (unsigned i = 0, e = getNumWords(); i < e; ++i)
    words()[i] ^= rhs.words()[i];
  return *this;
}

// Two's complement negation. The most negative value maps to itself: at 8 bits, 0x80 inverts to
// 0x7F and adding 1 gives 0x80 again.
APInt APInt::operator-() const {
  APInt r = ~*this;
  r += 1;
  return r;
}

APInt APInt::operator~() const {
  APInt r = *this;
  r.flipAllBits();
  return r;
}

APInt &APInt::operator<<=(unsigned shift) {
  *this = shl(shift);
  return *this;
}

APInt APInt::shl(unsigned shift) const {
  APInt r(BitWidth, 0);
  if (shift >= BitWidth)
    return r;
  unsigned n = getNumWords(), wordShift = shift / kBits, bitShift = shift % kBits;
  const Word *src = words();
  Word *dst = r.words();
  // Each word joins two neighbouring source words. Shifting 128 bits by 70 gives wordShift 1 and
  // bitShift 6, so dst[1] is src[0] << 6 and dst[0] stays zero.
  for (unsigned i = n; i-- > wordShift;) {
    Word v = src[i - wordShift] << bitShift;
    if (bitShift && i - wordShift > 0)
      v |= src[i - wordShift - 1] >> (kBits - bitShift);
    dst[i] = v;
  }
  r.clearUnusedBits();
  return r;
}

void APInt::lshrInPlace(unsigned shift) { *this = lshr(shift); }

APInt APInt::lshr(unsigned shift) const {
  APInt r(BitWidth, 0);
  if (shift >= BitWidth)
    return r;
  unsigned n = getNumWords(), wordShift = shift / kBits, bitShift = shift % kBits;
  const Word *src = words();
  Word *dst = r.words();
  for (unsigned i = 0; i + wordShift < n; ++i) {
    Word v = src[i + wordShift] >> bitShift;
    // With bitShift 0 the complementary shift would be by 64, which is undefined, and the topmost
    // source word has no neighbour to borrow bits from.
    if (bitShift && i + wordShift + 1 < n)
      v |= src[i + wordShift + 1] << (kBits - bitShift);
    dst[i] = v;
  }
  return r;
}

APInt APInt::ashr(unsigned shift) const {
  if (!isNegative())
    return lshr(shift);
  if (shift >= BitWidth)
    return getAllOnes(BitWidth);
  // Fills the vacated top bits with the sign. At 8 bits, 0xF0 (-16) shifted by 2 gives 0x3C, and
  // ORing 0xC0 makes 0xFC (-4).
  return lshr(shift) | getHighBitsSet(BitWidth, shift);
}

// Divides in place from the top word down and returns the remainder. The divisor must not be zero.
// As the running remainder stays below the divisor, each partial quotient fits one word.
uint32_t APInt::divideBySmall(uint32_t divisor) {
  Word *w = words();
  __uint128_t rem = 0;
  for (unsigned i = getNumWords(); i-- > 0;) {
    __uint128_t cur = (rem << 64) | w[i];
    w[i] = Word(cur / divisor);
    rem = cur % divisor;
  }
  return uint32_t(rem);
}

void APInt::udivrem(const APInt &lhs, const APInt &rhs, APInt *quot, APInt *rem) {
  assert(lhs.BitWidth == rhs.BitWidth && "widths differ");
  unsigned width = lhs.BitWidth;
  // Division by zero is defined here as quotient 0 and remainder 0, and udiv, urem, sdiv and srem
  // inherit that.
  if (rhs.isZero()) {
    if (quot)
      *quot = APInt(width, 0);
    if (rem)
      *rem = APInt(width, 0);
    return;
  }
  if (lhs.isSingleWord()) {
    if (quot)
      *quot = APInt(width, lhs.U.VAL / rhs.U.VAL);
    if (rem)
      *rem = APInt(width, lhs.U.VAL % rhs.U.VAL);
    return;
  }
  // Restoring division, one bit at a time; the remainder gets one spare bit
  // so that shifting it never loses its top bit.
  APInt q(width, 0), r(width + 1, 0);
  APInt divisor = rhs.zext(width + 1);
  // Starts at the highest set bit of lhs, as leading zeros would leave r and q at zero. For 13 / 3
  // (binary 1101), r goes 1, then 3, which subtracts to 0 and sets quotient bit 2, then 0, then 1:
  // quotient 4, remainder 1.
  for (unsigned bit = lhs.getActiveBits(); bit-- > 0;) {
    r = r.shl(1);
    if (lhs.getBit(bit))
      r.setBit(0);
    if (r.uge(divisor)) {
      r -= divisor;
      q.setBit(bit);
    }
  }
  if (quot)
    *quot = std::move(q);
  if (rem)
    *rem = r.trunc(width);
}

APInt APInt::udiv(const APInt &rhs) const {
  APInt q;
  udivrem(*this, rhs, &q, nullptr);
  return q;
}

APInt APInt::urem(const APInt &rhs) const {
  APInt r;
  udivrem(*this, rhs, nullptr, &r);
  return r;
}

// Divides magnitudes and then applies the sign, so results round toward zero: -7 / 2 is -3. The
// most negative value divided by -1 wraps back to itself.
APInt APInt::sdiv(const APInt &rhs) const {
  APInt a = isNegative() ? -*this : *this;
  APInt b = rhs.isNegative() ? -rhs : rhs;
  APInt q = a.udiv(b);
  return isNegative() != rhs.isNegative() ? -q : q;
}

// The remainder takes the sign of the dividend, matching sdiv: -7 by 2 leaves -1, and 7 by -2
// leaves 1.
APInt APInt::srem(const APInt &rhs) const {
  APInt a = isNegative() ? -*this : *this;
  APInt b = rhs.isNegative() ? -rhs : rhs;
  APInt r = a.urem(b);
  return isNegative() ? -r : r;
}

//===----------------------------------------------------------------------===//
// Comparisons
//===----------------------------------------------------------------------===//

bool APInt::operator==(const APInt &rhs) const {
  // Values of different widths are unequal even if numerically the same, whereas the ordering
  // comparison asserts matching widths.
  if (BitWidth != rhs.BitWidth)
    return false;
  return std::equal(words(), words() + getNumWords(), rhs.words());
}

int APInt::compare(const APInt &rhs) const {
  assert(BitWidth == rhs.BitWidth && "widths differ");
  for (unsigned i = getNumWords(); i-- > 0;) {
    Word a = words()[i], b = rhs.words()[i];
    if (a != b)
      return a < b ? -1 : 1;
  }
  return 0;
}

int APInt::compareSigned(const APInt &rhs) const {
  bool ln = isNegative(), rn = rhs.isNegative();
  if (ln != rn)
    return ln ? -1 : 1;
  // With equal signs, two's complement patterns sort in numeric order, so the unsigned comparison
  // serves: at 8 bits, -2 is 0xFE and -1 is 0xFF.
  return compare(rhs);
}

bool APInt::slt(int64_t v) const {
  // Both sides are widened to at least 64 bits so v keeps its value; cut to 8 bits, 300 would
  // become 44 and compare wrongly.
  unsigned w = std::max(BitWidth, 64u);
  return sext(w).slt(APInt(w, uint64_t(v), true));
}

bool APInt::sgt(int64_t v) const {
  unsigned w = std::max(BitWidth, 64u);
  return sext(w).sgt(APInt(w, uint64_t(v), true));
}

//===----------------------------------------------------------------------===//
// Text
//===----------------------------------------------------------------------===//

void APInt::toString(SmallVectorImpl<char> &out, unsigned radix, bool isSigned) const {
  assert(radix >= 2 && radix <= 36 && "unsupported radix");
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  APInt v = *this;
  if (isSigned && isNegative()) {
    out.push_back('-');
    // The magnitude of the most negative value is itself read as unsigned.
    v = -v;
  }
  // Marks where the digits begin, so that the final reversal leaves the minus sign and any text
  // already in the buffer alone.
  size_t start = out.size();
  // Digits come out least significant first. Testing after the first pass makes zero print as a
  // single "0".
  do {
    out.push_back(digits[v.divideBySmall(radix)]);
  } while (!v.isZero());
  std::reverse(out.begin() + start, out.end());
}

std::string APInt::toString(unsigned radix, bool isSigned) const {
  SmallVector<char, 40> buf;
  toString(buf, radix, isSigned);
  return std::string(buf.data(), buf.size());
}

void APInt::print(raw_ostream &os, bool isSigned) const {
  SmallVector<char, 40> buf;
  toString(buf, 10, isSigned);
  os.write(buf.data(), buf.size());
}

raw_ostream &kesto::operator<<(raw_ostream &os, const APInt &v) {
  v.print(os, true);
  return os;
}

std::optional<APInt> APInt::fromString(unsigned numBits, StringRef text, unsigned radix) {
  if (numBits == 0 || radix < 2 || radix > 36)
    return std::nullopt;
  bool negative = false;
  if (text.consume_front("-"))
    negative = true;
  else
    text.consume_front("+");
  // Rejects empty text as well as a sign with no digits after it.
  if (text.empty())
    return std::nullopt;

  // Seven spare bits hold one more digit (radix <= 36) before the range test.
  unsigned accWidth = numBits + 7;
  APInt acc(accWidth, 0), radixVal(accWidth, radix);
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    if (d >= radix)
      return std::nullopt;
    acc *= radixVal;
    acc += d;
    // Stops once the value is far out of range. An accepted accumulator is below 2^(numBits + 1),
    // so the next multiply and add cannot wrap the wider type and hide an overflow.
    if (acc.getActiveBits() > numBits + 1)
      return std::nullopt;
  }
  if (negative) {
    // -2^(numBits-1) is the most negative value that fits.
    if (acc.getActiveBits() > numBits ||
        (acc.getActiveBits() == numBits && !acc.trunc(numBits).isMinSignedValue()))
      return std::nullopt;
    return -acc.trunc(numBits);
  }
  // Without a minus sign the full unsigned range is accepted, so 8 bits take "255" as well as
  // "-128", while "256" and "-129" are refused.
  if (acc.getActiveBits() > numBits)
    return std::nullopt;
  return acc.trunc(numBits);
}

hash_code kesto::hash_value(const APInt &v) {
  // Includes the width to agree with equality, which tells widths apart. Hashing raw words works
  // because equal values have identical words, unused bits being zero.
  return hash_combine(v.BitWidth,
                      hash_bytes(v.getRawData(), v.getNumWords() * sizeof(uint64_t)));
}
