//===- Region.cpp - A list of blocks inside an op -------------------------===//

#include "pelmo/IR/Region.h"
#include "pelmo/IR/IRMapping.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// Region
//===----------------------------------------------------------------------===//

Region::~Region() = default;

// Null both for a region without a container and for one whose container op lies in no region,
// which ends the upward walks below.
Region *Region::getParentRegion() const {
  return container ? container->getParentRegion() : nullptr;
}

unsigned Region::getRegionNumber() const {
  // Pointer arithmetic gives the index, so the container must be set and hold its regions in one
  // array: the region at data() + 2 is number 2.
  return unsigned(this - container->getRegions().data());
}

PelmoContext *Region::getContext() const {
  if (container)
    return container->getContext();
  // A detached region can only learn its context from its first block; with no blocks either, the
  // result is null.
  return empty() ? nullptr : front().getContext();
}

Location Region::getLoc() const { return container->getLoc(); }

Block &Region::emplaceBlock() {
  auto *block = new Block();
  push_back(block);
  return *block;
}

// The old blocks go first; then the blocks of `other` are moved, not cloned, which leaves `other`
// empty.
void Region::takeBody(Region &other) {
  blocks.clear();
  blocks.splice(blocks.end(), other.blocks);
}

void Region::cloneInto(Region *dest, IRMapping &mapper) {
  cloneInto(dest, dest->end(), mapper);
}

void Region::cloneInto(Region *dest, Region::iterator position, IRMapping &mapper) {
  if (empty())
    return;
  // Blocks and their arguments first, so that ops may refer to any block or
  // argument of the region whatever the order.
  SmallVector<Block *, 4> newBlocks;
  for (Block &block : *this) {
    auto *newBlock = new Block();
    mapper.map(&block, newBlock);
    for (BlockArgument arg : block.getArguments())
      mapper.map(Value(arg), Value(newBlock->addArgument(arg.getType(), arg.getLoc())));
    // Each clone goes in just before `position`, so the clones keep the source order.
    dest->getBlocks().insert(position, newBlock);
    newBlocks.push_back(newBlock);
  }
  // The list pairs source and clone by index, since `dest` may hold blocks of its own around the
  // clones.
  unsigned index = 0;
  for (Block &block : *this) {
    Block *newBlock = newBlocks[index++];
    for (Operation &op : block)
      newBlock->push_back(op.clone(mapper));
  }
  // Operands that referred to values defined later in the region were
  // cloned before their definition was mapped; remap them now.
  for (Block *newBlock : newBlocks) {
    // The walk also reaches ops in nested regions. A value or block without a mapping, such as one
    // defined outside the source region, is left as it is.
    newBlock->walk([&](Operation *op) {
      for (OpOperand &operand : op->getOpOperands())
        if (Value mapped = mapper.lookupOrNull(operand.get()))
          operand.set(mapped);
      for (BlockOperand &successor : op->getBlockOperands())
        if (Block *mapped = mapper.lookupOrNull(successor.get()))
          successor.set(mapped);
    });
  }
}

// A region counts as its own ancestor, and a null `other` gives false.
bool Region::isAncestor(Region *other) const {
  for (; other; other = other->getParentRegion())
    if (other == this)
      return true;
  return false;
}

// Returns `op` itself if it sits directly in this region, otherwise the enclosing op that does, or
// null if the walk leaves the outermost op.
Operation *Region::findAncestorOpInRegion(Operation &op) const {
  for (Operation *current = &op; current; current = current->getParentOp())
    if (current->getParentRegion() == this)
      return current;
  return nullptr;
}

Block *Region::findAncestorBlockInRegion(Block &block) const {
  for (Block *current = &block; current;) {
    if (current->getParent() == this)
      return current;
    // A block with no parent op is the top of the nesting, so there is nothing further to climb.
    Operation *parentOp = current->getParentOp();
    if (!parentOp)
      return nullptr;
    current = parentOp->getBlock();
  }
  return nullptr;
}

void Region::dropAllReferences() {
  for (Block &block : *this)
    block.dropAllReferences();
}

} // namespace pelmo
