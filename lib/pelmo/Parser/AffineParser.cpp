//===- AffineParser.cpp - Affine maps -------------------------------------===//
//
// `(d0, d1)[s0] -> (d0 + s0, d1 floordiv 2)`. Products need a constant or
// symbolic side and divisions a constant or symbolic divisor, so that every
// map read is affine in its dimensions.
//
//===----------------------------------------------------------------------===//

#include "Parser.h"

#include "pelmo/IR/AffineExpr.h"
#include "pelmo/IR/AffineMap.h"

using namespace pelmo;
using namespace pelmo::detail;

namespace {
// Reads one affine map from the parser's tokens by recursive descent. parseMap first reads the
// dimension and symbol lists, which fill `identifiers` and the two counters, then the results,
// whose names are looked up in that table. Precedence lies in the call chain: parseExpr takes
// sums, parseTerm products and divisions, parseUnary negation, and parsePrimary leaves and
// parentheses, which lead back to parseExpr. A null expression or map means that the error has
// been reported, so callers pass it up silently. One object serves one map, as nothing resets the
// table or the counters.
class AffineParser {
  using Delimiter = Parser::Delimiter;

public:
  explicit AffineParser(Parser &parser) : parser(parser) {}

  AffineMap parseMap();

private:
  ParseResult parseIdentifierList(Delimiter delimiter, bool isSymbol);
  AffineExpr parseExpr();
  AffineExpr parseTerm();
  AffineExpr parseUnary();
  AffineExpr parsePrimary();

  // The default-constructed AffineExpr is null, which the `!expr` tests in the callers take as
  // failure.
  AffineExpr fail(SMLoc loc, const Twine &message) {
    parser.emitError(loc, message);
    return AffineExpr();
  }

  Parser &parser;
  // Dimensions and symbols share this list, so `(a)[a]` is a redefinition even though the two are
  // of different kinds.
  SmallVector<std::pair<StringRef, AffineExpr>, 8> identifiers;
  // The next free position of each kind; once both lists are read, these are the counts the map is
  // built with.
  unsigned numDims = 0, numSymbols = 0;
};
} // namespace

ParseResult AffineParser::parseIdentifierList(Delimiter delimiter,
                                              bool isSymbol) {
  PelmoContext *ctx = parser.getContext();
  return parser.parseCommaSeparatedList(delimiter, [&]() -> ParseResult {
    const Token &tok = parser.getToken();
    if (tok.isNot(Token::bare_identifier))
      return parser.emitWrongTokenError(isSymbol ? "expected symbol identifier"
                                                 : "expected dimension "
                                                   "identifier");
    StringRef name = tok.getSpelling();
    for (const auto &entry : identifiers)
      if (entry.first == name)
        return parser.emitError("redefinition of identifier '" + name + "'");
    // Position comes from order, not spelling: in `(i, j)[n]`, i is dimension 0, j dimension 1 and
    // n symbol 0.
    AffineExpr expr = isSymbol ? getAffineSymbolExpr(numSymbols++, ctx)
                               : getAffineDimExpr(numDims++, ctx);
    identifiers.push_back({name, expr});
    parser.consumeToken();
    return success();
  });
}

AffineMap AffineParser::parseMap() {
  if (parser.getToken().isNot(Token::l_paren)) {
    parser.emitWrongTokenError("expected '(' at start of dimensional "
                               "identifiers list");
    return AffineMap();
  }
  if (failed(parseIdentifierList(Delimiter::Paren, /*isSymbol=*/false)))
    return AffineMap();
  // The symbol list may be left out, in which case numSymbols stays 0.
  if (parser.getToken().is(Token::l_square) &&
      failed(parseIdentifierList(Delimiter::Square, /*isSymbol=*/true)))
    return AffineMap();
  if (failed(parser.parseToken(Token::arrow, "expected '->' in affine map")))
    return AffineMap();
  SmallVector<AffineExpr, 4> results;
  if (failed(parser.parseCommaSeparatedList(
          Delimiter::Paren,
          [&]() -> ParseResult {
            AffineExpr expr = parseExpr();
            if (!expr)
              return failure();
            results.push_back(expr);
            return success();
          },
          " in affine map results")))
    return AffineMap();
  // The counts are of declared identifiers, used or not: `(d0, d1) -> (d0)` still has two
  // dimensions.
  return AffineMap::get(numDims, numSymbols, results, parser.getContext());
}

// Judges two constants only; with any other operand there is no value to compute yet and the
// answer is false. The builtins return the overflow flag, which is what is wanted here, not
// `result`.
static bool addOverflows(AffineExpr lhs, AffineExpr rhs, bool subtract) {
  auto l = dyn_cast<AffineConstantExpr>(lhs);
  auto r = dyn_cast<AffineConstantExpr>(rhs);
  if (!l || !r)
    return false;
  int64_t result;
  return subtract ? __builtin_sub_overflow(l.getValue(), r.getValue(), &result)
                  : __builtin_add_overflow(l.getValue(), r.getValue(), &result);
}

AffineExpr AffineParser::parseExpr() {
  AffineExpr lhs = parseTerm();
  if (!lhs)
    return AffineExpr();
  // Folding into lhs makes the operators left-associative: `d0 - 3 - s0` is `(d0 - 3) - s0`.
  while (parser.getToken().is(Token::plus) ||
         parser.getToken().is(Token::minus)) {
    bool subtract = parser.getToken().is(Token::minus);
    SMLoc opLoc = parser.getCurrentLoc();
    parser.consumeToken();
    AffineExpr rhs = parseTerm();
    if (!rhs)
      return AffineExpr();
    // Has to come before the expression is built, while both constants are still known to be in
    // range.
    if (addOverflows(lhs, rhs, subtract))
      return fail(opLoc, "constant affine expression overflows 64 bits");
    lhs = subtract ? lhs - rhs : lhs + rhs;
  }
  return lhs;
}

