//===- GreedyPatternRewriteDriver.h - The canonicaliser ---------*- C++ -*-===//
//
// Applies patterns and folds to every op nested under a root until nothing
// changes. Each iteration visits the ops through a worklist (top-down by
// default); an op is first removed when it is dead, then folded, then
// offered to its patterns by decreasing benefit. Ops that a change creates
// or touches go back on the worklist.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_REWRITE_GREEDYPATTERNREWRITEDRIVER_H
#define PELMO_REWRITE_GREEDYPATTERNREWRITEDRIVER_H

#include "pelmo/Rewrite/FrozenRewritePatternSet.h"

#include <cstdint>

namespace pelmo {

struct GreedyRewriteConfig {
  static constexpr int64_t kNoLimit = -1;

  /// Iterations that may each change the IR before the driver gives up.
  int64_t maxIterations = 10;
  /// Successful rewrites and folds, all iterations together, before the
  /// driver gives up.
  int64_t maxNumRewrites = kNoLimit;
  /// Visit ops first to last (else last to first).
  bool useTopDownTraversal = true;
  /// Fold ops (constants go through their dialect's materializeConstant).
  bool enableFolding = true;
  /// Erase ops without uses whose effects are at most reads.
  bool removeDeadOps = true;
  /// Report the failure to converge as an error at the root's location.
  bool reportNonConvergence = true;
  /// Also told about every change the driver makes.
  RewriterBase::Listener *listener = nullptr;
};

/// Rewrites the ops nested in `root`'s regions (not `root` itself) to a
/// fixed point. Fails when the limits of `config` are reached first,
/// reporting "canonicalization did not converge after N iterations" (or
/// "... within N rewrites") at `root`'s location. `changed`, when given, says
/// whether anything changed.
LogicalResult applyPatternsGreedily(Operation *root, const FrozenRewritePatternSet &patterns,
                                    GreedyRewriteConfig config = GreedyRewriteConfig(),
                                    bool *changed = nullptr);
/// The same over the ops of one region; errors go to the region's parent op
/// location.
LogicalResult applyPatternsGreedily(Region &region, const FrozenRewritePatternSet &patterns,
                                    GreedyRewriteConfig config = GreedyRewriteConfig(),
                                    bool *changed = nullptr);

/// The canonicalisation patterns of the context: every loaded dialect's and
/// every registered op's getCanonicalizationPatterns.
RewritePatternSet getCanonicalizationPatterns(PelmoContext *context);

/// applyPatternsGreedily with the canonicalisation patterns.
LogicalResult canonicalize(Operation *root, GreedyRewriteConfig config = GreedyRewriteConfig(),
                           bool *changed = nullptr);

} // namespace pelmo

#endif // PELMO_REWRITE_GREEDYPATTERNREWRITEDRIVER_H
