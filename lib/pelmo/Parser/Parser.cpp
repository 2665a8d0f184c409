//===- Parser.cpp - Tokens, diagnostics, lists and literals ---------------===//

#include "Parser.h"
#include "pelmo/IR/NestingLimits.h"

#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <cstring>

using namespace pelmo;
using namespace pelmo::detail;

//===----------------------------------------------------------------------===//
// Tokens and diagnostics
//===----------------------------------------------------------------------===//

ParseResult Parser::parseToken(Token::Kind kind, const Twine &message) {
  if (consumeIf(kind))
    return success();
  // The mismatched token is not consumed, so the error points at it and a caller can still look at
  // it.
  return emitWrongTokenError(message);
}

InFlightDiagnostic Parser::emitError(SMLoc loc, const Twine &message) {
  // Counted here because the parser's other error helpers end in this call, so a caller can
  // compare numErrors before and after a step.
  ++state.numErrors;
  InFlightDiagnostic diag = pelmo::emitError(getEncodedSourceLocation(loc));
  diag << message;
  return diag;
}

InFlightDiagnostic Parser::emitWrongTokenError(const Twine &message) {
  // A malformed token is better explained by the lexer than by what the
  // grammar expected at that point.
  if (getToken().is(Token::error))
    return emitError(getCurrentLoc(), state.lex.getErrorMessage());
  return emitError(getCurrentLoc(), message);
}

ParseResult Parser::emitNestingError() { return emitNestingError(getCurrentLoc()); }

// This overload lets a caller blame an earlier position, while the one without an argument blames
// the current token.
ParseResult Parser::emitNestingError(SMLoc loc) {
  return emitError(loc, "exceeded maximum nesting depth");
}

ParseResult Parser::emitRegionDepthError(SMLoc loc) {
  return emitError(loc, "regions nest more than " + Twine(kMaxRegionDepth) +
                            " levels deep");
}

Location Parser::getEncodedSourceLocation(SMLoc loc) {
  const char *start = state.lex.getBufferStart();
  const char *end = state.lex.getBufferEnd();
  const char *ptr = loc.getPointer();
  // A null or foreign pointer falls back to the current token, and the next check clamps that too,
  // so the pointer arithmetic below stays inside the buffer.
  if (!ptr || ptr < start || ptr > end)
    ptr = getToken().getLoc();
  if (ptr < start || ptr > end)
    ptr = end;

  // Lookups mostly move forward; one that goes back counts the line breaks
  // it steps over rather than starting from the top again.
  if (ptr < state.lineCacheLineStart) {
    // With "a\nb\nc" and the cache on 'c', going back to 'b' finds one break between offsets 2 and
    // 4, so the line drops by one and the loop below moves the line start to 2.
    state.lineCacheLine -= unsigned(std::count(ptr, state.lineCacheLineStart, '\n'));
    const char *lineStart = ptr;
    while (lineStart > start && lineStart[-1] != '\n')
      --lineStart;
    state.lineCacheLineStart = lineStart;
  }
  // After a step back, or a move left within the line, p is already at or past ptr and the loop
  // does nothing. The search excludes ptr itself, so a newline character belongs to the line it
  // ends.
  const char *p = state.lineCachePtr;
  while (p < ptr) {
    const void *nl = std::memchr(p, '\n', size_t(ptr - p));
    if (!nl)
      break;
    p = static_cast<const char *>(nl) + 1;
    ++state.lineCacheLine;
    state.lineCacheLineStart = p;
  }
  state.lineCachePtr = ptr;

  if (!state.bufferNameAttr)
    state.bufferNameAttr = StringAttr::get(state.context, state.bufferName);
  unsigned line = state.firstLine + state.lineCacheLine;
  // Columns start at 1 and count bytes, so a tab or a multi-byte character is not treated
  // specially.
  unsigned column = unsigned(ptr - state.lineCacheLineStart) + 1;
  return FileLineColLoc::get(state.bufferNameAttr, line, column);
}

// Keeps one attribute per spelling for this parser state, so a repeated identifier costs a table
// lookup instead of another StringAttr::get.
StringAttr Parser::getIdentifier(StringRef spelling) {
  uint32_t index = state.identifierNames.lookup(spelling);
  if (index != NameTable::kNotFound)
    return state.identifiers[index];
  StringAttr attr = StringAttr::get(state.context, spelling);
  // The index is the size before the push, so the name must be recorded first for it to match the
  // slot filled next.
  state.identifierNames.set(spelling, uint32_t(state.identifiers.size()));
  state.identifiers.push_back(attr);
  return attr;
}

//===----------------------------------------------------------------------===//
// Plain spans
//===----------------------------------------------------------------------===//