AffineExpr AffineParser::parseTerm() {
  AffineExpr lhs = parseUnary();
  if (!lhs)
    return AffineExpr();
  // The four operators share one level and group to the left, so `d0 floordiv 2 * 4` is `(d0
  // floordiv 2) * 4`. Operands come from parseUnary, which lets `2 * -d0` do without parentheses.
  while (true) {
    const Token &tok = parser.getToken();
    enum { None, Mul, FloorDiv, CeilDiv, Mod } op = None;
    if (tok.is(Token::star))
      op = Mul;
    else if (tok.isKeyword("floordiv"))
      op = FloorDiv;
    else if (tok.isKeyword("ceildiv"))
      op = CeilDiv;
    else if (tok.isKeyword("mod"))
      op = Mod;
    // The token belongs to someone else, such as the `+` that parseExpr waits for, so it is left
    // unread.
    if (op == None)
      return lhs;
    // Spelling and location are taken before the operator is consumed, so that later errors name
    // it and point at it.
    StringRef opName = tok.getSpelling();
    SMLoc opLoc = parser.getCurrentLoc();
    parser.consumeToken();
    AffineExpr rhs = parseUnary();
    if (!rhs)
      return AffineExpr();
    if (op == Mul) {
      // `s0 * d0` and `s0 * s1` pass, `d0 * d1` does not.
      if (!lhs.isSymbolicOrConstant() && !rhs.isSymbolicOrConstant())
        return fail(opLoc, "non-affine expression: at least one of the "
                           "multiply operands has to be either a constant or "
                           "symbolic");
      auto l = dyn_cast<AffineConstantExpr>(lhs);
      auto r = dyn_cast<AffineConstantExpr>(rhs);
      int64_t product;
      if (l && r && __builtin_mul_overflow(l.getValue(), r.getValue(), &product))
        return fail(opLoc, "constant affine expression overflows 64 bits");
      lhs = lhs * rhs;
      continue;
    }
    if (!rhs.isSymbolicOrConstant())
      return fail(opLoc, "non-affine expression: right operand of " + opName +
                             " has to be either a constant or symbolic");
    // A constant divisor can be judged now; a symbolic one such as `d0 mod s0` has no value yet
    // and goes through.
    if (auto divisor = dyn_cast<AffineConstantExpr>(rhs)) {
      if (divisor.getValue() <= 0)
        return fail(opLoc, "the right operand of " + opName +
                               " must be a positive constant");
    }
    if (op == FloorDiv)
      lhs = lhs.floorDiv(rhs);
    else if (op == CeilDiv)
      lhs = lhs.ceilDiv(rhs);
    else
      lhs = lhs % rhs;
  }
}

AffineExpr AffineParser::parseUnary() {
  // Both ways of nesting, `- -x` and `((x))`, come through here, so this one guard bounds the
  // recursion of the whole expression grammar.
  NestingGuard guard(parser.getState());
  if (guard.exceeded()) {
    (void)parser.emitNestingError();
    return AffineExpr();
  }
  if (parser.getToken().is(Token::minus)) {
    SMLoc loc = parser.getCurrentLoc();
    parser.consumeToken();
    AffineExpr operand = parseUnary();
    if (!operand)
      return AffineExpr();
    // INT64_MIN has no positive counterpart in 64 bits. No literal yields it, but an operand such
    // as `(-9223372036854775807 - 1)` can fold to it.
    if (auto constant = dyn_cast<AffineConstantExpr>(operand))
      if (constant.getValue() == INT64_MIN)
        return fail(loc, "constant affine expression overflows 64 bits");
    return -operand;
  }
  return parsePrimary();
}

AffineExpr AffineParser::parsePrimary() {
  const Token &tok = parser.getToken();
  SMLoc loc = parser.getCurrentLoc();
  if (tok.is(Token::l_paren)) {
    parser.consumeToken();
    AffineExpr inner = parseExpr();
    if (!inner ||
        failed(parser.parseToken(Token::r_paren, "expected ')' in affine "
                                                 "expression")))
      return AffineExpr();
    return inner;
  }
  if (tok.is(Token::integer)) {
    std::optional<uint64_t> value = tok.getUInt64IntegerValue();
    // The sign is handled by parseUnary, so this sees a bare magnitude, at most
    // 9223372036854775807.
    if (!value || *value > uint64_t(INT64_MAX))
      return fail(loc, "constant too large for an affine expression");
    parser.consumeToken();
    return getAffineConstantExpr(int64_t(*value), parser.getContext());
  }
  if (tok.is(Token::bare_identifier)) {
    StringRef name = tok.getSpelling();
    // The table holds finished expressions, so a use of a name simply returns the one made at its
    // declaration.
    for (const auto &entry : identifiers) {
      if (entry.first == name) {
        parser.consumeToken();
        return entry.second;
      }
    }
    return fail(loc, "use of undeclared identifier '" + name + "'");
  }
  parser.emitWrongTokenError("expected affine expression");
  return AffineExpr();
}

// Starts at the `(` of the dimension list and stops after the results; the surrounding `<` and `>`
// are left to the caller.
AffineMap Parser::parseAffineMapBody() {
  AffineParser affineParser(*this);
  return affineParser.parseMap();
}
