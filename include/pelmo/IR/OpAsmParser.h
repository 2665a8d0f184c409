//===- OpAsmParser.h - Parser interfaces used by op and dialect hooks -----===//
//
// Custom op parsers receive an OpAsmParser, dialect attribute and type hooks
// a DialectAsmParser. Both read from the live token stream of the text
// parser in lib/pelmo/Parser; nothing here owns source text.
//
// Conventions: a `parseX` method reads X or reports an error at the current
// token and fails; `parseOptionalX` fails *without* a message when X is not
// next (or returns an empty OptionalParseResult where a third state is
// needed: absent / read / present-but-malformed).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OPASMPARSER_H
#define PELMO_IR_OPASMPARSER_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"
#include "pelmo/IR/TypeSupport.h"
#include "pelmo/IR/Types.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace pelmo {

class Block;
class Builder;
class NamedAttrList;
class PelmoContext;
class Region;
class Value;

//===----------------------------------------------------------------------===//
// SMLoc
//===----------------------------------------------------------------------===//

/// A position in the source text being parsed: a pointer into the buffer.
/// Only meaningful while that text is alive; turn it into a Location with
/// AsmParser::getEncodedSourceLoc to keep it.
class SMLoc {
public:
  SMLoc() = default;
  static SMLoc getFromPointer(const char *ptr) {
    SMLoc loc;
    loc.ptr = ptr;
    return loc;
  }
  const char *getPointer() const { return ptr; }
  bool isValid() const { return ptr != nullptr; }

  friend bool operator==(SMLoc a, SMLoc b) { return a.ptr == b.ptr; }
  friend bool operator!=(SMLoc a, SMLoc b) { return a.ptr != b.ptr; }

private:
  const char *ptr = nullptr;
};

//===----------------------------------------------------------------------===//
// OptionalParseResult
//===----------------------------------------------------------------------===//

/// The result of an optional parse: empty when the construct was not there,
/// else success or failure (with a diagnostic already reported).
class OptionalParseResult {
public:
  OptionalParseResult() = default;
  OptionalParseResult(std::nullopt_t) {}
  OptionalParseResult(LogicalResult result) : state(failed(result)) {}
  /// `return emitError(...)` from an optional parse gives a failure.
  OptionalParseResult(const InFlightDiagnostic &) : state(true) {}

  bool has_value() const { return state.has_value(); }
  ParseResult value() const {
    return *state ? ParseResult(failure()) : ParseResult(success());
  }
  ParseResult operator*() const { return value(); }

private:
  std::optional<bool> state; // engaged: the construct was there; true: failed
};

//===----------------------------------------------------------------------===//
// AsmParser
//===----------------------------------------------------------------------===//

/// What every hook may read: punctuation, keywords, literals, types and
/// attributes.
class AsmParser {
public:
  virtual ~AsmParser();

  /// Brackets around a comma-separated list. The Optional forms accept the
  /// absence of the opening bracket (and then an empty list).
  enum class Delimiter {
    None,
    Paren,              // (a, b)
    Square,             // [a, b]
    LessGreater,        // <a, b>
    Braces,             // {a, b}
    OptionalParen,
    OptionalSquare,
    OptionalLessGreater,
    OptionalBraces,
  };

  virtual PelmoContext *getContext() const = 0;
  virtual Builder &getBuilder() const = 0;

  //===--------------------------------------------------------------------===//
  // Locations and diagnostics
  //===--------------------------------------------------------------------===//

  /// Start of the next token (the token after what was read so far).
  virtual SMLoc getCurrentLocation() = 0;
  /// Start of the name of what is being parsed: the op name for an op
  /// parser, the `#ns`/`!ns` token for a dialect attribute or type.
  virtual SMLoc getNameLoc() const = 0;
  /// The FileLineColLoc of a source position.
  virtual Location getEncodedSourceLoc(SMLoc loc) = 0;

  /// An error at `loc`; append text with `<<`. Converts to a failed
  /// ParseResult.
  virtual InFlightDiagnostic emitError(SMLoc loc) = 0;
  InFlightDiagnostic emitError(SMLoc loc, const Twine &message);

