//===- GreedyPatternRewriteDriver.cpp - The canonicaliser -----------------===//
//
// One iteration fills the worklist with every op under the root and works
// it off; ops touched by a change are pushed again. The driver stops when an
// iteration changes nothing. An iteration also ends once it has made more
// changes than a fixed multiple of the ops it started with: a cycle of
// rewrites on one op then uses up the iterations instead of spinning inside
// one of them, and the bound on iterations turns it into an error.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include "OpNameFacts.h"
#include "OpWorklist.h"

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Rewrite/Matchers.h"

namespace pelmo {

namespace {

/// Changes one iteration may make per op it started with (plus a little for
/// near-empty regions) before the driver starts the next iteration.
constexpr int64_t kChangesPerOpPerIteration = 4;
constexpr int64_t kMinChangesPerIteration = 16;

class GreedyPatternRewriteDriver final : public RewriterBase::Listener,
                                         public PatternRewriter {
public:
  GreedyPatternRewriteDriver(Region &scope, const FrozenRewritePatternSet &patterns,
                             const GreedyRewriteConfig &config)
      : PatternRewriter(scope.getContext(), static_cast<RewriterBase::Listener *>(this)),
        scope(scope), config(config), nameFacts(patterns) {}

  /// Runs to a fixed point; `errorLoc` is where non-convergence is reported.
  LogicalResult run(Location errorLoc, bool *changed);

  // Listener hooks: keep the worklist in step with the IR, then pass the
  // news on to the caller's listener.
  void notifyOperationInserted(Operation *op, InsertPoint previous) override;
  void notifyBlockInserted(Block *block, Region *previous, Region::iterator it) override;
  void notifyOperationModified(Operation *op) override;
  void notifyOperationReplaced(Operation *op, ValueRange replacement) override;
  void notifyOperationErased(Operation *op) override;
  void notifyBlockErased(Block *block) override;
  void notifyMatchFailure(Location loc,
                          function_ref<void(Diagnostic &)> reasonCallback) override;

  /// A change in place may drop operands: their definitions go back on the
  /// worklist, as they may have lost their last use.
  void startOpModification(Operation *op) override;

private:
  void pushOperandDefinitions(ArrayRef<Operation *> definitions);
  void fillWorklist();
  /// Dead-op removal, folding, patterns; true when `op` (or what replaced
  /// it) changed.
  bool processOp(Operation *op);
  /// `constantLike`: whether `op` is a constant (which folds to itself).
  LogicalResult tryFold(Operation *op, bool constantLike);
  bool isInScope(Operation *op) const;

  Region &scope;
  const GreedyRewriteConfig &config;
  OpNameFacts nameFacts;
  OpWorklist worklist;
  // The ops of the scope at the start of an iteration; kept for its storage.
  std::vector<Operation *> collected;
  // Reused from op to op, so that folding allocates only while they grow.
  SmallVector<Attribute, 8> foldOperands;
  SmallVector<OpFoldResult, 4> foldResults;
  SmallVector<Value, 4> replacements;
  SmallVector<Operation *, 4> materialized;
  SmallVector<Operation *, 4> operandDefinitions;
};

} // namespace

//===----------------------------------------------------------------------===//
// Listener hooks
//===----------------------------------------------------------------------===//

void GreedyPatternRewriteDriver::notifyOperationInserted(Operation *op, InsertPoint previous) {
  // A cloned op brings its nested ops along; they are new to the worklist.
  // Most inserted ops (constants, say) hold no regions and need no walk.
  if (op->getNumRegions() == 0)
    worklist.push(op);
  else
    op->walk<WalkOrder::PreOrder>([&](Operation *nested) { worklist.push(nested); });
  if (config.listener)
    config.listener->notifyOperationInserted(op, previous);
}

void GreedyPatternRewriteDriver::notifyBlockInserted(Block *block, Region *previous,
                                                     Region::iterator it) {
  if (config.listener)
    config.listener->notifyBlockInserted(block, previous, it);
}

void GreedyPatternRewriteDriver::notifyOperationModified(Operation *op) {
  worklist.push(op);
  if (config.listener)
    config.listener->notifyOperationModified(op);
}

void GreedyPatternRewriteDriver::notifyOperationReplaced(Operation *op,
                                                         ValueRange replacement) {
  // The users are pushed as they are modified, one use at a time.
  if (config.listener)
    config.listener->notifyOperationReplaced(op, replacement);
}

void GreedyPatternRewriteDriver::notifyOperationErased(Operation *op) {
  worklist.remove(op);
  // The ops defining its operands may have lost their last use.
  for (Value operand : op->getOperands())
    if (Operation *def = operand.getDefiningOp())
      if (isInScope(def))
        worklist.push(def);
  if (config.listener)
    config.listener->notifyOperationErased(op);
}

void GreedyPatternRewriteDriver::notifyBlockErased(Block *block) {
  if (config.listener)
    config.listener->notifyBlockErased(block);
}

void GreedyPatternRewriteDriver::notifyMatchFailure(
    Location loc, function_ref<void(Diagnostic &)> reasonCallback) {
  if (config.listener)
    config.listener->notifyMatchFailure(loc, reasonCallback);
}

void GreedyPatternRewriteDriver::startOpModification(Operation *op) {
  for (Value operand : op->getOperands())
    if (Operation *def = operand.getDefiningOp())
      if (isInScope(def))
        worklist.push(def);
  PatternRewriter::startOpModification(op);
}

void GreedyPatternRewriteDriver::pushOperandDefinitions(ArrayRef<Operation *> definitions) {
  for (Operation *def : definitions)
    if (isInScope(def))
      worklist.push(def);
}

//===----------------------------------------------------------------------===//
// The driver
//===----------------------------------------------------------------------===//

bool GreedyPatternRewriteDriver::isInScope(Operation *op) const {
  for (Region *region = op->getParentRegion(); region;) {
    if (region == &scope)
      return true;
    Operation *parent = region->getParentOp();
    region = parent ? parent->getParentRegion() : nullptr;
  }
  return false;
}

/// Appends the ops of `region` and the ops nested in them, in the order of
/// a pre-order walk (without a callback per op).
static void collectPreOrder(Region &region, std::vector<Operation *> &ops) {
  for (Block &block : region) {
    for (Operation &op : block) {
      ops.push_back(&op);
      if (op.getNumRegions() != 0)
        for (Region &nested : op.getRegions())
          collectPreOrder(nested, ops);
    }
  }
}

void GreedyPatternRewriteDriver::fillWorklist() {
  collected.clear();
  // Counting the ops of the scope's blocks costs less than growing the
  // vector to hold them (ops nested deeper may still grow it).
  size_t numOps = 0;
  for (Block &block : scope)
    numOps += block.getOperations().size();
  collected.reserve(numOps);
  collectPreOrder(scope, collected);
  if (!config.useTopDownTraversal)
    std::reverse(collected.begin(), collected.end());
  worklist.assignInPopOrder(collected);
}

LogicalResult GreedyPatternRewriteDriver::tryFold(Operation *op, bool constantLike) {
  // A constant folds to itself; that is no change.
  if (constantLike)
    return failure();

  foldOperands.clear();
  operandDefinitions.clear();
  for (Value operand : op->getOperands()) {
    // What m_Constant binds, with the trait test answered per name.
    Attribute constant;
    if (Operation *def = operand.getDefiningOp()) {
      if (nameFacts.get(def->getName()).constantLike)
        constant = detail::foldConstantLikeOp(def);
      operandDefinitions.push_back(def);
    }
    foldOperands.push_back(constant);
  }
  foldResults.clear();
  if (failed(op->fold(foldOperands, foldResults)))
    return failure();

  // Folded in place: the op itself changed, and may have dropped operands.
  if (foldResults.empty()) {
    pushOperandDefinitions(operandDefinitions);
    notifyOperationModified(op);
    return success();
  }
  if (foldResults.size() != op->getNumResults())
    return failure();

  replacements.clear();
  materialized.clear();
  unsigned ownResults = 0;
  setInsertionPoint(op);
  Dialect *dialect = op->getDialect();
  auto dropMaterialized = [&] {
    for (Operation *constant : materialized)
      eraseOp(constant);
    return failure();
  };
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i) {
    OpFoldResult folded = foldResults[i];
    if (folded.is<Value>()) {
      Value value = folded.get<Value>();
      if (value == op->getResult(i))
        ++ownResults;
      replacements.push_back(value);
      continue;
    }
    // Only the op's own dialect may turn the attribute into an op; without
    // one the fold is dropped and the op stays.
    Type type = op->getResult(i).getType();
    Operation *constant =
        dialect ? dialect->materializeConstant(*this, folded.get<Attribute>(), type, op->getLoc())
                : nullptr;
    if (!constant)
      return dropMaterialized();
    materialized.push_back(constant);
    if (constant->getNumResults() != 1 || constant->getResult(0).getType() != type)
      return dropMaterialized();
    replacements.push_back(constant->getResult(0));
  }
  if (ownResults == op->getNumResults()) {
    pushOperandDefinitions(operandDefinitions);
    notifyOperationModified(op);
    return success();
  }
  // Replacing some results by themselves would leave them dangling.
  if (ownResults != 0)
    return dropMaterialized();
  replaceOp(op, replacements);
  return success();
}

