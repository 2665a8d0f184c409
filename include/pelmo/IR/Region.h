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

/// The blocks of one region, in order; owns them.
class BlockList {
public:
  class iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Block;
    using difference_type = std::ptrdiff_t;
    using pointer = Block *;
    using reference = Block &;

    iterator() = default;
    iterator(const BlockList *list, Block *block) : list(list), block(block) {}
    explicit iterator(Block *block);

    Block &operator*() const { return *block; }
    Block *operator->() const { return block; }
    operator Block *() const { return block; }
    iterator &operator++() { block = block->getNextNode(); return *this; }
    iterator operator++(int) { iterator t = *this; ++*this; return t; }
    iterator &operator--() { block = block ? block->getPrevNode() : list->tail; return *this; }
    iterator operator--(int) { iterator t = *this; --*this; return t; }
    friend bool operator==(const iterator &a, const iterator &b) { return a.block == b.block; }
    friend bool operator!=(const iterator &a, const iterator &b) { return a.block != b.block; }

  private:
    const BlockList *list = nullptr;
    Block *block = nullptr;
  };
  using reverse_iterator = std::reverse_iterator<iterator>;

  explicit BlockList(Region *owner) : owner(owner) {}
  BlockList(const BlockList &) = delete;
  BlockList &operator=(const BlockList &) = delete;
  ~BlockList() { clear(); }

  iterator begin() const { return iterator(this, head); }
  iterator end() const { return iterator(this, nullptr); }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  bool empty() const { return head == nullptr; }
  size_t size() const;
  Block &front() const { return *head; }
  Block &back() const { return *tail; }

  /// Links `block` (in no region) before `position`.
  iterator insert(iterator position, Block *block);
  void push_back(Block *block) { insert(end(), block); }
  void push_front(Block *block) { insert(begin(), block); }
  Block *remove(Block *block);
  iterator erase(iterator position);
  /// Destroys all blocks. Uses between them are dropped first, so blocks may
  /// go in any order.
  void clear();
  /// Moves [first, last) of `other` before `position`.
  void splice(iterator position, BlockList &other, iterator first, iterator last);
  void splice(iterator position, BlockList &other) {
    splice(position, other, other.begin(), other.end());
  }

  Region *getOwner() const { return owner; }

private:
  friend class Block;
  Region *owner;
  Block *head = nullptr;
  Block *tail = nullptr;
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

inline BlockList::iterator::iterator(Block *block)
    : list(block->getParent() ? &block->getParent()->getBlocks() : nullptr),
      block(block) {}

} // namespace pelmo

#include "pelmo/IR/Operation.h"

#endif // PELMO_IR_REGION_H
