//===- OpDefinition.cpp - Op handles and structural trait checks ----------===//

#include "pelmo/IR/OpDefinition.h"

#include "pelmo/IR/PropertyConversion.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// OpState
//===----------------------------------------------------------------------===//

InFlightDiagnostic OpState::emitError(const Twine &message) {
  return state->emitError(message);
}
InFlightDiagnostic OpState::emitOpError(const Twine &message) {
  return state->emitOpError(message);
}
InFlightDiagnostic OpState::emitWarning(const Twine &message) {
  return state->emitWarning(message);
}
InFlightDiagnostic OpState::emitRemark(const Twine &message) {
  return state->emitRemark(message);
}

void OpState::printOpName(Operation *op, OpAsmPrinter &printer, StringRef defaultDialect) {
  StringRef name = op->getName().getStringRef();
  // Builtin ops print bare (`module`), as does the default dialect's.
  if (name.starts_with("builtin."))
    name = name.drop_front(8);
  else if (!defaultDialect.empty() && name.size() > defaultDialect.size() &&
           name.starts_with(defaultDialect) && name[defaultDialect.size()] == '.')
    name = name.drop_front(defaultDialect.size() + 1);
  printer.getStream() << name;
}

LogicalResult OpState::setPropertiesFromAttr(EmptyProperties &, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
  return success(bool(getPropertiesDictionary(attr, emitError)));
}

//===----------------------------------------------------------------------===//
// Structural checks
//===----------------------------------------------------------------------===//

namespace OpTrait {
namespace impl {

LogicalResult verifyZeroRegions(Operation *op) {
  if (op->getNumRegions() != 0)
    return op->emitOpError("requires zero regions");
  return success();
}

LogicalResult verifyOneRegion(Operation *op) {
  if (op->getNumRegions() != 1)
    return op->emitOpError("requires one region");
  return success();
}

LogicalResult verifyNRegions(Operation *op, unsigned numRegions) {
  if (op->getNumRegions() != numRegions)
    return op->emitOpError("expected ") << numRegions << " regions, but found "
                                        << op->getNumRegions();
  return success();
}

LogicalResult verifyZeroResults(Operation *op) {
  if (op->getNumResults() != 0)
    return op->emitOpError("requires zero results");
  return success();
}

LogicalResult verifyOneResult(Operation *op) {
  if (op->getNumResults() != 1)
    return op->emitOpError("requires one result");
  return success();
}

LogicalResult verifyNResults(Operation *op, unsigned numResults) {
  if (op->getNumResults() != numResults)
    return op->emitOpError("expected ") << numResults << " results, but found "
                                        << op->getNumResults();
  return success();
}

LogicalResult verifyZeroSuccessors(Operation *op) {
  if (op->getNumSuccessors() != 0)
    return op->emitOpError("requires zero successors");
  return success();
}

LogicalResult verifyOneSuccessor(Operation *op) {
  if (op->getNumSuccessors() != 1)
    return op->emitOpError("requires one successor");
  return success();
}

LogicalResult verifyNOperands(Operation *op, unsigned numOperands) {
  if (op->getNumOperands() != numOperands)
    return op->emitOpError("expected ") << numOperands << " operands, but found "
                                        << op->getNumOperands();
  return success();
}

LogicalResult verifyZeroOperands(Operation *op) { return verifyNOperands(op, 0); }

LogicalResult verifyOneOperand(Operation *op) { return verifyNOperands(op, 1); }

LogicalResult verifyAtLeastNOperands(Operation *op, unsigned numOperands) {
  if (op->getNumOperands() < numOperands)
    return op->emitOpError("expected at least ")
           << numOperands << " operands, but found " << op->getNumOperands();
  return success();
}

LogicalResult verifyOperandSizeAttr(Operation *op, StringRef sizeAttrName,
                                    std::optional<unsigned> expectedGroups) {
  // The sizes of an op with properties live in its record; others keep them
  // as a discardable attribute.
  std::optional<Attribute> inherent = op->getInherentAttr(sizeAttrName);
  Attribute attr = inherent ? *inherent : op->getDiscardableAttr(sizeAttrName);
  if (!attr)
    return op->emitOpError("requires attribute '") << sizeAttrName << "'";
  auto sizes = dyn_cast<DenseI32ArrayAttr>(attr);
  if (!sizes)
    return op->emitOpError("requires attribute '")
           << sizeAttrName << "' to be a dense array of 32-bit integers";
  return verifyOperandSegmentSizes(op, sizeAttrName, sizes.asArrayRef(), expectedGroups);
}

LogicalResult verifyOperandSegmentSizes(Operation *op, StringRef sizeAttrName,
                                        ArrayRef<int32_t> values,
                                        std::optional<unsigned> expectedGroups) {
  // One pass finds both; the reports keep their order.
  int64_t total = 0;
  bool anyNegative = false;
  for (int32_t size : values) {
    anyNegative |= size < 0;
    total += size;
  }
  if (anyNegative)
    return op->emitOpError("'") << sizeAttrName << "' attribute cannot have negative elements";
  if (expectedGroups && values.size() != *expectedGroups)
    return op->emitOpError("'") << sizeAttrName << "' has " << values.size()
                                << " elements, but the op has " << *expectedGroups
                                << " operand groups";
  if (total != int64_t(op->getNumOperands()))
    return op->emitOpError("operand count (")
           << op->getNumOperands() << ") does not match with the total size (" << total
           << ") specified in attribute '" << sizeAttrName << "'";
  return success();
}

LogicalResult verifySameTypeOperands(Operation *op) {
  if (op->getNumOperands() < 2)
    return success();
  Type type = op->getOperand(0).getType();
  for (Value operand : op->getOperands())
    if (operand.getType() != type)
      return op->emitOpError("requires all operands to have the same type");
  return success();
}

LogicalResult verifyIsTerminator(Operation *op) {
  Block *block = op->getBlock();
  if (!block || &block->back() != op)
    return op->emitOpError("must be the last operation in the parent block");
  return success();
}

LogicalResult verifyOneBlockPerRegion(Operation *op) {
  for (Region &region : op->getRegions())
    if (!region.empty() && !region.hasOneBlock())
      return op->emitOpError("expects region #")
             << region.getRegionNumber() << " to have 0 or 1 blocks";
  return success();
}

LogicalResult verifyHasParent(Operation *op, ArrayRef<StringRef> parentNames,
                              ArrayRef<TypeID> parentIDs) {
  Operation *parent = op->getParentOp();
  if (parent)
    for (TypeID id : parentIDs)
      if (parent->getName().getTypeID() == id)
        return success();
  InFlightDiagnostic diag = op->emitOpError();
  if (parentNames.size() == 1) {
    diag << "expects parent op '" << parentNames.front() << "'";
  } else {
    diag << "expects parent op to be one of '";
    for (size_t i = 0; i < parentNames.size(); ++i)
      diag << (i ? ", " : "") << parentNames[i];
    diag << "'";
  }
  return diag;
}

} // namespace impl
} // namespace OpTrait

} // namespace pelmo
