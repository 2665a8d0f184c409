//===- FrozenRewritePatternSet.h - Patterns indexed for drivers -*- C++ -*-===//
//
// A pattern set made immutable and indexed by root op name once, so that a
// driver finds the patterns of an op with one lookup. Copies share the same
// patterns; a frozen set may be used by several drivers at once.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_REWRITE_FROZENREWRITEPATTERNSET_H
#define PELMO_REWRITE_FROZENREWRITEPATTERNSET_H

#include "pelmo/Rewrite/PatternMatch.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace pelmo {

class FrozenRewritePatternSet {
public:
  /// An empty set.
  FrozenRewritePatternSet();
  /// Takes the patterns of `patterns`. Patterns that cannot match are
  /// dropped; interface and trait roots are resolved against every op
  /// registered in the context at this point.
  FrozenRewritePatternSet(RewritePatternSet &&patterns);
  FrozenRewritePatternSet(const FrozenRewritePatternSet &) = default;
  FrozenRewritePatternSet(FrozenRewritePatternSet &&) = default;
  FrozenRewritePatternSet &operator=(const FrozenRewritePatternSet &) = default;
  FrozenRewritePatternSet &operator=(FrozenRewritePatternSet &&) = default;
  ~FrozenRewritePatternSet();

  /// The patterns to try on an op named `name`, by decreasing benefit (ties
  /// in the order they were added); patterns of any root are included.
  ArrayRef<const RewritePattern *> getPatterns(OperationName name) const;

  /// Every pattern, in the order added.
  ArrayRef<std::unique_ptr<RewritePattern>> getAllPatterns() const;

private:
  struct Impl;
  std::shared_ptr<const Impl> impl;
};

} // namespace pelmo

#endif // PELMO_REWRITE_FROZENREWRITEPATTERNSET_H
