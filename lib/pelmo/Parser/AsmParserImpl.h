//===- AsmParserImpl.h - AsmParser over the live token stream ----*- C++ -*-===//
//
// Implements the AsmParser methods for both hook parsers (op and dialect) by
// forwarding to the internal Parser, so hooks read the same tokens the
// framework does.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_PARSER_ASMPARSERIMPL_H
#define PELMO_LIB_PARSER_ASMPARSERIMPL_H

#include "Parser.h"

namespace pelmo {
namespace detail {

// Adapts the parser interface given as BaseT to the internal Parser. Calls go through the held
// reference, so a hook moves the same token position as the code that called it. The required
// methods report an error when their text is missing, and several do so by trying the optional
// twin first and adding the message. When an optional method finds its construct absent, it leaves
// the token unread and reports nothing. The error count saved at construction shows later whether
// anything was reported in between.
template <typename BaseT> class AsmParserImpl : public BaseT {
public:
  AsmParserImpl(SMLoc nameLoc, Parser &parser)
      : nameLoc(nameLoc), parser(parser) {}
  ~AsmParserImpl() override = default;

  PelmoContext *getContext() const override { return parser.getContext(); }
  Builder &getBuilder() const override { return parser.getBuilder(); }

  SMLoc getCurrentLocation() override { return parser.getCurrentLoc(); }
  SMLoc getNameLoc() const override { return nameLoc; }
  Location getEncodedSourceLoc(SMLoc loc) override {
    return parser.getEncodedSourceLocation(loc);
  }
  // The diagnostic starts with an empty message, and the caller streams the text into it. This
  // override would hide the overloads of the same name in BaseT, hence the using declaration after
  // it; the other using declarations in this class serve the same end.
  InFlightDiagnostic emitError(SMLoc loc) override {
    return parser.emitError(loc, Twine());
  }
  using BaseT::emitError;
  // Points into the source text at the token still to be read, not past the last one consumed.
  const char *getCurrentPointer() const override {
    return parser.getToken().getLoc();
  }

  /// Whether any error was reported through this parser.
  bool didEmitError() const { return parser.getState().numErrors != errorsAtStart; }

  //===--------------------------------------------------------------------===//
  // Punctuation
  //===--------------------------------------------------------------------===//

#define PELMO_PUNCTUATION(Name, Kind, Text)                                    \
  ParseResult parse##Name() override {                                         \
    return parser.parseToken(Token::Kind, "expected '" Text "'");              \
  }                                                                            \
  ParseResult parseOptional##Name() override {                                 \
    return success(parser.consumeIf(Token::Kind));                             \
  }
  // Each entry makes a pair. parseArrow reports "expected '->'" when the token differs, while
  // parseOptionalArrow returns failure without a report, so there failure only means that the
  // token is absent.
  PELMO_PUNCTUATION(Arrow, arrow, "->")
  PELMO_PUNCTUATION(LBrace, l_brace, "{")
  PELMO_PUNCTUATION(RBrace, r_brace, "}")
  PELMO_PUNCTUATION(Colon, colon, ":")
  PELMO_PUNCTUATION(Comma, comma, ",")
  PELMO_PUNCTUATION(Equal, equal, "=")
  PELMO_PUNCTUATION(Less, less, "<")
  PELMO_PUNCTUATION(Greater, greater, ">")
  PELMO_PUNCTUATION(Question, question, "?")
  PELMO_PUNCTUATION(Plus, plus, "+")
  PELMO_PUNCTUATION(Minus, minus, "-")
  PELMO_PUNCTUATION(Star, star, "*")
  PELMO_PUNCTUATION(VerticalBar, vertical_bar, "|")
  PELMO_PUNCTUATION(LParen, l_paren, "(")
  PELMO_PUNCTUATION(RParen, r_paren, ")")
  PELMO_PUNCTUATION(LSquare, l_square, "[")
  PELMO_PUNCTUATION(RSquare, r_square, "]")
  PELMO_PUNCTUATION(Ellipsis, ellipsis, "...")
#undef PELMO_PUNCTUATION