namespace {
/// What scanPlainSpan makes of each character; anything unlisted ends the
/// scan.
enum PlainSpanChar : uint8_t { kNotPlain, kPlain, kBracket };
struct PlainSpanTable {
  // Zero is kNotPlain, so every character not set in the constructor stops the scan.
  uint8_t kinds[256] = {};
  constexpr PlainSpanTable() {
    for (int c = 'a'; c <= 'z'; ++c)
      kinds[c] = kPlain;
    for (int c = 'A'; c <= 'Z'; ++c)
      kinds[c] = kPlain;
    for (int c = '0'; c <= '9'; ++c)
      kinds[c] = kPlain;
    // The null check skips the string literal's own terminator, which would otherwise make a zero
    // byte plain.
    for (char c : "_$. \t\n\r[],?*:#!=")
      if (c)
        kinds[uint8_t(c)] = kPlain;
    for (char c : "<>{}")
      if (c)
        kinds[uint8_t(c)] = kBracket;
  }
};
constexpr PlainSpanTable plainSpanTable;
} // namespace

// Finds the end of a bracketed span without building tokens. It returns the position just past the
// matching close, or null when the text holds something only the lexer can judge, such as a quote,
// a slash or a parenthesis. Since '-' is not plain either, the '>' of an arrow is never taken for
// a closing bracket.
const char *pelmo::detail::scanPlainSpan(const char *p, const char *end,
                                         char open, char close) {
  while (p < end && (Lexer::classOf(*p) & Lexer::kSpace))
    ++p;
  if (p == end || *p != open)
    return nullptr;
  // The scan starts on the opening bracket, so depth is 1 before any close is seen and cannot wrap
  // below zero. In "<4x<2>>" it goes 1, 2, 1, 0 and the last '>' ends the span.
  unsigned depth = 0;
  for (; p < end; ++p) {
    char c = *p;
    uint8_t kind = plainSpanTable.kinds[uint8_t(c)];
    if (kind == kPlain)
      continue;
    if (kind == kNotPlain)
      return nullptr;
    // Only the requested pair is counted. Brackets of the other kind are stepped over, so a
    // non-null result says nothing about whether those balance.
    if (c == open)
      ++depth;
    else if (c == close && --depth == 0)
      return p + 1;
  }
  return nullptr;
}

//===----------------------------------------------------------------------===//
// Lists
//===----------------------------------------------------------------------===//

/// One or more elements separated by commas; the lists below add their
/// brackets around it.
ParseResult
Parser::parseCommaSeparatedElements(function_ref<ParseResult()> parseElementFn) {
  // The element parser runs at least once and again after every comma, so a trailing comma is an
  // error only if the element parser rejects what follows it.
  do {
    if (failed(parseElementFn()))
      return failure();
  } while (consumeIf(Token::comma));
  return success();
}

ParseResult
Parser::parseCommaSeparatedList(Delimiter delimiter,
                                function_ref<ParseResult()> parseElementFn,
                                StringRef contextMessage) {
  Token::Kind open, close;
  const char *openText;
  bool optional = false;
  switch (delimiter) {
  // Without brackets there is nothing to match, so this returns before open and close are needed
  // and at least one element is required.
  case Delimiter::None:
    return parseCommaSeparatedElements(parseElementFn);
  case Delimiter::OptionalParen:
    optional = true;
    [[fallthrough]];
  case Delimiter::Paren:
    open = Token::l_paren, close = Token::r_paren, openText = "'('";
    break;
  case Delimiter::OptionalSquare:
    optional = true;
    [[fallthrough]];
  case Delimiter::Square:
    open = Token::l_square, close = Token::r_square, openText = "'['";
    break;
  case Delimiter::OptionalLessGreater:
    optional = true;
    [[fallthrough]];
  case Delimiter::LessGreater:
    open = Token::less, close = Token::greater, openText = "'<'";
    break;
  case Delimiter::OptionalBraces:
    optional = true;
    [[fallthrough]];
  case Delimiter::Braces:
    open = Token::l_brace, close = Token::r_brace, openText = "'{'";
    break;
  default:
    return emitError("invalid list delimiter");
  }
  // An absent optional list succeeds with nothing consumed and no callback made, so the caller
  // cannot tell it from an empty one by the result.
  if (getToken().isNot(open)) {
    if (optional)
      return success();
    return emitWrongTokenError(Twine("expected ") + openText + contextMessage);
  }
  // Created before the bracket is consumed, so a depth error points at the bracket. It lives until
  // this function returns, so a list opened inside an element is checked while this one still
  // counts.
  NestingGuard guard(state);
  if (guard.exceeded())
    return emitNestingError();
  consumeToken();
  if (consumeIf(close))
    return success();
  if (failed(parseCommaSeparatedElements(parseElementFn)))
    return failure();
  if (consumeIf(close))
    return success();
  return emitWrongTokenError(Twine("expected ',' or ") +
                             Token::getKindDescription(close) + contextMessage);
}

