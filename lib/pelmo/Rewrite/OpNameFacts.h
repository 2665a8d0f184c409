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
  using MemoryModel = MemoryEffectOpInterface::Concept;

  struct Facts {
    const void *name = nullptr;
    bool constantLike = false;
    bool mightBeTerminator = false;
    bool hasFolder = false;
    ArrayRef<const RewritePattern *> patterns;

    /// The memory-effect model of ops of this name, or null. Asked on first
    /// need only: the lookup may stop the program for a promised interface
    /// that was never supplied, so it runs exactly where it used to.
    const MemoryModel *getMemoryModel(OperationName opName) {
      if (!memoryModelKnown) {
        memoryModel = opName.getInterface<MemoryEffectOpInterface>();
        memoryModelKnown = true;
      }
      return memoryModel;
    }

  private:
    friend class OpNameFacts;
    bool memoryModelKnown = false;
    const MemoryModel *memoryModel = nullptr;
  };

  explicit OpNameFacts(const FrozenRewritePatternSet &patterns) : patterns(patterns) {}

  /// The answers for `name`, valid until the next lookup (which may reuse
  /// the slot).
  Facts &get(OperationName name) {
    const void *key = name.getAsOpaquePointer();
    // Records are heap objects: drop the alignment bits, fold in higher ones.
    uintptr_t bits = reinterpret_cast<uintptr_t>(key) >> 4;
    Facts &facts = slots[(bits ^ (bits >> 6)) & (kSlots - 1)];
    if (facts.name != key) {
      facts = Facts();
      facts.name = key;
      facts.constantLike = name.hasTrait<OpTrait::ConstantLike>();
      facts.mightBeTerminator = name.mightHaveTrait<OpTrait::IsTerminator>();
      facts.hasFolder = name.hasFolder();
      facts.patterns = patterns.getPatterns(name);
    }
    return facts;
  }

private:
  static constexpr size_t kSlots = 64;

  const FrozenRewritePatternSet &patterns;
  std::array<Facts, kSlots> slots;
};

} // namespace pelmo

#endif // PELMO_LIB_REWRITE_OPNAMEFACTS_H
