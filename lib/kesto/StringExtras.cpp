//===- StringExtras.cpp ---------------------------------------------------===//
#include "kesto/StringExtras.h"
#include "kesto/raw_ostream.h"

using namespace kesto;

// Renders raw bytes as printable text, either as two hex digits per byte or in an escaped form
// that spells out quotes, backslashes and unprintable bytes.
std::string kesto::toHex(StringRef bytes, bool lowerCase) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned bytes keep the shift within one digit: 0xAB gives 0xA and 0xB, where a negative char
  // would shift to a negative number.
  for (unsigned char c : bytes) {
    out.push_back(hexdigit(c >> 4, lowerCase));
    out.push_back(hexdigit(c & 0xF, lowerCase));
  }
  return out;
}

void kesto::printEscapedString(StringRef text, raw_ostream &os) {
  for (unsigned char c : text) {
    switch (c) {
    case '\\':
      os << "\\\\";
      break;
    case '"':
      os << "\\\"";
      break;
    case '\n':
      os << "\\n";
      break;
    case '\t':
      os << "\\t";
      break;
    default:
      // Byte 7, for instance, becomes a backslash followed by 07.
      if (isPrint(char(c)))
        os << char(c);
      else
        os << '\\' << hexdigit(c >> 4) << hexdigit(c & 0xF);
      break;
    }
  }
}