  /// Start of the text not yet consumed (for hooks that scan raw text).
  virtual const char *getCurrentPointer() const = 0;

  //===--------------------------------------------------------------------===//
  // Punctuation
  //===--------------------------------------------------------------------===//
  // The required forms report "expected '<tok>'" at the current token.

  virtual ParseResult parseArrow() = 0;             // ->
  virtual ParseResult parseOptionalArrow() = 0;
  virtual ParseResult parseLBrace() = 0;            // {
  virtual ParseResult parseOptionalLBrace() = 0;
  virtual ParseResult parseRBrace() = 0;            // }
  virtual ParseResult parseOptionalRBrace() = 0;
  virtual ParseResult parseColon() = 0;             // :
  virtual ParseResult parseOptionalColon() = 0;
  virtual ParseResult parseComma() = 0;             // ,
  virtual ParseResult parseOptionalComma() = 0;
  virtual ParseResult parseEqual() = 0;             // =
  virtual ParseResult parseOptionalEqual() = 0;
  virtual ParseResult parseLess() = 0;              // <
  virtual ParseResult parseOptionalLess() = 0;
  virtual ParseResult parseGreater() = 0;           // >
  virtual ParseResult parseOptionalGreater() = 0;
  virtual ParseResult parseQuestion() = 0;          // ?
  virtual ParseResult parseOptionalQuestion() = 0;
  virtual ParseResult parsePlus() = 0;              // +
  virtual ParseResult parseOptionalPlus() = 0;
  virtual ParseResult parseMinus() = 0;             // -
  virtual ParseResult parseOptionalMinus() = 0;
  virtual ParseResult parseStar() = 0;              // *
  virtual ParseResult parseOptionalStar() = 0;
  virtual ParseResult parseVerticalBar() = 0;       // |
  virtual ParseResult parseOptionalVerticalBar() = 0;
  virtual ParseResult parseLParen() = 0;            // (
  virtual ParseResult parseOptionalLParen() = 0;
  virtual ParseResult parseRParen() = 0;            // )
  virtual ParseResult parseOptionalRParen() = 0;
  virtual ParseResult parseLSquare() = 0;           // [
  virtual ParseResult parseOptionalLSquare() = 0;
  virtual ParseResult parseRSquare() = 0;           // ]
  virtual ParseResult parseOptionalRSquare() = 0;
  virtual ParseResult parseEllipsis() = 0;          // ...
  virtual ParseResult parseOptionalEllipsis() = 0;

  /// `elements (, elements)*` inside `delimiter`; an empty list is allowed
  /// between brackets. `contextMessage` is appended to bracket errors.
  virtual ParseResult
  parseCommaSeparatedList(Delimiter delimiter,
                          function_ref<ParseResult()> parseElementFn,
                          StringRef contextMessage = StringRef()) = 0;
  ParseResult parseCommaSeparatedList(function_ref<ParseResult()> parseElementFn) {
    return parseCommaSeparatedList(Delimiter::None, parseElementFn);
  }

  //===--------------------------------------------------------------------===//
  // Keywords and literals
  //===--------------------------------------------------------------------===//
  // A keyword is a bare identifier: letters, digits, `_`, `$`, `.`, case
  // kept, not starting with a digit. A string literal is not a keyword.

  /// Reports "expected '<keyword>'" (plus `message` if given) when absent.
  virtual ParseResult parseKeyword(StringRef keyword,
                                   const Twine &message) = 0;
  ParseResult parseKeyword(StringRef keyword);
  /// Any keyword; reports "expected valid keyword" when absent.
  virtual ParseResult parseKeyword(StringRef *keyword) = 0;
  virtual ParseResult parseOptionalKeyword(StringRef keyword) = 0;
  virtual ParseResult parseOptionalKeyword(StringRef *keyword) = 0;
  /// A keyword that is one of `allowedValues`; consumes nothing otherwise.
  virtual ParseResult parseOptionalKeyword(StringRef *keyword,
                                           ArrayRef<StringRef> allowedValues) = 0;
  /// A keyword or a string literal (its unescaped contents).
  virtual ParseResult parseKeywordOrString(std::string *result) = 0;
  virtual ParseResult parseOptionalKeywordOrString(std::string *result) = 0;
  /// A string literal, unescaped.
  virtual ParseResult parseString(std::string *string) = 0;
  virtual ParseResult parseOptionalString(std::string *string) = 0;

