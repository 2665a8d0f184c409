//===- AttributeParser.cpp - Builtin attributes ---------------------------===//

#include "Parser.h"

#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

using namespace pelmo;
using namespace pelmo::detail;

// Turns tokens into builtin attributes: numbers, strings, keywords, lists, dictionaries, dense
// arrays and vectors, strided layouts, affine maps, and types used as values. parseAttribute
// dispatches on the current token and recurses for list elements and dictionary values;
// isAttributeStart has to accept the same starts, because parseOptionalAttribute trusts it to
// report absence before anything is consumed. Numeric text is held as a Literal and becomes an
// attribute in buildNumericAttr once its type is known. Failure travels back as a null attribute
// or a failed ParseResult. ParserState carries the nesting depth and the dictionary and integer
// caches from one call to the next.
bool Parser::isAttributeStart() const {
  const Token &tok = getToken();
  switch (tok.getKind()) {
  case Token::l_square:
  case Token::l_brace:
  case Token::integer:
  case Token::floatliteral:
  case Token::string:
  case Token::hash_identifier:
    return true;
  case Token::minus: {
    Lexer peek = state.lex;
    Token next = peek.lexToken();
    return next.is(Token::integer) || next.is(Token::floatliteral);
  }
  case Token::bare_identifier: {
    StringRef s = tok.getSpelling();
    if (s == "true" || s == "false" || s == "unit" || s == "dense" ||
        s == "array" || s == "strided" || s == "affine_map")
      return true;
    return isTypeStart();
  }
  default:
    return isTypeStart();
  }
}

// Has three outcomes: nullopt when no attribute starts here, with the token stream untouched;
// failure when one starts but cannot be read; success with `attribute` set. Callers must test for
// a value before testing for failure.
OptionalParseResult Parser::parseOptionalAttribute(Attribute &attribute,
                                                   Type type) {
  if (!isAttributeStart())
    return std::nullopt;
  attribute = parseAttribute(type);
  return failure(!attribute);
}

// Null means failure. The guard counts one level per call, and since lists and dictionaries come
// back here for their contents, it bounds the recursion on deeply nested input. `type` is a hint
// that reaches only numbers and dialect attributes.
Attribute Parser::parseAttribute(Type type) {
  NestingGuard guard(state);
  if (guard.exceeded()) {
    (void)emitNestingError();
    return Attribute();
  }
  PelmoContext *ctx = getContext();
  const Token &tok = getToken();
  switch (tok.getKind()) {
  case Token::l_square: {
    SmallVector<Attribute, 4> elements;
    if (failed(parseCommaSeparatedList(Delimiter::Square, [&]() -> ParseResult {
          // No type hint is passed down, so an element may carry its own suffix: `[1 : i8, 2]`
          // holds an i8 and a default i64.
          Attribute element = parseAttribute();
          if (!element)
            return failure();
          elements.push_back(element);
          return success();
        })))
      return Attribute();
    return ArrayAttr::get(ctx, elements);
  }
  case Token::l_brace: {
    NamedAttrList attrs;
    if (failed(parseAttributeDict(attrs)))
      return Attribute();
    return attrs.getDictionary(ctx);
  }
  case Token::hash_identifier:
    return parseExtendedAttr(type);
  case Token::integer:
  case Token::floatliteral:
  case Token::minus:
    return parseDecOrFloatAttr(type);
  case Token::string: {
    // Without escapes the text is the spelling itself: no copy needed.
    StringRef raw = tok.getSpelling().drop_front().drop_back();
    // The value must be built before consumeToken, while `tok` still stands for the string.
    StringAttr value = raw.contains('\\')
                           ? StringAttr::get(ctx, tok.getStringValue())
                           : StringAttr::get(ctx, raw);
    consumeToken();
    return value;
  }
  case Token::bare_identifier: {
    StringRef s = tok.getSpelling();
    // `s` views the source buffer, so it can still be compared after the keyword has been
    // consumed. A keyword added to this chain also belongs in isAttributeStart, or
    // parseOptionalAttribute may treat it as absent.
    if (s == "true" || s == "false") {
      consumeToken();
      return BoolAttr::get(ctx, s == "true");
    }
    if (s == "unit") {
      consumeToken();
      return UnitAttr::get(ctx);
    }
    if (s == "dense")
      return parseDenseElementsAttr();
    if (s == "array")
      return parseDenseArrayAttr();
    if (s == "strided")
      return parseStridedLayoutAttr();
    if (s == "affine_map")
      return parseAffineMapAttr();
    break;
  }
  default:
    break;
  }
  // Reached by tokens that matched no attribute form above, including other bare identifiers, so
  // the keywords above take precedence over a type spelled the same way. `i32` on its own becomes
  // a TypeAttr.
  if (isTypeStart()) {
    Type value = parseType();
    if (!value)
      return Attribute();
    return TypeAttr::get(value);
  }
  emitWrongTokenError("expected attribute value");
  return Attribute();
}

