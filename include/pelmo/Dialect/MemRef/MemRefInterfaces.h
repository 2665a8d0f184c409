//===- MemRefInterfaces.h - Op interfaces named by memref -------*- C++ -*-===//
//
// Interfaces that other dialects promise for their ops (with
// Dialect::declarePromisedInterfaces) and that a separate library attaches.
// Only their identities live here: they have no methods of their own. Asking
// an op for one that was promised but never attached is a fatal error.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_MEMREF_MEMREFINTERFACES_H
#define PELMO_DIALECT_MEMREF_MEMREFINTERFACES_H

#include "pelmo/IR/OpDefinition.h"

namespace pelmo {
namespace memref {

namespace detail {
/// A concept with nothing to call: attaching the interface is all it says.
struct IdentityOnlyInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
  };
  template <typename ConcreteOp> struct Model : Concept {};
};
} // namespace detail

/// Ops that access a memref at a list of indices.
class IndexedAccessOpInterface
    : public OpInterface<IndexedAccessOpInterface, detail::IdentityOnlyInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

/// Ops that copy between memrefs at lists of indices.
class IndexedMemCopyOpInterface
    : public OpInterface<IndexedMemCopyOpInterface, detail::IdentityOnlyInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

} // namespace memref
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::IndexedAccessOpInterface)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::IndexedMemCopyOpInterface)

#endif // PELMO_DIALECT_MEMREF_MEMREFINTERFACES_H