  /// Offered to code completion; this parser has no completion mode, so it
  /// does nothing (and parseOptionalKeyword never yields an empty keyword).
  virtual void codeCompleteExpectedTokens(ArrayRef<StringRef> tokens);

  /// An integer literal, optionally negative, that fits IntT; reports
  /// "expected integer value" when absent and "integer value too large"
  /// when it does not fit.
  template <typename IntT> ParseResult parseInteger(IntT &result) {
    SMLoc loc = getCurrentLocation();
    OptionalParseResult parsed = parseOptionalInteger(result);
    if (!parsed.has_value())
      return emitError(loc, "expected integer value");
    return *parsed;
  }
  template <typename IntT>
  OptionalParseResult parseOptionalInteger(IntT &result) {
    static_assert(std::is_integral<IntT>::value, "integer type expected");
    uint64_t raw = 0;
    OptionalParseResult parsed = parseOptionalIntegerBits(
        std::is_signed<IntT>::value, unsigned(sizeof(IntT) * 8), raw);
    if (parsed.has_value() && succeeded(*parsed))
      result = IntT(raw);
    return parsed;
  }
  /// An integer literal of any size, optionally negative, as an APInt at
  /// least 64 bits wide that holds it as a signed number.
  virtual OptionalParseResult parseOptionalInteger(APInt &result) = 0;
  /// A float or integer literal, optionally negative (also a hex bit
  /// pattern `0x...` of an f64).
  virtual ParseResult parseFloat(double &result) = 0;

  //===--------------------------------------------------------------------===//
  // Types
  //===--------------------------------------------------------------------===//

  virtual ParseResult parseType(Type &result) = 0;
  /// Empty when the next token cannot start a type.
  virtual OptionalParseResult parseOptionalType(Type &result) = 0;

  /// A type of class TypeT; any other type gives "invalid kind of type
  /// specified: expected <registered name>, but found <type>" at its start
  /// (without the "expected" part for classes with no registered name, such
  /// as the FloatType category).
  template <typename TypeT> ParseResult parseType(TypeT &result) {
    SMLoc loc = getCurrentLocation();
    Type type;
    if (failed(parseType(type)))
      return failure();
    result = dyn_cast<TypeT>(type);
    if (!result)
      return emitWrongTypeKind(loc, TypeID::get<TypeT>(), type);
    return success();
  }

  /// `: type`.
  ParseResult parseColonType(Type &result);
  template <typename TypeT> ParseResult parseColonType(TypeT &result) {
    if (failed(parseColon()))
      return failure();
    return parseType(result);
  }

  /// Comma-separated types, possibly none: an empty list is read when the
  /// next token cannot start a type.
  virtual ParseResult parseTypeList(SmallVectorImpl<Type> &result) = 0;
  /// `: type-list`.
  ParseResult parseColonTypeList(SmallVectorImpl<Type> &result);
  /// `: type-list` when a colon is next; nothing otherwise.
  ParseResult parseOptionalColonTypeList(SmallVectorImpl<Type> &result);

  /// Function result types: one non-function type, or `( type-list )`.
  virtual ParseResult parseFunctionResultTypes(SmallVectorImpl<Type> &result) = 0;
  /// `-> result-types`.
  ParseResult parseArrowTypeList(SmallVectorImpl<Type> &result);
  /// `-> result-types` when an arrow is next; nothing otherwise.
  ParseResult parseOptionalArrowTypeList(SmallVectorImpl<Type> &result);

  /// Sizes joined by `x`, as in a shaped type: `32x32x8`, `4x?x8` when
  /// `allowDynamic` (a `?` stores ShapedType's dynamic marker), each size
  /// followed by `x` when `withTrailingX` (`4x8xf32` stops before `f32`).
  /// Without trailing `x` the list ends at the last size. An empty list is
  /// read when no size is next.
  virtual ParseResult parseDimensionList(SmallVectorImpl<int64_t> &dimensions,
                                         bool allowDynamic = true,
                                         bool withTrailingX = true) = 0;
  /// The `x` between a dimension list and what follows it.
  virtual ParseResult parseXInDimensionList() = 0;