/// From the cache when the same plain text was read before, else read and
/// remembered (see ParserState::dictionarySpans).
ParseResult Parser::parseAttributeDict(NamedAttrList &attributes) {
  StringRef text;
  if (getToken().is(Token::l_brace))
    text = getPlainSpan(getToken().getLoc(), '{', '}');
  // An empty span means there is nothing to use as a cache key. This also covers a missing `{`,
  // which the entry parser then gets to diagnose.
  if (text.empty())
    return parseAttributeDictEntries(attributes);

  // A hit appends the stored entries without parsing them again. This branch consumes no tokens
  // itself; moving past the text is left to lookupSpan.
  if (const auto *cached = lookupSpan(state.dictionarySpans, text)) {
    attributes.append(*cached);
    return success();
  }
  // The caller's list may already hold entries. With 2 present and 3 read here, only indices 2 to
  // 4 are recorded; storing the whole list would leak the caller's entries into later hits.
  size_t before = attributes.size();
  if (failed(parseAttributeDictEntries(attributes)))
    return failure();
  if (readWholeSpan(text)) {
    ArrayRef<NamedAttribute> read = attributes.getAttrs().drop_front(before);
    state.dictionarySpans.record(text, state.nestingDepth,
                                 SmallVector<NamedAttribute, 4>(read.begin(), read.end()));
  }
  return success();
}

// Takes a nesting level of its own, because this path does not pass through parseAttribute, whose
// guard already covers a dictionary used as an attribute value.
ParseResult Parser::parseOpAttributeDict(NamedAttrList &attributes) {
  NestingGuard level(state);
  if (level.exceeded())
    return emitNestingError();
  return parseAttributeDict(attributes);
}

// Appends to `attributes` as it goes, so entries read before an error stay in the list. Duplicates
// are detected within this one dictionary, not against names the caller already had.
ParseResult Parser::parseAttributeDictEntries(NamedAttrList &attributes) {
  PelmoContext *ctx = getContext();
  // Names seen so far; a set only once the dictionary is large.
  SmallVector<StringRef, 8> seenSmall;
  std::unordered_set<StringRef, StringRefHash> seenLarge;
  // Tests and records in one step, so it must run exactly once per name. The first 16 names are
  // compared linearly; the 17th distinct one copies them into the set, which then answers all
  // further queries. The views must outlive the entry that produced them, which is why they come
  // from the StringAttr and not from the local `text`.
  auto seenBefore = [&](StringRef name) {
    if (seenLarge.empty() && seenSmall.size() < 16) {
      for (StringRef seen : seenSmall)
        if (seen == name)
          return true;
      seenSmall.push_back(name);
      return false;
    }
    if (seenLarge.empty())
      seenLarge.insert(seenSmall.begin(), seenSmall.end());
    return !seenLarge.insert(name).second;
  };

  return parseCommaSeparatedList(Delimiter::Braces, [&]() -> ParseResult {
    const Token &tok = getToken();
    // Saved before the name is consumed, so that a duplicate is reported at the name and not at
    // the token after it.
    SMLoc nameLoc = getCurrentLoc();
    StringAttr name;
    if (tok.is(Token::bare_identifier)) {
      name = getIdentifier(tok.getSpelling());
    } else if (tok.is(Token::string)) {
      std::string text = tok.getStringValue();
      if (text.empty())
        return emitError("expected valid attribute name");
      name = StringAttr::get(ctx, text);
    } else {
      return emitWrongTokenError("expected attribute name");
    }
    consumeToken();
    if (seenBefore(name.getValue()))
      return emitError(nameLoc, "duplicate key '" + name.getValue() +
                                    "' in dictionary attribute");
    // A name without `=` is shorthand for a unit value: `{a, b = 1}` stores `a` as UnitAttr and
    // `b` as an i64.
    if (!consumeIf(Token::equal)) {
      attributes.append(name, UnitAttr::get(ctx));
      return success();
    }
    Attribute value = parseAttribute();
    if (!value)
      return failure();
    attributes.append(name, value);
    return success();
  });
}

