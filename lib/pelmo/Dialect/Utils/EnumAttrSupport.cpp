//===- EnumAttrSupport.cpp - Enum-valued dialect attributes ---------------===//

#include "EnumAttrSupport.h"

#include "pelmo/IR/Diagnostics.h"

namespace pelmo {

// Matches a keyword against a table and builds the error messages for dialect attributes. The
// search hands back a table position, which the caller turns into an enum value or a bit; on
// failure the position is left untouched.
ParseResult detail::parseEnumKeyword(AsmParser &parser, ArrayRef<StringRef> keywords,
                                     StringRef what, size_t &index) {
  SMLoc loc = parser.getCurrentLocation();
  StringRef keyword;
  if (failed(parser.parseOptionalKeyword(&keyword)))
    return parser.emitError(loc, "expected keyword for ") << what;
  for (size_t i = 0; i < keywords.size(); ++i) {
    if (keywords[i] == keyword) {
      index = i;
      return success();
    }
  }
  // Lists the accepted keywords in table order, then names the word found.
  InFlightDiagnostic diag = parser.emitError(loc, "expected one of [");
  for (size_t i = 0; i < keywords.size(); ++i)
    diag << (i ? ", " : "") << keywords[i];
  diag << "] for " << what << ", got: " << keyword;
  return diag;
}

// Only reports the error; the dialect hooks return the null attribute themselves.
InFlightDiagnostic detail::emitUnknownAttribute(AsmParser &parser, SMLoc loc,
                                                StringRef mnemonic,
                                                StringRef dialectNamespace) {
  return parser.emitError(loc, "unknown attribute `")
         << mnemonic << "` in dialect '" << dialectNamespace << "'";
}

} // namespace pelmo
