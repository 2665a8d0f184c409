//===- StorageUniquerSupport.h - CRTP base of type/attr classes -*- C++ -*-===//
//
// Every concrete type and attribute class derives from StorageUserBase (as
// `Type::TypeBase<...>` or `Attribute::AttrBase<...>`), which gives it its
// identity, `classof`, uniqued `get`, verified `getChecked`, the trait and
// interface tables its abstract record is built from, and default (empty)
// sub-element walk and replace.
//
// A concrete class may define:
//   static constexpr const char *name = "dialect.mnemonic";   // required
//   static LogicalResult verify(function_ref<InFlightDiagnostic()>, params...);
//   void walkImmediateSubElements(function_ref<void(Attribute)>,
//                                 function_ref<void(Type)>) const;
//   ConcreteT replaceImmediateSubElements(ArrayRef<Attribute>, ArrayRef<Type>) const;
//   unsigned computeNestingDepth() const;   // when it nests other than it holds
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_STORAGEUNIQUERSUPPORT_H
#define PELMO_IR_STORAGEUNIQUERSUPPORT_H

#include "pelmo/IR/InterfaceSupport.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace pelmo {

class Attribute;
class InFlightDiagnostic;
class PelmoContext;
class Type;

namespace detail {

/// Base of every trait of a type or attribute class.
template <typename ConcreteType, template <typename> class TraitType>
class StorageUserTraitBase {
protected:
  ConcreteType getInstance() const {
    return static_cast<const ConcreteType &>(*this);
  }
};

template <typename ConcreteT, typename BaseT, typename StorageT,
          typename UniquerT, template <typename T> class... Traits>
class StorageUserBase : public BaseT, public Traits<ConcreteT>... {
public:
  using BaseT::BaseT;

  using Base = StorageUserBase<ConcreteT, BaseT, StorageT, UniquerT, Traits...>;
  using ImplType = StorageT;
  /// The handle kind (Type or Attribute) the sub-element hooks receive.
  using HandleT = typename UniquerT::HandleT;
  using HasTraitFn = bool (*)(TypeID);
  using WalkImmediateSubElementsFn = void (*)(HandleT,
                                              function_ref<void(Attribute)>,
                                              function_ref<void(Type)>);
  using ReplaceImmediateSubElementsFn = HandleT (*)(HandleT,
                                                    ArrayRef<Attribute>,
                                                    ArrayRef<Type>);

  static TypeID getTypeID() { return TypeID::get<ConcreteT>(); }

  /// True for handles of exactly this class.
  template <typename T> static bool classof(T val) {
    return val.getTypeID() == getTypeID();
  }

  /// Compile-time trait test.
  template <template <typename T> class Trait> static constexpr bool hasTrait() {
    return (std::is_same<Trait<ConcreteT>, Traits<ConcreteT>>::value || ...);
  }

  static HasTraitFn getHasTraitFn() {
    return [](TypeID id) {
      (void)id; // unused when the class has no traits
      return ((id == TypeID::get<Traits>()) || ...);
    };
  }

  static InterfaceMap getInterfaceMap() {
    return InterfaceMap::template get<Traits<ConcreteT>...>();
  }

  static WalkImmediateSubElementsFn getWalkImmediateSubElementsFn() {
    return [](HandleT handle, function_ref<void(Attribute)> walkAttrsFn,
              function_ref<void(Type)> walkTypesFn) {
      fromHandle(handle).walkImmediateSubElements(walkAttrsFn, walkTypesFn);
    };
  }
  static ReplaceImmediateSubElementsFn getReplaceImmediateSubElementsFn() {
    return [](HandleT handle, ArrayRef<Attribute> replAttrs,
              ArrayRef<Type> replTypes) -> HandleT {
      return fromHandle(handle).replaceImmediateSubElements(replAttrs,
                                                            replTypes);
    };
  }

  /// Default sub-element hooks: no sub-elements.
  void walkImmediateSubElements(function_ref<void(Attribute)>,
                                function_ref<void(Type)>) const {}
  ConcreteT replaceImmediateSubElements(ArrayRef<Attribute>,
                                        ArrayRef<Type>) const {
    return static_cast<const ConcreteT &>(*this);
  }

  /// The nesting depth of a value being made (see kMaxValueDepth): one
  /// level more than the deepest value it holds. Run once per value, before
  /// it is published; a class whose text nests further says so here.
  unsigned computeNestingDepth() const {
    unsigned deepest = 0;
    static_cast<const ConcreteT &>(*this).walkImmediateSubElements(
        [&](auto attr) { deepest = std::max(deepest, getNestingDepthOf(attr)); },
        [&](auto type) { deepest = std::max(deepest, getNestingDepthOf(type)); });
    return deepest + 1;
  }

  /// Attaches interface models after registration; each model names its
  /// interface as `InterfaceT` (see Interface::ExternalModel).
  template <typename... Models> static void attachInterface(PelmoContext &ctx) {
    (UniquerT::attachInterface(ctx, getTypeID(),
                               Models::InterfaceT::getInterfaceID(),
                               new Models(),
                               [](void *model) {
                                 delete static_cast<Models *>(model);
                               }),
     ...);
  }

  ImplType *getImpl() const {
    return static_cast<ImplType *>(BaseT::getImpl());
  }

  /// The uniqued object of this class for `args` (no verification).
  template <typename... Args>
  static ConcreteT get(PelmoContext *ctx, Args &&...args) {
    return UniquerT::template get<ConcreteT>(ctx,
                                             std::forward<Args>(args)...);
  }

  /// Verifies the parameters through `emitErrorFn` first; null on failure.
  template <typename... Args>
  static ConcreteT getChecked(function_ref<InFlightDiagnostic()> emitErrorFn,
                              PelmoContext *ctx, Args... args) {
    if (failed(ConcreteT::verifyInvariants(emitErrorFn, args...)))
      return ConcreteT();
    return UniquerT::template get<ConcreteT>(ctx, args...);
  }

  /// Runs `verify`; a class may replace it to add checks of its own.
  template <typename... Args>
  static LogicalResult verifyInvariants(Args &&...args) {
    return ConcreteT::verify(std::forward<Args>(args)...);
  }
  /// Parameters are valid unless the class says otherwise.
  template <typename... Args> static LogicalResult verify(Args &&...) {
    return success();
  }

private:
  /// Null parameters (an absent layout) hold nothing.
  template <typename ValueT> static unsigned getNestingDepthOf(ValueT value) {
    return value ? value.getNestingDepth() : 0;
  }
  static ConcreteT fromHandle(HandleT handle) {
    return ConcreteT(static_cast<ImplType *>(handle.getImpl()));
  }
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_STORAGEUNIQUERSUPPORT_H
