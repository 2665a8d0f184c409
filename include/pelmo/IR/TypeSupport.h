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

class AbstractType {
public:
  using HasTraitFn = bool (*)(TypeID);
  using WalkImmediateSubElementsFn = void (*)(Type,
                                              function_ref<void(Attribute)>,
                                              function_ref<void(Type)>);
  using ReplaceImmediateSubElementsFn = Type (*)(Type, ArrayRef<Attribute>,
                                                 ArrayRef<Type>);

  /// The registered record of a class in `ctx`, or null.
  static const AbstractType *lookup(TypeID typeID, PelmoContext *ctx);
  /// The registered record with that name ("builtin.integer"), or null.
  static const AbstractType *lookup(StringRef name, PelmoContext *ctx);

  /// The record of class T, owned by `dialect`.
  template <typename T> static AbstractType get(Dialect &dialect) {
    return AbstractType(dialect, T::getInterfaceMap(), T::getHasTraitFn(),
                        T::getWalkImmediateSubElementsFn(),
                        T::getReplaceImmediateSubElementsFn(),
                        T::getTypeID(), StringRef(T::name));
  }
  static AbstractType get(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
                          HasTraitFn hasTrait,
                          WalkImmediateSubElementsFn walkFn,
                          ReplaceImmediateSubElementsFn replaceFn,
                          TypeID typeID, StringRef name) {
    return AbstractType(dialect, std::move(interfaceMap), hasTrait, walkFn,
                        replaceFn, typeID, name);
  }

  AbstractType(AbstractType &&) = default;
  AbstractType(const AbstractType &) = delete;
  AbstractType &operator=(const AbstractType &) = delete;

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

  void walkImmediateSubElements(Type type,
                                function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  Type replaceImmediateSubElements(Type type, ArrayRef<Attribute> replAttrs,
                                   ArrayRef<Type> replTypes) const;

  /// Adds a model after registration (takes ownership) and settles a
  /// promise of the dialect for it.
  void attachInterface(TypeID interfaceID, void *model,
                       void (*deleter)(void *));

private:
  AbstractType(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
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

/// Base of every type storage. Storage without parameters (singletons) is a
/// plain TypeStorage.
class TypeStorage : public StorageUniquer::BaseStorage {
public:
  TypeStorage() = default;
  const AbstractType &getAbstractType() const { return *abstractType; }
  /// Binds the storage to its record; done once, when it is created.
  void initialize(const AbstractType &type) { abstractType = &type; }

private:
  const AbstractType *abstractType = nullptr;
};

namespace detail {

/// Creation and registration of type storage in a context.
struct TypeUniquer {
  using HandleT = Type;

  template <typename T, typename... Args>
  static T get(PelmoContext *ctx, Args &&...args) {
    return getWithTypeID<T>(ctx, T::getTypeID(), std::forward<Args>(args)...);
  }

  template <typename T, typename... Args>
  static T getWithTypeID(PelmoContext *ctx, TypeID typeID, Args &&...args) {
    using Storage = typename T::ImplType;
    if constexpr (std::is_same<Storage, TypeStorage>::value) {
      static_assert(sizeof...(Args) == 0, "singleton types take no parameters");
      return T(ctx->getTypeUniquer().get<TypeStorage>(typeID));
    } else {
      return T(ctx->getTypeUniquer().get<Storage>(
          [ctx, typeID](Storage *storage) {
            storage->initialize(getAbstractTypeOrDie(typeID, ctx));
          },
          typeID, std::forward<Args>(args)...));
    }
  }

  /// Registers the storage of class T; singletons are created here, bound to
  /// their (already registered) record.
  template <typename T> static void registerType(PelmoContext *ctx) {
    registerType<T>(ctx, T::getTypeID());
  }
  template <typename T>
  static void registerType(PelmoContext *ctx, TypeID typeID) {
    using Storage = typename T::ImplType;
    if constexpr (std::is_same<Storage, TypeStorage>::value) {
      ctx->getTypeUniquer().registerSingletonStorageType<TypeStorage>(
          typeID, [ctx, typeID](TypeStorage *storage) {
            storage->initialize(getAbstractTypeOrDie(typeID, ctx));
          });
    } else {
      ctx->getTypeUniquer().registerParametricStorageType<Storage>(typeID);
    }
  }

  static void attachInterface(PelmoContext &ctx, TypeID typeID,
                              TypeID interfaceID, void *model,
                              void (*deleter)(void *));

  /// Fatal when the class is not registered in `ctx`.
  static const AbstractType &getAbstractTypeOrDie(TypeID typeID,
                                                  PelmoContext *ctx);
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_TYPESUPPORT_H
