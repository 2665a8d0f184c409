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

#include "pelmo/IR/InterfaceSupport.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/StorageUniquer.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include <type_traits>

namespace pelmo {

class Attribute;
class Dialect;
class Type;

class AbstractAttribute {
public:
  using HasTraitFn = bool (*)(TypeID);
  using WalkImmediateSubElementsFn = void (*)(Attribute,
                                              function_ref<void(Attribute)>,
                                              function_ref<void(Type)>);
  using ReplaceImmediateSubElementsFn = Attribute (*)(Attribute, ArrayRef<Attribute>,
                                                 ArrayRef<Type>);

  /// The registered record of a class in `ctx`, or null.
  static const AbstractAttribute *lookup(TypeID typeID, PelmoContext *ctx);
  /// The registered record with that name ("builtin.integer"), or null.
  static const AbstractAttribute *lookup(StringRef name, PelmoContext *ctx);

  /// The record of class T, owned by `dialect`.
  template <typename T> static AbstractAttribute get(Dialect &dialect) {
    return AbstractAttribute(dialect, T::getInterfaceMap(), T::getHasTraitFn(),
                        T::getWalkImmediateSubElementsFn(),
                        T::getReplaceImmediateSubElementsFn(),
                        T::getTypeID(), StringRef(T::name));
  }
  static AbstractAttribute get(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
                          HasTraitFn hasTrait,
                          WalkImmediateSubElementsFn walkFn,
                          ReplaceImmediateSubElementsFn replaceFn,
                          TypeID typeID, StringRef name) {
    return AbstractAttribute(dialect, std::move(interfaceMap), hasTrait, walkFn,
                        replaceFn, typeID, name);
  }

  AbstractAttribute(AbstractAttribute &&) = default;
  AbstractAttribute(const AbstractAttribute &) = delete;
  AbstractAttribute &operator=(const AbstractAttribute &) = delete;

  Dialect &getDialect() const { return *dialect; }
  PelmoContext *getContext() const;
  TypeID getTypeID() const { return typeID; }
  StringRef getName() const { return name; }

  bool hasTrait(TypeID traitID) const { return hasTraitFn(traitID); }
  template <template <typename T> class Trait> bool hasTrait() const {
    return hasTrait(TypeID::get<Trait>());
  }

  bool hasInterface(TypeID interfaceID) const {
    return interfaceMap.contains(interfaceID);
  }
  template <typename T> bool hasInterface() const {
    return hasInterface(T::getInterfaceID());
  }
  /// The model of interface T, or null. Asking for an interface that the
  /// dialect promised but that was never attached is a fatal error.
  template <typename T> typename T::Concept *getInterface() const {
    void *model = interfaceMap.lookup(T::getInterfaceID());
    if (!model)
      checkPromisedInterface(T::getInterfaceID(), detail::getTypeName<T>());
    return static_cast<typename T::Concept *>(model);
  }
  void *getInterface(TypeID interfaceID) const {
    return interfaceMap.lookup(interfaceID);
  }

  void walkImmediateSubElements(Attribute attr,
                                function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  Attribute replaceImmediateSubElements(Attribute attr, ArrayRef<Attribute> replAttrs,
                                   ArrayRef<Type> replTypes) const;

  /// Adds a model after registration (takes ownership) and settles a
  /// promise of the dialect for it.
  void attachInterface(TypeID interfaceID, void *model,
                       void (*deleter)(void *));

private:
  AbstractAttribute(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
               HasTraitFn hasTraitFn, WalkImmediateSubElementsFn walkFn,
               ReplaceImmediateSubElementsFn replaceFn, TypeID typeID,
               StringRef name)
      : dialect(&dialect), interfaceMap(std::move(interfaceMap)),
        hasTraitFn(hasTraitFn), walkFn(walkFn), replaceFn(replaceFn),
        typeID(typeID), name(name) {}

  void checkPromisedInterface(TypeID interfaceID,
                              StringRef interfaceName) const;

  Dialect *dialect;
  detail::InterfaceMap interfaceMap;
  HasTraitFn hasTraitFn;
  WalkImmediateSubElementsFn walkFn;
  ReplaceImmediateSubElementsFn replaceFn;
  TypeID typeID;
  StringRef name;
};

/// Base of every attribute storage. Storage without parameters (singletons)
/// is a plain AttributeStorage.
class AttributeStorage : public StorageUniquer::BaseStorage {
public:
  AttributeStorage() = default;
  const AbstractAttribute &getAbstractAttribute() const { return *abstractAttribute; }
  /// Binds the storage to its record; done once, when it is created.
  void initialize(const AbstractAttribute &attr) { abstractAttribute = &attr; }

private:
  const AbstractAttribute *abstractAttribute = nullptr;
};

namespace detail {

/// Creation and registration of attribute storage in a context.
struct AttributeUniquer {
  using HandleT = Attribute;

  template <typename T, typename... Args>
  static T get(PelmoContext *ctx, Args &&...args) {
    return getWithTypeID<T>(ctx, T::getTypeID(), std::forward<Args>(args)...);
  }

  template <typename T, typename... Args>
  static T getWithTypeID(PelmoContext *ctx, TypeID typeID, Args &&...args) {
    using Storage = typename T::ImplType;
    if constexpr (std::is_same<Storage, AttributeStorage>::value) {
      static_assert(sizeof...(Args) == 0, "singleton attributes take no parameters");
      return T(ctx->getAttributeUniquer().get<AttributeStorage>(typeID));
    } else {
      return T(ctx->getAttributeUniquer().get<Storage>(
          [ctx, typeID](Storage *storage) {
            storage->initialize(getAbstractAttributeOrDie(typeID, ctx));
          },
          typeID, std::forward<Args>(args)...));
    }
  }

  /// Registers the storage of class T; singletons are created here, bound to
  /// their (already registered) record.
  template <typename T> static void registerAttribute(PelmoContext *ctx) {
    registerAttribute<T>(ctx, T::getTypeID());
  }
  template <typename T>
  static void registerAttribute(PelmoContext *ctx, TypeID typeID) {
    using Storage = typename T::ImplType;
    if constexpr (std::is_same<Storage, AttributeStorage>::value) {
      ctx->getAttributeUniquer().registerSingletonStorageType<AttributeStorage>(
          typeID, [ctx, typeID](AttributeStorage *storage) {
            storage->initialize(getAbstractAttributeOrDie(typeID, ctx));
          });
    } else {
      ctx->getAttributeUniquer().registerParametricStorageType<Storage>(typeID);
    }
  }

  static void attachInterface(PelmoContext &ctx, TypeID typeID,
                              TypeID interfaceID, void *model,
                              void (*deleter)(void *));

  /// Fatal when the class is not registered in `ctx`.
  static const AbstractAttribute &getAbstractAttributeOrDie(TypeID typeID,
                                                  PelmoContext *ctx);
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_ATTRIBUTESUPPORT_H
