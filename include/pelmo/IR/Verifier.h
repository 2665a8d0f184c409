//===- Verifier.h - Checking ops for well-formedness ------------*- C++ -*-===//
//
// Verifies an op and (by default) everything nested in it: per op the
// registered structural and generated checks (the record's
// verifyInvariants), block terminators, operand dominance, then the nested
// ops, then the record's verifyRegionInvariants. Each op stops at its first
// failure; all ops are verified and every failure is reported.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_VERIFIER_H
#define PELMO_IR_VERIFIER_H

#include "pelmo/IR/Support.h"

namespace pelmo {

class Operation;

/// Failure when any op failed; the diagnostics say which.
LogicalResult verify(Operation *op, bool verifyRecursively = true);

} // namespace pelmo

#endif // PELMO_IR_VERIFIER_H
