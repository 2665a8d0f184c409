//===- Parser.h - Shared state and base of the textual IR parser -*- C++ -*-===//
//
// ParserState holds what one parse shares (lexer, current token, context,
// aliases, limits); Parser is the base of every sub-parser and reads types,
// attributes, affine maps and locations. OperationParser (in
// OperationParser.cpp) adds ops, regions, blocks and SSA values.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_PARSER_PARSER_H
#define PELMO_LIB_PARSER_PARSER_H

#include "Lexer.h"
#include "NameTable.h"

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/NestingLimits.h"
#include "pelmo/IR/Types.h"

#include <algorithm>
#include <string>
#include <vector>
#include <unordered_map>

namespace pelmo {
class AffineMap;
class NamedAttrList;

namespace detail {

/// Deepest nesting of types, attributes and bracketed lists within an op;
/// deeper input is rejected rather than risking the stack. It only guards
/// the recursion: what is read is measured as it is built (kMaxValueDepth),
/// and text spells at most two of these levels per value level, with a few
/// to spare for the brackets of an op's custom form. Regions have a limit of
/// their own (NestingLimits.h).
constexpr unsigned kMaxNestingDepth = 2 * kMaxValueDepth + 8;

struct StringRefHash {
  size_t operator()(StringRef s) const {
    // FNV-1a: names are short and hashing must not allocate.
    uint64_t h = 1469598103934665603ull;
    for (char c : s)
      h = (h ^ uint8_t(c)) * 1099511628211ull;
    return size_t(h);
  }
};

/// The end of the bracketed text that starts at `p` (blanks aside) with
/// `open` and ends at the matching `close`, when all of it is plain: names,
/// numbers, blanks, brackets and `, ? * : # ! =`. Null for anything else
/// (strings, `->`, parentheses, comments), which is left to the parser.
const char *scanPlainSpan(const char *p, const char *end, char open,
                          char close);

/// What text spans of the source read as. A span that read as a value reads
/// as it again wherever it is spelled: its text alone decides. The nesting
/// limit is the exception, hence the depth each was read at.
template <typename ValueT> class SpanCache {
public:
  /// The value of `text` if it was read at nesting `depth` or deeper; a copy
  /// deeper than any read before must be read again, so that it meets the
  /// nesting limit as the others did.
  const ValueT *lookup(StringRef text, unsigned depth) const {
    uint32_t index = names.lookup(text);
    if (index == NameTable::kNotFound || depth > entries[index].depth)
      return nullptr;
    return &entries[index].value;
  }
  /// Notes that `text`, exactly what the reading consumed, read as `value`
  /// at `depth`.
  void record(StringRef text, unsigned depth, const ValueT &value) {
    uint32_t index = names.lookup(text);
    if (index != NameTable::kNotFound) {
      entries[index].depth = std::max(entries[index].depth, depth);
      return;
    }
    names.set(text, uint32_t(entries.size()));
    entries.push_back({value, depth});
  }

private:
  struct Entry {
    ValueT value;
    unsigned depth;
  };
  NameTable names;
  std::vector<Entry> entries;
};


/// Positions, name lengths and name counts are held in 32 bits, so a text
/// longer than 4 GiB is refused, with a diagnostic at its first line, before
/// any of them could wrap.
LogicalResult checkSourceSize(StringRef source, PelmoContext *context, StringRef bufferName,
                              unsigned firstLine);

struct ParserState {
  ParserState(StringRef source, PelmoContext *context, StringRef bufferName,
              unsigned firstLine)
      : context(context), lex(source), bufferName(bufferName),
        firstLine(firstLine), builder(context) {
    lineCachePtr = lex.getBufferStart();
    lineCacheLineStart = lex.getBufferStart();
    prevTokenEnd = lex.getBufferStart();
    curToken = lex.lexToken();
  }

  PelmoContext *context;
  Lexer lex;
  Token curToken;
  StringRef bufferName;
  StringAttr bufferNameAttr; // made on first use
  unsigned firstLine;
  Builder builder;

  // Line lookup: the last position translated, its line and line start.
  // Locations are mostly requested in increasing order, so scanning forward
  // from here keeps the total cost linear.
  const char *lineCachePtr;
  const char *lineCacheLineStart;
  unsigned lineCacheLine = 0;

  /// End of the last token consumed.
  const char *prevTokenEnd;

  /// Types, attributes and bracketed lists open around the current token,
  /// within the op being read: a region starts again from zero.
  unsigned nestingDepth = 0;
  /// Regions open around the current token (kMaxRegionDepth), the region
  /// of a top-level module aside.
  unsigned regionDepth = 0;
  /// Whether the region of a top-level module is being read, and where a
  /// region in it first reached the limit: one level too deep once the
  /// module is wrapped in the implicit one with the other top-level ops.
  bool inTopLevelModule = false;
  SMLoc fullDepthInTopLevelModule;
  /// Errors reported through this parser; a hook that fails without adding
  /// one gets a generic message.
  unsigned numErrors = 0;