//===----------------------------------------------------------------------===//
// Numbers
//===----------------------------------------------------------------------===//

namespace {
/// One numeric or boolean literal as written, turned into an attribute once
/// its type is known.
struct Literal {
  // Held by value, since the parser moves on before the literal is converted: `dense<...>` reads
  // its elements first and their type last.
  Token tok;
  // The minus is a separate token, so the sign is kept beside the unsigned spelling and applied
  // during conversion.
  bool negative = false;
  // Start of the literal, at the minus sign when there is one. Errors found later, during
  // conversion, still point here.
  SMLoc loc;
};
} // namespace

/// An integer or float attribute of `type` for `literal`; reports at the
/// literal and returns null when the literal does not fit the type.
static Attribute buildNumericAttr(Parser &parser, const Literal &literal,
                                  Type type) {
  const Token &tok = literal.tok;
  if (tok.is(Token::bare_identifier)) {
    // true / false.
    bool value = tok.getSpelling() == "true";
    // `true` and `false` are accepted for 1-bit integers only; they do not convert to wider
    // integers or floats.
    if (type.isInteger(1))
      return IntegerAttr::get(type, int64_t(value));
    parser.emitError(literal.loc, "boolean value not valid for specified type");
    return Attribute();
  }

  if (auto floatType = dyn_cast<FloatType>(type)) {
    if (!floatType.hasFloatSemantics()) {
      parser.emitError(literal.loc, "no value support for type ") << type;
      return Attribute();
    }
    const kesto::fltSemantics &semantics = floatType.getFloatSemantics();
    StringRef spelling = tok.getSpelling();
    // Only integer tokens with an `x` as second character count as hex. A decimal integer such as
    // `1 : f32` falls through to the ordinary float conversion below.
    bool isHex = tok.is(Token::integer) && spelling.size() > 2 && spelling[1] == 'x';
    if (isHex) {
      // A hex integer is the value's bit pattern.
      if (literal.negative) {
        parser.emitError(literal.loc,
                         "hexadecimal float literal should not have a "
                         "leading minus");
        return Attribute();
      }
      // The digits after `0x` fill the type's width directly: `0x3F800000 : f32` is 1.0. The sign
      // bit is part of the pattern (`0xBF800000` is -1.0), hence the rejection of a separate minus
      // above. More bits than the type holds is an error, not a truncation.
      std::optional<APInt> bits = APInt::fromString(
          floatType.getWidth(), spelling.drop_front(2), 16);
      if (!bits) {
        parser.emitError(literal.loc,
                         "hexadecimal float constant out of range for type");
        return Attribute();
      }
      return FloatAttr::get(type, APFloat(semantics, *bits));
    }
    FailureOr<APFloat> value = APFloat::fromString(semantics, spelling);
    if (failed(value)) {
      parser.emitError(literal.loc, "invalid floating point literal");
      return Attribute();
    }
    // The sign is flipped on the converted value, so `-0.0` keeps its negative zero.
    APFloat result = *value;
    if (literal.negative)
      result.changeSign();
    return FloatAttr::get(type, result);
  }

  // Float types have returned by now, so a float literal here is paired with a non-float type.
  // Past this check the token is an integer.
  if (tok.is(Token::floatliteral)) {
    parser.emitError(literal.loc,
                     "floating point value not valid for specified type");
    return Attribute();
  }

  unsigned width;
  bool isSigned = false, isUnsigned = false;
  // `index` is range-checked as a signed 64-bit integer. For IntegerType both flags may stay
  // false, which means signless and selects the more permissive range below.
  if (type.isIndex()) {
    width = 64;
    isSigned = true;
  } else if (auto intType = dyn_cast<IntegerType>(type)) {
    width = intType.getWidth();
    isSigned = intType.isSigned();
    isUnsigned = intType.isUnsigned();
  } else {
    parser.emitError(literal.loc, "integer literal not valid for specified type");
    return Attribute();
  }
  if (literal.negative && isUnsigned) {
    parser.emitError(literal.loc,
                     "negative integer literal not valid for unsigned integer "
                     "type");
    return Attribute();
  }
  // Literals that fit 64 bits, for types up to 64 bits, need no APInt
  // arithmetic.
  if (width <= 64) {
    // No value means the literal itself exceeds 64 bits; it then continues to the APInt path,
    // which does the range check.
    if (std::optional<uint64_t> magnitude = tok.getUInt64IntegerValue()) {
      bool fits;
      int64_t bits;
      // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined. For width 8
      // this gives 255, and signedMax becomes 127.
      uint64_t unsignedMax = width == 64 ? UINT64_MAX : (uint64_t(1) << width) - 1;
      uint64_t signedMax = unsignedMax >> 1;
      if (literal.negative) {
        // Down to -2^(w-1) for signed and signless types.
        fits = *magnitude <= signedMax + 1;
        // Negating in unsigned arithmetic avoids signed overflow when the magnitude is 2^63.
        bits = int64_t(uint64_t(0) - *magnitude);
      } else {
        // Signless types take the unsigned limit: `255 : i8` is accepted, while the same value for
        // a signed 8-bit type is out of range.
        fits = *magnitude <= (isSigned ? signedMax : unsignedMax);
        bits = int64_t(*magnitude);
      }
      if (!fits) {
        parser.emitError(literal.loc,
                         "integer constant out of range for attribute");
        return Attribute();
      }
      ParserState &state = parser.getState();
      // A 64-slot cache in which each type and value pair has a single possible slot. Colliding
      // pairs overwrite each other, so the full key is compared before a hit is used; a null
      // `attr` marks a slot not yet filled. Only values that passed the range check get this far.
      auto &slot = state.integerAttrCache[(uint64_t(bits) * 31 +
                                           (uintptr_t(type.getAsOpaquePointer()) >> 4)) %
                                          64];
      if (slot.attr && slot.type == type.getAsOpaquePointer() &&
          slot.value == bits)
        return slot.attr;
      Attribute attr = IntegerAttr::get(type, bits);
      slot = {type.getAsOpaquePointer(), bits, attr};
      return attr;
    }
  }
  // Handles types wider than 64 bits and literals too large for uint64_t.
  std::optional<APInt> value = getIntegerTokenValue(tok);
  if (!value) {
    parser.emitError(literal.loc, "integer constant out of range for attribute");
    return Attribute();
  }
  APInt v = literal.negative ? -*value : *value;
  // Signless values may be written signed or unsigned (`255 : i8`, `-1 : i8`).
  bool fits = isSigned     ? v.isSignedIntN(width)
              : isUnsigned ? v.isIntN(width)
                           : (v.isSignedIntN(width) ||
                              (!v.isNegative() && v.isIntN(width)));
  if (!fits) {
    parser.emitError(literal.loc, "integer constant out of range for attribute");
    return Attribute();
  }
  // Brings the value to exactly the type's width. Truncation drops only bits the range check
  // showed to be redundant; widening uses sign extension so that a negative literal keeps its
  // value.
  APInt exact = width <= v.getBitWidth() ? v.trunc(width) : v.sext(width);
  return IntegerAttr::get(type, exact);
}

