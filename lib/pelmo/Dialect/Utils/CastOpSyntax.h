//===- CastOpSyntax.h - The custom form of one-operand casts ----*- C++ -*-===//
//
// Private to the dialect sources: the form `%x {attrs} : T to U` that the
// cast-like ops of several dialects share.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_DIALECT_UTILS_CASTOPSYNTAX_H
#define PELMO_LIB_DIALECT_UTILS_CASTOPSYNTAX_H

#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

namespace pelmo {
namespace detail {

/// Reads `%x {attrs} : T to U` into one operand of type T and a result of
/// type U.
ParseResult parseCastOpSyntax(OpAsmParser &parser, OperationState &result);
/// Writes the form above for an op with one operand and one result.
void printCastOpSyntax(OpAsmPrinter &printer, Operation *op);

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_DIALECT_UTILS_CASTOPSYNTAX_H
