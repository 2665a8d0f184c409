//===- Matchers.cpp - Matching values against constants -------------------===//

#include "pelmo/Rewrite/Matchers.h"

namespace pelmo {

// Folds a constant op to the attribute it holds and reads a single integer out of that attribute.
// The op overload of match calls foldConstantLikeOp, lets the result type decide which attribute
// kind is acceptable, and leaves the binding to the attribute overload.
Attribute detail::foldConstantLikeOp(Operation *op) {
  if (!op || op->getNumResults() != 1 || !op->hasTrait<OpTrait::ConstantLike>())
    return Attribute();
  // A constant's fold needs no operand values; pass one null per operand in
  // case the op has any.
  SmallVector<Attribute, 2> operands(op->getNumOperands(), Attribute());
  SmallVector<OpFoldResult, 1> folded;
  if (failed(op->fold(operands, folded)) || folded.size() != 1)
    return Attribute();
  return folded.front().dyn_cast<Attribute>();
}

bool detail::constant_int_value_binder::match(Attribute attr) {
  if (auto integer = dyn_cast_if_present<IntegerAttr>(attr)) {
    if (bind_value)
      *bind_value = integer.getValue();
    return true;
  }
  if (auto splat = dyn_cast_if_present<SplatElementsAttr>(attr)) {
    // A splat of 7s binds 7 once for the whole vector; a splat of non-integers fails before
    // bind_value is written.
    auto element = dyn_cast<IntegerAttr>(splat.getSplatValue<Attribute>());
    if (!element)
      return false;
    if (bind_value)
      *bind_value = element.getValue();
    return true;
  }
  return false;
}

bool detail::constant_int_value_binder::match(Operation *op) {
  Attribute attr = foldConstantLikeOp(op);
  if (!attr)
    return false;
  // Result 0 exists: a non-null attribute means foldConstantLikeOp saw exactly one result.
  Type type = op->getResult(0).getType();
  if (isa<IntegerType, IndexType>(type))
    return isa<IntegerAttr>(attr) && match(attr);
  if (isa<VectorType>(type))
    return isa<SplatElementsAttr>(attr) && match(attr);
  return false;
}

} // namespace pelmo
