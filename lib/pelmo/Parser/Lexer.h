//===- Lexer.h - Tokenizer of the textual IR ----------------------*- C++ -*-===//
//
// Splits a buffer into tokens on demand. The lexer never allocates and never
// reads past the end of the buffer (which need not be NUL-terminated).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_PARSER_LEXER_H
#define PELMO_LIB_PARSER_LEXER_H

#include "Token.h"

namespace pelmo {
namespace detail {

class Lexer {
public:
  explicit Lexer(StringRef buffer)
      : bufferStart(buffer.data()), bufferEnd(buffer.data() + buffer.size()),
        curPtr(buffer.data()) {}

  /// The next token. On a malformed token the kind is Token::error and
  /// getErrorMessage() says why.
  Token lexToken();

  /// Continue lexing at `ptr` (which must point into the buffer). Used to
  /// re-lex from inside a token, as for `x32` in the dimension list `4x32`.
  void resetPointer(const char *ptr) { curPtr = ptr; }

  const char *getBufferStart() const { return bufferStart; }
  const char *getBufferEnd() const { return bufferEnd; }
  const char *getErrorMessage() const { return errorMessage; }

  /// Character classes, one table lookup each.
  enum CharClass : uint8_t {
    kAlpha = 1,
    kDigit = 2,
    kHexLetter = 4,
    kIdentifierPunct = 8, // _ $ .
    kSpace = 16,
  };
  static uint8_t classOf(char c) { return charClasses[uint8_t(c)]; }

  static bool isIdentifierChar(char c) {
    return classOf(c) & (kAlpha | kDigit | kIdentifierPunct);
  }
  static bool isAlpha(char c) { return classOf(c) & kAlpha; }
  static bool isDigit(char c) { return classOf(c) & kDigit; }
  static bool isHexDigit(char c) { return classOf(c) & (kDigit | kHexLetter); }

private:
  char peek(size_t offset = 0) const {
    return curPtr + offset < bufferEnd ? curPtr[offset] : '\0';
  }
  bool atEnd() const { return curPtr >= bufferEnd; }

  Token formToken(Token::Kind kind, const char *start) {
    return Token(kind, StringRef(start, size_t(curPtr - start)));
  }
  Token emitError(const char *start, const char *message) {
    errorMessage = message;
    return formToken(Token::error, start);
  }

  void skipWhitespaceAndComments();
  Token lexBareIdentifier(const char *start);
  Token lexPrefixedIdentifier(const char *start, Token::Kind kind);
  Token lexAtIdentifier(const char *start);
  Token lexPercentIdentifier(const char *start);
  Token lexNumber(const char *start);
  Token lexString(const char *start);

  static const uint8_t charClasses[256];

  const char *bufferStart;
  const char *bufferEnd;
  const char *curPtr;
  const char *errorMessage = "";
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_PARSER_LEXER_H