  /// A full type when the text starts with `!`, else `parseFn` (a class's
  /// short form).
  virtual ParseResult
  parseCustomTypeWithFallback(Type &result,
                              function_ref<ParseResult(Type &)> parseFn) = 0;
  template <typename TypeT>
  ParseResult parseCustomTypeWithFallback(TypeT &result) {
    SMLoc loc = getCurrentLocation();
    Type type;
    if (failed(parseCustomTypeWithFallback(type, [&](Type &out) -> ParseResult {
          out = TypeT::parse(*this);
          return failure(!out);
        })))
      return failure();
    result = dyn_cast<TypeT>(type);
    if (!result)
      return emitWrongTypeKind(loc, TypeID::get<TypeT>(), type);
    return success();
  }

  //===--------------------------------------------------------------------===//
  // Attributes
  //===--------------------------------------------------------------------===//

  /// Any attribute. `type` is the type a bare integer or float literal takes
  /// (i64 / f64 without one) and is passed to dialect hooks.
  virtual ParseResult parseAttribute(Attribute &result, Type type = {}) = 0;
  /// Empty when the next token cannot start an attribute.
  virtual OptionalParseResult parseOptionalAttribute(Attribute &result,
                                                     Type type = {}) = 0;

  /// An attribute of class AttrT; another class gives "invalid kind of
  /// attribute specified" at its start.
  template <typename AttrT>
  ParseResult parseAttribute(AttrT &result, Type type = {}) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    if (failed(parseAttribute(attr, type)))
      return failure();
    result = dyn_cast<AttrT>(attr);
    if (!result)
      return emitError(loc, "invalid kind of attribute specified");
    return success();
  }
  /// An attribute stored under `name` in `attrs`.
  ParseResult parseAttribute(Attribute &result, StringRef name,
                             NamedAttrList &attrs);
  ParseResult parseAttribute(Attribute &result, Type type, StringRef name,
                             NamedAttrList &attrs);
  template <typename AttrT>
  ParseResult parseAttribute(AttrT &result, StringRef name,
                             NamedAttrList &attrs) {
    return parseAttribute(result, Type(), name, attrs);
  }
  template <typename AttrT>
  ParseResult parseAttribute(AttrT &result, Type type, StringRef name,
                             NamedAttrList &attrs) {
    if (failed(parseAttribute(result, type)))
      return failure();
    appendAttribute(attrs, name, result);
    return success();
  }

  /// An optional attribute of class AttrT: empty when none is next; another
  /// class gives "expected attribute of type '<registered name>', but found
  /// attribute '<attr>'" at its start.
  template <typename AttrT>
  OptionalParseResult parseOptionalAttribute(AttrT &result, Type type = {}) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    OptionalParseResult parsed = parseOptionalAttribute(attr, type);
    if (!parsed.has_value() || failed(*parsed))
      return parsed;
    result = dyn_cast<AttrT>(attr);
    if (!result)
      return emitWrongAttrKind(loc, TypeID::get<AttrT>(), attr);
    return success();
  }

  /// A full attribute when the text starts with `#` (a dialect attribute or
  /// an alias), else `parseFn` (a class's short form).
  virtual ParseResult parseCustomAttributeWithFallback(
      Attribute &result, Type type,
      function_ref<ParseResult(Attribute &, Type)> parseFn) = 0;
  /// As above with AttrT::parse(AsmParser&, Type) as the short form; the
  /// result must be an AttrT ("invalid kind of attribute specified" at the
  /// attribute's start otherwise).
  template <typename AttrT>
  ParseResult parseCustomAttributeWithFallback(AttrT &result, Type type = {}) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    if (failed(parseCustomAttributeWithFallback(
            attr, type, [&](Attribute &out, Type t) -> ParseResult {
              out = AttrT::parse(*this, t);
              return failure(!out);
            })))
      return failure();
    result = dyn_cast<AttrT>(attr);
    if (!result)
      return emitError(loc, "invalid kind of attribute specified");
    return success();
  }

  /// `{name = attr, flag, ...}` when a brace is next (a name alone is a
  /// UnitAttr); entries are appended in the order written. A repeated name
  /// gives "duplicate key '<name>' in dictionary attribute".
  virtual ParseResult parseOptionalAttrDict(NamedAttrList &result) = 0;
  /// `attributes {...}` when the keyword is next.
  virtual ParseResult parseOptionalAttrDictWithKeyword(NamedAttrList &result) = 0;

  //===--------------------------------------------------------------------===//
  // Locations
  //===--------------------------------------------------------------------===//

  /// `loc(...)` when next; leaves `result` untouched otherwise.
  virtual ParseResult
  parseOptionalLocationSpecifier(std::optional<Location> &result) = 0;

