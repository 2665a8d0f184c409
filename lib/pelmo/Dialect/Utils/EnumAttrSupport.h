//===- EnumAttrSupport.h - Enum-valued dialect attributes -------*- C++ -*-===//
//
// Private to the dialect sources: the keyword reading that the short forms
// of their enum attributes share.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H
#define PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H

#include "pelmo/IR/EnumAttr.h"
#include "pelmo/IR/OpAsmParser.h"

namespace pelmo {
namespace detail {

/// Reads one of `keywords` and gives its position. Reports "expected
/// keyword for <what>" when no keyword is next and "expected one of [a, b]
/// for <what>, got: <word>" for another word.
ParseResult parseEnumKeyword(AsmParser &parser, ArrayRef<StringRef> keywords, StringRef what,
                             size_t &index);

/// The error an unknown mnemonic in a dialect's attribute hook gives:
/// "unknown attribute `<mnemonic>` in dialect '<ns>'".
InFlightDiagnostic emitUnknownAttribute(AsmParser &parser, SMLoc loc, StringRef mnemonic,
                                        StringRef dialectNamespace);

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H
