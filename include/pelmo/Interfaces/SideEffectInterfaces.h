//===- SideEffectInterfaces.h - Memory effects, speculation -----*- C++ -*-===//
//
// MemoryEffectOpInterface lists what an op does to memory: effect instances
// (read, write, allocate, free) on a resource, optionally tied to one of the
// op's operands. ConditionallySpeculatable says whether an op may be hoisted.
// An op without the memory interface may do anything.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_INTERFACES_SIDEEFFECTINTERFACES_H
#define PELMO_INTERFACES_SIDEEFFECTINTERFACES_H

#include "pelmo/IR/OpDefinition.h"

#include <type_traits>
#include <utility>

namespace pelmo {

//===----------------------------------------------------------------------===//
// Effects and resources
//===----------------------------------------------------------------------===//

namespace SideEffects {

/// The kind of an effect. Each kind is a singleton, compared by address.
class Effect {
public:
  virtual ~Effect();
  TypeID getEffectID() const { return id; }

  /// Derived kinds: `struct Read : Effect::Base<Read, MemoryEffects::Effect>`.
  template <typename DerivedEffect, typename BaseEffect = Effect>
  class Base : public BaseEffect {
  public:
    using BaseT = Base<DerivedEffect, BaseEffect>;
    /// The singleton, made on first use.
    static DerivedEffect *get() {
      static DerivedEffect instance;
      return &instance;
    }
    static bool classof(const Effect *effect) {
      return effect->getEffectID() == TypeID::get<DerivedEffect>();
    }

  protected:
    Base() : BaseEffect(TypeID::get<DerivedEffect>()) {}
  };

protected:
  explicit Effect(TypeID id) : id(id) {}

private:
  TypeID id;
};

/// What an effect acts on.
class Resource {
public:
  virtual ~Resource();
  virtual StringRef getName() const = 0;
  TypeID getResourceID() const { return id; }

  template <typename DerivedResource, typename BaseResource = Resource>
  class Base : public BaseResource {
  public:
    static DerivedResource *get() {
      static DerivedResource instance;
      return &instance;
    }
    static bool classof(const Resource *resource) {
      return resource->getResourceID() == TypeID::get<DerivedResource>();
    }

  protected:
    Base() : BaseResource(TypeID::get<DerivedResource>()) {}
  };

protected:
  explicit Resource(TypeID id) : id(id) {}

private:
  TypeID id;
};

/// The resource of effects that name none.
struct DefaultResource : public Resource::Base<DefaultResource> {
  StringRef getName() const final { return "<Default>"; }
};
/// Stack memory freed when the enclosing scope ends.
struct AutomaticAllocationScopeResource
    : public Resource::Base<AutomaticAllocationScopeResource> {
  StringRef getName() const final { return "AutomaticAllocationScope"; }
};

/// One effect of an op: its kind, the resource, optionally the operand (or
/// value) acted on, the stage (order among the op's effects) and whether it
/// touches all of the value's memory.
template <typename EffectT> class EffectInstance {
public:
  EffectInstance(EffectT *effect, Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource) {}
  EffectInstance(EffectT *effect, int stage, bool effectOnFullRegion,
                 Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource), stage(stage),
        effectOnFullRegion(effectOnFullRegion) {}
  EffectInstance(EffectT *effect, OpOperand *operand,
                 Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource), operand(operand) {}
  EffectInstance(EffectT *effect, OpOperand *operand, int stage, bool effectOnFullRegion,
                 Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource), operand(operand), stage(stage),
        effectOnFullRegion(effectOnFullRegion) {}
  EffectInstance(EffectT *effect, Value value, Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource), value(value) {}
  EffectInstance(EffectT *effect, Value value, int stage, bool effectOnFullRegion,
                 Resource *resource = DefaultResource::get())
      : effect(effect), resource(resource), value(value), stage(stage),
        effectOnFullRegion(effectOnFullRegion) {}

  EffectT *getEffect() const { return effect; }
  Resource *getResource() const { return resource; }
  /// The value acted on (an operand's current value), or null.
  Value getValue() const { return operand ? operand->get() : value; }
  /// The operand acted on, or null.
  OpOperand *getOpOperand() const { return operand; }
  int getStage() const { return stage; }
  bool getEffectOnFullRegion() const { return effectOnFullRegion; }
  Attribute getParameters() const { return parameters; }

private:
  EffectT *effect;
  Resource *resource;
  OpOperand *operand = nullptr;
  Value value;
  int stage = 0;
  bool effectOnFullRegion = false;
  Attribute parameters;
};

} // namespace SideEffects

namespace MemoryEffects {

/// The base of memory effect kinds.
struct Effect : public SideEffects::Effect {
  template <typename Derived>
  using Base = SideEffects::Effect::Base<Derived, Effect>;
  static bool classof(const SideEffects::Effect *effect);

protected:
  using SideEffects::Effect::Effect;
};

using EffectInstance = SideEffects::EffectInstance<Effect>;

struct Allocate : public Effect::Base<Allocate> {};
struct Free : public Effect::Base<Free> {};
struct Read : public Effect::Base<Read> {};
struct Write : public Effect::Base<Write> {};

} // namespace MemoryEffects

//===----------------------------------------------------------------------===//
// MemoryEffectOpInterface
//===----------------------------------------------------------------------===//

namespace detail {
/// Whether an op class answers hasOnlyReadEffects() itself, without
/// listing its effects.
template <typename OpT, typename = void> struct HasOwnReadOnlyAnswer : std::false_type {};
template <typename OpT>
struct HasOwnReadOnlyAnswer<OpT, std::void_t<decltype(std::declval<OpT &>().hasOnlyReadEffects())>>
    : std::true_type {};

/// Whether every one of `effects` is a read (true when there are none).
bool areAllReadEffects(ArrayRef<MemoryEffects::EffectInstance> effects);

struct MemoryEffectOpInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual void getEffects(Operation *op,
                            SmallVectorImpl<MemoryEffects::EffectInstance> &effects) const = 0;
    /// Whether every effect of `op` is a read (true when it has none).
    virtual bool hasOnlyReadEffects(Operation *op) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    void getEffects(Operation *op,
                    SmallVectorImpl<MemoryEffects::EffectInstance> &effects) const final {
      ConcreteOp(op).getEffects(effects);
    }
    bool hasOnlyReadEffects(Operation *op) const final {
      if constexpr (HasOwnReadOnlyAnswer<ConcreteOp>::value) {
        return ConcreteOp(op).hasOnlyReadEffects();
      } else {
        SmallVector<MemoryEffects::EffectInstance, 4> effects;
        ConcreteOp(op).getEffects(effects);
        return areAllReadEffects(effects);
      }
    }
  };
};
} // namespace detail

