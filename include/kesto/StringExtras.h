//===- StringExtras.h - Character and string helpers ------------*- C++ -*-===//
#ifndef KESTO_STRINGEXTRAS_H
#define KESTO_STRINGEXTRAS_H

#include "kesto/StringRef.h"

#include <cstdint>
#include <string>

namespace kesto {

class raw_ostream;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
/// Printable ASCII, space included.
inline bool isPrint(char c) { return c >= 0x20 && c < 0x7f; }
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Digit value of a hex character, or ~0u.
inline unsigned hexDigitValue(char c) {
  if (isDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return ~0u;
}
inline char hexdigit(unsigned v, bool lowerCase = false) {
  return v < 10 ? char('0' + v) : char((lowerCase ? 'a' : 'A') + v - 10);
}

/// Two hex digits per byte, upper case unless asked otherwise.
std::string toHex(StringRef bytes, bool lowerCase = false);

/// Writes `text` for a double-quoted string in IR text: '\\' and '"' are
/// escaped with a backslash, '\n' and '\t' as \n and \t, and any other
/// non-printable byte as two hex digits after a backslash ("\0A").
void printEscapedString(StringRef text, raw_ostream &os);

} // namespace kesto

#endif // KESTO_STRINGEXTRAS_H
