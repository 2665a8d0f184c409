//===- DialectSymbolParser.cpp - `#ns...` attributes and `!ns...` types ---===//
//
// Dialect attributes and types come in two envelopes: the pretty form
// `#ns.mnemonic<...>`, whose hook starts at the mnemonic, and the bracketed
// form `#ns<body>`, whose hook starts at the body and after which the
// framework reads the `>`. Either way the hook reads the live token stream.
// Without a dot and without a `<` right after it, `#name` / `!name` is an
// alias defined at the top of the file.
//
//===----------------------------------------------------------------------===//

#include "AsmParserImpl.h"

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/PelmoContext.h"

using namespace pelmo;
using namespace pelmo::detail;

namespace {
class DialectAsmParserImpl : public AsmParserImpl<DialectAsmParser> {
public:
  DialectAsmParserImpl(SMLoc nameLoc, Parser &parser, StringRef fullSpec)
      : AsmParserImpl<DialectAsmParser>(nameLoc, parser), fullSpec(fullSpec) {}

  StringRef getFullSymbolSpec() const override { return fullSpec; }

private:
  StringRef fullSpec;
};
} // namespace

/// The end of the balanced `<...>` starting at `p` (which points at '<'):
/// the position after the matching '>', or null when the text ends first.
/// String literals are skipped and the '>' of `->` does not close.
static const char *scanBalancedAngles(const char *p, const char *end) {
  unsigned depth = 0;
  while (p < end) {
    char c = *p++;
    if (c == '"') {
      while (p < end && *p != '"' && *p != '\n') {
        if (*p == '\\' && p + 1 < end)
          ++p;
        ++p;
      }
      if (p >= end || *p != '"')
        return nullptr;
      ++p;
      continue;
    }
    if (c == '-' && p < end && *p == '>') {
      ++p;
      continue;
    }
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth == 0 || --depth == 0)
        return p;
    }
  }
  return nullptr;
}

namespace {
/// What the token `#...` / `!...` at hand denotes.
struct DialectSymbol {
  StringRef dialectNamespace; // empty for an alias
  StringRef aliasName;
  bool bracketed = false;
  /// Where the hook starts reading: the mnemonic (pretty form) or the body.
  const char *bodyStart = nullptr;
  /// The whole text from the sigil to the end of the symbol, as far as it
  /// can be told by scanning.
  StringRef fullSpec;
};
} // namespace

static DialectSymbol classifySymbol(const Token &tok, const char *bufferEnd) {
  DialectSymbol symbol;
  StringRef name = tok.getSpelling().drop_front();
  const char *afterName = tok.getEndLoc();
  bool angleFollows = afterName < bufferEnd && *afterName == '<';
  size_t dot = name.find('.');
  if (dot == StringRef::npos) {
    if (!angleFollows) {
      symbol.aliasName = name;
      return symbol;
    }
    symbol.dialectNamespace = name;
    symbol.bracketed = true;
    symbol.bodyStart = afterName + 1;
  } else {
    symbol.dialectNamespace = name.substr(0, dot);
    symbol.bodyStart = name.data() + dot + 1;
  }
  const char *specEnd = afterName;
  if (angleFollows) {
    if (const char *close = scanBalancedAngles(afterName, bufferEnd))
      specEnd = close;
    else
      specEnd = bufferEnd;
  }
  symbol.fullSpec = StringRef(tok.getLoc(), size_t(specEnd - tok.getLoc()));
  return symbol;
}

/// Runs `parseFn` (the dialect hook) on `symbol`, positioned as the envelope
/// requires, and closes the bracketed form. `what` names the kind for the
/// messages ("attribute" / "type").
template <typename ResultT, typename ParseFnT>
static ResultT parseDialectSymbol(Parser &parser, const DialectSymbol &symbol,
                                  SMLoc nameLoc, StringRef what,
                                  ParseFnT &&parseFn) {
  ParserState &state = parser.getState();
  unsigned errorsBefore = state.numErrors;
  // Put the lexer at the mnemonic or body.
  parser.resetToken(symbol.bodyStart);
  DialectAsmParserImpl hookParser(nameLoc, parser, symbol.fullSpec);
  ResultT result = parseFn(hookParser);
  if (!result) {
    if (state.numErrors == errorsBefore)
      parser.emitError(nameLoc, "failed to parse dialect " + what);
    return ResultT();
  }
  if (symbol.bracketed &&
      failed(parser.parseToken(Token::greater,
                               "expected '>' to close the dialect " + what)))
    return ResultT();
  return result;
}

