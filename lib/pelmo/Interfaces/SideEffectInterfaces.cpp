//===- SideEffectInterfaces.cpp - Memory effects, speculation -------------===//

#include "pelmo/Interfaces/SideEffectInterfaces.h"

namespace pelmo {

SideEffects::Effect::~Effect() = default;
SideEffects::Resource::~Resource() = default;

bool MemoryEffects::Effect::classof(const SideEffects::Effect *effect) {
  return isa<Allocate, Free, Read, Write>(effect);
}

/// Whether `fn` answers true for `op` and every op nested in it, each seen
/// through its memory model; false as soon as an op without the memory
/// interface is met (it may do anything).
template <typename Fn> static bool allOpsSatisfy(Operation *op, Fn fn) {
  auto holds = [&](Operation *nested) {
    auto iface = dyn_cast<MemoryEffectOpInterface>(nested);
    return iface && fn(iface);
  };
  // Most ops hold no regions; they are answered without a walk.
  if (op->getNumRegions() == 0)
    return holds(op);
  bool ok = true;
  op->walk([&](Operation *nested) {
    if (holds(nested))
      return WalkResult::advance();
    ok = false;
    return WalkResult::interrupt();
  });
  return ok;
}

bool isMemoryEffectFree(Operation *op) {
  return allOpsSatisfy(op, [](MemoryEffectOpInterface iface) {
    SmallVector<MemoryEffects::EffectInstance, 4> effects;
    iface.getEffects(effects);
    return effects.empty();
  });
}

bool detail::areAllReadEffects(ArrayRef<MemoryEffects::EffectInstance> effects) {
  for (const MemoryEffects::EffectInstance &effect : effects)
    if (!isa<MemoryEffects::Read>(effect.getEffect()))
      return false;
  return true;
}

bool hasOnlyReadEffects(Operation *op) {
  // Each model answers, which may know without listing its effects.
  return allOpsSatisfy(op, [](MemoryEffectOpInterface iface) { return iface.hasOnlyReadEffects(); });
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
