//===- OpGenTestDialect.cpp - The op generator's test family --------------===//

#include "OpGenTestDialect.h"

#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

namespace pelmo::opgentest {

unsigned loadVerifyCalls = 0;

OpGenTestDialect::OpGenTestDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<OpGenTestDialect>()) {
  addOperations<
#include "opgentest/OpGenTestOps.ops.inc"
      >();
}

// The family has no syntax of its own: the tests build ops from code. An op
// prints its attribute dictionary alone, for the tests of that dictionary.
#define NO_SYNTAX(OpClass)                                                     \
  ParseResult OpClass::parse(OpAsmParser &, OperationState &) { return failure(); } \
  void OpClass::print(OpAsmPrinter &printer) { printAttrDict(printer); }
NO_SYNTAX(LoadOp)
NO_SYNTAX(AtomicOp)
NO_SYNTAX(MixedOp)
NO_SYNTAX(EmptyOp)
NO_SYNTAX(PairOp)
#undef NO_SYNTAX

LogicalResult LoadOp::verify() {
  ++loadVerifyCalls;
  return success();
}

LogicalResult AtomicOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                         ValueRange operands, DictionaryAttr, PropertyRef,
                                         RegionRange, SmallVectorImpl<Type> &inferred) {
  if (operands.empty())
    return failure();
  inferred.assign(1, operands[0].getType());
  return success();
}

} // namespace pelmo::opgentest

#include "opgentest/OpGenTestOps.cpp.inc"

PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::opgentest::OpGenTestDialect)
