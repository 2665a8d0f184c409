//===- Region.h - A list of blocks inside an op -----------------*- C++ -*-===//
//
// A Region owns its blocks (an intrusive list) and belongs to one op. Regions
// of an op are stored with the op; a Region can also stand alone (in an
// OperationState) until an op takes its blocks.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_REGION_H
#define PELMO_IR_REGION_H

#include "pelmo/IR/Block.h"

namespace pelmo {

class IRMapping;

namespace detail {
/// A block's links in its region.
struct BlockListTraits {
  using List = IntrusiveList<Block, Region, BlockListTraits>;
  static Block *&prev(Block *block) { return block->prev; }
  static Block *&next(Block *block) { return block->next; }
  static const List *listOf(Block *block);
  static void linked(Region *region, Block *block) { block->parent = region; }
  static void unlinked(Block *block) { block->parent = nullptr; }
  static void destroy(Block *block) { delete block; }
  /// Blocks may use each other's values and branch to each other, so every
  /// use between them goes before any block does.
  static void beforeClear(Block *head) {
    for (Block *block = head; block; block = block->getNextNode())
      block->dropAllReferences();
  }
};
} // namespace detail

/// The blocks of one region, in order; owns them.
class BlockList : public detail::BlockListTraits::List {
public:
  using IntrusiveList::IntrusiveList;
};

class Region {
public:
  using iterator = BlockList::iterator;
  using reverse_iterator = BlockList::reverse_iterator;

  Region() : blocks(this) {}
  explicit Region(Operation *container) : container(container), blocks(this) {}
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;
  ~Region();

  /// The op holding this region, null for a standalone region.
  Operation *getParentOp() const { return container; }
  /// The region holding the parent op.
  Region *getParentRegion() const;
  /// The position of this region among its op's regions.
  unsigned getRegionNumber() const;
  /// The context of the parent op (null for a standalone region without
  /// blocks or parent).
  PelmoContext *getContext() const;
  Location getLoc() const;

  BlockList &getBlocks() { return blocks; }
  const BlockList &getBlocks() const { return blocks; }
  iterator begin() const { return blocks.begin(); }
  iterator end() const { return blocks.end(); }
  reverse_iterator rbegin() const { return blocks.rbegin(); }
  reverse_iterator rend() const { return blocks.rend(); }
  bool empty() const { return blocks.empty(); }
  Block &front() const { return blocks.front(); }
  Block &back() const { return blocks.back(); }
  void push_back(Block *block) { blocks.push_back(block); }
  void push_front(Block *block) { blocks.push_front(block); }
  bool hasOneBlock() const { return !empty() && &front() == &back(); }
  /// A new empty block appended to the region.
  Block &emplaceBlock();

  /// Arguments of the entry block.
  Block::BlockArgListType getArguments() {
    return empty() ? Block::BlockArgListType() : front().getArguments();
  }
  unsigned getNumArguments() { return empty() ? 0 : front().getNumArguments(); }
  BlockArgument getArgument(unsigned index) { return front().getArgument(index); }

  /// Replaces this region's blocks by those of `other`, which becomes empty.
  void takeBody(Region &other);
  /// Deep copy of the blocks into `dest` before `position`, recording new
  /// values and blocks in `mapper`.
  void cloneInto(Region *dest, Region::iterator position, IRMapping &mapper);
  void cloneInto(Region *dest, IRMapping &mapper);

  /// True when `other` is this region or nested within it.
  bool isAncestor(Region *other) const;
  bool isProperAncestor(Region *other) const { return this != other && isAncestor(other); }
  /// The op of this region that is or contains `op`, or null.
  Operation *findAncestorOpInRegion(Operation &op) const;
  Block *findAncestorBlockInRegion(Block &block) const;

  void dropAllReferences();

  template <typename FnT> auto walk(FnT &&callback) {
    return detail::walk(this, std::forward<FnT>(callback));
  }
  template <WalkOrder Order, typename FnT> auto walk(FnT &&callback) {
    return detail::walk<Order>(this, std::forward<FnT>(callback));
  }

private:
  friend class Operation;
  Operation *container = nullptr;
  BlockList blocks;
};

inline const detail::BlockListTraits::List *
detail::BlockListTraits::listOf(Block *block) {
  return block->getParent() ? &block->getParent()->getBlocks() : nullptr;
}

} // namespace pelmo

#include "pelmo/IR/Operation.h"

#endif // PELMO_IR_REGION_H