  ParseResult
  parseCommaSeparatedList(typename BaseT::Delimiter delimiter,
                          function_ref<ParseResult()> parseElementFn,
                          StringRef contextMessage) override {
    return parser.parseCommaSeparatedList(delimiter, parseElementFn,
                                          contextMessage);
  }
  using BaseT::parseCommaSeparatedList;

  //===--------------------------------------------------------------------===//
  // Keywords and literals
  //===--------------------------------------------------------------------===//

  ParseResult parseKeyword(StringRef keyword, const Twine &message) override {
    // The token must be this very keyword; any other token is left in place for the error below.
    if (parser.getToken().isKeyword(keyword)) {
      parser.consumeToken();
      return success();
    }
    // `message` follows the closing quote directly, so it has to bring its own leading space.
    return parser.emitWrongTokenError("expected '" + keyword + "'" + message);
  }
  using BaseT::parseKeyword;
  ParseResult parseKeyword(StringRef *keyword) override {
    // A failed attempt has consumed nothing, so the error below still refers to the offending
    // token.
    if (succeeded(parseOptionalKeyword(keyword)))
      return success();
    return parser.emitWrongTokenError("expected valid keyword");
  }
  ParseResult parseOptionalKeyword(StringRef keyword) override {
    if (!parser.getToken().isKeyword(keyword))
      return failure();
    parser.consumeToken();
    return success();
  }
  ParseResult parseOptionalKeyword(StringRef *keyword) override {
    if (!parser.isCurrentTokenAKeyword())
      return failure();
    *keyword = parser.getTokenSpelling();
    // The spelling has to be read before this, since getTokenSpelling looks at the current token.
    parser.consumeToken();
    return success();
  }
  ParseResult parseOptionalKeyword(StringRef *keyword,
                                   ArrayRef<StringRef> allowedValues) override {
    // A token that is no keyword and a keyword outside `allowedValues` end alike: failure, nothing
    // consumed and `*keyword` unchanged, so the caller can try another form.
    if (!parser.isCurrentTokenAKeyword())
      return failure();
    StringRef spelling = parser.getTokenSpelling();
    for (StringRef allowed : allowedValues) {
      if (allowed == spelling) {
        *keyword = spelling;
        parser.consumeToken();
        return success();
      }
    }
    return failure();
  }
  ParseResult parseKeywordOrString(std::string *result) override {
    if (succeeded(parseOptionalKeywordOrString(result)))
      return success();
    return parser.emitWrongTokenError("expected valid keyword or string");
  }
  ParseResult parseOptionalKeywordOrString(std::string *result) override {
    // The keyword is a view, so it is copied into the std::string that the caller owns.
    StringRef keyword;
    if (succeeded(parseOptionalKeyword(&keyword))) {
      *result = keyword.str();
      return success();
    }
    // The keyword attempt has left the token in place, so the string is tried at the same
    // position.
    return parseOptionalString(result);
  }
  ParseResult parseString(std::string *string) override {
    if (succeeded(parseOptionalString(string)))
      return success();
    return parser.emitWrongTokenError("expected string");
  }
  ParseResult parseOptionalString(std::string *string) override {
    if (parser.getToken().isNot(Token::string))
      return failure();
    // A null `string` is accepted: the literal is consumed and its text dropped. The keyword
    // methods have no such test and need a valid pointer.
    if (string)
      *string = parser.getToken().getStringValue();
    parser.consumeToken();
    return success();
  }

  // Three outcomes: no value when there is no integer here, otherwise success or failure.
  OptionalParseResult parseOptionalInteger(APInt &result) override {
    return parser.parseOptionalInteger(result);
  }
  using BaseT::parseOptionalInteger;
  ParseResult parseFloat(double &result) override {
    return parser.parseFloat(result);
  }

  //===--------------------------------------------------------------------===//
  // Types
  //===--------------------------------------------------------------------===//

