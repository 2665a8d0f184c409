//===- Attributes.h - The Attribute handle ----------------------*- C++ -*-===//
//
// An Attribute is a pointer to immutable storage uniqued in a context, like
// a Type. NamedAttribute pairs an interned name with a value.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_ATTRIBUTES_H
#define PELMO_IR_ATTRIBUTES_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/StorageUniquerSupport.h"
#include "pelmo/IR/Support.h"

#include <functional>

namespace pelmo {

class Dialect;
class StringAttr;
class Type;

class Attribute {
public:
  using ImplType = AttributeStorage;

  /// Base of concrete attribute classes:
  ///   class MyAttr : public Attribute::AttrBase<MyAttr, Attribute, MyAttrStorage,
  ///                                             SomeInterface::Trait> {...};
  template <typename ConcreteType, typename BaseType, typename StorageType,
            template <typename T> class... Traits>
  using AttrBase = detail::StorageUserBase<ConcreteType, BaseType, StorageType,
                                           detail::AttributeUniquer, Traits...>;

  constexpr Attribute() = default;
  /* implicit */ Attribute(const ImplType *impl)
      : impl(const_cast<ImplType *>(impl)) {}

  bool operator==(Attribute other) const { return impl == other.impl; }
  bool operator!=(Attribute other) const { return impl != other.impl; }
  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }

  TypeID getTypeID() const {
    return impl->getAbstractAttribute().getTypeID();
  }
  const AbstractAttribute &getAbstractAttribute() const {
    return impl->getAbstractAttribute();
  }
  Dialect &getDialect() const {
    return impl->getAbstractAttribute().getDialect();
  }
  PelmoContext *getContext() const;
  ImplType *getImpl() const { return impl; }

  /// How deeply this attribute nests (see kMaxValueDepth): `unit` is 1, an
  /// attribute one more than the deepest type or attribute it holds.
  unsigned getNestingDepth() const { return impl->getNestingDepth(); }

  template <template <typename T> class Trait> bool hasTrait() const {
    return getAbstractAttribute().hasTrait<Trait>();
  }

  /// Writes the textual form (implemented with the printer).
  void print(raw_ostream &os) const;
  void dump() const;

  const void *getAsOpaquePointer() const { return impl; }
  static Attribute getFromOpaquePointer(const void *pointer) {
    return Attribute(static_cast<const ImplType *>(pointer));
  }

  /// The attributes and types this attribute is built from, in order.
  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const {
    getAbstractAttribute().walkImmediateSubElements(*this, walkAttrsFn,
                                                    walkTypesFn);
  }
  /// This attribute rebuilt from replacement sub-elements (in walk order).
  Attribute replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                        ArrayRef<Type> replTypes) const {
    return getAbstractAttribute().replaceImmediateSubElements(
        *this, replAttrs, replTypes);
  }
  /// Visits every nested attribute and type, inner ones first, then this
  /// attribute.
  void walk(function_ref<void(Attribute)> walkAttrsFn,
            function_ref<void(Type)> walkTypesFn) const;

protected:
  ImplType *impl = nullptr;
};

inline hash_code hash_value(Attribute attr) {
  return kesto::hash_value(attr.getAsOpaquePointer());
}

raw_ostream &operator<<(raw_ostream &os, Attribute attr);

/// A name (an interned StringAttr) and a value. Ordered by the name's text.
class NamedAttribute {
public:
  NamedAttribute() = default;
  NamedAttribute(StringAttr name, Attribute value);

  StringAttr getName() const;
  /// The name's text.
  StringRef getNameStr() const;
  Attribute getValue() const { return value; }
  void setName(StringAttr newName);
  void setValue(Attribute newValue) { value = newValue; }

  bool operator<(const NamedAttribute &other) const;
  bool operator<(StringRef other) const;
  bool operator==(const NamedAttribute &other) const {
    return name == other.name && value == other.value;
  }
  bool operator!=(const NamedAttribute &other) const {
    return !(*this == other);
  }

private:
  /// Kept as a plain Attribute so that this header need not see StringAttr.
  Attribute name;
  Attribute value;
};

hash_code hash_value(const NamedAttribute &attr);

/// Base of traits of attribute classes.
namespace AttributeTrait {
template <typename ConcreteType, template <typename> class TraitType>
using TraitBase = detail::StorageUserTraitBase<ConcreteType, TraitType>;
} // namespace AttributeTrait

/// Base of attribute interfaces (see InterfaceSupport.h).
template <typename ConcreteType, typename Traits>
class AttributeInterface
    : public detail::Interface<ConcreteType, Attribute, Traits, Attribute,
                               AttributeTrait::TraitBase> {
public:
  using Base = AttributeInterface<ConcreteType, Traits>;
  using InterfaceBase = detail::Interface<ConcreteType, Attribute, Traits,
                                          Attribute, AttributeTrait::TraitBase>;
  using InterfaceBase::InterfaceBase;

  /// The concept of this interface for `attr`, or null.
  static typename Traits::Concept *getInterfaceFor(Attribute attr) {
    return attr.getAbstractAttribute().template getInterface<ConcreteType>();
  }
};

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::Attribute> {
  size_t operator()(pelmo::Attribute attr) const {
    return std::hash<const void *>()(attr.getAsOpaquePointer());
  }
};
} // namespace std

#endif // PELMO_IR_ATTRIBUTES_H