bool GreedyPatternRewriteDriver::processOp(Operation *op) {
  OperationName name = op->getName();
  OpNameFacts::Facts &facts = nameFacts.get(name);
  if (config.removeDeadOps && op->use_empty()) {
    const OpNameFacts::MemoryModel *model = facts.getMemoryModel(name);
    if (model &&
        wouldOpBeTriviallyDead(MemoryEffectOpInterface(op, model), facts.mightBeTerminator)) {
      eraseOp(op);
      return true;
    }
  }
  // Folding looks up other names, which may reuse the slot of `facts`.
  ArrayRef<const RewritePattern *> opPatterns = facts.patterns;
  // An op without a folder would gather its constant operands for nothing.
  if (config.enableFolding && facts.hasFolder && succeeded(tryFold(op, facts.constantLike)))
    return true;

  for (const RewritePattern *pattern : opPatterns) {
    setInsertionPoint(op);
    if (config.listener)
      config.listener->notifyPatternBegin(*pattern, op);
    LogicalResult result = pattern->matchAndRewrite(op, *this);
    if (config.listener)
      config.listener->notifyPatternEnd(*pattern, result);
    if (succeeded(result))
      return true;
  }
  return false;
}

LogicalResult GreedyPatternRewriteDriver::run(Location errorLoc, bool *changed) {
  bool changedAtAll = false;
  int64_t numRewrites = 0;
  for (int64_t iteration = 0;; ++iteration) {
    if (config.maxIterations != GreedyRewriteConfig::kNoLimit &&
        iteration >= config.maxIterations) {
      if (changed)
        *changed = changedAtAll;
      if (config.reportNonConvergence)
        emitError(errorLoc) << "canonicalization did not converge after "
                            << config.maxIterations << " iterations";
      return failure();
    }

    fillWorklist();
    int64_t budget = std::max<int64_t>(kMinChangesPerIteration,
                                       kChangesPerOpPerIteration * int64_t(worklist.size()));
    int64_t changesThisIteration = 0;
    while (Operation *op = worklist.pop()) {
      if (config.maxNumRewrites != GreedyRewriteConfig::kNoLimit &&
          numRewrites >= config.maxNumRewrites) {
        if (changed)
          *changed = changedAtAll;
        if (config.reportNonConvergence)
          emitError(errorLoc) << "canonicalization did not converge within "
                              << config.maxNumRewrites << " rewrites";
        worklist.clear();
        return failure();
      }
      if (!processOp(op))
        continue;
      ++numRewrites;
      changedAtAll = true;
      if (++changesThisIteration >= budget) {
        worklist.clear();
        break;
      }
    }
    if (changesThisIteration == 0)
      break;
  }
  if (changed)
    *changed = changedAtAll;
  return success();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult applyPatternsGreedily(Region &region, const FrozenRewritePatternSet &patterns,
                                    GreedyRewriteConfig config, bool *changed) {
  Operation *parent = region.getParentOp();
  Location errorLoc = parent ? parent->getLoc() : UnknownLoc::get(region.getContext());
  GreedyPatternRewriteDriver driver(region, patterns, config);
  return driver.run(errorLoc, changed);
}

LogicalResult applyPatternsGreedily(Operation *root, const FrozenRewritePatternSet &patterns,
                                    GreedyRewriteConfig config, bool *changed) {
  bool anyChanged = false;
  // Limits and errors are per region; the root's location names the failure.
  for (Region &region : root->getRegions()) {
    GreedyPatternRewriteDriver driver(region, patterns, config);
    bool regionChanged = false;
    LogicalResult result = driver.run(root->getLoc(), &regionChanged);
    anyChanged |= regionChanged;
    if (failed(result)) {
      if (changed)
        *changed = anyChanged;
      return failure();
    }
  }
  if (changed)
    *changed = anyChanged;
  return success();
}

RewritePatternSet getCanonicalizationPatterns(PelmoContext *context) {
  RewritePatternSet patterns(context);
  for (Dialect *dialect : context->getLoadedDialects()) {
    dialect->getCanonicalizationPatterns(patterns);
    for (StringRef opName : dialect->getRegisteredOperationNames())
      if (std::optional<RegisteredOperationName> info =
              RegisteredOperationName::lookup(opName, context))
        info->getCanonicalizationPatterns(patterns, context);
  }
  return patterns;
}

LogicalResult canonicalize(Operation *root, GreedyRewriteConfig config, bool *changed) {
  FrozenRewritePatternSet patterns(getCanonicalizationPatterns(root->getContext()));
  return applyPatternsGreedily(root, patterns, config, changed);
}

} // namespace pelmo
