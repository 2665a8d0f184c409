//===- CastOpSyntax.cpp - The custom form of one-operand casts ------------===//

#include "CastOpSyntax.h"

#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OperationSupport.h"

namespace pelmo {

// Parses and prints the shared text form of casts with one operand and one result. Parsing fills
// in the operation state and leaves it to the op's verifier to decide whether the two types fit
// together.
ParseResult detail::parseCastOpSyntax(OpAsmParser &parser,
                                      OperationState &result) {
  OpAsmParser::UnresolvedOperand source;
  Type sourceType, resultType;
  // The operand can be resolved only once its type has been read after the colon, so that step
  // comes last.
  if (failed(parser.parseOperand(source)) ||
      failed(parser.parseOptionalAttrDict(result.attributes)) ||
      failed(parser.parseColonType(sourceType)) || failed(parser.parseKeyword("to")) ||
      failed(parser.parseType(resultType)) ||
      failed(parser.resolveOperand(source, sourceType, result.operands)))
    return failure();
  result.addTypes(resultType);
  return success();
}

void detail::printCastOpSyntax(OpAsmPrinter &printer, Operation *op) {
  Value source = op->getOperand(0);
  printer << ' ' << source;
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : " << source.getType() << " to " << op->getResult(0).getType();
}

} // namespace pelmo