protected:
  AsmParser() = default;
  AsmParser(const AsmParser &) = delete;
  AsmParser &operator=(const AsmParser &) = delete;

  /// Backs parseOptionalInteger<IntT>: a literal that fits `bitWidth` bits
  /// (signed or unsigned), returned sign- or zero-extended in `result`.
  virtual OptionalParseResult parseOptionalIntegerBits(bool isSigned,
                                                       unsigned bitWidth,
                                                       uint64_t &result) = 0;

  InFlightDiagnostic emitWrongTypeKind(SMLoc loc, TypeID expected, Type found);
  InFlightDiagnostic emitWrongAttrKind(SMLoc loc, TypeID expected,
                                       Attribute found);
  static void appendAttribute(NamedAttrList &attrs, StringRef name,
                              Attribute value);
};

//===----------------------------------------------------------------------===//
// OpAsmParser
//===----------------------------------------------------------------------===//

namespace detail {
// Keeps a single type (IntegerType, ...) from binding to the range overloads.
template <typename RangeT>
using IsTypeRange = decltype(std::begin(std::declval<const RangeT &>()));
} // namespace detail

/// The parser handed to custom op parsers (after the op name has been read).
/// Operands are read unresolved and resolved against types afterwards, so
/// they may name values defined later in the same region.
class OpAsmParser : public AsmParser {
public:
  ~OpAsmParser() override;

  /// A use of an SSA value as written: `%name` or `%name#number`.
  struct UnresolvedOperand {
    SMLoc location; // start of the `%name` token
    StringRef name; // with the leading `%`, without `#number`
    unsigned number = 0;
  };

  /// A region argument being defined: `%name`, optionally `: type`,
  /// optionally an attribute dictionary and `loc(...)`.
  struct Argument {
    UnresolvedOperand ssaName;
    Type type;
    DictionaryAttr attrs;
    std::optional<Location> sourceLoc;
  };

  /// Number of results the op binds (`%r:2 = ...` binds 2).
  virtual size_t getNumResults() const = 0;

  //===--------------------------------------------------------------------===//
  // Operands
  //===--------------------------------------------------------------------===//

  virtual ParseResult parseOperand(UnresolvedOperand &result,
                                   bool allowResultNumber = true) = 0;
  /// Empty when no `%` name is next; failure when one is there but
  /// malformed.
  virtual OptionalParseResult
  parseOptionalOperand(UnresolvedOperand &result,
                       bool allowResultNumber = true) = 0;
  /// Comma-separated operands (zero or more) in `delimiter`. With
  /// `requiredOperandCount` >= 0 a different count is an error.
  virtual ParseResult
  parseOperandList(SmallVectorImpl<UnresolvedOperand> &result,
                   Delimiter delimiter = Delimiter::None,
                   bool allowResultNumber = true,
                   int requiredOperandCount = -1) = 0;
  ParseResult parseOperandList(SmallVectorImpl<UnresolvedOperand> &result,
                               int requiredOperandCount,
                               Delimiter delimiter = Delimiter::None) {
    return parseOperandList(result, delimiter, true, requiredOperandCount);
  }

