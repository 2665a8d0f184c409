//===- BuiltinAttributeInterfaces.h - Memref layout interface ---*- C++ -*-===//
//
// A memref layout maps indices to a linear offset. Every layout has an affine
// map; strided layouts and the identity also give strides and an offset.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_BUILTINATTRIBUTEINTERFACES_H
#define PELMO_IR_BUILTINATTRIBUTEINTERFACES_H

#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Support.h"

#include <cstdint>

namespace pelmo {

class InFlightDiagnostic;

namespace detail {
struct MemRefLayoutAttrInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual AffineMap getAffineMap(Attribute attr) const = 0;
    virtual bool isIdentity(Attribute attr) const = 0;
    virtual LogicalResult
    verifyLayout(Attribute attr, ArrayRef<int64_t> shape,
                 function_ref<InFlightDiagnostic()> emitError) const = 0;
    virtual LogicalResult getStridesAndOffset(Attribute attr,
                                              ArrayRef<int64_t> shape,
                                              SmallVectorImpl<int64_t> &strides,
                                              int64_t &offset) const = 0;
  };
  template <typename ConcreteT> struct Model : Concept {
    AffineMap getAffineMap(Attribute attr) const override {
      return kesto::cast<ConcreteT>(attr).getAffineMap();
    }
    bool isIdentity(Attribute attr) const override {
      return kesto::cast<ConcreteT>(attr).isIdentity();
    }
    LogicalResult
    verifyLayout(Attribute attr, ArrayRef<int64_t> shape,
                 function_ref<InFlightDiagnostic()> emitError) const override {
      return kesto::cast<ConcreteT>(attr).verifyLayout(shape, emitError);
    }
    LogicalResult getStridesAndOffset(Attribute attr, ArrayRef<int64_t> shape,
                                      SmallVectorImpl<int64_t> &strides,
                                      int64_t &offset) const override {
      return kesto::cast<ConcreteT>(attr).getStridesAndOffset(shape, strides,
                                                              offset);
    }
  };
};
} // namespace detail

class MemRefLayoutAttrInterface
    : public AttributeInterface<MemRefLayoutAttrInterface,
                                detail::MemRefLayoutAttrInterfaceTraits> {
public:
  using AttributeInterface<
      MemRefLayoutAttrInterface,
      detail::MemRefLayoutAttrInterfaceTraits>::AttributeInterface;

  /// The layout as an affine map from indices to the linear position.
  AffineMap getAffineMap() const { return getImpl()->getAffineMap(*this); }
  /// True exactly when the layout's affine map is the identity map.
  bool isIdentity() const { return getImpl()->isIdentity(*this); }
  /// Checks that the layout fits a memref of `shape`.
  LogicalResult
  verifyLayout(ArrayRef<int64_t> shape,
               function_ref<InFlightDiagnostic()> emitError) const {
    return getImpl()->verifyLayout(*this, shape, emitError);
  }
  /// Strides and offset for a memref of `shape`; fails for layouts that are
  /// not strided.
  LogicalResult getStridesAndOffset(ArrayRef<int64_t> shape,
                                    SmallVectorImpl<int64_t> &strides,
                                    int64_t &offset) const {
    return getImpl()->getStridesAndOffset(*this, shape, strides, offset);
  }
};

} // namespace pelmo

#endif // PELMO_IR_BUILTINATTRIBUTEINTERFACES_H