// Reads an optional minus, a number and, when the caller gave no type, an optional `: type`
// suffix. With a type given, a following colon is left in the stream for the caller.
Attribute Parser::parseDecOrFloatAttr(Type type) {
  Literal literal;
  literal.loc = getCurrentLoc();
  literal.negative = consumeIf(Token::minus);
  literal.tok = getToken();
  if (literal.tok.isNot(Token::integer) &&
      literal.tok.isNot(Token::floatliteral)) {
    emitWrongTokenError("expected constant integer or floating point value");
    return Attribute();
  }
  consumeToken();
  if (!type && getToken().is(Token::colon)) {
    consumeToken();
    type = parseType();
    if (!type)
      return Attribute();
  }
  // Defaults for a bare number: `1.5` becomes f64 and `5` becomes i64.
  if (!type) {
    if (literal.tok.is(Token::floatliteral)) {
      type = Float64Type::get(getContext());
    } else {
      type = IntegerType::get(getContext(), 64);
    }
  }
  return buildNumericAttr(*this, literal, type);
}

//===----------------------------------------------------------------------===//
// array<T: ...>
//===----------------------------------------------------------------------===//

/// Appends the C++ representation of `attr` (an element of a dense array of
/// `elementType`) to `raw`.
static void appendRawElement(SmallVectorImpl<char> &raw, Type elementType,
                             Attribute attr) {
  // Copies the object bytes in host order, with no padding between elements, so the buffer can be
  // read as a plain array of the C++ type.
  auto append = [&](const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    raw.append(bytes, bytes + size);
  };
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    if (elementType.isF32()) {
      float value = floatAttr.getValue().convertToFloat();
      append(&value, sizeof(value));
    } else {
      // parseDenseArrayAttr admits only f32 and f64, so whatever is not f32 is a double.
      double value = floatAttr.getValue().convertToDouble();
      append(&value, sizeof(value));
    }
    return;
  }
  int64_t value = cast<IntegerAttr>(attr).getValue().getSExtValue();
  switch (elementType.getIntOrFloatBitWidth()) {
  case 1: {
    // Compared with zero rather than narrowed, because a set 1-bit value sign-extends to -1. The
    // element takes sizeof(bool) bytes, not one bit.
    bool b = value != 0;
    append(&b, sizeof(b));
    break;
  }
  case 8: {
    int8_t v = int8_t(value);
    append(&v, sizeof(v));
    break;
  }
  case 16: {
    int16_t v = int16_t(value);
    append(&v, sizeof(v));
    break;
  }
  case 32: {
    int32_t v = int32_t(value);
    append(&v, sizeof(v));
    break;
  }
  // Width 64, the only one left after the caller's check.
  default:
    append(&value, sizeof(value));
    break;
  }
}