  /// Look up the value (a forward reference creates a placeholder that the
  /// definition replaces) and check it has type `type`; appends to `result`.
  /// Reports "use of value '%x' expects different type than prior uses:
  /// 'i32' vs 'f32'" on a conflict.
  virtual ParseResult resolveOperand(const UnresolvedOperand &operand,
                                     Type type,
                                     SmallVectorImpl<Value> &result) = 0;
  /// Every operand with the same type.
  template <typename OperandRangeT>
  ParseResult resolveOperands(const OperandRangeT &operands, Type type,
                              SmallVectorImpl<Value> &result) {
    for (const UnresolvedOperand &operand : operands)
      if (failed(resolveOperand(operand, type, result)))
        return failure();
    return success();
  }
  /// Operands paired with types; different counts give "number of operands
  /// and types do not match: got N operands and M types" at `loc`.
  template <typename OperandRangeT, typename TypeRangeT,
            typename = detail::IsTypeRange<TypeRangeT>>
  ParseResult resolveOperands(const OperandRangeT &operands,
                              const TypeRangeT &types, SMLoc loc,
                              SmallVectorImpl<Value> &result) {
    size_t numOperands = size_t(std::distance(std::begin(operands), std::end(operands)));
    size_t numTypes = size_t(std::distance(std::begin(types), std::end(types)));
    if (numOperands != numTypes)
      return emitOperandTypeCountMismatch(loc, numOperands, numTypes);
    auto typeIt = std::begin(types);
    for (const UnresolvedOperand &operand : operands) {
      if (failed(resolveOperand(operand, Type(*typeIt), result)))
        return failure();
      ++typeIt;
    }
    return success();
  }
  /// As above without a location: a mismatch is reported at the first
  /// operand, or the current token when there is none.
  template <typename OperandRangeT, typename TypeRangeT,
            typename = detail::IsTypeRange<TypeRangeT>>
  ParseResult resolveOperands(const OperandRangeT &operands,
                              const TypeRangeT &types,
                              SmallVectorImpl<Value> &result) {
    SMLoc loc = getCurrentLocation();
    if (std::begin(operands) != std::end(operands))
      loc = (*std::begin(operands)).location;
    return resolveOperands(operands, types, loc, result);
  }

  //===--------------------------------------------------------------------===//
  // Region arguments and regions
  //===--------------------------------------------------------------------===//

  /// `%name` (then `: type` when `allowType`, then `{attrs}` and `loc(...)`
  /// when `allowAttrs`).
  virtual ParseResult parseArgument(Argument &result, bool allowType = false,
                                    bool allowAttrs = false) = 0;
  virtual OptionalParseResult parseOptionalArgument(Argument &result,
                                                    bool allowType = false,
                                                    bool allowAttrs = false) = 0;
  virtual ParseResult parseArgumentList(SmallVectorImpl<Argument> &result,
                                        Delimiter delimiter = Delimiter::None,
                                        bool allowType = false,
                                        bool allowAttrs = false) = 0;

  /// `{ blocks }` into `region` (which must be empty). `arguments` become the
  /// entry block's arguments (their types must be set); the entry block may
  /// then not have a label of its own. Names defined outside stay visible
  /// inside; `enableNameShadowing` lets `arguments` reuse such names.
  virtual ParseResult parseRegion(Region &region,
                                  ArrayRef<Argument> arguments = {},
                                  bool enableNameShadowing = false) = 0;
  /// Empty when no `{` is next.
  virtual OptionalParseResult
  parseOptionalRegion(Region &region, ArrayRef<Argument> arguments = {},
                      bool enableNameShadowing = false) = 0;
  /// Empty when no `{` is next; on success `region` holds a new region.
  virtual OptionalParseResult
  parseOptionalRegion(std::unique_ptr<Region> &region,
                      ArrayRef<Argument> arguments = {},
                      bool enableNameShadowing = false) = 0;

  //===--------------------------------------------------------------------===//
  // Successors
  //===--------------------------------------------------------------------===//

  /// `^bb` of the enclosing region (a forward reference is allowed).
  virtual ParseResult parseSuccessor(Block *&dest) = 0;
  virtual OptionalParseResult parseOptionalSuccessor(Block *&dest) = 0;

  //===--------------------------------------------------------------------===//
  // Symbols
  //===--------------------------------------------------------------------===//