class MemoryEffectOpInterface
    : public OpInterface<MemoryEffectOpInterface, detail::MemoryEffectOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  /// Appends the op's effects to `effects`.
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) const {
    getImpl()->getEffects(getOperation(), effects);
  }
  /// Whether every effect of the op is a read (true when it has none); an
  /// op class may answer this without listing its effects.
  bool hasOnlyReadEffects() const { return getImpl()->hasOnlyReadEffects(getOperation()); }
  /// The effects of kind EffectT.
  template <typename EffectT>
  void getEffectsOfType(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) const {
    SmallVector<MemoryEffects::EffectInstance, 4> all;
    getEffects(all);
    for (const MemoryEffects::EffectInstance &instance : all)
      if (EffectT::classof(instance.getEffect()))
        effects.push_back(instance);
  }
  template <typename... EffectTs> bool hasEffect() const {
    SmallVector<MemoryEffects::EffectInstance, 4> all;
    getEffects(all);
    for (const MemoryEffects::EffectInstance &instance : all)
      if ((EffectTs::classof(instance.getEffect()) || ...))
        return true;
    return false;
  }
  /// True when the op has effects and all of them are of the given kinds.
  template <typename... EffectTs> bool onlyHasEffect() const {
    SmallVector<MemoryEffects::EffectInstance, 4> all;
    getEffects(all);
    for (const MemoryEffects::EffectInstance &instance : all)
      if (!(EffectTs::classof(instance.getEffect()) || ...))
        return false;
    return !all.empty();
  }
  bool hasNoEffect() const {
    SmallVector<MemoryEffects::EffectInstance, 4> all;
    getEffects(all);
    return all.empty();
  }
};

/// True when `op` implements the memory interface and declares no effect
/// (nested ops included when it has recursive effects; ops here have none).
bool isMemoryEffectFree(Operation *op);
/// True when `op` and the ops nested in it at most read memory.
bool hasOnlyReadEffects(Operation *op);
/// True when `op` has no uses and could be removed without changing the
/// program: it only reads memory (or nothing) and is not a terminator.
bool wouldOpBeTriviallyDead(Operation *op);
bool isOpTriviallyDead(Operation *op);
/// wouldOpBeTriviallyDead for an op whose memory model the caller already
/// holds and which it knows whether might be a terminator (both depend on
/// the op's name only: a caller visiting many ops looks them up once a name).
bool wouldOpBeTriviallyDead(MemoryEffectOpInterface op, bool mightBeTerminator);

//===----------------------------------------------------------------------===//
// Speculation
//===----------------------------------------------------------------------===//

namespace Speculation {
enum Speculatability {
  NotSpeculatable,
  Speculatable,
  /// Speculatable when every nested op is.
  RecursivelySpeculatable,
};
} // namespace Speculation

namespace detail {
struct ConditionallySpeculatableTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual Speculation::Speculatability getSpeculatability(Operation *op) const = 0;
  };
  template <typename ConcreteOp> struct Model : Concept {
    Speculation::Speculatability getSpeculatability(Operation *op) const final {
      return ConcreteOp(op).getSpeculatability();
    }
  };
};
} // namespace detail

class ConditionallySpeculatable
    : public OpInterface<ConditionallySpeculatable, detail::ConditionallySpeculatableTraits> {
public:
  using OpInterface::OpInterface;
  Speculation::Speculatability getSpeculatability() const {
    return getImpl()->getSpeculatability(getOperation());
  }
};

/// True when `op` may be moved freely (its interface says so; nested ops
/// checked for the recursive answer).
bool isSpeculatable(Operation *op);
/// True when `op` is speculatable and has no memory effects.
bool isPure(Operation *op);

namespace OpTrait {
/// Answers Speculatable (with ConditionallySpeculatable::Trait).
template <typename ConcreteType>
class AlwaysSpeculatableImplTrait : public TraitBase<ConcreteType, AlwaysSpeculatableImplTrait> {
public:
  Speculation::Speculatability getSpeculatability() { return Speculation::Speculatable; }
};
/// Answers RecursivelySpeculatable.
template <typename ConcreteType>
class RecursivelySpeculatableImplTrait
    : public TraitBase<ConcreteType, RecursivelySpeculatableImplTrait> {
public:
  Speculation::Speculatability getSpeculatability() {
    return Speculation::RecursivelySpeculatable;
  }
};
} // namespace OpTrait

} // namespace pelmo

#endif // PELMO_INTERFACES_SIDEEFFECTINTERFACES_H