  /// Types spelled by one keyword (`i32`, `f16`, `index`) and identifiers
  /// used as attribute names, by their spelling in the source: most ops
  /// repeat a handful of them.
  NameTable keywordTypeNames;
  std::vector<Type> keywordTypes;
  NameTable identifierNames;
  std::vector<StringAttr> identifiers;

  /// Recently made integer attributes and function types: IR repeats them
  /// op after op, and a hit skips the context's (locked) uniquer.
  struct IntegerAttrSlot {
    const void *type = nullptr;
    int64_t value = 0;
    Attribute attr;
  };
  IntegerAttrSlot integerAttrCache[64];
  FunctionType functionTypeCache[64];

  /// Vector and memref types, and attribute dictionaries, by their text in
  /// the source: a buffer of ops spells the same few of them again and again,
  /// and reading one costs a dozen tokens and a uniquing.
  SpanCache<Type> shapedTypeSpans;
  SpanCache<SmallVector<NamedAttribute, 4>> dictionarySpans;

  std::unordered_map<StringRef, Attribute, StringRefHash> attributeAliases;
  std::unordered_map<StringRef, Type, StringRefHash> typeAliases;
};

/// Counts one level of nesting for its lifetime: a bracketed list, or a
/// type, attribute or location.
class NestingGuard {
public:
  explicit NestingGuard(ParserState &state) : state(state) { ++state.nestingDepth; }
  ~NestingGuard() { --state.nestingDepth; }
  bool exceeded() const { return state.nestingDepth > kMaxNestingDepth; }

private:
  ParserState &state;
};

class Parser {
public:
  using Delimiter = AsmParser::Delimiter;

  explicit Parser(ParserState &state)
      : state(state), builder(state.builder) {}

  PelmoContext *getContext() const { return state.context; }
  /// The interned StringAttr of an identifier spelled in the source.
  StringAttr getIdentifier(StringRef spelling);
  ParserState &getState() const { return state; }
  Builder &getBuilder() const { return builder; }

  //===--------------------------------------------------------------------===//
  // Tokens
  //===--------------------------------------------------------------------===//

  const Token &getToken() const { return state.curToken; }
  StringRef getTokenSpelling() const { return state.curToken.getSpelling(); }
  SMLoc getCurrentLoc() const {
    return SMLoc::getFromPointer(state.curToken.getLoc());
  }

  void consumeToken() {
    if (state.curToken.isNot(Token::eof)) {
      state.prevTokenEnd = state.curToken.getEndLoc();
      state.curToken = state.lex.lexToken();
    }
  }
  bool consumeIf(Token::Kind kind) {
    if (state.curToken.isNot(kind))
      return false;
    consumeToken();
    return true;
  }
  /// Re-lex from `ptr` (inside or after the current token).
  void resetToken(const char *ptr) {
    if (ptr > state.curToken.getLoc())
      state.prevTokenEnd = ptr;
    state.lex.resetPointer(ptr);
    state.curToken = state.lex.lexToken();
  }

  /// Consume `kind` or report `message` at the current token.
  ParseResult parseToken(Token::Kind kind, const Twine &message);

  //===--------------------------------------------------------------------===//
  // Diagnostics and locations
  //===--------------------------------------------------------------------===//

  InFlightDiagnostic emitError(SMLoc loc, const Twine &message);
  InFlightDiagnostic emitError(const Twine &message) {
    return emitError(getCurrentLoc(), message);
  }
  /// An error at the current token, or the lexer's message when the current
  /// token is malformed.
  InFlightDiagnostic emitWrongTokenError(const Twine &message);
  /// The error for exceeding kMaxNestingDepth or kMaxValueDepth, at the
  /// current token or at `loc`.
  ParseResult emitNestingError();
  ParseResult emitNestingError(SMLoc loc);
  /// Whether `value` (a type or attribute), made from what was read at
  /// `loc`, nests within kMaxValueDepth; the error at `loc` when not.
  template <typename ValueT> ParseResult checkNestingDepth(ValueT value, SMLoc loc) {
    if (value.getNestingDepth() <= kMaxValueDepth)
      return success();
    return emitNestingError(loc);
  }
  /// Regions nest deeper than kMaxRegionDepth at `loc`.
  ParseResult emitRegionDepthError(SMLoc loc);

  Location getEncodedSourceLocation(SMLoc loc);

  //===--------------------------------------------------------------------===//
  // Lists
  //===--------------------------------------------------------------------===//

  ParseResult
  parseCommaSeparatedList(Delimiter delimiter,
                          function_ref<ParseResult()> parseElementFn,
                          StringRef contextMessage = StringRef());
  /// Elements up to and including `rightToken`; the list may be empty.
  ParseResult
  parseCommaSeparatedListUntil(Token::Kind rightToken,
                               function_ref<ParseResult()> parseElementFn,
                               bool allowEmptyList = true);

