//===- TypeParser.cpp - Builtin types and dimension lists -----------------===//

#include "Parser.h"

#include "pelmo/IR/BuiltinAttributeInterfaces.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>

using namespace pelmo;
using namespace pelmo::detail;

/// Widest integer type accepted; keeps attribute values of such types from
/// asking for unbounded storage.
static constexpr unsigned kMaxIntegerWidth = IntegerType::kMaxWidth;

/// `iN`, `siN`, `uiN` with N all digits.
static bool isIntegerTypeSpelling(StringRef s) {
  StringRef digits = s;
  // A prefix is stripped only where it matches, so `si8` fails the first test, loses `si` in the
  // second and leaves `8`. `index` loses its `i` here and is turned down at the `n` by the digit
  // loop.
  if (!digits.consume_front("i") && !digits.consume_front("si") &&
      !digits.consume_front("ui"))
    return false;
  // A bare `i`, `si` or `ui` is no integer type. parseIntegerTypeFromSpelling relies on this check
  // and the digit loop: it strips the prefix and converts the rest without testing it again.
  if (digits.empty())
    return false;
  for (char c : digits)
    if (!Lexer::isDigit(c))
      return false;
  return true;
}

// Looks at the current token without consuming it. A yes is no promise that the type exists: `f99`
// passes here and is reported later by parseKeywordType.
bool Parser::isTypeStart() const {
  const Token &tok = getToken();
  switch (tok.getKind()) {
  case Token::l_paren:
  case Token::exclamation_identifier:
    return true;
  case Token::bare_identifier: {
    StringRef s = tok.getSpelling();
    if (s == "index" || s == "none" || s == "token" || s == "vector" ||
        s == "memref" || s == "bf16" || s == "tf32")
      return true;
    // iN, siN, uiN and the float types fN...
    if (isIntegerTypeSpelling(s))
      return true;
    // One digit after the `f` is enough, which lets in spellings such as `f8E4M3FN`. `bf16` and
    // `tf32` do not have this shape and so are listed by name above; a new float keyword of
    // another shape must be added there too, or optional types and unbracketed lists will not see
    // it.
    return s.size() >= 2 && s[0] == 'f' && Lexer::isDigit(s[1]);
  }
  default:
    return false;
  }
}

Type Parser::parseType() {
  // The guard lives until the type has been read, so each type nested in this one counts one level
  // more.
  NestingGuard guard(state);
  if (guard.exceeded()) {
    (void)emitNestingError();
    return Type();
  }
  if (getToken().is(Token::l_paren))
    return parseFunctionType();
  return parseNonFunctionType();
}

// Three outcomes: nullopt with nothing consumed when no type starts here, failure when one started
// but could not be read, and success with `type` set.
OptionalParseResult Parser::parseOptionalType(Type &type) {
  if (!isTypeStart())
    return std::nullopt;
  type = parseType();
  return failure(!type);
}

ParseResult Parser::parseTypeListNoParens(SmallVectorImpl<Type> &elements) {
  if (!isTypeStart())
    return success();
  return parseCommaSeparatedList(Delimiter::None, [&]() -> ParseResult {
    Type type = parseType();
    if (!type)
      return failure();
    // Types are appended as they are read, so after a failure `elements` still holds those that
    // came before the bad one.
    elements.push_back(type);
    return success();
  });
}

ParseResult Parser::parseTypeListParens(SmallVectorImpl<Type> &elements) {
  if (failed(parseToken(Token::l_paren, "expected '('")))
    return failure();
  // The list is a level on top of those its elements count in parseType. For `(i32) -> i32` read
  // by parseType from depth 0, the function type is level 1, the input list level 2 and the input
  // `i32` level 3.
  NestingGuard guard(state);
  if (guard.exceeded())
    return emitNestingError();
  // `()` has to be caught before the list is read, because the element callback insists on a type.
  if (consumeIf(Token::r_paren))
    return success();
  if (failed(parseCommaSeparatedList(Delimiter::None, [&]() -> ParseResult {
        Type type = parseType();
        if (!type)
          return failure();
        elements.push_back(type);
        return success();
      })))
    return failure();
  return parseToken(Token::r_paren, "expected ')'");
}

