//===- OpNameFacts.h - Per-name answers for the canonicaliser ---*- C++ -*-===//
//
// The driver asks the same questions of every op it visits (its patterns,
// whether it is a constant or a terminator, its memory model), and the
// answers depend on the op's name only. A region holds few distinct names,
// so the answers are kept in a small direct-mapped table: a hit costs a
// compare, a miss (or a collision) asks the name again.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_REWRITE_OPNAMEFACTS_H
#define PELMO_LIB_REWRITE_OPNAMEFACTS_H

#include "pelmo/IR/OpDefinition.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Rewrite/FrozenRewritePatternSet.h"

#include <array>
#include <cstdint>

namespace pelmo {

class OpNameFacts {
public:
  struct Facts {
    const void *name = nullptr;
    bool constantLike = false;
    bool mightBeTerminator = false;
    ArrayRef<const RewritePattern *> patterns;
  };

  explicit OpNameFacts(const FrozenRewritePatternSet &patterns) : patterns(patterns) {}

  /// The answers for `name`; a copy, as the next lookup may reuse the slot.
  Facts get(OperationName name) { return slotFor(name).facts; }
  bool isConstantLike(OperationName name) { return slotFor(name).facts.constantLike; }

  using MemoryModel = MemoryEffectOpInterface::Concept;
  /// The memory-effect model of ops named `name`, or null. Asked on first
  /// need only: the lookup may stop the program for a promised interface
  /// that was never supplied, so it runs exactly where it used to.
  const MemoryModel *getMemoryModel(OperationName name) {
    Slot &slot = slotFor(name);
    if (!slot.memoryModelKnown) {
      slot.memoryModel = name.getInterface<MemoryEffectOpInterface>();
      slot.memoryModelKnown = true;
    }
    return slot.memoryModel;
  }

private:
  struct Slot {
    Facts facts;
    bool memoryModelKnown = false;
    const MemoryModel *memoryModel = nullptr;
  };
  static constexpr size_t kSlots = 64;

  Slot &slotFor(OperationName name) {
    const void *key = name.getAsOpaquePointer();
    // Records are heap objects: drop the alignment bits, fold in higher ones.
    uintptr_t bits = reinterpret_cast<uintptr_t>(key) >> 4;
    Slot &slot = slots[(bits ^ (bits >> 6)) & (kSlots - 1)];
    if (slot.facts.name != key) {
      slot.facts.name = key;
      slot.facts.constantLike = name.hasTrait<OpTrait::ConstantLike>();
      slot.facts.mightBeTerminator = name.mightHaveTrait<OpTrait::IsTerminator>();
      slot.facts.patterns = patterns.getPatterns(name);
      slot.memoryModelKnown = false;
      slot.memoryModel = nullptr;
    }
    return slot;
  }

  const FrozenRewritePatternSet &patterns;
  std::array<Slot, kSlots> slots;
};

} // namespace pelmo

#endif // PELMO_LIB_REWRITE_OPNAMEFACTS_H
