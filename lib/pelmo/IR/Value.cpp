//===- Value.cpp - SSA values and their uses ------------------------------===//

#include "pelmo/IR/Value.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// Result storage
//===----------------------------------------------------------------------===//

unsigned detail::OpResultImpl::getResultNumber() const {
  // The kind doubles as the result number for results stored inline. Only when it reaches
  // kMaxInlineResults is the object an OutOfLineOpResult, which is what makes the cast below
  // valid.
  unsigned kind = getKind();
  if (kind < kMaxInlineResults)
    return kind;
  // Out-of-line indices restart at 0, so index 0 is result number kMaxInlineResults and index 2 is
  // kMaxInlineResults + 2.
  return kMaxInlineResults +
         static_cast<const OutOfLineOpResult *>(this)->getOutOfLineIndex();
}

//===----------------------------------------------------------------------===//
// Value
//===----------------------------------------------------------------------===//

Block *Value::getParentBlock() const {
  if (Operation *op = getDefiningOp())
    return op->getBlock();
  // A value without a defining op is a block argument, so the cast holds. The result can be null,
  // as for the result of an op that is in no block.
  return cast<BlockArgument>(*this).getOwner();
}

Region *Value::getParentRegion() const {
  Block *block = getParentBlock();
  return block ? block->getParent() : nullptr;
}

Location Value::getLoc() const {
  if (Operation *op = getDefiningOp())
    return op->getLoc();
  return cast<BlockArgument>(*this).getLoc();
}

Value::use_iterator Value::use_begin() const { return use_iterator(impl->getFirstUse()); }

// Looks at two list entries at most, whatever the number of uses. It counts operands, not ops: an
// op that takes the value twice makes this false.
bool Value::hasOneUse() const {
  OpOperand *first = impl->getFirstUse();
  return first && !first->getNextOperandUsingThisValue();
}

void Value::replaceAllUsesWith(Value newValue) const {
  // Needed for the loop to end: it runs until this value has no uses, and setting a use to the
  // same value would never empty the list.
  if (newValue == *this)
    return;
  while (OpOperand *use = impl->getFirstUse())
    use->set(newValue);
}

void Value::replaceUsesWithIf(Value newValue,
                              function_ref<bool(OpOperand &)> shouldReplace) const {
  if (newValue == *this)
    return;
  for (OpOperand *use = impl->getFirstUse(); use;) {
    // Read before set(), which moves the operand to the use list of newValue; following the link
    // afterwards would continue in the wrong list.
    OpOperand *next = use->getNextOperandUsingThisValue();
    if (shouldReplace(*use))
      use->set(newValue);
    use = next;
  }
}

// Spares every operand owned by exceptedUser, but not those of ops nested in its regions, since
// only the direct owner is compared.
void Value::replaceAllUsesExcept(Value newValue, Operation *exceptedUser) const {
  replaceUsesWithIf(newValue,
                    [&](OpOperand &use) { return use.getOwner() != exceptedUser; });
}

void Value::dropAllUses() const {
  while (OpOperand *use = impl->getFirstUse())
    use->drop();
}

//===----------------------------------------------------------------------===//
// OpOperand
//===----------------------------------------------------------------------===//

unsigned OpOperand::getOperandNumber() const {
  // No index is stored: the number is the distance from the start of the owner's operand array, so
  // it shifts when operands before this one are inserted or erased.
  return unsigned(this - getOwner()->getOpOperands().data());
}

void OpOperand::swap(OpOperand &other) {
  // Both values are read first, because the first set() overwrites the one that the second must
  // store.
  Value mine = get(), theirs = other.get();
  set(theirs);
  other.set(mine);
}

} // namespace pelmo
