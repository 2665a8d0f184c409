//===- ReifyRankedShapedTypeOpInterface.h - Result shapes as IR -*- C++ -*-===//
//
// Ops that can express the sizes of their ranked shaped results as
// attributes or as values built with a builder.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_INTERFACES_REIFYRANKEDSHAPEDTYPEOPINTERFACE_H
#define PELMO_INTERFACES_REIFYRANKEDSHAPEDTYPEOPINTERFACE_H

#include "pelmo/IR/OpDefinition.h"

namespace pelmo {

class OpBuilder;

/// Per result, one entry per dimension.
using ReifiedRankedShapedTypeDims = SmallVector<SmallVector<OpFoldResult, 4>, 1>;

namespace detail {
struct ReifyRankedShapedTypeOpInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual LogicalResult reifyResultShapes(Operation *op, OpBuilder &builder,
                                            ReifiedRankedShapedTypeDims &shapes) const = 0;
    virtual FailureOr<SmallVector<OpFoldResult, 4>>
    reifyShapeOfResult(Operation *op, OpBuilder &builder, int resultIndex) const = 0;
    virtual FailureOr<OpFoldResult> reifyDimOfResult(Operation *op, OpBuilder &builder,
                                                     int resultIndex, int dim) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    LogicalResult reifyResultShapes(Operation *op, OpBuilder &builder,
                                    ReifiedRankedShapedTypeDims &shapes) const final {
      return ConcreteOp(op).reifyResultShapes(builder, shapes);
    }
    FailureOr<SmallVector<OpFoldResult, 4>>
    reifyShapeOfResult(Operation *op, OpBuilder &builder, int resultIndex) const final {
      return ConcreteOp(op).reifyShapeOfResult(builder, resultIndex);
    }
    FailureOr<OpFoldResult> reifyDimOfResult(Operation *op, OpBuilder &builder,
                                             int resultIndex, int dim) const final {
      return ConcreteOp(op).reifyDimOfResult(builder, resultIndex, dim);
    }
  };
};

/// The defaults: the shape of one result from all shapes (failing silently
/// when those fail; "invalid result index" for a bad index), and one size
/// from that shape.
FailureOr<SmallVector<OpFoldResult, 4>> reifyShapeOfResultDefault(Operation *op,
                                                                 OpBuilder &builder,
                                                                 int resultIndex);
FailureOr<OpFoldResult> reifyDimOfResultDefault(Operation *op, OpBuilder &builder,
                                                int resultIndex, int dim);
} // namespace detail

class ReifyRankedShapedTypeOpInterface
    : public OpInterface<ReifyRankedShapedTypeOpInterface,
                         detail::ReifyRankedShapedTypeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// Defaults an op may replace: no whole-shape answer, and the single-result
  /// and single-size queries derived from it.
  template <typename ConcreteOp>
  struct Trait : public OpInterface::InterfaceBase::template Trait<ConcreteOp> {
    LogicalResult reifyResultShapes(OpBuilder &, ReifiedRankedShapedTypeDims &) {
      return failure();
    }
    FailureOr<SmallVector<OpFoldResult, 4>> reifyShapeOfResult(OpBuilder &builder,
                                                              int resultIndex) {
      return detail::reifyShapeOfResultDefault(
          static_cast<ConcreteOp *>(this)->getOperation(), builder, resultIndex);
    }
    FailureOr<OpFoldResult> reifyDimOfResult(OpBuilder &builder, int resultIndex, int dim) {
      return detail::reifyDimOfResultDefault(static_cast<ConcreteOp *>(this)->getOperation(),
                                             builder, resultIndex, dim);
    }
  };

  LogicalResult reifyResultShapes(OpBuilder &builder,
                                  ReifiedRankedShapedTypeDims &shapes) const {
    return getImpl()->reifyResultShapes(getOperation(), builder, shapes);
  }
  FailureOr<SmallVector<OpFoldResult, 4>> reifyShapeOfResult(OpBuilder &builder,
                                                            int resultIndex) const {
    return getImpl()->reifyShapeOfResult(getOperation(), builder, resultIndex);
  }
  FailureOr<OpFoldResult> reifyDimOfResult(OpBuilder &builder, int resultIndex,
                                           int dim) const {
    return getImpl()->reifyDimOfResult(getOperation(), builder, resultIndex, dim);
  }
};

} // namespace pelmo

#endif // PELMO_INTERFACES_REIFYRANKEDSHAPEDTYPEOPINTERFACE_H
