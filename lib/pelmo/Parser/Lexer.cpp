//===- Lexer.cpp - Tokenizer of the textual IR ----------------------------===//

#include "Lexer.h"

namespace pelmo {
namespace detail {

namespace {
// The classes are bits, so one character can carry several: 'a' ends up as kAlpha | kHexLetter
// (5), 'g' as kAlpha alone (1). Bytes that no loop or line here names, including everything from
// 128 up, stay 0 and belong to no class, so outside strings and comments they end as "unexpected
// character".
struct CharClassTable {
  uint8_t classes[256] = {};
  constexpr CharClassTable() {
    for (int c = 'a'; c <= 'z'; ++c)
      classes[c] |= Lexer::kAlpha;
    for (int c = 'A'; c <= 'Z'; ++c)
      classes[c] |= Lexer::kAlpha;
    for (int c = '0'; c <= '9'; ++c)
      classes[c] |= Lexer::kDigit;
    for (int c = 'a'; c <= 'f'; ++c)
      classes[c] |= Lexer::kHexLetter;
    for (int c = 'A'; c <= 'F'; ++c)
      classes[c] |= Lexer::kHexLetter;
    classes[int('_')] |= Lexer::kIdentifierPunct;
    classes[int('$')] |= Lexer::kIdentifierPunct;
    classes[int('.')] |= Lexer::kIdentifierPunct;
    classes[int(' ')] |= Lexer::kSpace;
    classes[int('\t')] |= Lexer::kSpace;
    classes[int('\n')] |= Lexer::kSpace;
    classes[int('\r')] |= Lexer::kSpace;
  }
};
constexpr CharClassTable charClassTable;
} // namespace

// Each row copies eight entries, and the 32 rows together must cover all 256. A dropped last row
// would still compile and leave its characters in no class. The source is constexpr, so the array
// is filled at compile time and can be used during static initialization.
const uint8_t Lexer::charClasses[256] = {
#define PELMO_ROW(i)                                                           \
  charClassTable.classes[i + 0], charClassTable.classes[i + 1],                \
      charClassTable.classes[i + 2], charClassTable.classes[i + 3],            \
      charClassTable.classes[i + 4], charClassTable.classes[i + 5],            \
      charClassTable.classes[i + 6], charClassTable.classes[i + 7]
    PELMO_ROW(0),   PELMO_ROW(8),   PELMO_ROW(16),  PELMO_ROW(24),
    PELMO_ROW(32),  PELMO_ROW(40),  PELMO_ROW(48),  PELMO_ROW(56),
    PELMO_ROW(64),  PELMO_ROW(72),  PELMO_ROW(80),  PELMO_ROW(88),
    PELMO_ROW(96),  PELMO_ROW(104), PELMO_ROW(112), PELMO_ROW(120),
    PELMO_ROW(128), PELMO_ROW(136), PELMO_ROW(144), PELMO_ROW(152),
    PELMO_ROW(160), PELMO_ROW(168), PELMO_ROW(176), PELMO_ROW(184),
    PELMO_ROW(192), PELMO_ROW(200), PELMO_ROW(208), PELMO_ROW(216),
    PELMO_ROW(224), PELMO_ROW(232), PELMO_ROW(240), PELMO_ROW(248),
#undef PELMO_ROW
};

// Blanks and comments may alternate, so both are handled in one loop until something else turns
// up. A lone '/' stops it without being consumed, and lexToken() then reports that character.
void Lexer::skipWhitespaceAndComments() {
  while (curPtr < bufferEnd) {
    char c = *curPtr;
    if (classOf(c) & kSpace) {
      ++curPtr;
      continue;
    }
    if (c == '/' && peek(1) == '/') {
      // A comment runs to the end of the line. `// -----` splits are the
      // driver's business; here they are comments like any other.
      while (curPtr < bufferEnd && *curPtr != '\n')
        ++curPtr;
      // The newline is left in place and the next round takes it as a blank.
      continue;
    }
    return;
  }
}

Token Lexer::lexToken() {
  // Most tokens follow a single blank or none; comments take the slow path.
  while (curPtr < bufferEnd && (classOf(*curPtr) & kSpace))
    ++curPtr;
  if (curPtr < bufferEnd && *curPtr == '/')
    skipWhitespaceAndComments();
  // The start is taken after the skipping, so a token's spelling never includes leading blanks. At
  // the end curPtr does not move, and further calls return eof again.
  const char *start = curPtr;
  if (atEnd())
    return Token(Token::eof, StringRef(curPtr, 0));

  // From here curPtr is one past the token's first character: in the cases below and in the lex
  // helpers, peek() sees the second character.
  char c = *curPtr++;
  switch (c) {
  case ':':
    return formToken(Token::colon, start);
  case ',':
    return formToken(Token::comma, start);
  case '(':
    return formToken(Token::l_paren, start);
  case ')':
    return formToken(Token::r_paren, start);
  case '{':
    return formToken(Token::l_brace, start);
  case '}':
    return formToken(Token::r_brace, start);
  case '[':
    return formToken(Token::l_square, start);
  case ']':
    return formToken(Token::r_square, start);
  case '<':
    return formToken(Token::less, start);
  case '>':
    return formToken(Token::greater, start);
  case '=':
    return formToken(Token::equal, start);
  case '+':
    return formToken(Token::plus, start);
  case '*':
    return formToken(Token::star, start);
  case '?':
    return formToken(Token::question, start);
  case '|':
    return formToken(Token::vertical_bar, start);
  case '-':
    if (peek() == '>') {
      ++curPtr;
      return formToken(Token::arrow, start);
    }
    return formToken(Token::minus, start);
  case '.':
    // Both following dots must be there. For `..` the error token covers the first dot only.
    if (peek() == '.' && peek(1) == '.') {
      curPtr += 2;
      return formToken(Token::ellipsis, start);
    }
    return emitError(start, "unexpected character");
  case '"':
    return lexString(start);
  case '@':
    return lexAtIdentifier(start);
  case '#':
    return lexPrefixedIdentifier(start, Token::hash_identifier);
  case '!':
    return lexPrefixedIdentifier(start, Token::exclamation_identifier);
  case '^':
    return lexPrefixedIdentifier(start, Token::caret_identifier);
  case '%':
    return lexPercentIdentifier(start);
  default:
    break;
  }
  if (isDigit(c))
    return lexNumber(start);
  // '$' is an identifier character but does not start a bare identifier, so `$x` falls through to
  // the error.
  if (isAlpha(c) || c == '_')
    return lexBareIdentifier(start);
  return emitError(start, "unexpected character");
}

// Keywords are not told apart here; the parser compares the spelling through isKeyword(). Dots
// belong to the name, so `a.b` is one token.
Token Lexer::lexBareIdentifier(const char *start) {
  while (curPtr < bufferEnd && isIdentifierChar(*curPtr))
    ++curPtr;
  return formToken(Token::bare_identifier, start);
}

// `#name`, `!name`, `^name`: the sigil, then identifier characters. Block
// names and aliases may start with a digit (`^0`, `#0`); block names may
// also contain '-'.
Token Lexer::lexPrefixedIdentifier(const char *start, Token::Kind kind) {
  // Since '.' is an identifier character and '<' is not, `#ns.attr<4>` yields `#ns.attr` and stops
  // right before the '<'. The dialect symbol parser relies on both: it splits the spelling at the
  // first dot and looks for '<' at the token's end.
  const char *nameStart = curPtr;
  bool allowDash = kind == Token::caret_identifier;
  while (curPtr < bufferEnd &&
         (isIdentifierChar(*curPtr) || (allowDash && *curPtr == '-')))
    ++curPtr;
  if (curPtr != nameStart)
    return formToken(kind, start);
  switch (kind) {
  case Token::hash_identifier:
    return emitError(start, "expected identifier after '#'");
  case Token::exclamation_identifier:
    return emitError(start, "expected identifier after '!'");
  default:
    return emitError(start, "expected block name after '^'");
  }
}

Token Lexer::lexAtIdentifier(const char *start) {
  if (peek() == '"') {
    ++curPtr;
    // lexString() gets the position of the quote, so its error token starts there and not at the
    // '@'. On success its token is dropped and a new one is formed from the '@': the spelling of
    // `@"a b"` is all six characters, quotes included.
    Token str = lexString(curPtr - 1);
    if (str.is(Token::error))
      return str;
    return formToken(Token::at_identifier, start);
  }
  // The first character is held to a stricter rule than the rest: `@0` and `@$x` are refused,
  // while `@a0$-b` is one token.
  if (!(isAlpha(peek()) || peek() == '_'))
    return emitError(start, "@ identifier expected to start with letter or '_'");
  while (curPtr < bufferEnd && (isIdentifierChar(*curPtr) || *curPtr == '-'))
    ++curPtr;
  return formToken(Token::at_identifier, start);
}

// `%name` with an optional `#N` result number folded into the token. Value
// names, like block names, may also contain '-'.
Token Lexer::lexPercentIdentifier(const char *start) {
  const char *nameStart = curPtr;
  while (curPtr < bufferEnd && (isIdentifierChar(*curPtr) || *curPtr == '-'))
    ++curPtr;
  if (curPtr == nameStart)
    return emitError(start, "invalid SSA name");
  // `%x#2` becomes a single token of four characters. A '#' without a digit is an error that takes
  // in the '#', so lexing does not resume on it as an attribute sigil.
  if (peek() == '#') {
    if (!isDigit(peek(1))) {
      ++curPtr;
      return emitError(start, "expected result number after '#'");
    }
    ++curPtr;
    while (curPtr < bufferEnd && isDigit(*curPtr))
      ++curPtr;
  }
  return formToken(Token::percent_identifier, start);
}

// Integers: decimal digits, or `0x` and hex digits. Floats: digits, a point,
// optional digits, optional exponent. An integer directly followed by
// letters stops there, so `32x8` is `32` then `x8`.
Token Lexer::lexNumber(const char *start) {
  // A hex digit must follow the 'x'; otherwise `0xz` is `0` and then `xz`. curPtr stands on the
  // 'x' here, so one step reaches the digits.
  if (*start == '0' && peek() == 'x' && isHexDigit(peek(1))) {
    curPtr += 1;
    while (curPtr < bufferEnd && isHexDigit(*curPtr))
      ++curPtr;
    return formToken(Token::integer, start);
  }
  while (curPtr < bufferEnd && isDigit(*curPtr))
    ++curPtr;
  // The second test keeps an ellipsis whole: `1...` is `1` and `...`, whereas `1.` alone is a
  // float. With no point there is no exponent either, so `1e5` is `1` and then `e5`.
  if (peek() != '.' || peek(1) == '.')
    return formToken(Token::integer, start);
  ++curPtr;
  while (curPtr < bufferEnd && isDigit(*curPtr))
    ++curPtr;
  if (peek() == 'e' || peek() == 'E') {
    // The offset leads past the 'e' and an optional sign to the first exponent digit. Nothing is
    // consumed until that digit is seen, so `1.0e+` gives the float `1.0` and leaves `e+` for the
    // next tokens.
    size_t digitOffset = (peek(1) == '+' || peek(1) == '-') ? 2 : 1;
    if (isDigit(peek(digitOffset))) {
      curPtr += digitOffset;
      while (curPtr < bufferEnd && isDigit(*curPtr))
        ++curPtr;
    }
  }
  return formToken(Token::floatliteral, start);
}

// A string runs to the next unescaped quote on the same line. Escapes:
// \\ \" \n \t and two hex digits.
Token Lexer::lexString(const char *start) {
  // On entry curPtr is past the opening quote. Escapes are only checked, not decoded: the token's
  // spelling keeps the quotes and backslashes as written.
  while (true) {
    if (atEnd() || *curPtr == '\n' || *curPtr == '\r')
      return emitError(start, "expected '\"' in string literal");
    char c = *curPtr++;
    if (c == '"')
      return formToken(Token::string, start);
    if (c != '\\')
      continue;
    char e = peek();
    // Stepping over the escaped character keeps `\"` from closing the string and the second half
    // of `\\` from starting another escape.
    if (e == '"' || e == '\\' || e == 'n' || e == 't') {
      ++curPtr;
      continue;
    }
    if (isHexDigit(e) && isHexDigit(peek(1))) {
      curPtr += 2;
      continue;
    }
    // The error token is just the backslash, which points the message at the escape and not at the
    // start of the string.
    return emitError(curPtr - 1, "unknown escape in string literal");
  }
}

} // namespace detail
} // namespace pelmo
