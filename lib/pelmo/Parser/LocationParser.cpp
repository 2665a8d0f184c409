//===- LocationParser.cpp - `loc(...)` ------------------------------------===//
//
// `loc(unknown)`, `loc("file":line:col)`, `loc("name")` and
// `loc("name"(child))`.
//
//===----------------------------------------------------------------------===//

#include "Parser.h"

using namespace pelmo;
using namespace pelmo::detail;

// Reads source locations by recursive descent. parseOptionalTrailingLocation looks for the `loc`
// keyword and hands over to parseLocation, which takes the keyword and the outer parentheses and
// leaves what is between them to parseLocationInstance. That method calls itself for the child of
// a named location, so a child is written without its own `loc`, and the nesting guard bounds the
// recursion.
ParseResult Parser::parseLocationInstance(LocationAttr &loc) {
  NestingGuard guard(state);
  if (guard.exceeded())
    return emitNestingError();
  PelmoContext *ctx = getContext();
  const Token &tok = getToken();
  if (tok.isKeyword("unknown")) {
    consumeToken();
    loc = UnknownLoc::get(ctx);
    return success();
  }
  if (tok.isNot(Token::string))
    return emitWrongTokenError("expected location instance");

  // Taken before the token is consumed, since only the next token tells whether this text is a
  // file name (a colon follows) or a plain name.
  std::string text = tok.getStringValue();
  consumeToken();
  if (consumeIf(Token::colon)) {
    auto parseNumber = [&](unsigned &result, const char *what) -> ParseResult {
      const Token &number = getToken();
      std::optional<uint64_t> value = number.getUInt64IntegerValue();
      if (number.isNot(Token::integer))
        return emitWrongTokenError(Twine("expected ") + what +
                                   " number in location");
      // 4294967295 still passes; 4294967296 fits the uint64_t but would become 0 in the cast
      // below.
      if (!value || *value > UINT32_MAX)
        return emitError(Twine(what) + " number in location is too large");
      result = unsigned(*value);
      consumeToken();
      return success();
    };
    unsigned line, column;
    if (failed(parseNumber(line, "line")) ||
        failed(parseToken(Token::colon, "expected ':' in location")) ||
        failed(parseNumber(column, "column")))
      return failure();
    loc = FileLineColLoc::get(ctx, text, line, column);
    return success();
  }
  StringAttr name = StringAttr::get(ctx, text);
  if (consumeIf(Token::l_paren)) {
    LocationAttr child;
    if (failed(parseLocationInstance(child)) ||
        failed(parseToken(Token::r_paren, "expected ')' after child location")))
      return failure();
    loc = NameLoc::get(name, child);
    return success();
  }
  loc = NameLoc::get(name);
  return success();
}

ParseResult Parser::parseLocation(LocationAttr &loc) {
  if (!getToken().isKeyword("loc"))
    return emitWrongTokenError("expected 'loc'");
  consumeToken();
  if (failed(parseToken(Token::l_paren, "expected '(' after 'loc'")) ||
      failed(parseLocationInstance(loc)) ||
      failed(parseToken(Token::r_paren, "expected ')' to close a location")))
    return failure();
  return success();
}

// Absence counts as success and leaves `result` untouched, so callers test it and keep their own
// default, such as the op's start.
ParseResult
Parser::parseOptionalTrailingLocation(std::optional<Location> &result) {
  if (!getToken().isKeyword("loc"))
    return success();
  LocationAttr loc;
  if (failed(parseLocation(loc)))
    return failure();
  result = Location(loc);
  return success();
}
