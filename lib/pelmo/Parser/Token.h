//===- Token.h - Tokens of the textual IR -------------------------*- C++ -*-===//
//
// A token is a kind plus its spelling, a view into the source buffer; making
// one allocates nothing.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_PARSER_TOKEN_H
#define PELMO_LIB_PARSER_TOKEN_H

#include "kesto/StringRef.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo {
namespace detail {

using kesto::StringRef;

class Token {
public:
  enum Kind : uint8_t {
    eof,
    error, // spelling is the offending text; the lexer has reported it

    // Identifiers.
    bare_identifier,        // func.func, i32, x32x8, true
    at_identifier,          // @name, @"quoted name"
    hash_identifier,        // #alias, #ns.mnemonic, #ns
    exclamation_identifier, // !ns.mnemonic, !alias
    percent_identifier,     // %name, %0, %name#1
    caret_identifier,       // ^bb0

    // Literals.
    integer, // 42, 0x2A
    floatliteral, // 1.5, 2.0e-3
    string,  // "text" (spelling includes the quotes)

    // Punctuation.
    arrow,    // ->
    colon,    // :
    comma,    // ,
    ellipsis, // ...
    equal,    // =
    greater,  // >
    l_brace,  // {
    l_paren,  // (
    l_square, // [
    less,     // <
    minus,    // -
    plus,     // +
    question, // ?
    r_brace,  // }
    r_paren,  // )
    r_square, // ]
    star,     // *
    vertical_bar, // |
  };

  Token() = default;
  Token(Kind kind, StringRef spelling) : kind(kind), spelling(spelling) {}

  Kind getKind() const { return kind; }
  bool is(Kind k) const { return kind == k; }
  bool isNot(Kind k) const { return kind != k; }
  StringRef getSpelling() const { return spelling; }
  const char *getLoc() const { return spelling.data(); }
  const char *getEndLoc() const { return spelling.data() + spelling.size(); }

  /// A bare identifier spelled exactly `keyword`.
  bool isKeyword(StringRef keyword) const {
    return kind == bare_identifier && spelling == keyword;
  }

  /// The value of a decimal or hex integer token if it fits 64 bits.
  std::optional<uint64_t> getUInt64IntegerValue() const;
  /// The value of a float token; nullopt if it does not parse.
  std::optional<double> getFloatingPointValue() const;
  /// The contents of a string token with escapes resolved.
  std::string getStringValue() const;
  /// The name of an @-identifier: the text after `@`, unescaped when quoted.
  std::string getSymbolReference() const;
  /// For `%name#N`: the part before `#` and the number (nullopt when the
  /// token has no `#`, or the number does not fit 32 bits).
  StringRef getSSAName() const;
  bool hasSSAResultNumber() const;
  std::optional<unsigned> getSSAResultNumber() const;

  /// Short name of a kind for messages: "'('", "integer", ...
  static const char *getKindDescription(Kind kind);

private:
  Kind kind = eof;
  StringRef spelling;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_TOKEN_H
