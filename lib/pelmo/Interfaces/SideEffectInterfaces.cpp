//===- SideEffectInterfaces.cpp - Memory effects, speculation -------------===//

#include "pelmo/Interfaces/SideEffectInterfaces.h"

namespace pelmo {

SideEffects::Effect::~Effect() = default;
SideEffects::Resource::~Resource() = default;

bool MemoryEffects::Effect::classof(const SideEffects::Effect *effect) {
  return isa<Allocate, Free, Read, Write>(effect);
}

/// Calls `fn` on each effect of one op (not of the ops nested in it); false
/// as soon as `fn` answers false.
template <typename Fn>
static bool effectsSatisfy(MemoryEffectOpInterface iface, const Fn &fn) {
  SmallVector<MemoryEffects::EffectInstance, 4> effects;
  iface.getEffects(effects);
  for (const MemoryEffects::EffectInstance &effect : effects)
    if (!fn(effect))
      return false;
  return true;
}

/// As above; false also when the op lacks the memory interface.
template <typename Fn> static bool ownEffectsSatisfy(Operation *op, const Fn &fn) {
  // One model lookup: dyn_cast would look it up once to test, once to build.
  auto *model = MemoryEffectOpInterface::getInterfaceFor(op);
  return model && effectsSatisfy(MemoryEffectOpInterface(op, model), fn);
}

/// Calls `fn` on each effect of `op` and of the ops nested in it; false as
/// soon as an op without the memory interface is met (it may do anything)
/// or `fn` answers false.
template <typename Fn> static bool allEffectsSatisfy(Operation *op, Fn fn) {
  // Most ops hold no regions; they are answered without a walk.
  if (op->getNumRegions() == 0)
    return ownEffectsSatisfy(op, fn);
  bool ok = true;
  op->walk([&](Operation *nested) {
    if (ownEffectsSatisfy(nested, fn))
      return WalkResult::advance();
    ok = false;
    return WalkResult::interrupt();
  });
  return ok;
}

bool isMemoryEffectFree(Operation *op) {
  return allEffectsSatisfy(op, [](const MemoryEffects::EffectInstance &) { return false; });
}

static bool isReadEffect(const MemoryEffects::EffectInstance &effect) {
  return isa<MemoryEffects::Read>(effect.getEffect());
}

bool hasOnlyReadEffects(Operation *op) {
  // A region-free op is answered by its model, which may know without
  // listing its effects.
  if (op->getNumRegions() == 0) {
    auto *model = MemoryEffectOpInterface::getInterfaceFor(op);
    return model && MemoryEffectOpInterface(op, model).hasOnlyReadEffects();
  }
  return allEffectsSatisfy(op, isReadEffect);
}

bool wouldOpBeTriviallyDead(Operation *op) {
  if (op->mightHaveTrait<OpTrait::IsTerminator>())
    return false;
  return hasOnlyReadEffects(op);
}

bool isOpTriviallyDead(Operation *op) { return op->use_empty() && wouldOpBeTriviallyDead(op); }

bool wouldOpBeTriviallyDead(MemoryEffectOpInterface op, bool mightBeTerminator) {
  if (mightBeTerminator)
    return false;
  // The model at hand answers for a region-free op; nested ops need the walk.
  if (op->getNumRegions() != 0)
    return hasOnlyReadEffects(op.getOperation());
  return op.hasOnlyReadEffects();
}

bool isSpeculatable(Operation *op) {
  auto iface = dyn_cast<ConditionallySpeculatable>(op);
  if (!iface)
    return false;
  switch (iface.getSpeculatability()) {
  case Speculation::NotSpeculatable:
    return false;
  case Speculation::Speculatable:
    return true;
  case Speculation::RecursivelySpeculatable:
    for (Region &region : op->getRegions())
      for (Block &block : region)
        for (Operation &nested : block)
          if (!isSpeculatable(&nested))
            return false;
    return true;
  }
  return false;
}

bool isPure(Operation *op) { return isSpeculatable(op) && isMemoryEffectFree(op); }

} // namespace pelmo
