//===- AbstractRecord.h - Registered records of type/attribute classes -*- C++ -*-===//
//
// A registered type class and a registered attribute class keep the same
// record in the context (dialect, interfaces, trait test, sub-element hooks,
// identity, name) and create their storage the same way; only the handle the
// hooks take and the context table differ. This is that shared machinery.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_ABSTRACTRECORD_H
#define PELMO_IR_ABSTRACTRECORD_H

#include "pelmo/IR/InterfaceSupport.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/StorageUniquer.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include "kesto/ErrorHandling.h"

#include <type_traits>

namespace pelmo {

class Attribute;
class Dialect;
class Type;

namespace detail {

/// The record of one registered class; RecordT is the concrete record
/// (AbstractType, AbstractAttribute), HandleT the handle its hooks take.
template <typename RecordT, typename HandleT> class AbstractRecord {
public:
  using HasTraitFn = bool (*)(TypeID);
  using WalkImmediateSubElementsFn = void (*)(HandleT,
                                              function_ref<void(Attribute)>,
                                              function_ref<void(Type)>);
  using ReplaceImmediateSubElementsFn = HandleT (*)(HandleT,
                                                    ArrayRef<Attribute>,
                                                    ArrayRef<Type>);

  /// The record of class T, owned by `dialect`.
  template <typename T> static RecordT get(Dialect &dialect) {
    return RecordT(dialect, T::getInterfaceMap(), T::getHasTraitFn(),
                   T::getWalkImmediateSubElementsFn(),
                   T::getReplaceImmediateSubElementsFn(), T::getTypeID(),
                   StringRef(T::name));
  }
  static RecordT get(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
                     HasTraitFn hasTrait, WalkImmediateSubElementsFn walkFn,
                     ReplaceImmediateSubElementsFn replaceFn, TypeID typeID,
                     StringRef name) {
    return RecordT(dialect, std::move(interfaceMap), hasTrait, walkFn,
                   replaceFn, typeID, name);
  }

  AbstractRecord(AbstractRecord &&) = default;
  AbstractRecord(const AbstractRecord &) = delete;
  AbstractRecord &operator=(const AbstractRecord &) = delete;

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
  /// dialect promised but that was never attached is a fatal error; a class
  /// with no promises answers a miss without asking its dialect.
  template <typename T> typename T::Concept *getInterface() const {
    void *model = interfaceMap.lookup(T::getInterfaceID());
    if (!model && hasPromises)
      checkPromisedInterface(T::getInterfaceID(), detail::getTypeName<T>());
    return static_cast<typename T::Concept *>(model);
  }
  void *getInterface(TypeID interfaceID) const {
    return interfaceMap.lookup(interfaceID);
  }

  void walkImmediateSubElements(HandleT handle,
                                function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const {
    walkFn(handle, walkAttrsFn, walkTypesFn);
  }
  HandleT replaceImmediateSubElements(HandleT handle,
                                      ArrayRef<Attribute> replAttrs,
                                      ArrayRef<Type> replTypes) const {
    return replaceFn(handle, replAttrs, replTypes);
  }

  /// Adds a model after registration (takes ownership) and settles a
  /// promise of the dialect for it.
  void attachInterface(TypeID interfaceID, void *model,
                       void (*deleter)(void *));

  /// Marks the class as named by some promise of its dialect, so that
  /// interface lookups that miss consult the dialect. Set by the dialect;
  /// it stays set once the promises are kept, which is merely slower.
  void notePromisedInterface() { hasPromises = true; }

protected:
  AbstractRecord(Dialect &dialect, detail::InterfaceMap &&interfaceMap,
                 HasTraitFn hasTraitFn, WalkImmediateSubElementsFn walkFn,
                 ReplaceImmediateSubElementsFn replaceFn, TypeID typeID,
                 StringRef name)
      : dialect(&dialect), interfaceMap(std::move(interfaceMap)),
        hasTraitFn(hasTraitFn), walkFn(walkFn), replaceFn(replaceFn),
        typeID(typeID), name(name) {}

private:
  void checkPromisedInterface(TypeID interfaceID,
                              StringRef interfaceName) const;

  Dialect *dialect;
  detail::InterfaceMap interfaceMap;
  HasTraitFn hasTraitFn;
  WalkImmediateSubElementsFn walkFn;
  ReplaceImmediateSubElementsFn replaceFn;
  TypeID typeID;
  StringRef name;
  bool hasPromises = false;
};

/// Base of the storage of a registered class: it points at its record.
template <typename RecordT>
class AbstractRecordStorage : public StorageUniquer::BaseStorage {
public:
  /// Binds the storage to its record; done once, when it is created.
  void initialize(const RecordT &record) { abstractRecord = &record; }

  /// How deeply the value nests (see kMaxValueDepth): measured once, when
  /// the value is made, so that readers and the verifier compare in O(1).
  unsigned getNestingDepth() const { return nestingDepth; }
  void setNestingDepth(unsigned depth) { nestingDepth = depth; }

protected:
  const RecordT &getRecord() const { return *abstractRecord; }

private:
  const RecordT *abstractRecord = nullptr;
  /// Values without parameters (singletons) hold nothing: one level.
  unsigned nestingDepth = 1;
};

/// Creation and registration of storage in a context. UniquerT supplies
/// `getStorageUniquer(ctx)` and `getRecordOrDie(typeID, ctx)`; storage that
/// is exactly StorageT is a singleton.
template <typename UniquerT, typename StorageT> struct AbstractRecordUniquer {
  /// The record of a class registered in `ctx`; fatal with `message` when
  /// there is none.
  template <typename RecordT>
  static const RecordT &lookupRecordOrDie(TypeID typeID, PelmoContext *ctx,
                                          const char *message) {
    const RecordT *record = RecordT::lookup(typeID, ctx);
    if (!record)
      report_fatal_error(message);
    return *record;
  }

  template <typename T, typename... Args>
  static T get(PelmoContext *ctx, Args &&...args) {
    return getWithTypeID<T>(ctx, T::getTypeID(), std::forward<Args>(args)...);
  }

  template <typename T, typename... Args>
  static T getWithTypeID(PelmoContext *ctx, TypeID typeID, Args &&...args) {
    using Storage = typename T::ImplType;
    StorageUniquer &uniquer = UniquerT::getStorageUniquer(ctx);
    if constexpr (std::is_same<Storage, StorageT>::value) {
      static_assert(sizeof...(Args) == 0, "singletons take no parameters");
      return T(uniquer.template get<StorageT>(typeID));
    } else {
      return T(uniquer.template get<Storage>(
          [ctx, typeID](Storage *storage) {
            storage->initialize(UniquerT::getRecordOrDie(typeID, ctx));
            unsigned depth = T(storage).computeNestingDepth();
            storage->setNestingDepth(depth);
            ctx->noteValueNestingDepth(depth);
          },
          typeID, std::forward<Args>(args)...));
    }
  }

  /// Registers the storage of class T; singletons are created here, bound to
  /// their (already registered) record.
  template <typename T>
  static void registerStorage(PelmoContext *ctx, TypeID typeID) {
    using Storage = typename T::ImplType;
    StorageUniquer &uniquer = UniquerT::getStorageUniquer(ctx);
    if constexpr (std::is_same<Storage, StorageT>::value) {
      uniquer.template registerSingletonStorageType<StorageT>(
          typeID, [ctx, typeID](StorageT *storage) {
            storage->initialize(UniquerT::getRecordOrDie(typeID, ctx));
          });
    } else {
      uniquer.template registerParametricStorageType<Storage>(typeID);
    }
  }

  static void attachInterface(PelmoContext &ctx, TypeID typeID,
                              TypeID interfaceID, void *model,
                              void (*deleter)(void *)) {
    using RecordT = std::remove_cv_t<std::remove_reference_t<decltype(
        UniquerT::getRecordOrDie(typeID, &ctx))>>;
    const_cast<RecordT &>(UniquerT::getRecordOrDie(typeID, &ctx))
        .attachInterface(interfaceID, model, deleter);
  }
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_ABSTRACTRECORD_H
