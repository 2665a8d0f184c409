//===- PatternMatch.cpp - Patterns and the rewriter -----------------------===//

#include "pelmo/Rewrite/PatternMatch.h"

#include "kesto/ErrorHandling.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Region.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// Pattern
//===----------------------------------------------------------------------===//

Pattern::Pattern(RootKind kind, std::optional<OperationName> name, TypeID id,
                 PatternBenefit benefit, PelmoContext *context,
                 ArrayRef<StringRef> generatedNames)
    : rootKind(kind), rootName(name), rootID(id), benefit(benefit), context(context) {
  generatedOps.reserve(generatedNames.size());
  for (StringRef generated : generatedNames)
    generatedOps.push_back(OperationName(generated, context));
}

// This constructor and the three below delegate to the one above, each fixing the root kind. Here
// the name identifies the root and the type ID stays empty; interface and trait patterns do the
// reverse, and a match-any pattern has neither.
Pattern::Pattern(StringRef rootName, PatternBenefit benefit, PelmoContext *context,
                 ArrayRef<StringRef> generatedNames)
    : Pattern(RootKind::OperationName, OperationName(rootName, context), TypeID(), benefit,
              context, generatedNames) {}

Pattern::Pattern(MatchAnyOpTypeTag, PatternBenefit benefit, PelmoContext *context,
                 ArrayRef<StringRef> generatedNames)
    : Pattern(RootKind::Any, std::nullopt, TypeID(), benefit, context, generatedNames) {}

Pattern::Pattern(MatchInterfaceOpTypeTag, TypeID interfaceID, PatternBenefit benefit,
                 PelmoContext *context, ArrayRef<StringRef> generatedNames)
    : Pattern(RootKind::Interface, std::nullopt, interfaceID, benefit, context,
              generatedNames) {}

Pattern::Pattern(MatchTraitOpTypeTag, TypeID traitID, PatternBenefit benefit,
                 PelmoContext *context, ArrayRef<StringRef> generatedNames)
    : Pattern(RootKind::Trait, std::nullopt, traitID, benefit, context, generatedNames) {}

void Pattern::addDebugLabels(ArrayRef<StringRef> labels) {
  for (StringRef label : labels)
    debugLabels.push_back(label.str());
}

RewritePattern::~RewritePattern() = default;
void RewritePattern::anchor() {}

//===----------------------------------------------------------------------===//
// RewriterBase::Listener
//===----------------------------------------------------------------------===//

RewriterBase::Listener::~Listener() = default;
void RewriterBase::Listener::notifyOperationModified(Operation *) {}
void RewriterBase::Listener::notifyOperationReplaced(Operation *, ValueRange) {}
// Forwards to the value-range overload, so a listener that handles only that one also hears of
// replacements given as an op.
void RewriterBase::Listener::notifyOperationReplaced(Operation *op, Operation *replacement) {
  notifyOperationReplaced(op, ValueRange(replacement->getResults()));
}
void RewriterBase::Listener::notifyOperationErased(Operation *) {}
void RewriterBase::Listener::notifyBlockErased(Block *) {}
void RewriterBase::Listener::notifyPatternBegin(const Pattern &, Operation *) {}
void RewriterBase::Listener::notifyPatternEnd(const Pattern &, LogicalResult) {}
void RewriterBase::Listener::notifyMatchFailure(Location, function_ref<void(Diagnostic &)>) {}

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

RewriterBase::~RewriterBase() = default;
PatternRewriter::~PatternRewriter() = default;
IRRewriter::~IRRewriter() = default;

// Works in a fixed order: the listener hears of the replacement while the old results still have
// their users, then the uses move over, and last the op is erased. Erasing sooner would stop at
// the check in eraseOp for results still in use.
void RewriterBase::replaceOp(Operation *op, ValueRange newValues) {
  // The loop below indexes newValues by result number, so the counts must agree before anything is
  // reported or changed.
  if (newValues.size() != op->getNumResults())
    report_fatal_error("replacing '" + Twine(op->getName().getStringRef()) + "' (" +
                       Twine(op->getNumResults()) + " results) with " +
                       Twine(unsigned(newValues.size())) + " values");
  // The listener may be absent or of a kind that knows nothing of rewrites; the cast then gives
  // null and the notification is skipped.
  if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener))
    rewriteListener->notifyOperationReplaced(op, newValues);
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    replaceAllUsesWith(op->getResult(i), newValues[i]);
  eraseOp(op);
}

void RewriterBase::replaceOp(Operation *op, Operation *newOp) {
  if (op->getNumResults() != newOp->getNumResults())
    report_fatal_error("replacing '" + Twine(op->getName().getStringRef()) + "' (" +
                       Twine(op->getNumResults()) + " results) with an op of " +
                       Twine(newOp->getNumResults()) + " results");
  if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener))
    rewriteListener->notifyOperationReplaced(op, newOp);
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    replaceAllUsesWith(op->getResult(i), newOp->getResult(i));
  eraseOp(op);
}

