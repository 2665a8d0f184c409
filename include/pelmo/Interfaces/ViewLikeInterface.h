//===- ViewLikeInterface.h - Ops that view another value --------*- C++ -*-===//
//
// An op whose result is a view of (aliases) one of its operands.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_INTERFACES_VIEWLIKEINTERFACE_H
#define PELMO_INTERFACES_VIEWLIKEINTERFACE_H

#include "pelmo/IR/OpDefinition.h"

namespace pelmo {

namespace detail {
struct ViewLikeOpInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual Value getViewSource(Operation *op) const = 0;
    virtual Value getViewDest(Operation *op) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    Value getViewSource(Operation *op) const final { return ConcreteOp(op).getViewSource(); }
    Value getViewDest(Operation *op) const final { return ConcreteOp(op).getViewDest(); }
  };
};
} // namespace detail

class ViewLikeOpInterface
    : public OpInterface<ViewLikeOpInterface, detail::ViewLikeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// The op provides `Value getViewSource()`; the view is its first result
  /// unless it provides `getViewDest()` too.
  template <typename ConcreteOp>
  struct Trait : public OpInterface::InterfaceBase::template Trait<ConcreteOp> {
    Value getViewDest() {
      return static_cast<ConcreteOp *>(this)->getOperation()->getResult(0);
    }
  };

  Value getViewSource() const { return getImpl()->getViewSource(getOperation()); }
  Value getViewDest() const { return getImpl()->getViewDest(getOperation()); }
};

} // namespace pelmo

#endif // PELMO_INTERFACES_VIEWLIKEINTERFACE_H
