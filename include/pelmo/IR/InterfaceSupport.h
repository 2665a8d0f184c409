//===- InterfaceSupport.h - Interfaces over types, attrs and ops -*- C++ -*-===//
//
// An interface is a handle (a Type, an Attribute, an op) together with a
// pointer to its "concept": a table of the operations the interface offers,
// filled in by a per-class "model". Each registered class owns an
// InterfaceMap from interface TypeID to its models.
//
// An interface is declared from a traits struct:
//   struct FooInterfaceTraits {
//     struct Concept { virtual ~Concept() = default; virtual int foo(Type) const = 0; };
//     template <class ConcreteT> struct Model : Concept {
//       int foo(Type t) const override { return cast<ConcreteT>(t).foo(); }
//     };
//   };
//   class FooInterface : public TypeInterface<FooInterface, FooInterfaceTraits> {
//   public:
//     using TypeInterface::TypeInterface;
//     int foo() const { return getImpl()->foo(*this); }
//   };
// and a class implements it by listing `FooInterface::Trait` among its traits.
// Concepts need not be polymorphic: the map deletes each model through the
// model's own type.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_INTERFACESUPPORT_H
#define PELMO_IR_INTERFACESUPPORT_H

#include "pelmo/IR/Support.h"
#include "pelmo/IR/TypeID.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelmo {
namespace detail {

/// Detects the interface traits among a class's traits: they name a model.
template <typename T, typename = void>
struct is_interface_trait : std::false_type {};
template <typename T>
struct is_interface_trait<T, std::void_t<typename T::ModelT>>
    : std::true_type {};

/// Interface TypeID -> model, owning the models. Sorted by TypeID.
class InterfaceMap {
public:
  InterfaceMap() = default;
  InterfaceMap(InterfaceMap &&other) noexcept
      : interfaces(std::move(other.interfaces)) {
    other.interfaces.clear();
  }
  InterfaceMap &operator=(InterfaceMap &&other) noexcept {
    if (this != &other) {
      clear();
      interfaces = std::move(other.interfaces);
      other.interfaces.clear();
    }
    return *this;
  }
  InterfaceMap(const InterfaceMap &) = delete;
  InterfaceMap &operator=(const InterfaceMap &) = delete;
  ~InterfaceMap() { clear(); }

  /// Builds the map of the interface traits among `Traits` (others are
  /// skipped), instantiating each trait's model.
  template <typename... Traits> static InterfaceMap get() {
    InterfaceMap map;
    (map.insertTrait<Traits>(), ...);
    return map;
  }

  /// Adds a model under an interface; takes ownership. An interface already
  /// present keeps its first model and the new one is deleted.
  void insert(TypeID interfaceID, void *model, void (*deleter)(void *));

  /// Adds `new ModelT()` under `InterfaceT`.
  template <typename InterfaceT, typename ModelT> void insertModel() {
    insert(InterfaceT::getInterfaceID(), new ModelT(),
           [](void *model) { delete static_cast<ModelT *>(model); });
  }

  /// The model of an interface, or null. Classes implement a handful of
  /// interfaces, so a scan costs less than a binary search here.
  void *lookup(TypeID interfaceID) const {
    for (const Entry &entry : interfaces)
      if (entry.id == interfaceID)
        return entry.model;
    return nullptr;
  }
  template <typename InterfaceT>
  typename InterfaceT::Concept *lookup() const {
    return static_cast<typename InterfaceT::Concept *>(
        lookup(InterfaceT::getInterfaceID()));
  }

  bool contains(TypeID interfaceID) const { return lookup(interfaceID); }
  template <typename InterfaceT> bool contains() const {
    return contains(InterfaceT::getInterfaceID());
  }

  size_t size() const { return interfaces.size(); }
  bool empty() const { return interfaces.empty(); }

private:
  struct Entry {
    TypeID id;
    void *model;
    void (*deleter)(void *);
  };

  template <typename Trait> void insertTrait() {
    if constexpr (is_interface_trait<Trait>::value) {
      using ModelT = typename Trait::ModelT;
      insert(Trait::getInterfaceID(), new ModelT(),
             [](void *model) { delete static_cast<ModelT *>(model); });
    }
  }

  void clear() {
    for (Entry &entry : interfaces)
      entry.deleter(entry.model);
    interfaces.clear();
  }

  std::vector<Entry> interfaces;
};

inline void InterfaceMap::insert(TypeID interfaceID, void *model,
                                 void (*deleter)(void *)) {
  auto it = std::lower_bound(
      interfaces.begin(), interfaces.end(), interfaceID,
      [](const Entry &entry, TypeID id) { return entry.id < id; });
  if (it != interfaces.end() && it->id == interfaceID) {
    deleter(model);
    return;
  }
  interfaces.insert(it, Entry{interfaceID, model, deleter});
}

/// The common base of type, attribute and op interfaces.
///  - ConcreteType: the interface class itself (CRTP);
///  - ValueT: what the interface is queried on (Type, Attribute, Operation*);
///  - Traits: the struct holding Concept and Model<T>;
///  - BaseType: the handle class the interface derives from;
///  - BaseTrait: the trait base of the kind (`TraitBase<ConcreteT, TraitT>`).
/// ConcreteType::getInterfaceFor(ValueT) finds the concept (in the kind's
/// base, e.g. TypeInterface).
template <typename ConcreteType, typename ValueT, typename Traits,
          typename BaseType,
          template <typename, template <typename> class> class BaseTrait>
class Interface : public BaseType {
public:
  using Concept = typename Traits::Concept;
  template <typename T> using Model = typename Traits::template Model<T>;
  using InterfaceBase =
      Interface<ConcreteType, ValueT, Traits, BaseType, BaseTrait>;
  using ValueType = ValueT;

  /// Listed among a class's traits to implement the interface.
  template <typename ConcreteT>
  struct Trait : public BaseTrait<ConcreteT, Trait> {
    using ModelT = Model<ConcreteT>;
    static TypeID getInterfaceID() { return ConcreteType::getInterfaceID(); }
  };

  /// Base for models attached after registration (`attachInterface`); the
  /// model overrides the concept's operations itself.
  template <typename ConcreteModel, typename ConcreteT>
  struct ExternalModel : public Concept {
    using InterfaceT = ConcreteType;
  };

  Interface(ValueT t = ValueT())
      : BaseType(t),
        conceptImpl(t ? ConcreteType::getInterfaceFor(t) : nullptr) {}
  Interface(std::nullptr_t) : BaseType(ValueT()), conceptImpl(nullptr) {}
  /// A view with a known concept (no lookup).
  Interface(ValueT t, const Concept *conceptImpl)
      : BaseType(t), conceptImpl(const_cast<Concept *>(conceptImpl)) {}

  static TypeID getInterfaceID() { return TypeID::get<ConcreteType>(); }

  /// True when `t` implements the interface.
  static bool classof(ValueT t) {
    return t && ConcreteType::getInterfaceFor(t) != nullptr;
  }

  /// The view of `t`, or the null view when it does not implement the
  /// interface: what dyn_cast gives, with one lookup of the concept.
  static ConcreteType dynCastFrom(ValueT t) {
    Concept *found = t ? ConcreteType::getInterfaceFor(t) : nullptr;
    return found ? ConcreteType(t, found) : ConcreteType();
  }

  Concept *getImpl() const { return conceptImpl; }

protected:
  Concept *conceptImpl;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_IR_INTERFACESUPPORT_H