Attribute Parser::parseDenseArrayAttr() {
  consumeToken(); // array
  if (failed(parseToken(Token::less, "expected '<' after 'array'")))
    return Attribute();
  SMLoc typeLoc = getCurrentLoc();
  Type elementType = parseType();
  if (!elementType)
    return Attribute();
  bool valid = elementType.isF32() || elementType.isF64();
  // Signed and unsigned integer types are refused along with unsupported widths. The switch in
  // appendRawElement depends on this list, so a width added here needs a matching case there.
  if (auto intType = dyn_cast<IntegerType>(elementType)) {
    unsigned w = intType.getWidth();
    valid = intType.isSignless() &&
            (w == 1 || w == 8 || w == 16 || w == 32 || w == 64);
  }
  if (!valid) {
    emitError(typeLoc, "expected i1, i8, i16, i32, i64, f32 or f64 element "
                       "type for a dense array, but got ")
        << elementType;
    return Attribute();
  }

  SmallVector<char, 64> raw;
  int64_t size = 0;
  // The colon and the elements are optional together: `array<i32>` is an empty array of size 0.
  if (consumeIf(Token::colon)) {
    if (failed(parseCommaSeparatedList(Delimiter::None, [&]() -> ParseResult {
          Literal literal;
          literal.loc = getCurrentLoc();
          literal.negative = consumeIf(Token::minus);
          literal.tok = getToken();
          bool isBool = literal.tok.isKeyword("true") ||
                        literal.tok.isKeyword("false");
          if (!isBool && literal.tok.isNot(Token::integer) &&
              literal.tok.isNot(Token::floatliteral))
            return emitWrongTokenError("expected integer or float literal");
          if (isBool && literal.negative)
            return emitError(literal.loc, "expected integer or float literal");
          consumeToken();
          // The element type comes first in this syntax, so each literal is converted and
          // range-checked as soon as it is read.
          Attribute element = buildNumericAttr(*this, literal, elementType);
          if (!element)
            return failure();
          appendRawElement(raw, elementType, element);
          // Counted separately, since `raw` measures bytes: three i32 elements give size 3 and 12
          // bytes.
          ++size;
          return success();
        })))
      return Attribute();
  }
  if (failed(parseToken(Token::greater, "expected '>' to close an array")))
    return Attribute();
  return DenseArrayAttr::get(getContext(), elementType, size, raw);
}

//===----------------------------------------------------------------------===//
// dense<...>
//===----------------------------------------------------------------------===//