// Reports from the inside out: the ops of a block, then the block, and the enclosing op last. For
// an op whose one block holds a and b, the order is a, b, the block, the op. Nothing is erased
// during the walk, so the IR being reported is still intact.
void RewriterBase::notifyErasedRecursively(Operation *op, Listener *rewriteListener) {
  for (Region &region : op->getRegions()) {
    for (Block &block : region) {
      for (Operation &nested : block)
        notifyErasedRecursively(&nested, rewriteListener);
      rewriteListener->notifyBlockErased(&block);
    }
  }
  rewriteListener->notifyOperationErased(op);
}

// The results must be unused by now; a remaining use ends the program before the listener is told
// anything. Ops nested in the regions are reported too, since they go away with `op`.
void RewriterBase::eraseOp(Operation *op) {
  if (!op->use_empty())
    report_fatal_error("erasing '" + Twine(op->getName().getStringRef()) +
                       "' whose results are still used");
  if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener))
    notifyErasedRecursively(op, rewriteListener);
  op->erase();
}

// Uses of the arguments by ops inside the block count as well, because this check runs before any
// references are dropped. Callers must therefore replace the arguments first, even when all their
// users are about to go.
void RewriterBase::eraseBlock(Block *block) {
  for (Value argument : block->getArguments())
    if (!argument.use_empty())
      report_fatal_error("erasing a block whose arguments are still used");
  if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener)) {
    for (Operation &op : *block)
      notifyErasedRecursively(&op, rewriteListener);
    // The block follows its ops, the same order notifyErasedRecursively keeps for nested blocks.
    rewriteListener->notifyBlockErased(block);
  }
  // Ops of the block may use each other: drop those uses before erasing.
  for (Operation &op : *block)
    op.dropAllReferences();
  block->erase();
}

void RewriterBase::startOpModification(Operation *) {}

// A modification is reported here, once it is complete. The start and cancel hooks do nothing in
// this class, so a cancelled change produces no notification from them.
void RewriterBase::finalizeOpModification(Operation *op) {
  if (auto *rewriteListener = dyn_cast_if_present<Listener>(listener))
    rewriteListener->notifyOperationModified(op);
}

void RewriterBase::cancelOpModification(Operation *) {}

void RewriterBase::replaceAllUsesWith(Value from, Value to) {
  // Setting a use unlinks it from this list, so the loop takes the first use afresh each time
  // instead of advancing an iterator. It ends only when `from` has no uses left, so `to` must be a
  // different value.
  while (!from.use_empty()) {
    OpOperand &use = *from.use_begin();
    Operation *user = use.getOwner();
    // Each use is changed in its own step: an op that reads `from` twice passes through
    // modifyOpInPlace twice.
    modifyOpInPlace(user, [&] { use.set(to); });
  }
}

void RewriterBase::replaceAllUsesWith(ValueRange from, ValueRange to) {
  if (from.size() != to.size())
    report_fatal_error("replacing " + Twine(unsigned(from.size())) + " values with " +
                       Twine(unsigned(to.size())));
  for (size_t i = 0, e = from.size(); i < e; ++i)
    replaceAllUsesWith(from[i], to[i]);
}

// Unlike replaceOp, this keeps `op` in place and sends no replacement notification.
void RewriterBase::replaceAllOpUsesWith(Operation *op, ValueRange to) {
  replaceAllUsesWith(ValueRange(op->getResults()), to);
}

void RewriterBase::replaceUsesWithIf(Value from, Value to,
                                     function_ref<bool(OpOperand &)> shouldReplace) {
  // Collect first: setting a use unlinks it from the list being walked.
  SmallVector<OpOperand *, 8> uses;
  // The predicate sees each use before the first one is changed, so its answers cannot depend on
  // replacements made by this call.
  for (OpOperand &use : from.getUses())
    if (shouldReplace(use))
      uses.push_back(&use);
  for (OpOperand *use : uses)
    modifyOpInPlace(use->getOwner(), [&] { use->set(to); });
}

void RewriterBase::moveOpBefore(Operation *op, Operation *existing) {
  // Taken before the move, since afterwards getBlock() would name the destination block.
  InsertPoint previous(op->getBlock(), Block::iterator(op));
  op->moveBefore(existing);
  // A move is reported as an insertion that carries the earlier place. This needs no cast to the
  // rewriter's own listener type, so whichever listener is set receives it.
  if (listener)
    listener->notifyOperationInserted(op, previous);
}

void RewriterBase::moveOpAfter(Operation *op, Operation *existing) {
  InsertPoint previous(op->getBlock(), Block::iterator(op));
  op->moveAfter(existing);
  if (listener)
    listener->notifyOperationInserted(op, previous);
}

//===----------------------------------------------------------------------===//
// RewritePatternSet
//===----------------------------------------------------------------------===//

RewritePatternSet::RewritePatternSet(PelmoContext *context,
                                     std::unique_ptr<RewritePattern> pattern)
    : context(context) {
  // The set takes ownership of the pattern, leaving the caller's pointer empty.
  patterns.push_back(std::move(pattern));
}

RewritePatternSet::~RewritePatternSet() = default;

} // namespace pelmo
