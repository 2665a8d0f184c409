//===- OpNameFacts.h - Per-name answers for the canonicaliser ---*- C++ -*-===//
//
// The driver asks the same questions of every op it visits (its patterns,
// whether it is a constant, whether it declares memory effects), and the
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
    ArrayRef<const RewritePattern *> patterns;
  };

  explicit OpNameFacts(const FrozenRewritePatternSet &patterns) : patterns(patterns) {}

  /// The answers for `name`; a copy, as the next lookup may reuse the slot.
  Facts get(OperationName name) { return slotFor(name).facts; }

  /// Whether ops named `name` implement the memory-effect interface. Asked
  /// on first need only: the lookup may stop the program for a promised
  /// interface that was never supplied, so it runs exactly where it used to.
  bool hasMemoryEffects(OperationName name) {
    Slot &slot = slotFor(name);
    if (slot.memoryEffects == Tristate::Unknown)
      slot.memoryEffects = name.hasInterface<MemoryEffectOpInterface>() ? Tristate::Yes
                                                                         : Tristate::No;
    return slot.memoryEffects == Tristate::Yes;
  }

private:
  enum class Tristate : uint8_t { Unknown, No, Yes };
  struct Slot {
    Facts facts;
    Tristate memoryEffects = Tristate::Unknown;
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
      slot.facts.patterns = patterns.getPatterns(name);
      slot.memoryEffects = Tristate::Unknown;
    }
    return slot;
  }

  const FrozenRewritePatternSet &patterns;
  std::array<Slot, kSlots> slots;
};

} // namespace pelmo

#endif // PELMO_LIB_REWRITE_OPNAMEFACTS_H