namespace {
/// Reads the literal of `dense<...>`: a single element (a splat) or nested
/// lists whose shape is inferred.
class DenseLiteralParser {
public:
  explicit DenseLiteralParser(Parser &parser) : parser(parser) {}

  // A leading bracket decides the kind: `dense<5>` is a splat without a shape, while `dense<[5]>`
  // is a list of shape [1].
  ParseResult parse() {
    if (parser.getToken().is(Token::l_square)) {
      isSplat = false;
      return parseList(0);
    }
    return parseElement();
  }

  bool isSplat = true;
  // Dimensions with the outermost first. -1 marks a depth whose first list has not closed yet.
  // Stays empty for a splat.
  SmallVector<int64_t, 4> shape;
  // Flat, in source order, so the last dimension varies fastest.
  std::vector<Literal> elements;

private:
  ParseResult parseElement() {
    Literal literal;
    literal.loc = parser.getCurrentLoc();
    literal.negative = parser.consumeIf(Token::minus);
    literal.tok = parser.getToken();
    bool isBool =
        literal.tok.isKeyword("true") || literal.tok.isKeyword("false");
    if ((!isBool && literal.tok.isNot(Token::integer) &&
         literal.tok.isNot(Token::floatliteral)) ||
        (isBool && literal.negative))
      return parser.emitWrongTokenError("expected element literal of "
                                        "integer, float or boolean kind");
    parser.consumeToken();
    elements.push_back(literal);
    return success();
  }

  // Inner lists close before outer ones, so `shape` is filled from the deepest level outwards. For
  // `[[1, 2, 3], [4, 5, 6]]` the first inner list sets shape to [-1, 3], the second confirms the
  // 3, and the outer list's count of 2 completes [2, 3]. It recurses into itself, not through
  // parseAttribute, and so needs its own guard.
  ParseResult parseList(unsigned depth) {
    NestingGuard guard(parser.getState());
    if (guard.exceeded())
      return parser.emitNestingError();
    SMLoc listLoc = parser.getCurrentLoc();
    int64_t count = 0;
    bool sawList = false, sawElement = false;
    if (failed(parser.parseCommaSeparatedList(
            Parser::Delimiter::Square, [&]() -> ParseResult {
              ++count;
              if (parser.getToken().is(Token::l_square)) {
                sawList = true;
                return parseList(depth + 1);
              }
              sawElement = true;
              return parseElement();
            })))
      return failure();
    // Every leaf list (of elements, or empty) must sit at the same depth.
    if (sawList && sawElement)
      return parser.emitError(listLoc, "dense literal is invalid; ranks are "
                                       "not consistent between elements");
    // An empty list counts as a leaf too: `[]` has shape [0]. Comparing leaf depths rejects `[[1],
    // [[2]]]`, where no single list mixes elements and lists.
    if (!sawList) {
      if (leafDepth && *leafDepth != depth)
        return parser.emitError(listLoc, "dense literal is invalid; ranks are "
                                         "not consistent between elements");
      leafDepth = depth;
    }
    if (shape.size() <= depth)
      shape.resize(depth + 1, -1);
    // The first list closed at a depth fixes the size, and later ones must match: `[[1, 2], [3]]`
    // fails with 2 against 1.
    if (shape[depth] == -1)
      shape[depth] = count;
    else if (shape[depth] != count)
      return parser.emitError(listLoc, "dense literal is invalid; sizes are "
                                       "not consistent between elements");
    return success();
  }

  Parser &parser;
  // Depth of the first leaf list closed; unset until then.
  std::optional<unsigned> leafDepth;
};
} // namespace

static std::string shapeToString(ArrayRef<int64_t> shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i)
      text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

