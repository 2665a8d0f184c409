//===- FrozenRewritePatternSet.cpp - Patterns indexed for drivers ---------===//

#include "pelmo/Rewrite/FrozenRewritePatternSet.h"

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>

namespace pelmo {

// Holds the patterns and the lists that index them. The lists store raw pointers into objects
// owned by `patterns`, so both have to live and die together. The constructor fills and sorts
// everything, and lookups afterwards just read it.
struct FrozenRewritePatternSet::Impl {
  std::vector<std::unique_ptr<RewritePattern>> patterns;
  /// Per op-name record: the patterns to try, best first.
  std::unordered_map<const void *, std::vector<const RewritePattern *>> byName;
  /// For names without an entry: the patterns of any root, best first.
  std::vector<const RewritePattern *> anyOp;
};

// An empty Impl rather than a null pointer, so that the getters can dereference it without a
// check.
FrozenRewritePatternSet::FrozenRewritePatternSet() : impl(std::make_shared<Impl>()) {}
FrozenRewritePatternSet::~FrozenRewritePatternSet() = default;

FrozenRewritePatternSet::FrozenRewritePatternSet(RewritePatternSet &&set) {
  auto frozen = std::make_shared<Impl>();
  frozen->patterns = std::move(set.getNativePatterns());
  PelmoContext *context = set.getContext();

  // The order patterns were added in breaks benefit ties.
  std::unordered_map<const RewritePattern *, size_t> position;
  // Patterns rooted in an interface or trait are set aside, as finding the ops they apply to needs
  // a pass over the registered names.
  std::vector<const RewritePattern *> interfaceOrTrait;
  for (size_t i = 0; i < frozen->patterns.size(); ++i) {
    const RewritePattern *pattern = frozen->patterns[i].get();
    position[pattern] = i;
    // Such a pattern enters none of the lists, yet it stays owned and getAllPatterns still returns
    // it.
    if (pattern->getBenefit().isImpossibleToMatch())
      continue;
    switch (pattern->getRootKindTag()) {
    case Pattern::RootKind::OperationName:
      frozen->byName[pattern->getRootKind()->getAsOpaquePointer()].push_back(pattern);
      break;
    case Pattern::RootKind::Any:
      frozen->anyOp.push_back(pattern);
      break;
    case Pattern::RootKind::Interface:
    case Pattern::RootKind::Trait:
      interfaceOrTrait.push_back(pattern);
      break;
    }
  }

  // Interfaces and traits are resolved to op names once, here, using the dialects loaded at this
  // moment. Ops registered later do not gain these patterns in an already frozen set.
  if (!interfaceOrTrait.empty() && context) {
    for (Dialect *dialect : context->getLoadedDialects()) {
      for (StringRef opName : dialect->getRegisteredOperationNames()) {
        std::optional<RegisteredOperationName> info =
            RegisteredOperationName::lookup(opName, context);
        if (!info)
          continue;
        for (const RewritePattern *pattern : interfaceOrTrait) {
          bool matches = pattern->getRootInterfaceID()
                             ? info->hasInterface(*pattern->getRootInterfaceID())
                             : info->hasTrait(*pattern->getRootTraitID());
          if (matches)
            frozen->byName[info->getAsOpaquePointer()].push_back(pattern);
        }
      }
    }
  }

  // Higher benefit goes first. std::sort does not keep equal elements in order, so the position
  // settles ties: of two patterns with benefit 2 added at 0 and 3, the one at 0 is tried first.
  auto better = [&](const RewritePattern *a, const RewritePattern *b) {
    if (a->getBenefit() != b->getBenefit())
      return a->getBenefit() > b->getBenefit();
    return position[a] < position[b];
  };
  for (auto &entry : frozen->byName) {
    std::vector<const RewritePattern *> &list = entry.second;
    // A lookup returns a single list, so the any-root patterns must be merged into each named one.
    // A named pattern of benefit 1 and an any-root one of benefit 3 end up with the any-root one
    // first.
    list.insert(list.end(), frozen->anyOp.begin(), frozen->anyOp.end());
    std::sort(list.begin(), list.end(), better);
  }
  std::sort(frozen->anyOp.begin(), frozen->anyOp.end(), better);
  impl = std::move(frozen);
}

// The result refers to storage inside the Impl, so it must not outlive it.
ArrayRef<const RewritePattern *> FrozenRewritePatternSet::getPatterns(OperationName name) const {
  auto it = impl->byName.find(name.getAsOpaquePointer());
  if (it != impl->byName.end())
    return it->second;
  return impl->anyOp;
}

ArrayRef<std::unique_ptr<RewritePattern>> FrozenRewritePatternSet::getAllPatterns() const {
  return impl->patterns;
}

} // namespace pelmo
