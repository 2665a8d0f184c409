//===- TypeSupport.h - Abstract type records and type storage ---*- C++ -*-===//
//
// Each registered type class has one AbstractType record in the context:
// its dialect, interfaces, trait test, sub-element hooks, identity and
// registered name ("builtin.memref"). Every type storage points at its
// record, so a Type handle answers all of these with one indirection.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_TYPESUPPORT_H
#define PELMO_IR_TYPESUPPORT_H

#include "pelmo/IR/AbstractRecord.h"

namespace pelmo {

class AbstractType : public detail::AbstractRecord<AbstractType, Type> {
public:
  /// The registered record of a class in `ctx`, or null.
  static const AbstractType *lookup(TypeID typeID, PelmoContext *ctx);
  /// The registered record with that name ("builtin.integer"), or null.
  static const AbstractType *lookup(StringRef name, PelmoContext *ctx);

private:
  friend class detail::AbstractRecord<AbstractType, Type>;
  using AbstractRecord::AbstractRecord;
};

/// Base of every type storage. Storage without parameters (singletons) is a
/// plain TypeStorage.
class TypeStorage : public detail::AbstractRecordStorage<AbstractType> {
public:
  TypeStorage() = default;
  const AbstractType &getAbstractType() const { return getRecord(); }
};

namespace detail {

/// Creation and registration of type storage in a context.
struct TypeUniquer : AbstractRecordUniquer<TypeUniquer, TypeStorage> {
  using HandleT = Type;

  template <typename T> static void registerType(PelmoContext *ctx) {
    registerStorage<T>(ctx, T::getTypeID());
  }
  template <typename T>
  static void registerType(PelmoContext *ctx, TypeID typeID) {
    registerStorage<T>(ctx, typeID);
  }

  static StorageUniquer &getStorageUniquer(PelmoContext *ctx) {
    return ctx->getTypeUniquer();
  }
  static const AbstractType &getRecordOrDie(TypeID typeID, PelmoContext *ctx) {
    return getAbstractTypeOrDie(typeID, ctx);
  }
  /// Fatal when the class is not registered in `ctx`.
  static const AbstractType &getAbstractTypeOrDie(TypeID typeID,
                                                  PelmoContext *ctx) {
    return lookupRecordOrDie<AbstractType>(
        typeID, ctx,
        "a type of a class that is not registered in this context was "
        "requested (is its dialect loaded?)");
  }
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_TYPESUPPORT_H
