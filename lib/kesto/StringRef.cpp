//===- StringRef.cpp ------------------------------------------------------===//
#include "kesto/StringRef.h"

using namespace kesto;

// Supplies case conversion, case-blind comparison and integer parsing for string views. Case
// handling covers ASCII letters only and ignores the locale, leaving other bytes as they are. The
// parsers return true on failure, and the signed one strips the minus sign and leaves the digits
// to the unsigned one.
static char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
static char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool StringRef::equals_insensitive(StringRef rhs) const {
  if (Length != rhs.Length)
    return false;
  for (size_t i = 0; i < Length; ++i)
    if (toLowerAscii(Data[i]) != toLowerAscii(rhs.Data[i]))
      return false;
  return true;
}

std::string StringRef::lower() const {
  std::string r = str();
  for (char &c : r)
    c = toLowerAscii(c);
  return r;
}

std::string StringRef::upper() const {
  std::string r = str();
  for (char &c : r)
    c = toUpperAscii(c);
  return r;
}

// Removes the prefix it recognizes: "0x1F" leaves "1F" and radix 16. In "017" the leading zero
// stays, as it adds nothing to the value, and a lone "0" is decimal.
static unsigned detectRadix(StringRef &s) {
  if (s.consume_front("0x") || s.consume_front("0X"))
    return 16;
  if (s.consume_front("0b") || s.consume_front("0B"))
    return 2;
  if (s.consume_front("0o"))
    return 8;
  if (s.size() > 1 && s[0] == '0')
    return 8;
  return 10;
}

bool StringRef::getAsUnsignedInteger(StringRef s, unsigned radix,
                                     unsigned long long &result) {
  if (radix == 0)
    radix = detectRadix(s);
  // Tested after prefix removal, so a bare "0x" is rejected too.
  if (s.empty() || radix < 2 || radix > 36)
    return true;
  unsigned long long v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      d = c - 'A' + 10;
    else
      return true;
    if (d >= radix)
      return true;
    unsigned long long next = v * radix + d;
    if ((next - d) / radix != v)
      return true;
    v = next;
  }
  // Written on success only; a failed parse leaves the caller's value alone.
  result = v;
  return false;
}

bool StringRef::getAsSignedInteger(StringRef s, unsigned radix, long long &result) {
  bool negative = s.consume_front("-");
  unsigned long long magnitude;
  if (getAsUnsignedInteger(s, radix, magnitude))
    return true;
  if (negative) {
    // The negative side reaches one further than the positive: a magnitude of exactly 2^63 is the
    // lowest long long, and negating it in unsigned arithmetic avoids signed overflow.
    if (magnitude > (unsigned long long)1 << 63)
      return true;
    result = static_cast<long long>(0 - magnitude);
    return false;
  }
  if (magnitude > (unsigned long long)INT64_MAX)
    return true;
  result = static_cast<long long>(magnitude);
  return false;
}
