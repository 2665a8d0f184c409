//===- ReifyRankedShapedTypeOpInterface.cpp - Result shapes as IR ---------===//

#include "pelmo/Interfaces/ReifyRankedShapedTypeOpInterface.h"

namespace pelmo {

// Reifies the shapes of all results and then picks one, so asking for a single result costs as
// much as asking for all of them.
FailureOr<SmallVector<OpFoldResult, 4>>
detail::reifyShapeOfResultDefault(Operation *op, OpBuilder &builder, int resultIndex) {
  ReifiedRankedShapedTypeDims shapes;
  if (failed(cast<ReifyRankedShapedTypeOpInterface>(op).reifyResultShapes(builder, shapes)))
    return failure();
  if (resultIndex < 0 || size_t(resultIndex) >= shapes.size()) {
    op->emitOpError("invalid result index");
    return failure();
  }
  return shapes[size_t(resultIndex)];
}

FailureOr<OpFoldResult> detail::reifyDimOfResultDefault(Operation *op, OpBuilder &builder,
                                                        int resultIndex, int dim) {
  // Goes through the interface method, not the default above, so an op's own version is used; a
  // bad result index is left to that call.
  FailureOr<SmallVector<OpFoldResult, 4>> shape =
      cast<ReifyRankedShapedTypeOpInterface>(op).reifyShapeOfResult(builder, resultIndex);
  if (failed(shape))
    return failure();
  // With 3 dimensions, dim may be 0 to 2.
  if (dim < 0 || size_t(dim) >= shape->size()) {
    op->emitOpError("invalid dimension index");
    return failure();
  }
  return (*shape)[size_t(dim)];
}

} // namespace pelmo
