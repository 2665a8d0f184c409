//===- Block.cpp - A list of ops with arguments ---------------------------===//

#include "pelmo/IR/Block.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/OpDefinition.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// Block
//===----------------------------------------------------------------------===//

Block::Block() : operations(this) {}

// Runs in three steps whose order matters: references are dropped, then the ops are deleted, then
// the arguments, which the ops may have been using.
Block::~Block() {
  // Uses between the ops (and of the arguments) go first, so that nothing
  // is destroyed while still used.
  dropAllReferences();
  operations.clear();
  // The list holds only handles, so each argument has to be destroyed explicitly.
  for (BlockArgument arg : arguments)
    arg.destroy();
}

Operation *Block::getParentOp() const { return parent ? parent->getParentOp() : nullptr; }

// A detached block is not an entry block, even if it is the only one around.
bool Block::isEntryBlock() const { return parent && &parent->front() == this; }

// Tries the parent op, then the first op, then the type of the first argument. A detached block
// with neither ops nor arguments has no way to know its context and yields null, so callers must
// allow for that.
PelmoContext *Block::getContext() const {
  if (Operation *op = getParentOp())
    return op->getContext();
  if (!empty())
    return front().getContext();
  if (!arguments.empty())
    return arguments.front().getType().getContext();
  return nullptr;
}

// The given block must already be in a region, since its parent's list is the one inserted into.
void Block::insertBefore(Block *block) {
  block->getParent()->getBlocks().insert(BlockList::iterator(block), this);
}

void Block::insertAfter(Block *block) {
  BlockList::iterator it(block);
  // List insertion puts the block in front of an iterator, so stepping one past the given block
  // places this one right after it; for the last block that is the end of the list.
  ++it;
  block->getParent()->getBlocks().insert(it, this);
}

void Block::moveBefore(Block *block) {
  // Unlinks without deleting, because a block can be in one list at a time and is reused by the
  // insertion below.
  if (parent)
    parent->getBlocks().remove(this);
  insertBefore(block);
}

// Destroys the block either way: through the owning list when there is one, directly when
// detached. The pointer is dead afterwards.
void Block::erase() {
  if (parent)
    parent->getBlocks().erase(BlockList::iterator(this));
  else
    delete this;
}

BlockArgument Block::addArgument(Type type, Location loc) {
  // The current size is the new argument's number, so it must be read before the push.
  BlockArgument arg = BlockArgument::create(type, this, unsigned(arguments.size()), loc);
  arguments.push_back(arg);
  return arg;
}

void Block::addArguments(TypeRange types, ArrayRef<Location> locs) {
  // Arguments without a location of their own get an unknown one.
  for (size_t i = 0, e = types.size(); i < e; ++i)
    addArgument(types[i], i < locs.size() ? locs[i] : Location(UnknownLoc::get(types[i].getContext())));
}

BlockArgument Block::insertArgument(unsigned index, Type type, Location loc) {
  BlockArgument arg = BlockArgument::create(type, this, index, loc);
  arguments.insert(arguments.begin() + index, arg);
  // Arguments after the insertion point moved up by one, and their stored numbers must follow.
  // Inserting at 1 into three arguments renumbers the old 1 and 2 to 2 and 3.
  for (unsigned i = index + 1; i < arguments.size(); ++i)
    arguments[i].setArgNumber(i);
  return arg;
}

void Block::eraseArgument(unsigned index) { eraseArguments(index, 1); }

// Erases the range [start, start + count), which must lie within the argument list. Uses are
// dropped rather than replaced, so ops that still need a value there have to be rewired first.
void Block::eraseArguments(unsigned start, unsigned count) {
  for (unsigned i = start; i < start + count; ++i) {
    arguments[i].dropAllUses();
    arguments[i].destroy();
  }
  arguments.erase(arguments.begin() + start, arguments.begin() + start + count);
  // The rest slid down by count: with five arguments, erasing two from 1 turns the old 3 and 4
  // into 1 and 2.
  for (unsigned i = start; i < arguments.size(); ++i)
    arguments[i].setArgNumber(i);
}

Operation *Block::getTerminator() const {
  if (empty())
    return nullptr;
  Operation &last = back();
  // Nothing is known about the traits of an unregistered op, so in last position it is given the
  // benefit of the doubt. A registered op needs the IsTerminator trait.
  if (!last.isRegistered() || last.hasTrait<OpTrait::IsTerminator>())
    return &last;
  return nullptr;
}

// Numbers the ops 0, 1, 2 and so on in list order, then marks the numbering as current. It is
// const because only cached order data changes, not the block's contents.
void Block::recomputeOpOrder() const {
  unsigned index = 0;
  for (Operation &op : *this)
    op.orderIndex = index++;
  orderValid = true;
}

void Block::replaceAllUsesWith(Block *newBlock) {
  if (newBlock == this)
    return;
  // Setting a use to the other block takes it off this block's use list, so firstUse advances
  // until the list is empty. With newBlock equal to this the list would never drain, hence the
  // early return.
  while (BlockOperand *use = firstUse)
    use->set(newBlock);
}

// One entry per use, not per block: a terminator that names this block twice puts its own block in
// the result twice.
SmallVector<Block *, 4> Block::getPredecessors() const {
  SmallVector<Block *, 4> predecessors;
  for (BlockOperand *use = firstUse; use; use = use->getNextOperandUsingThisValue())
    predecessors.push_back(use->getOwner()->getBlock());
  return predecessors;
}

SmallVector<Block *, 2> Block::getSuccessors() const {
  SmallVector<Block *, 2> successors;
  if (empty())
    return successors;
  // Only the last op is asked, as control leaves a block at its end.
  for (Block *successor : back().getSuccessors())
    successors.push_back(successor);
  return successors;
}

// Moves the ops from splitBefore to the end into a new block placed right after this one. No
// terminator is added, so this block ends without one unless the caller appends it. The block must
// be in a region.
Block *Block::splitBlock(iterator splitBefore) {
  auto *newBlock = new Block();
  newBlock->insertAfter(this);
  // Splicing relinks the ops instead of copying them, so pointers to them stay valid.
  newBlock->operations.splice(newBlock->end(), operations, splitBefore, end());
  return newBlock;
}

void Block::dropAllReferences() {
  for (Operation &op : *this)
    op.dropAllReferences();
}

// Covers both kinds of values the block defines, its arguments and the results of its ops. This is
// the opposite direction from dropAllReferences, which releases what the ops themselves use.
void Block::dropAllDefinedValueUses() {
  for (BlockArgument arg : arguments)
    arg.dropAllUses();
  for (Operation &op : *this)
    op.dropAllDefinedValueUses();
}

void Block::dump() {
  print(kesto::errs());
  kesto::errs() << "\n";
}

unsigned BlockOperand::getOperandNumber() const {
  // Block operands lie in one contiguous array in their owner, so the distance from its start is
  // the index. It holds only for an operand stored in that array, not for a copy.
  return unsigned(this - getOwner()->getBlockOperands().data());
}

} // namespace pelmo