  /// `@name` or `@"name"` into a StringAttr; "expected valid '@'-identifier
  /// for symbol name" when absent.
  virtual ParseResult parseSymbolName(StringAttr &result) = 0;
  /// Fails without a message when no `@` name is next.
  virtual ParseResult parseOptionalSymbolName(StringAttr &result) = 0;
  /// The symbol name stored under `attrName` in `attrs`.
  ParseResult parseSymbolName(StringAttr &result, StringRef attrName,
                              NamedAttrList &attrs);
  ParseResult parseOptionalSymbolName(StringAttr &result, StringRef attrName,
                                      NamedAttrList &attrs);

protected:
  OpAsmParser() = default;

  InFlightDiagnostic emitOperandTypeCountMismatch(SMLoc loc, size_t numOperands,
                                                  size_t numTypes);
};

//===----------------------------------------------------------------------===//
// DialectAsmParser
//===----------------------------------------------------------------------===//

/// The parser handed to a dialect's parseAttribute / parseType hooks. In the
/// pretty form `#ns.body` it stands at the start of `body`; in the bracketed
/// form `#ns<body>` at the start of `body`, and the framework reads the `>`
/// after the hook returns.
class DialectAsmParser : public AsmParser {
public:
  ~DialectAsmParser() override;

  /// The whole text of the attribute or type, from `#`/`!` to its end as far
  /// as the framework can tell before the hook runs: the balanced `<...>`
  /// body for the bracketed form, the identifier plus an optional balanced
  /// `<...>` for the pretty form.
  virtual StringRef getFullSymbolSpec() const = 0;

protected:
  DialectAsmParser() = default;
};

//===----------------------------------------------------------------------===//
// Helpers shared by op parsers
//===----------------------------------------------------------------------===//

/// `[%n, 64]` (with `delimiter`): each entry an integer, stored in
/// `staticValues`, or an SSA value, which stores ShapedType's dynamic marker
/// (INT64_MIN) in `staticValues` and is appended to `values`. With
/// `valueTypes` each value entry is `%v : type`. An entry in brackets
/// (`[4]`, `[%n]`) is scalable; its flag goes to `scalableFlags` when given.
ParseResult parseDynamicIndexList(
    OpAsmParser &parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand> &values,
    DenseI64ArrayAttr &staticValues, SmallVectorImpl<bool> *scalableFlags = nullptr,
    SmallVectorImpl<Type> *valueTypes = nullptr,
    AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);

//===----------------------------------------------------------------------===//
// Inline definitions
//===----------------------------------------------------------------------===//
//
// Kept in the header so that op parsers in any library (the builtin module's
// among them) can use the interface without linking the text parser.

inline AsmParser::~AsmParser() = default;
inline OpAsmParser::~OpAsmParser() = default;
inline DialectAsmParser::~DialectAsmParser() = default;

inline InFlightDiagnostic AsmParser::emitError(SMLoc loc, const Twine &message) {
  InFlightDiagnostic diag = emitError(loc);
  diag << message;
  return diag;
}

inline ParseResult AsmParser::parseKeyword(StringRef keyword) {
  return parseKeyword(keyword, Twine());
}

inline void AsmParser::codeCompleteExpectedTokens(ArrayRef<StringRef>) {}

inline ParseResult AsmParser::parseColonType(Type &result) {
  if (failed(parseColon()))
    return failure();
  return parseType(result);
}

inline ParseResult AsmParser::parseColonTypeList(SmallVectorImpl<Type> &result) {
  if (failed(parseColon()))
    return failure();
  return parseTypeList(result);
}

inline ParseResult
AsmParser::parseOptionalColonTypeList(SmallVectorImpl<Type> &result) {
  if (failed(parseOptionalColon()))
    return success();
  return parseTypeList(result);
}

inline ParseResult AsmParser::parseArrowTypeList(SmallVectorImpl<Type> &result) {
  if (failed(parseArrow()))
    return failure();
  return parseFunctionResultTypes(result);
}

inline ParseResult
AsmParser::parseOptionalArrowTypeList(SmallVectorImpl<Type> &result) {
  if (failed(parseOptionalArrow()))
    return success();
  return parseFunctionResultTypes(result);
}

