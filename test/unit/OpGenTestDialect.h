//===- OpGenTestDialect.h - The op generator's test family -----*- C++ -*-===//
//
// The "opgentest" dialect holds the op family of OpGenTestOps.opdef, whose
// routine members come from the op generator. Its hand-written members are
// trivial; the tests look at the generated ones.
//
//===----------------------------------------------------------------------===//

#ifndef TEST_UNIT_OPGENTESTDIALECT_H
#define TEST_UNIT_OPGENTESTDIALECT_H

#include "opgentest/OpGenTestOps.h.inc"
#include "pelmo/IR/Dialect.h"

namespace pelmo::opgentest {

class OpGenTestDialect : public Dialect {
public:
  explicit OpGenTestDialect(PelmoContext *context);
  static StringRef getDialectNamespace() { return "opgentest"; }
};

/// Calls of LoadOp's hand-written verifier so far.
extern unsigned loadVerifyCalls;

} // namespace pelmo::opgentest

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::opgentest::OpGenTestDialect)

#endif // TEST_UNIT_OPGENTESTDIALECT_H
