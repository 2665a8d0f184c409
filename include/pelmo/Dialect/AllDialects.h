//===- AllDialects.h - Every neighbour dialect at once ----------*- C++ -*-===//
//
// The dialects of the PelmoDialects library: func, arith, vector, memref,
// gpu and rocdl (builtin is always loaded by the context).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_ALLDIALECTS_H
#define PELMO_DIALECT_ALLDIALECTS_H

namespace pelmo {

class PelmoContext;

/// Makes each dialect loadable by name (on first use by the parser, or
/// through PelmoContext::getOrLoadDialect(name)) without loading it.
void registerAllDialects(PelmoContext &context);

/// Registers and loads each dialect.
void loadAllDialects(PelmoContext &context);

} // namespace pelmo

#endif // PELMO_DIALECT_ALLDIALECTS_H