// An opening parenthesis is taken as the start of a result list, so a function type as result
// needs parentheses of its own: `() -> (() -> i32)`. In `() -> () -> i32` the second `()` is an
// empty result list and `-> i32` is left unread.
ParseResult Parser::parseFunctionResultTypes(SmallVectorImpl<Type> &elements) {
  if (getToken().is(Token::l_paren))
    return parseTypeListParens(elements);
  // A level of its own, as in parentheses: the printer drops them for a
  // single result.
  NestingGuard guard(state);
  if (guard.exceeded())
    return emitNestingError();
  Type type = parseNonFunctionType();
  if (!type)
    return failure();
  elements.push_back(type);
  return success();
}

Type Parser::parseFunctionType() {
  SmallVector<Type, 4> inputs, results;
  if (failed(parseTypeListParens(inputs)) ||
      failed(parseToken(Token::arrow, "expected '->' in function type")) ||
      failed(parseFunctionResultTypes(results)))
    return Type();
  // Look in the cache of recent function types first.
  uint64_t h = inputs.size() * 7 + results.size();
  // Types are hashed by the address of their storage, in order, with the low four bits shifted out
  // because alignment tends to make them alike. The seed takes in both counts: two inputs and one
  // result start from 15. Overflow just wraps, as the hash only picks a slot.
  for (Type t : inputs)
    h = h * 31 + (uintptr_t(t.getAsOpaquePointer()) >> 4);
  for (Type t : results)
    h = h * 37 + (uintptr_t(t.getAsOpaquePointer()) >> 4);
  // Each hash has a single slot, and a signature that lands on a taken one replaces its content.
  // The inputs and results are complete by now, so no nested function type can change the slot
  // while this reference is in use.
  FunctionType &slot = state.functionTypeCache[h % 64];
  auto same = [](ArrayRef<Type> a, ArrayRef<Type> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  };
  // The null test comes first because an unused slot holds no type to ask for inputs. The full
  // comparison is needed since different signatures can share a slot.
  if (slot && same(slot.getInputs(), inputs) && same(slot.getResults(), results))
    return slot;
  slot = FunctionType::get(getContext(), inputs, results);
  return slot;
}

Type Parser::parseIntegerTypeFromSpelling(StringRef spelling) {
  IntegerType::SignednessSemantics signedness = IntegerType::Signless;
  // `spelling` must have passed isIntegerTypeSpelling: when neither two-letter prefix matches, the
  // one character dropped is taken to be the `i`.
  StringRef digits = spelling;
  if (digits.consume_front("si"))
    signedness = IntegerType::Signed;
  else if (digits.consume_front("ui"))
    signedness = IntegerType::Unsigned;
  else
    digits = digits.drop_front();
  uint64_t width = 0;
  // Stopping as soon as the limit is passed keeps a long run of digits from wrapping round to a
  // valid width. The value left behind is still above the limit, so the check below rejects it.
  // Leading zeros are harmless: `i032` gives 32, while `i000` gives 0 and is refused.
  for (char c : digits) {
    width = width * 10 + uint64_t(c - '0');
    if (width > kMaxIntegerWidth)
      break;
  }
  if (width == 0 || width > kMaxIntegerWidth) {
    // The token is consumed only on success, so this error points at the type's own spelling.
    emitError("invalid integer width: must be between 1 and " +
              Twine(kMaxIntegerWidth) + " bits");
    return Type();
  }
  consumeToken();
  return IntegerType::get(getContext(), unsigned(width), signedness);
}

