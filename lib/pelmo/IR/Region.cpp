//===- Region.cpp - A list of blocks inside an op -------------------------===//

#include "pelmo/IR/Region.h"
#include "pelmo/IR/IRMapping.h"

namespace pelmo {

//===----------------------------------------------------------------------===//
// BlockList
//===----------------------------------------------------------------------===//

size_t BlockList::size() const {
  size_t n = 0;
  for (Block *b = head; b; b = b->getNextNode())
    ++n;
  return n;
}

BlockList::iterator BlockList::insert(iterator position, Block *block) {
  Block *next = position.operator->();
  Block *prev = next ? next->prev : tail;
  block->parent = owner;
  block->prev = prev;
  block->next = next;
  if (prev)
    prev->next = block;
  else
    head = block;
  if (next)
    next->prev = block;
  else
    tail = block;
  return iterator(this, block);
}

Block *BlockList::remove(Block *block) {
  if (block->prev)
    block->prev->next = block->next;
  else
    head = block->next;
  if (block->next)
    block->next->prev = block->prev;
  else
    tail = block->prev;
  block->prev = block->next = nullptr;
  block->parent = nullptr;
  return block;
}

BlockList::iterator BlockList::erase(iterator position) {
  Block *block = position.operator->();
  Block *next = block->getNextNode();
  remove(block);
  delete block;
  return iterator(this, next);
}

void BlockList::clear() {
  // Blocks may use each other's values and branch to each other.
  for (Block *b = head; b; b = b->getNextNode())
    b->dropAllReferences();
  while (tail) {
    Block *block = tail;
    remove(block);
    delete block;
  }
}

void BlockList::splice(iterator position, BlockList &other, iterator first, iterator last) {
  Block *block = first.operator->();
  Block *end = last.operator->();
  while (block != end) {
    Block *next = block->getNextNode();
    other.remove(block);
    insert(position, block);
    block = next;
  }
}

//===----------------------------------------------------------------------===//
// Region
//===----------------------------------------------------------------------===//

Region::~Region() = default;

Region *Region::getParentRegion() const {
  return container ? container->getParentRegion() : nullptr;
}

unsigned Region::getRegionNumber() const {
  return unsigned(this - container->getRegions().data());
}

PelmoContext *Region::getContext() const {
  if (container)
    return container->getContext();
  return empty() ? nullptr : front().getContext();
}

Location Region::getLoc() const { return container->getLoc(); }

Block &Region::emplaceBlock() {
  auto *block = new Block();
  push_back(block);
  return *block;
}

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
    dest->getBlocks().insert(position, newBlock);
    newBlocks.push_back(newBlock);
  }
  unsigned index = 0;
  for (Block &block : *this) {
    Block *newBlock = newBlocks[index++];
    for (Operation &op : block)
      newBlock->push_back(op.clone(mapper));
  }
  // Operands that referred to values defined later in the region were
  // cloned before their definition was mapped; remap them now.
  for (Block *newBlock : newBlocks) {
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

bool Region::isAncestor(Region *other) const {
  for (; other; other = other->getParentRegion())
    if (other == this)
      return true;
  return false;
}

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