/// The text of an opaque symbol body as written: what follows `#ns.`, or
/// what stands between the brackets of `#ns<...>`.
static StringRef getOpaqueData(const DialectSymbol &symbol) {
  StringRef spec = symbol.fullSpec;
  StringRef body(symbol.bodyStart, size_t(spec.end() - symbol.bodyStart));
  if (symbol.bracketed && body.ends_with(">"))
    body = body.drop_back();
  return body.trim();
}

/// Skips over the text of a symbol of a dialect that is not loaded; false
/// (after an error) when its brackets do not close.
static bool skipOpaqueSymbol(Parser &parser, const DialectSymbol &symbol,
                             SMLoc nameLoc, StringRef what) {
  const char *end = parser.getState().lex.getBufferEnd();
  const char *afterName = parser.getToken().getEndLoc();
  bool angleFollows = afterName < end && *afterName == '<';
  if (angleFollows && !scanBalancedAngles(afterName, end)) {
    parser.emitError(nameLoc, "unbalanced '<' in dialect " + what);
    return false;
  }
  parser.resetToken(symbol.fullSpec.end());
  return true;
}

/// The envelope types and attributes share: an alias, an opaque symbol of a
/// dialect that is not loaded, or the text the dialect's hook reads.
template <typename ResultT, typename AliasMapT, typename MakeOpaqueFnT,
          typename ParseHookFnT>
static ResultT parseExtendedSymbol(Parser &parser, const AliasMapT &aliases,
                                   StringRef what, MakeOpaqueFnT &&makeOpaque,
                                   ParseHookFnT &&parseHook) {
  Token tok = parser.getToken();
  SMLoc nameLoc = parser.getCurrentLoc();
  DialectSymbol symbol =
      classifySymbol(tok, parser.getState().lex.getBufferEnd());

  if (symbol.dialectNamespace.empty()) {
    auto it = aliases.find(symbol.aliasName);
    if (it == aliases.end()) {
      parser.emitError("undefined symbol alias id '" + symbol.aliasName + "'");
      return ResultT();
    }
    parser.consumeToken();
    return it->second;
  }

  PelmoContext *ctx = parser.getContext();
  Dialect *dialect = ctx->getOrLoadDialect(symbol.dialectNamespace);
  if (!dialect) {
    if (!ctx->allowsUnregisteredDialects()) {
      parser.emitError("dialect '" + symbol.dialectNamespace + "' is unknown");
      return ResultT();
    }
    // Keep the text as an opaque symbol and skip over it.
    StringRef data = getOpaqueData(symbol);
    if (!skipOpaqueSymbol(parser, symbol, nameLoc, what))
      return ResultT();
    return makeOpaque(
        [&]() -> InFlightDiagnostic { return parser.emitError(nameLoc, Twine()); },
        StringAttr::get(ctx, symbol.dialectNamespace), data);
  }

  return parseDialectSymbol<ResultT>(
      parser, symbol, nameLoc, what,
      [&](DialectAsmParser &hookParser) { return parseHook(*dialect, hookParser); });
}

Type Parser::parseExtendedType() {
  return parseExtendedSymbol<Type>(
      *this, state.typeAliases, "type",
      [](function_ref<InFlightDiagnostic()> emitError, StringAttr ns,
         StringRef data) { return OpaqueType::getChecked(emitError, ns, data); },
      [](Dialect &dialect, DialectAsmParser &hookParser) {
        return dialect.parseType(hookParser);
      });
}

Attribute Parser::parseExtendedAttr(Type type) {
  return parseExtendedSymbol<Attribute>(
      *this, state.attributeAliases, "attribute",
      [&](function_ref<InFlightDiagnostic()> emitError, StringAttr ns,
          StringRef data) {
        return OpaqueAttr::getChecked(emitError, ns, data,
                                      NoneType::get(getContext()));
      },
      [&](Dialect &dialect, DialectAsmParser &hookParser) {
        return dialect.parseAttribute(hookParser, type);
      });
}
