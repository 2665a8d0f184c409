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

// Strips at most one prefix. With default dialect `foo`, `foo.bar` prints as `bar`, while
// `foobar.x` stays whole because the character at index 3 is `b`, not a dot. The size comparison
// comes first so that this index stays inside the name.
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
  // There is no record to fill, so the attribute is just checked: success means a dictionary could
  // be obtained from it.
  return success(bool(getPropertiesDictionary(attr, emitError)));
}

//===----------------------------------------------------------------------===//
// Structural checks
//===----------------------------------------------------------------------===//

namespace OpTrait {
namespace impl {

LogicalResult emitStructuralError(Operation *op, const char *message) {
  return op->emitOpError(message);
}

LogicalResult emitCountError(Operation *op, const char *expectation, unsigned expected,
                             const char *what, unsigned found) {
  // The expectation text runs straight into the number, so callers must end it with a space.
  return op->emitOpError(expectation) << expected << " " << what << ", but found " << found;
}

LogicalResult verifyOperandSizeAttr(Operation *op, StringRef sizeAttrName,
                                    std::optional<unsigned> expectedGroups) {
  // The sizes of an op with properties live in its record; others keep them
  // as a discardable attribute.
  std::optional<Attribute> inherent = op->getInherentAttr(sizeAttrName);
  // An inherent slot that exists but is empty still wins over the discardable attribute. It then
  // fails the null test below and is reported as missing.
  Attribute attr = inherent ? *inherent : op->getDiscardableAttr(sizeAttrName);
  if (!attr)
    return op->emitOpError("requires attribute '") << sizeAttrName << "'";
  auto sizes = dyn_cast<DenseI32ArrayAttr>(attr);
  if (!sizes)
    return op->emitOpError("requires attribute '")
           << sizeAttrName << "' to be a dense array of 32-bit integers";
  return verifyOperandSegmentSizes(op, sizeAttrName, sizes.asArrayRef(), expectedGroups);
}

// The caller passes in the sum and the negative flag, so the values are not walked again. If no
// check fails the result is success. For example, sizes {1, 2} on an op with 4 operands give a
// total of 3 and reach the operand count report.
LogicalResult emitOperandSegmentSizesError(Operation *op, StringRef sizeAttrName,
                                           ArrayRef<int32_t> values,
                                           std::optional<unsigned> expectedGroups,
                                           int64_t total, bool anyNegative) {
  // The reports in the order the checks are stated.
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
  // Zero or one operand agrees trivially, and returning here also keeps getOperand(0) valid below.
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
  // An op outside a block fails too. The null test must come first, since back() needs a block.
  if (!block || &block->back() != op)
    return op->emitOpError("must be the last operation in the parent block");
  return success();
}

LogicalResult verifyOneBlockPerRegion(Operation *op) {
  // An empty region passes, which lets ops such as declarations leave out their body.
  for (Region &region : op->getRegions())
    if (!region.empty() && !region.hasOneBlock())
      return op->emitOpError("expects region #")
             << region.getRegionNumber() << " to have 0 or 1 blocks";
  return success();
}

// Matching goes by type ID; the names serve only the message, so both lists must describe the same
// ops. A top-level op has no parent and fails.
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
    // Separators go before later names, so names `a` and `b` print as 'a, b' inside one pair of
    // quotes.
    for (size_t i = 0; i < parentNames.size(); ++i)
      diag << (i ? ", " : "") << parentNames[i];
    diag << "'";
  }
  return diag;
}

} // namespace impl
} // namespace OpTrait

} // namespace pelmo