inline ParseResult AsmParser::parseAttribute(Attribute &result, StringRef name,
                                      NamedAttrList &attrs) {
  return parseAttribute(result, Type(), name, attrs);
}

inline ParseResult AsmParser::parseAttribute(Attribute &result, Type type,
                                      StringRef name, NamedAttrList &attrs) {
  if (failed(parseAttribute(result, type)))
    return failure();
  attrs.append(name, result);
  return success();
}

inline void AsmParser::appendAttribute(NamedAttrList &attrs, StringRef name,
                                Attribute value) {
  attrs.append(name, value);
}

inline InFlightDiagnostic AsmParser::emitWrongTypeKind(SMLoc loc, TypeID expected,
                                                Type found) {
  InFlightDiagnostic diag = emitError(loc, "invalid kind of type specified");
  if (const AbstractType *abstract =
          AbstractType::lookup(expected, getContext()))
    diag << ": expected " << abstract->getName() << ", but found " << found;
  return diag;
}

inline InFlightDiagnostic AsmParser::emitWrongAttrKind(SMLoc loc, TypeID expected,
                                                Attribute found) {
  InFlightDiagnostic diag = emitError(loc);
  if (const AbstractAttribute *abstract =
          AbstractAttribute::lookup(expected, getContext()))
    diag << "expected attribute of type '" << abstract->getName()
         << "', but found attribute '" << found << "'";
  else
    diag << "invalid kind of attribute specified";
  return diag;
}

inline ParseResult OpAsmParser::parseSymbolName(StringAttr &result, StringRef attrName,
                                         NamedAttrList &attrs) {
  if (failed(parseSymbolName(result)))
    return failure();
  attrs.append(attrName, result);
  return success();
}

inline ParseResult OpAsmParser::parseOptionalSymbolName(StringAttr &result,
                                                 StringRef attrName,
                                                 NamedAttrList &attrs) {
  if (failed(parseOptionalSymbolName(result)))
    return failure();
  attrs.append(attrName, result);
  return success();
}

inline InFlightDiagnostic
OpAsmParser::emitOperandTypeCountMismatch(SMLoc loc, size_t numOperands,
                                          size_t numTypes) {
  return emitError(loc, "number of operands and types do not match: got " +
                            Twine(numOperands) + " operands and " +
                            Twine(numTypes) + " types");
}

inline ParseResult parseDynamicIndexList(
    OpAsmParser &parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand> &values,
    DenseI64ArrayAttr &staticValues, SmallVectorImpl<bool> *scalableFlags,
    SmallVectorImpl<Type> *valueTypes, AsmParser::Delimiter delimiter) {
  SmallVector<int64_t, 4> integers;
  auto parseEntry = [&]() -> ParseResult {
    bool scalable = succeeded(parser.parseOptionalLSquare());
    OpAsmParser::UnresolvedOperand operand;
    OptionalParseResult hasOperand = parser.parseOptionalOperand(operand);
    if (hasOperand.has_value()) {
      if (failed(*hasOperand))
        return failure();
      values.push_back(operand);
      integers.push_back(ShapedType::kDynamic);
      if (valueTypes) {
        Type type;
        if (failed(parser.parseColonType(type)))
          return failure();
        valueTypes->push_back(type);
      }
    } else {
      int64_t integer;
      SMLoc loc = parser.getCurrentLocation();
      if (failed(parser.parseInteger(integer)))
        return failure();
      if (integer == ShapedType::kDynamic)
        return parser.emitError(loc, "integer value too large");
      integers.push_back(integer);
    }
    if (scalable && failed(parser.parseRSquare()))
      return failure();
    if (scalableFlags)
      scalableFlags->push_back(scalable);
    return success();
  };
  if (failed(parser.parseCommaSeparatedList(delimiter, parseEntry,
                                            " in dynamic index list")))
    return failure();
  staticValues = DenseI64ArrayAttr::get(parser.getContext(), integers);
  return success();
}

} // namespace pelmo

#endif // PELMO_IR_OPASMPARSER_H
