//===- OwningOpRef.h - Ownership of a top-level op --------------*- C++ -*-===//
//
// Holds an op that is in no block (a parsed module, say) and erases it when
// the holder goes away.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OWNINGOPREF_H
#define PELMO_IR_OWNINGOPREF_H

#include <type_traits>
#include <utility>

namespace pelmo {

class Operation;

/// OpTy is an op class or Operation*.
template <typename OpTy> class OwningOpRef {
public:
  OwningOpRef(std::nullptr_t = nullptr) : op(nullptr) {}
  OwningOpRef(OpTy op) : op(op) {}
  OwningOpRef(OwningOpRef &&other) : op(other.release()) {}
  OwningOpRef &operator=(OwningOpRef &&other) {
    if (this != &other) {
      reset();
      op = other.release();
    }
    return *this;
  }
  OwningOpRef(const OwningOpRef &) = delete;
  OwningOpRef &operator=(const OwningOpRef &) = delete;
  ~OwningOpRef() { reset(); }

  OpTy get() const { return op; }
  OpTy operator*() const { return op; }
  /// The held op class itself, so `ref->getBody()` reaches ModuleOp's members.
  auto operator->() {
    if constexpr (std::is_pointer<OpTy>::value)
      return op;
    else
      return &op;
  }
  explicit operator bool() const { return bool(op); }

  /// Gives up ownership.
  OpTy release() {
    OpTy released = op;
    op = nullptr;
    return released;
  }
  void reset() {
    if (op)
      op->erase();
    op = nullptr;
  }

private:
  OpTy op;
};

} // namespace pelmo

#endif // PELMO_IR_OWNINGOPREF_H