/// The float type spelled `spelling`, or null.
static Type getFloatTypeBySpelling(StringRef spelling, PelmoContext *ctx) {
  struct Entry {
    const char *spelling;
    Type (*get)(PelmoContext *);
  };
  // Lambdas without captures convert to plain function pointers. Spellings are compared whole, so
  // `f8E4M3` cannot match the `f8E4M3FN` entry and the order of entries does not matter.
  static const Entry table[] = {
      {"f16", [](PelmoContext *c) -> Type { return Float16Type::get(c); }},
      {"bf16", [](PelmoContext *c) -> Type { return BFloat16Type::get(c); }},
      {"f32", [](PelmoContext *c) -> Type { return Float32Type::get(c); }},
      {"f64", [](PelmoContext *c) -> Type { return Float64Type::get(c); }},
      {"f128", [](PelmoContext *c) -> Type { return Float128Type::get(c); }},
      {"tf32", [](PelmoContext *c) -> Type { return FloatTF32Type::get(c); }},
      {"f8E5M2", [](PelmoContext *c) -> Type { return Float8E5M2Type::get(c); }},
      {"f8E4M3", [](PelmoContext *c) -> Type { return Float8E4M3Type::get(c); }},
      {"f8E4M3FN",
       [](PelmoContext *c) -> Type { return Float8E4M3FNType::get(c); }},
      {"f8E5M2FNUZ",
       [](PelmoContext *c) -> Type { return Float8E5M2FNUZType::get(c); }},
      {"f8E4M3FNUZ",
       [](PelmoContext *c) -> Type { return Float8E4M3FNUZType::get(c); }},
      {"f8E4M3B11FNUZ",
       [](PelmoContext *c) -> Type { return Float8E4M3B11FNUZType::get(c); }},
      {"f8E3M4", [](PelmoContext *c) -> Type { return Float8E3M4Type::get(c); }},
      {"f8E8M0FNU",
       [](PelmoContext *c) -> Type { return Float8E8M0FNUType::get(c); }},
      {"f6E2M3FN",
       [](PelmoContext *c) -> Type { return Float6E2M3FNType::get(c); }},
      {"f6E3M2FN",
       [](PelmoContext *c) -> Type { return Float6E3M2FNType::get(c); }},
      {"f4E2M1FN",
       [](PelmoContext *c) -> Type { return Float4E2M1FNType::get(c); }},
  };
  for (const Entry &entry : table)
    if (spelling == entry.spelling)
      return entry.get(ctx);
  return Type();
}

Type Parser::parseNonFunctionType() {
  const Token &tok = getToken();
  if (tok.is(Token::exclamation_identifier))
    return parseExtendedType();
  if (tok.isNot(Token::bare_identifier)) {
    emitWrongTokenError("expected non-function type");
    return Type();
  }
  // `tok` refers to the parser's live token and changes once that is consumed. This copy of the
  // view still points at the keyword afterwards, when it is used as the cache key.
  StringRef spelling = tok.getSpelling();
  // These two keywords do not settle the type by themselves, so they must branch off before the
  // keyword cache; parseShapedType caches them by their whole text.
  if (spelling == "vector")
    return parseShapedType(/*isVector=*/true);
  if (spelling == "memref")
    return parseShapedType(/*isVector=*/false);
  uint32_t cached = state.keywordTypeNames.lookup(spelling);
  if (cached != NameTable::kNotFound) {
    consumeToken();
    return state.keywordTypes[cached];
  }
  Type type = parseKeywordType(spelling);
  // Failed readings are not remembered, so a bad keyword is reported each time it occurs.
  if (type && spelling.data() >= state.lex.getBufferStart() &&
      spelling.data() < state.lex.getBufferEnd()) {
    // The index is taken before the push, so it is that of the type about to be added. The two
    // steps must stay together, as the name table and the vector grow in step.
    state.keywordTypeNames.set(spelling, uint32_t(state.keywordTypes.size()));
    state.keywordTypes.push_back(type);
  }
  return type;
}

/// A type spelled by the keyword `spelling` (the current token), consumed.
Type Parser::parseKeywordType(StringRef spelling) {
  PelmoContext *ctx = getContext();
  Type simple;
  // The integer path consumes its own token, while the other keywords share the consumeToken
  // below.
  if (isIntegerTypeSpelling(spelling))
    return parseIntegerTypeFromSpelling(spelling);
  if (spelling == "index")
    simple = IndexType::get(ctx);
  else if (spelling == "none")
    simple = NoneType::get(ctx);
  else if (spelling == "token")
    simple = TokenType::get(ctx);
  else
    simple = getFloatTypeBySpelling(spelling, ctx);
  if (simple) {
    consumeToken();
    return simple;
  }
  emitError("expected non-function type");
  return Type();
}

//===----------------------------------------------------------------------===//
// Dimension lists
//===----------------------------------------------------------------------===//

