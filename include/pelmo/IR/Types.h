//===- Types.h - The Type handle --------------------------------*- C++ -*-===//
//
// A Type is a pointer to storage uniqued in a context: copying is free and
// two types are the same exactly when the pointers are equal. Concrete type
// classes (IntegerType, MemRefType, dialect types) are handles of the same
// size, checked and converted with isa/cast/dyn_cast.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_TYPES_H
#define PELMO_IR_TYPES_H

#include "pelmo/IR/StorageUniquerSupport.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeSupport.h"

#include <cstdint>
#include <functional>

namespace pelmo {

class Attribute;
class Dialect;

class Type {
public:
  using ImplType = TypeStorage;

  /// Base of concrete type classes:
  ///   class MyType : public Type::TypeBase<MyType, Type, MyTypeStorage,
  ///                                        SomeInterface::Trait> {...};
  template <typename ConcreteType, typename BaseType, typename StorageType,
            template <typename T> class... Traits>
  using TypeBase = detail::StorageUserBase<ConcreteType, BaseType, StorageType,
                                           detail::TypeUniquer, Traits...>;

  constexpr Type() = default;
  /* implicit */ Type(const ImplType *impl)
      : impl(const_cast<ImplType *>(impl)) {}

  bool operator==(Type other) const { return impl == other.impl; }
  bool operator!=(Type other) const { return impl != other.impl; }
  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }

  TypeID getTypeID() const { return impl->getAbstractType().getTypeID(); }
  const AbstractType &getAbstractType() const {
    return impl->getAbstractType();
  }
  Dialect &getDialect() const { return impl->getAbstractType().getDialect(); }
  PelmoContext *getContext() const;
  ImplType *getImpl() const { return impl; }

  /// How deeply this type nests (see kMaxValueDepth): `i32` is 1, and a
  /// type one more than the deepest type or attribute it holds.
  unsigned getNestingDepth() const { return impl->getNestingDepth(); }

  template <template <typename T> class Trait> bool hasTrait() const {
    return getAbstractType().hasTrait<Trait>();
  }

  // Builtin type tests. Width tests accept any signedness unless named.
  bool isIndex() const;
  bool isFloat() const;
  bool isFloat(unsigned width) const;
  bool isF16() const;
  bool isBF16() const;
  bool isF32() const;
  bool isF64() const;
  bool isF128() const;
  bool isTF32() const;
  bool isInteger() const;
  bool isInteger(unsigned width) const;
  bool isSignlessInteger() const;
  bool isSignlessInteger(unsigned width) const;
  bool isSignedInteger() const;
  bool isSignedInteger(unsigned width) const;
  bool isUnsignedInteger() const;
  bool isUnsignedInteger(unsigned width) const;
  bool isIntOrIndex() const;
  bool isIntOrFloat() const;
  bool isIntOrIndexOrFloat() const;
  bool isSignlessIntOrIndex() const;
  bool isSignlessIntOrFloat() const;
  bool isSignlessIntOrIndexOrFloat() const;
  /// Width of an integer or float type; 0 for every other type (never fails).
  unsigned getIntOrFloatBitWidth() const;

  /// Writes the textual form (implemented with the printer).
  void print(raw_ostream &os) const;
  void dump() const;

  const void *getAsOpaquePointer() const { return impl; }
  static Type getFromOpaquePointer(const void *pointer) {
    return Type(static_cast<const ImplType *>(pointer));
  }

  /// The attributes and types this type is built from, in parameter order.
  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const {
    getAbstractType().walkImmediateSubElements(*this, walkAttrsFn,
                                               walkTypesFn);
  }
  /// This type rebuilt from replacement sub-elements (in walk order).
  Type replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                   ArrayRef<Type> replTypes) const {
    return getAbstractType().replaceImmediateSubElements(*this, replAttrs,
                                                         replTypes);
  }
  /// Visits every nested attribute and type, inner ones first, then this type.
  void walk(function_ref<void(Attribute)> walkAttrsFn,
            function_ref<void(Type)> walkTypesFn) const;

protected:
  ImplType *impl = nullptr;
};

inline hash_code hash_value(Type type) {
  return kesto::hash_value(type.getAsOpaquePointer());
}

raw_ostream &operator<<(raw_ostream &os, Type type);

/// Base of traits of type classes.
namespace TypeTrait {
template <typename ConcreteType, template <typename> class TraitType>
using TraitBase = detail::StorageUserTraitBase<ConcreteType, TraitType>;
} // namespace TypeTrait

/// Base of type interfaces (see InterfaceSupport.h).
template <typename ConcreteType, typename Traits>
class TypeInterface
    : public detail::Interface<ConcreteType, Type, Traits, Type,
                               TypeTrait::TraitBase> {
public:
  using Base = TypeInterface<ConcreteType, Traits>;
  using InterfaceBase = detail::Interface<ConcreteType, Type, Traits, Type,
                                          TypeTrait::TraitBase>;
  using InterfaceBase::InterfaceBase;

  /// The concept of this interface for `type`, or null.
  static typename Traits::Concept *getInterfaceFor(Type type) {
    return type.getAbstractType().template getInterface<ConcreteType>();
  }
};

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::Type> {
  size_t operator()(pelmo::Type type) const {
    return std::hash<const void *>()(type.getAsOpaquePointer());
  }
};
} // namespace std

#endif // PELMO_IR_TYPES_H
