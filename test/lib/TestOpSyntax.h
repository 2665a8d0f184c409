//===- TestOpSyntax.h - Custom forms the test dialects share ----*- C++ -*-===//
//
// The binary ops of the test dialects read and write the same form:
// `%a, %b {attrs} : type`, one type for both operands and the result.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_TEST_LIB_TESTOPSYNTAX_H
#define PELMO_TEST_LIB_TESTOPSYNTAX_H

#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {
namespace test {

inline ParseResult parseBinaryOpSyntax(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand lhs, rhs;
  Type type;
  if (parser.parseOperand(lhs) || parser.parseComma() || parser.parseOperand(rhs) ||
      parser.parseOptionalAttrDict(result.attributes) || parser.parseColonType(type) ||
      parser.resolveOperand(lhs, type, result.operands) ||
      parser.resolveOperand(rhs, type, result.operands))
    return failure();
  result.addTypes(type);
  return success();
}

/// Writes the form above with `type` after the colon.
inline void printBinaryOpSyntax(OpAsmPrinter &printer, Operation *op, Type type) {
  printer << ' ';
  printer.printOperand(op->getOperand(0));
  printer << ", ";
  printer.printOperand(op->getOperand(1));
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : " << type;
}

} // namespace test
} // namespace pelmo

#endif // PELMO_TEST_LIB_TESTOPSYNTAX_H