/// Whether the current token is the `x` separator of a dimension list: a
/// bare identifier starting with 'x' (`x`, `x8`, `xf32`) or the `0x` of an
/// integer read as hex (`0x8` is 0, x, 8 here).
ParseResult Parser::parseXInDimensionList() {
  const Token &tok = getToken();
  // An integer token is refused here, even `0x8`. parseDimension deals with that case by re-lexing
  // after the `0`, which leaves `x8` as the current token.
  if (tok.isNot(Token::bare_identifier) || tok.getSpelling()[0] != 'x')
    return emitWrongTokenError("expected 'x' in dimension list");
  // Re-lex what follows the 'x' so that `x32xf32` yields `32` then `xf32`.
  resetToken(tok.getLoc() + 1);
  return success();
}

ParseResult
Parser::parseDimensionListRanked(SmallVectorImpl<int64_t> &dimensions,
                                 bool allowDynamic, bool withTrailingX,
                                 SmallVectorImpl<bool> *scalable) {
  // A `[` opens a size only when the caller collects scalable flags; otherwise it ends the list.
  auto atDimension = [&]() {
    const Token &tok = getToken();
    return tok.is(Token::integer) || tok.is(Token::question) ||
           (scalable && tok.is(Token::l_square));
  };
  // The first letter alone decides, so in the form without a trailing `x` a word such as `xyz`
  // after the last size is taken for a separator and then fails as a missing size.
  auto atSeparator = [&]() {
    const Token &tok = getToken();
    return tok.is(Token::bare_identifier) && tok.getSpelling()[0] == 'x';
  };
  // Reads one size; leaves the token after it current.
  auto parseDimension = [&]() -> ParseResult {
    bool isScalable = false;
    SMLoc scalableLoc = getCurrentLoc();
    if (scalable && consumeIf(Token::l_square))
      isScalable = true;
    const Token &tok = getToken();
    if (tok.is(Token::question)) {
      if (!allowDynamic)
        return emitError("expected static shape");
      if (isScalable)
        return emitError(scalableLoc, "scalable dimensions must be static");
      consumeToken();
      dimensions.push_back(ShapedType::kDynamic);
    } else if (tok.is(Token::integer)) {
      StringRef spelling = tok.getSpelling();
      // A size can therefore not be written in hex. `0x4xf32` records 0 here and continues at
      // `x4xf32`, which gives the sizes 0 and 4 and then `f32`.
      if (spelling.size() > 1 && spelling[1] == 'x') {
        // `0x8...` lexed as hex: it is the size 0 followed by the separator.
        dimensions.push_back(0);
        resetToken(tok.getLoc() + 1);
      } else {
        std::optional<uint64_t> value = tok.getUInt64IntegerValue();
        // Sizes are stored signed, so a larger value would turn negative in the cast. A literal
        // that does not fit 64 bits has no value at all and is refused as well.
        if (!value || *value > uint64_t(INT64_MAX))
          return emitError("invalid dimension");
        dimensions.push_back(int64_t(*value));
        consumeToken();
      }
    } else {
      return emitWrongTokenError("expected dimension size");
    }
    if (isScalable &&
        failed(parseToken(Token::r_square, "expected ']' after scalable size")))
      return failure();
    // One flag is added per size, fixed sizes included, which keeps the two lists parallel:
    // `4x[8]x` gives sizes 4, 8 and flags false, true.
    if (scalable)
      scalable->push_back(isScalable);
    return success();
  };

  if (withTrailingX) {
    // `AxBx...x` followed by whatever the caller reads next.
    while (atDimension()) {
      if (failed(parseDimension()) || failed(parseXInDimensionList()))
        return failure();
    }
    return success();
  }
  // `AxB...xZ`: ends at the last size.
  if (!atDimension())
    return success();
  if (failed(parseDimension()))
    return failure();
  while (atSeparator()) {
    if (failed(parseXInDimensionList()) || failed(parseDimension()))
      return failure();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// Shaped types
//===----------------------------------------------------------------------===//

/// `vector<...>` or `memref<...>` (the current token is the keyword): from
/// the cache when the same text was read before, else read and remembered.
Type Parser::parseShapedType(bool isVector) {
  auto read = [&] { return isVector ? parseVectorType() : parseMemRefType(); };
  // The scan starts after the keyword but the span includes it. Both kinds share one cache, so
  // without the keyword `vector<4xf32>` and `memref<4xf32>` would have the same key.
  StringRef text = getPlainSpan(getToken().getEndLoc(), '<', '>');
  if (text.empty())
    return read();
  if (const Type *cached = lookupSpan(state.shapedTypeSpans, text))
    return *cached;
  Type type = read();
  // The scan only matches brackets, so the text is recorded only if the real reading ended at the
  // same place. The guards taken while reading are released by now, so the depth is the one the
  // lookup used.
  if (type && readWholeSpan(text))
    state.shapedTypeSpans.record(text, state.nestingDepth, type);
  return type;
}

Type Parser::parseVectorType() {
  // Taken before the keyword is consumed, so that errors from getChecked point at `vector` and not
  // past the type.
  SMLoc startLoc = getCurrentLoc();
  consumeToken(); // vector
  if (failed(parseToken(Token::less, "expected '<' in vector type")))
    return Type();
  SmallVector<int64_t, 4> shape;
  SmallVector<bool, 4> scalableDims;
  if (failed(parseDimensionListRanked(shape, /*allowDynamic=*/false,
                                      /*withTrailingX=*/true, &scalableDims)))
    return Type();
  Type elementType = parseType();
  if (!elementType ||
      failed(parseToken(Token::greater, "expected '>' in vector type")))
    return Type();
  bool anyScalable = false;
  for (bool s : scalableDims)
    anyScalable |= s;
  // A vector without scalable sizes is built with an empty flag list, not with one that is all
  // false.
  if (!anyScalable)
    scalableDims.clear();
  return VectorType::getChecked(
      [&]() -> InFlightDiagnostic { return emitError(startLoc, Twine()); },
      shape, elementType, scalableDims);
}

Type Parser::parseMemRefType() {
  SMLoc startLoc = getCurrentLoc();
  consumeToken(); // memref
  if (failed(parseToken(Token::less, "expected '<' in memref type")))
    return Type();
  bool ranked = true;
  SmallVector<int64_t, 4> shape;
  // In `*xf32` the star stands in place of the sizes and its `x` is still required. `ranked` has
  // to be kept apart from `shape`, which is also empty for the rank-0 `memref<f32>`.
  if (getToken().is(Token::star)) {
    consumeToken();
    ranked = false;
    if (failed(parseXInDimensionList()))
      return Type();
  } else if (failed(parseDimensionListRanked(shape, /*allowDynamic=*/true,
                                             /*withTrailingX=*/true))) {
    return Type();
  }
  Type elementType = parseType();
  if (!elementType)
    return Type();

  // Then an optional layout (ranked only) and an optional memory space.
  Attribute layout, memorySpace;
  while (consumeIf(Token::comma)) {
    SMLoc attrLoc = getCurrentLoc();
    Attribute attr = parseAttribute();
    if (!attr)
      return Type();
    // What an attribute is, not its position, decides its role: one with the layout interface is
    // the layout, anything else the memory space. So `memref<4xf32, 3>` has a memory space and no
    // layout.
    if (isa<MemRefLayoutAttrInterface>(attr)) {
      if (!ranked) {
        emitError(attrLoc, "cannot have a layout for an unranked memref type");
        return Type();
      }
      // Testing `memorySpace` as well enforces the order: a layout that comes after the memory
      // space is refused even if it is the first layout.
      if (layout || memorySpace) {
        emitError(attrLoc, "expected the layout before the memory space and "
                           "at most one of each");
        return Type();
      }
      layout = attr;
      continue;
    }
    if (memorySpace) {
      emitError(attrLoc, "multiple memory spaces specified in memref type");
      return Type();
    }
    memorySpace = attr;
  }
  if (failed(parseToken(Token::greater, "expected '>' in memref type")))
    return Type();

  auto emitter = [&]() -> InFlightDiagnostic {
    return emitError(startLoc, Twine());
  };
  if (!ranked)
    return UnrankedMemRefType::getChecked(emitter, elementType, memorySpace);
  // An omitted layout or memory space is passed on as a null attribute.
  return MemRefType::getChecked(
      emitter, shape, elementType,
      layout ? cast<MemRefLayoutAttrInterface>(layout)
             : MemRefLayoutAttrInterface(),
      memorySpace);
}
