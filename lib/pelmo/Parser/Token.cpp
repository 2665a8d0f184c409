//===- Token.cpp - Values of literal tokens -------------------------------===//

#include "Token.h"

#include <cerrno>
#include <cstdlib>

namespace pelmo {
namespace detail {

// Works out what a token stands for from its spelling, at the moment a caller asks; nothing is
// stored, so each call scans the text again. The integer readers give nullopt for a number that
// does not fit rather than a wrapped one. Quoted strings and quoted symbol names share one
// unescaping routine, which leans on the lexer having checked the escapes. Apart from the string
// reader, no method checks the token's kind, so callers must do so first.
std::optional<uint64_t> Token::getUInt64IntegerValue() const {
  StringRef text = spelling;
  unsigned radix = 10;
  if (text.size() > 1 && text[0] == '0' && text[1] == 'x') {
    radix = 16;
    text = text.drop_front(2);
  }
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    // Letters are decoded whatever the radix, so this is what rejects an `a` in a decimal number.
    if (digit >= radix)
      return std::nullopt;
    // Tested before multiplying, since the product could already wrap. With 1844674407370955161
    // read so far, a next digit of 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / radix)
      return std::nullopt;
    value = value * radix + digit;
  }
  return value;
}

std::optional<double> Token::getFloatingPointValue() const {
  // strtod needs a terminated string; float tokens are short, but bound the
  // copy anyway so a pathological literal cannot allocate much.
  if (spelling.size() > 512)
    return std::nullopt;
  char buffer[513];
  for (size_t i = 0; i < spelling.size(); ++i)
    buffer[i] = spelling[i];
  buffer[spelling.size()] = '\0';
  char *end = nullptr;
  errno = 0;
  double value = std::strtod(buffer, &end);
  // strtod stops quietly at the first character it cannot use, so a partly read spelling counts as
  // a failure.
  if (end != buffer + spelling.size())
    return std::nullopt;
  return value;
}

// Expects a hex digit: whatever is not 0-9 or a-f is computed as if it were A-F.
static int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

static std::string unescape(StringRef quoted) {
  // `quoted` includes both quotes; the lexer has validated the escapes.
  std::string result;
  StringRef body = quoted.drop_front().drop_back();
  result.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      result.push_back(c);
      continue;
    }
    char e = body[++i];
    switch (e) {
    case 'n':
      result.push_back('\n');
      break;
    case 't':
      result.push_back('\t');
      break;
    case '"':
    case '\\':
      result.push_back(e);
      break;
    default:
      if (i + 1 < body.size()) {
        // Two hex digits make one byte: `\41` gives 4 * 16 + 1 = 65, an `A`. The extra increment
        // skips the second digit.
        result.push_back(char(hexValue(e) * 16 + hexValue(body[i + 1])));
        ++i;
      }
      break;
    }
  }
  return result;
}

std::string Token::getStringValue() const {
  if (kind != string || spelling.size() < 2)
    return std::string();
  return unescape(spelling);
}

std::string Token::getSymbolReference() const {
  StringRef name = spelling.drop_front();
  if (!name.empty() && name[0] == '"')
    return unescape(name);
  return name.str();
}

StringRef Token::getSSAName() const {
  // The leading `%` stays in the name: `%name#1` gives `%name`.
  size_t hash = spelling.find('#');
  return hash == StringRef::npos ? spelling : spelling.substr(0, hash);
}

bool Token::hasSSAResultNumber() const {
  return spelling.find('#') != StringRef::npos;
}

std::optional<unsigned> Token::getSSAResultNumber() const {
  size_t hash = spelling.find('#');
  if (hash == StringRef::npos)
    return std::nullopt;
  uint64_t value = 0;
  for (char c : spelling.substr(hash + 1)) {
    value = value * 10 + uint64_t(c - '0');
    // Checking after every digit keeps `value` within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot wrap however long the number is.
    if (value > UINT32_MAX)
      return std::nullopt;
  }
  return unsigned(value);
}

const char *Token::getKindDescription(Kind kind) {
  switch (kind) {
  case eof:
    return "end of file";
  case error:
    return "error";
  case bare_identifier:
    return "identifier";
  case at_identifier:
    return "'@' identifier";
  case hash_identifier:
    return "'#' identifier";
  case exclamation_identifier:
    return "'!' identifier";
  case percent_identifier:
    return "SSA value";
  case caret_identifier:
    return "block name";
  case integer:
    return "integer";
  case floatliteral:
    return "float";
  case string:
    return "string";
  case arrow:
    return "'->'";
  case colon:
    return "':'";
  case comma:
    return "','";
  case ellipsis:
    return "'...'";
  case equal:
    return "'='";
  case greater:
    return "'>'";
  case l_brace:
    return "'{'";
  case l_paren:
    return "'('";
  case l_square:
    return "'['";
  case less:
    return "'<'";
  case minus:
    return "'-'";
  case plus:
    return "'+'";
  case question:
    return "'?'";
  case r_brace:
    return "'}'";
  case r_paren:
    return "')'";
  case r_square:
    return "']'";
  case star:
    return "'*'";
  case vertical_bar:
    return "'|'";
  }
  return "token";
}

} // namespace detail
} // namespace pelmo
