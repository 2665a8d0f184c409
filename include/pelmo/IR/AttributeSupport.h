//===- AttributeSupport.h - Abstract attribute records, storage*- C++ -*-===//
//
// Each registered attribute class has one AbstractAttribute record in the
// context: its dialect, interfaces, trait test, sub-element hooks, identity
// and registered name ("builtin.integer"). Every attribute storage points at
// its record.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_ATTRIBUTESUPPORT_H
#define PELMO_IR_ATTRIBUTESUPPORT_H

#include "pelmo/IR/AbstractRecord.h"

namespace pelmo {

class AbstractAttribute
    : public detail::AbstractRecord<AbstractAttribute, Attribute> {
public:
  /// The registered record of a class in `ctx`, or null.
  static const AbstractAttribute *lookup(TypeID typeID, PelmoContext *ctx);
  /// The registered record with that name ("builtin.integer"), or null.
  static const AbstractAttribute *lookup(StringRef name, PelmoContext *ctx);

private:
  friend class detail::AbstractRecord<AbstractAttribute, Attribute>;
  using AbstractRecord::AbstractRecord;
};

/// Base of every attribute storage. Storage without parameters (singletons)
/// is a plain AttributeStorage.
class AttributeStorage
    : public detail::AbstractRecordStorage<AbstractAttribute> {
public:
  AttributeStorage() = default;
  const AbstractAttribute &getAbstractAttribute() const { return getRecord(); }
};

namespace detail {

/// Creation and registration of attribute storage in a context.
struct AttributeUniquer
    : AbstractRecordUniquer<AttributeUniquer, AttributeStorage> {
  using HandleT = Attribute;

  template <typename T> static void registerAttribute(PelmoContext *ctx) {
    registerStorage<T>(ctx, T::getTypeID());
  }
  template <typename T>
  static void registerAttribute(PelmoContext *ctx, TypeID typeID) {
    registerStorage<T>(ctx, typeID);
  }

  static StorageUniquer &getStorageUniquer(PelmoContext *ctx) {
    return ctx->getAttributeUniquer();
  }
  static const AbstractAttribute &getRecordOrDie(TypeID typeID,
                                                 PelmoContext *ctx) {
    return getAbstractAttributeOrDie(typeID, ctx);
  }
  /// Fatal when the class is not registered in `ctx`.
  static const AbstractAttribute &getAbstractAttributeOrDie(TypeID typeID,
                                                            PelmoContext *ctx) {
    return lookupRecordOrDie<AbstractAttribute>(
        typeID, ctx,
        "an attribute of a class that is not registered in this context was "
        "requested (is its dialect loaded?)");
  }
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_ATTRIBUTESUPPORT_H