// The caller has already consumed the opening token. This takes no nesting guard of its own,
// unlike the delimiter form, and an empty list is accepted only when allowEmptyList is set.
ParseResult
Parser::parseCommaSeparatedListUntil(Token::Kind rightToken,
                                     function_ref<ParseResult()> parseElementFn,
                                     bool allowEmptyList) {
  if (getToken().is(rightToken)) {
    if (!allowEmptyList)
      return emitWrongTokenError("expected list element");
    consumeToken();
    return success();
  }
  if (failed(parseCommaSeparatedElements(parseElementFn)))
    return failure();
  return parseToken(rightToken, Twine("expected ',' or ") +
                                    Token::getKindDescription(rightToken));
}

//===----------------------------------------------------------------------===//
// Literals
//===----------------------------------------------------------------------===//

std::optional<APInt> pelmo::detail::getIntegerTokenValue(const Token &tok) {
  // The spelling carries no sign; parseOptionalInteger handles a leading minus as a separate
  // token.
  StringRef digits = tok.getSpelling();
  unsigned radix = 10;
  if (digits.size() > 2 && digits[1] == 'x') {
    radix = 16;
    digits = digits.drop_front(2);
  }
  // Four bits per digit always suffice, plus a sign bit; bounded so that an
  // absurd literal cannot ask for a huge number.
  size_t width = digits.size() * 4 + 1;
  if (width < 64)
    width = 64;
  // The limit is 65536 bits: 16383 digits need 65533 and pass, while 16384 need 65537 and are
  // refused.
  if (width > (1u << 16))
    return std::nullopt;
  return APInt::fromString(unsigned(width), digits, radix);
}

// Has three outcomes: no value when no integer starts here, with nothing consumed; failure after a
// diagnostic; or success with result set.
OptionalParseResult Parser::parseOptionalInteger(APInt &result) {
  bool negative = getToken().is(Token::minus);
  if (negative) {
    // A copy of the lexer looks past the minus without moving the real one. For "-1.5" the minus
    // stays in place, so the caller can still try parseFloat.
    Lexer peek = state.lex;
    if (peek.lexToken().isNot(Token::integer))
      return std::nullopt;
    consumeToken();
  } else if (getToken().isNot(Token::integer)) {
    return std::nullopt;
  }
  SMLoc loc = getCurrentLoc();
  std::optional<APInt> value = getIntegerTokenValue(getToken());
  if (!value)
    return emitError(loc, "integer value too large");
  consumeToken();
  // The spare sign bit kept by getIntegerTokenValue means this negation cannot overflow.
  result = negative ? -*value : *value;
  return success();
}

/// The value of a decimal literal of at most 18 digits, which always fits in
/// 63 bits; none for a longer or a hexadecimal one.
static std::optional<uint64_t> getShortDecimalValue(StringRef digits) {
  // The largest accepted value, eighteen nines, is below 2^63, so the loop cannot overflow.
  if (digits.empty() || digits.size() > 18)
    return std::nullopt;
  uint64_t value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9')
      return std::nullopt;
    value = value * 10 + uint64_t(digit - '0');
  }
  return value;
}

OptionalParseResult Parser::parseOptionalIntegerBits(bool isSigned,
                                                     unsigned width,
                                                     uint64_t &result) {
  // Taken before any minus, so a range error on a negative literal points at its sign.
  SMLoc loc = getCurrentLoc();
  // The usual literal (short, decimal, not negative) is read without the
  // APInt arithmetic, which dominated reading lists of sizes.
  if (getToken().is(Token::integer) && width > 0 && width <= 64) {
    if (std::optional<uint64_t> small = getShortDecimalValue(getToken().getSpelling())) {
      // One bit goes to the sign: for signed width 8, 127 >> 7 is 0 and passes, while 128 >> 7 is
      // 1 and fails. Unsigned width 64 skips the shift, since shifting by 64 is undefined and
      // every short literal fits anyway.
      unsigned valueBits = isSigned ? width - 1 : width;
      if (valueBits < 64 && (*small >> valueBits) != 0)
        return emitError(loc, "integer value too large");
      consumeToken();
      result = *small;
      return success();
    }
  }
  // Negative, hexadecimal and long literals come here. "No integer" and "already diagnosed" are
  // passed on unchanged.
  APInt value;
  OptionalParseResult parsed = parseOptionalInteger(value);
  if (!parsed.has_value() || failed(*parsed))
    return parsed;
  // Signed width 8 accepts -128 here. An unsigned target refuses any value below zero, but "-0" is
  // simply zero and passes.
  bool fits = isSigned ? value.isSignedIntN(width)
                       : (!value.isNegative() && value.isIntN(width));
  if (!fits)
    return emitError(loc, "integer value too large");
  // A signed value is extended to all 64 bits, so -1 at width 8 is stored as 64 one bits, not as
  // 0xFF.
  result = isSigned ? uint64_t(value.getSExtValue()) : value.getZExtValue();
  return success();
}