  ParseResult parseType(Type &result) override {
    result = parser.parseType();
    // A null type stands for failure in Parser; here it becomes a ParseResult. The attribute
    // methods below do the same.
    return failure(!result);
  }
  using BaseT::parseType;
  OptionalParseResult parseOptionalType(Type &result) override {
    return parser.parseOptionalType(result);
  }
  ParseResult parseTypeList(SmallVectorImpl<Type> &result) override {
    return parser.parseTypeListNoParens(result);
  }
  ParseResult parseFunctionResultTypes(SmallVectorImpl<Type> &result) override {
    return parser.parseFunctionResultTypes(result);
  }
  ParseResult parseDimensionList(SmallVectorImpl<int64_t> &dimensions,
                                 bool allowDynamic,
                                 bool withTrailingX) override {
    return parser.parseDimensionListRanked(dimensions, allowDynamic,
                                           withTrailingX);
  }
  ParseResult parseXInDimensionList() override {
    return parser.parseXInDimensionList();
  }
  ParseResult
  parseCustomTypeWithFallback(Type &result,
                              function_ref<ParseResult(Type &)> parseFn) override {
    // A token starting with `!` is read as a full type. Anything else goes to `parseFn` unread, so
    // the callback sees the short form from its first token.
    if (parser.getToken().isNot(Token::exclamation_identifier))
      return parseFn(result);
    // Nothing here checks that the type read is of the class the caller wants.
    result = parser.parseType();
    return failure(!result);
  }
  using BaseT::parseCustomTypeWithFallback;

  //===--------------------------------------------------------------------===//
  // Attributes
  //===--------------------------------------------------------------------===//

  ParseResult parseAttribute(Attribute &result, Type type) override {
    result = parser.parseAttribute(type);
    return failure(!result);
  }
  using BaseT::parseAttribute;
  OptionalParseResult parseOptionalAttribute(Attribute &result,
                                             Type type) override {
    return parser.parseOptionalAttribute(result, type);
  }
  using BaseT::parseOptionalAttribute;
  ParseResult parseCustomAttributeWithFallback(
      Attribute &result, Type type,
      function_ref<ParseResult(Attribute &, Type)> parseFn) override {
    // Only the `#` forms are unambiguous full attributes: a bare keyword is
    // the class's own short form.
    if (parser.getToken().isNot(Token::hash_identifier))
      return parseFn(result, type);
    // As with types, any attribute is accepted here, whatever class the caller is after.
    result = parser.parseAttribute(type);
    return failure(!result);
  }
  using BaseT::parseCustomAttributeWithFallback;
  ParseResult parseOptionalAttrDict(NamedAttrList &result) override {
    // A missing dictionary is success and leaves `result` as it was, so the caller cannot tell it
    // from an empty one by the return value.
    if (parser.getToken().isNot(Token::l_brace))
      return success();
    return parser.parseOpAttributeDict(result);
  }
  ParseResult parseOptionalAttrDictWithKeyword(NamedAttrList &result) override {
    if (!parser.getToken().isKeyword("attributes"))
      return success();
    // Once the keyword is consumed the dictionary is no longer optional, so a missing `{` is an
    // error.
    parser.consumeToken();
    if (parser.getToken().isNot(Token::l_brace))
      return parser.emitWrongTokenError("expected '{' after 'attributes'");
    return parser.parseOpAttributeDict(result);
  }

  ParseResult
  parseOptionalLocationSpecifier(std::optional<Location> &result) override {
    return parser.parseOptionalTrailingLocation(result);
  }

protected:
  OptionalParseResult parseOptionalIntegerBits(bool isSigned, unsigned bitWidth,
                                               uint64_t &result) override {
    return parser.parseOptionalIntegerBits(isSigned, bitWidth, result);
  }

  SMLoc nameLoc;
  // Held by reference, so the Parser must outlive this object.
  Parser &parser;
  // Must stay declared after `parser`, because members are initialized in declaration order and
  // this one reads it. The count belongs to the shared parser state, so didEmitError also sees
  // errors that the Parser reported by itself.
  unsigned errorsAtStart = parser.getState().numErrors;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_ASMPARSERIMPL_H