Attribute Parser::parseDenseElementsAttr() {
  consumeToken(); // dense
  if (failed(parseToken(Token::less, "expected '<' after 'dense'")))
    return Attribute();
  // The literal is read in full before its type, so elements stay unconverted until the vector
  // type has been parsed and the shapes agree.
  DenseLiteralParser literal(*this);
  if (failed(literal.parse()) ||
      failed(parseToken(Token::greater, "expected '>' to close a dense literal")) ||
      failed(parseToken(Token::colon, "expected ':' and the type of a dense "
                                      "literal")))
    return Attribute();
  SMLoc typeLoc = getCurrentLoc();
  Type type = parseType();
  if (!type)
    return Attribute();
  auto vectorType = dyn_cast<VectorType>(type);
  if (!vectorType) {
    emitError(typeLoc, "dense literal must have a vector type, but got ")
        << type;
    return Attribute();
  }
  ArrayRef<int64_t> typeShape = vectorType.getShape();
  // A splat has no shape to compare. The four-iterator form of std::equal also compares lengths,
  // so [6] does not match [2, 3].
  if (!literal.isSplat &&
      !std::equal(literal.shape.begin(), literal.shape.end(), typeShape.begin(),
                  typeShape.end())) {
    emitError(typeLoc, "inferred shape of elements literal (" +
                           shapeToString(literal.shape) +
                           ") does not match type (" +
                           shapeToString(vectorType.getShape()) + ")");
    return Attribute();
  }
  Type elementType = vectorType.getElementType();
  SmallVector<Attribute, 16> values;
  values.reserve(literal.elements.size());
  // A splat contributes one value here, whatever the vector's size.
  for (const Literal &element : literal.elements) {
    Attribute value = buildNumericAttr(*this, element, elementType);
    if (!value)
      return Attribute();
    values.push_back(value);
  }
  return DenseElementsAttr::getChecked(
      [&]() -> InFlightDiagnostic { return emitError(typeLoc, Twine()); },
      cast<ShapedType>(type), values);
}

//===----------------------------------------------------------------------===//
// strided<[...], offset: N>
//===----------------------------------------------------------------------===//

Attribute Parser::parseStridedLayoutAttr() {
  consumeToken(); // strided
  // Reads one stride or offset: `?` or an integer. An absent integer is reported here, whereas a
  // failed one returns without a further message.
  auto parseValue = [&](int64_t &result) -> ParseResult {
    if (consumeIf(Token::question)) {
      result = ShapedType::kDynamic;
      return success();
    }
    SMLoc loc = getCurrentLoc();
    APInt value;
    OptionalParseResult parsed = parseOptionalInteger(value);
    if (!parsed.has_value())
      return emitWrongTokenError("expected a 64-bit signed integer or '?'");
    if (failed(*parsed))
      return failure();
    // The width test comes first because getSExtValue needs a value that fits 64 bits. The number
    // equal to kDynamic is refused, as it would otherwise be indistinguishable from `?`.
    if (!value.isSignedIntN(64) || value.getSExtValue() == ShapedType::kDynamic)
      return emitError(loc, "expected a 64-bit signed integer or '?'");
    result = value.getSExtValue();
    return success();
  };

  SmallVector<int64_t, 4> strides;
  // Remains 0 when the offset clause is omitted, so `strided<[4, 1]>` and `strided<[4, 1], offset:
  // 0>` pass the same arguments to get.
  int64_t offset = 0;
  if (failed(parseToken(Token::less, "expected '<' after 'strided'")) ||
      failed(parseCommaSeparatedList(Delimiter::Square, [&]() -> ParseResult {
        int64_t stride;
        if (failed(parseValue(stride)))
          return failure();
        strides.push_back(stride);
        return success();
      })))
    return Attribute();
  if (consumeIf(Token::comma)) {
    if (!getToken().isKeyword("offset")) {
      emitWrongTokenError("expected 'offset' after ',' in a strided layout");
      return Attribute();
    }
    consumeToken();
    if (failed(parseToken(Token::colon, "expected ':' after 'offset'")) ||
        failed(parseValue(offset)))
      return Attribute();
  }
  if (failed(parseToken(Token::greater, "expected '>' to close a strided "
                                        "layout")))
    return Attribute();
  return StridedLayoutAttr::get(getContext(), offset, strides);
}

//===----------------------------------------------------------------------===//
// affine_map<...>
//===----------------------------------------------------------------------===//

Attribute Parser::parseAffineMapAttr() {
  consumeToken(); // affine_map
  if (failed(parseToken(Token::less, "expected '<' after 'affine_map'")))
    return Attribute();
  AffineMap map = parseAffineMapBody();
  // The map is tested first, so a body that failed to parse does not also trigger the complaint
  // about a missing `>`.
  if (!map ||
      failed(parseToken(Token::greater, "expected '>' to close an affine map")))
    return Attribute();
  return AffineMapAttr::get(map);
}