// The literal is required, so the minus is consumed at once and is not given back if no number
// follows.
ParseResult Parser::parseFloat(double &result) {
  bool negative = consumeIf(Token::minus);
  const Token &tok = getToken();
  if (tok.is(Token::floatliteral)) {
    std::optional<double> value = tok.getFloatingPointValue();
    if (!value)
      return emitError("floating point value too large");
    result = negative ? -*value : *value;
    consumeToken();
    return success();
  }
  if (tok.is(Token::integer)) {
    StringRef spelling = tok.getSpelling();
    if (spelling.size() > 2 && spelling[1] == 'x') {
      // A hex literal is the bit pattern of an f64.
      std::optional<uint64_t> bits = tok.getUInt64IntegerValue();
      // Eighteen characters are "0x" plus sixteen digits. A longer spelling is refused even if its
      // extra digits are leading zeros.
      if (!bits || spelling.size() > 18)
        return emitError("hexadecimal float literal should not exceed 64 bits");
      double value;
      // Copies the bits unconverted, so 0x3FF0000000000000 reads as 1.0; a leading minus then
      // negates that value.
      std::memcpy(&value, &*bits, sizeof(value));
      result = negative ? -value : value;
      consumeToken();
      return success();
    }
    std::optional<double> value = tok.getFloatingPointValue();
    if (!value)
      return emitError("floating point value too large");
    result = negative ? -*value : *value;
    consumeToken();
    return success();
  }
  return emitWrongTokenError("expected floating point literal");
}

//===----------------------------------------------------------------------===//
// Entry points for a single type or attribute
//===----------------------------------------------------------------------===//

#include "pelmo/Parser/Parser.h"

LogicalResult pelmo::detail::checkSourceSize(StringRef source, PelmoContext *context,
                                             StringRef bufferName, unsigned firstLine) {
  // A source of exactly UINT32_MAX bytes is still accepted. No parser exists yet, so the error is
  // placed at the first line, column 1.
  if (source.size() <= UINT32_MAX)
    return success();
  return emitError(FileLineColLoc::get(context, bufferName, firstLine, 1),
                   "input too large: the parser reads at most 4 GiB of text");
}

// Shared body of the four entry points. With a null numRead the symbol must fill the whole text;
// otherwise text after it is allowed and its length is reported. Failure gives a null T and leaves
// *numRead untouched.
template <typename T, typename ParseFn>
static T parseSymbol(StringRef text, PelmoContext *context, size_t *numRead,
                     const char *what, ParseFn &&parseFn) {
  // Must come before ParserState is built, so that oversized text never reaches the parser.
  if (failed(detail::checkSourceSize(text, context, "<string>", 1)))
    return T();
  ParserState state(text, context, "<string>", 1);
  Parser parser(state);
  SMLoc start = parser.getCurrentLoc();
  T result = parseFn(parser);
  // The null test comes first, so the depth check only sees a symbol that was built. Its error
  // points at the symbol's first token.
  if (!result || failed(parser.checkNestingDepth(result, start)))
    return T();
  // The next token has already been read, so the length is taken from the end of the last consumed
  // one. Reading the type in "i32 foo" gives 3, without the space.
  if (numRead) {
    *numRead = size_t(state.prevTokenEnd - text.data());
    return result;
  }
  // If the leftover text does not even form a token, emitWrongTokenError reports the lexer's
  // message instead of this one.
  if (parser.getToken().isNot(Token::eof)) {
    parser.emitWrongTokenError(Twine("unexpected text after the ") + what);
    return T();
  }
  return result;
}

Type pelmo::parseType(StringRef text, PelmoContext *context) {
  return parseSymbol<Type>(text, context, nullptr, "type",
                           [](Parser &p) { return p.parseType(); });
}
// Suits a caller with a type embedded in longer text, which can resume at text offset numRead once
// the returned type is known to be non-null.
Type pelmo::parseType(StringRef text, PelmoContext *context, size_t &numRead) {
  return parseSymbol<Type>(text, context, &numRead, "type",
                           [](Parser &p) { return p.parseType(); });
}
Attribute pelmo::parseAttribute(StringRef text, PelmoContext *context) {
  return parseSymbol<Attribute>(text, context, nullptr, "attribute",
                                [](Parser &p) { return p.parseAttribute(); });
}
Attribute pelmo::parseAttribute(StringRef text, PelmoContext *context,
                                size_t &numRead) {
  return parseSymbol<Attribute>(text, context, &numRead, "attribute",
                                [](Parser &p) { return p.parseAttribute(); });
}