  //===--------------------------------------------------------------------===//
  // Literals and keywords
  //===--------------------------------------------------------------------===//

  /// Whether the current token is a bare identifier (keyword).
  bool isCurrentTokenAKeyword() const {
    return getToken().is(Token::bare_identifier);
  }
  OptionalParseResult parseOptionalInteger(APInt &result);
  OptionalParseResult parseOptionalIntegerBits(bool isSigned, unsigned width,
                                               uint64_t &result);
  ParseResult parseFloat(double &result);

  //===--------------------------------------------------------------------===//
  // Types
  //===--------------------------------------------------------------------===//

  /// Whether the current token can start a type.
  bool isTypeStart() const;
  Type parseType();
  OptionalParseResult parseOptionalType(Type &type);
  Type parseNonFunctionType();
  Type parseFunctionType();
  /// Comma-separated types without brackets; empty when no type starts.
  ParseResult parseTypeListNoParens(SmallVectorImpl<Type> &elements);
  /// `( types )`, possibly empty.
  ParseResult parseTypeListParens(SmallVectorImpl<Type> &elements);
  /// A single non-function type or `( types )`.
  ParseResult parseFunctionResultTypes(SmallVectorImpl<Type> &elements);
  ParseResult parseDimensionListRanked(SmallVectorImpl<int64_t> &dimensions,
                                       bool allowDynamic, bool withTrailingX,
                                       SmallVectorImpl<bool> *scalable = nullptr);
  ParseResult parseXInDimensionList();

  //===--------------------------------------------------------------------===//
  // Attributes
  //===--------------------------------------------------------------------===//

  /// Whether the current token can start an attribute.
  bool isAttributeStart() const;
  Attribute parseAttribute(Type type = {});
  OptionalParseResult parseOptionalAttribute(Attribute &attribute,
                                             Type type = {});
  /// `{ entries }` appended to `attributes`.
  ParseResult parseAttributeDict(NamedAttrList &attributes);
  /// An op's dictionary of attributes: a level of its own, as the
  /// dictionary attribute that holds it.
  ParseResult parseOpAttributeDict(NamedAttrList &attributes);
  Attribute parseDecOrFloatAttr(Type type);
  AffineMap parseAffineMapBody();

  //===--------------------------------------------------------------------===//
  // Dialect attributes and types
  //===--------------------------------------------------------------------===//

  Attribute parseExtendedAttr(Type type);
  Type parseExtendedType();

  //===--------------------------------------------------------------------===//
  // Locations
  //===--------------------------------------------------------------------===//

  /// `loc(...)`, starting at `loc`.
  ParseResult parseLocation(LocationAttr &loc);
  ParseResult parseOptionalTrailingLocation(std::optional<Location> &result);

protected:
  ParserState &state;
  Builder &builder;

private:
  Type parseIntegerTypeFromSpelling(StringRef spelling);
  Type parseKeywordType(StringRef spelling);
  ParseResult
  parseCommaSeparatedElements(function_ref<ParseResult()> parseElementFn);
  Type parseShapedType(bool isVector);
  /// The plain span (see scanPlainSpan) from the current token to the
  /// `close` matching the `open` at or after `scanFrom`; empty when there is
  /// none or the token is not in the buffer.
  StringRef getPlainSpan(const char *scanFrom, char open, char close) {
    const char *start = getToken().getLoc();
    const char *bufferEnd = state.lex.getBufferEnd();
    if (start < state.lex.getBufferStart() || start >= bufferEnd)
      return StringRef();
    const char *end = scanPlainSpan(scanFrom, bufferEnd, open, close);
    return end ? StringRef(start, size_t(end - start)) : StringRef();
  }
  /// The cached reading of `span` at the current depth, with the parser moved
  /// past it; null when it must be read.
  template <typename ValueT>
  const ValueT *lookupSpan(const SpanCache<ValueT> &cache, StringRef span) {
    const ValueT *cached = cache.lookup(span, state.nestingDepth);
    if (!cached)
      return nullptr;
    resetToken(span.end());
    return cached;
  }
  /// Whether the reading just done consumed exactly `span`, and so may be
  /// recorded for it.
  bool readWholeSpan(StringRef span) const { return state.prevTokenEnd == span.end(); }
  ParseResult parseAttributeDictEntries(NamedAttrList &attributes);
  Type parseVectorType();
  Type parseMemRefType();
  Attribute parseDenseArrayAttr();
  Attribute parseDenseElementsAttr();
  Attribute parseStridedLayoutAttr();
  Attribute parseAffineMapAttr();
  ParseResult parseLocationInstance(LocationAttr &loc);
};

/// The value of an integer token (decimal or `0x` hex) as a non-negative
/// APInt of at least 64 bits; nullopt for literals of more than 64K bits.
std::optional<APInt> getIntegerTokenValue(const Token &tok);

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_PARSER_H
