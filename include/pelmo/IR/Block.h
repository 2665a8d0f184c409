//===- Block.h - A list of ops with arguments -------------------*- C++ -*-===//
//
// A Block owns its ops (an intrusive doubly linked list) and its arguments.
// Blocks live in a Region; successor operands of terminators are the uses of
// a block (its predecessors).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_BLOCK_H
#define PELMO_IR_BLOCK_H

#include "pelmo/IR/ValueRange.h"
#include "pelmo/IR/Visitors.h"

#include <iterator>

namespace pelmo {

class Block;
class BlockOperand;
class Operation;
class Region;

//===----------------------------------------------------------------------===//
// OpList
//===----------------------------------------------------------------------===//

/// The ops of one block, in order. Owns them: erase() destroys an op,
/// remove() only unlinks it.
class OpList {
public:
  class iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Operation;
    using difference_type = std::ptrdiff_t;
    using pointer = Operation *;
    using reference = Operation &;

    iterator() = default;
    iterator(const OpList *list, Operation *op) : list(list), op(op) {}
    /// An iterator at `op` (which must be in a block).
    explicit iterator(Operation *op);

    Operation &operator*() const { return *op; }
    Operation *operator->() const { return op; }
    operator Operation *() const { return op; }
    Operation *getNodePtr() const { return op; }
    iterator &operator++();
    iterator operator++(int) { iterator t = *this; ++*this; return t; }
    iterator &operator--();
    iterator operator--(int) { iterator t = *this; --*this; return t; }
    friend bool operator==(const iterator &a, const iterator &b) { return a.op == b.op; }
    friend bool operator!=(const iterator &a, const iterator &b) { return a.op != b.op; }

  private:
    const OpList *list = nullptr;
    Operation *op = nullptr; // null is end()
  };
  using const_iterator = iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;

  explicit OpList(Block *owner) : owner(owner) {}
  OpList(const OpList &) = delete;
  OpList &operator=(const OpList &) = delete;
  ~OpList() { clear(); }

  iterator begin() const { return iterator(this, head); }
  iterator end() const { return iterator(this, nullptr); }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  bool empty() const { return head == nullptr; }
  /// Counts the ops (linear).
  size_t size() const;
  Operation &front() const { return *head; }
  Operation &back() const { return *tail; }

  /// Links `op` (in no block) before `position`.
  iterator insert(iterator position, Operation *op);
  void push_back(Operation *op) { insert(end(), op); }
  void push_front(Operation *op) { insert(begin(), op); }
  /// Unlinks `op` without destroying it.
  Operation *remove(Operation *op);
  Operation *remove(iterator position) { return remove(position.getNodePtr()); }
  /// Unlinks and destroys; returns the iterator after it.
  iterator erase(iterator position);
  void erase(Operation *op) { erase(iterator(this, op)); }
  /// Destroys every op, last to first.
  void clear();
  /// Moves [first, last) of `other` before `position`.
  void splice(iterator position, OpList &other, iterator first, iterator last);
  void splice(iterator position, OpList &other) {
    splice(position, other, other.begin(), other.end());
  }

  Block *getOwner() const { return owner; }

private:
  friend class Operation;
  Block *owner;
  Operation *head = nullptr;
  Operation *tail = nullptr;
};

//===----------------------------------------------------------------------===//
// Block
//===----------------------------------------------------------------------===//

class Block {
public:
  using iterator = OpList::iterator;
  using reverse_iterator = OpList::reverse_iterator;
  using BlockArgListType = MutableArrayRef<BlockArgument>;

  Block();
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  /// Destroys the ops (last to first) and the arguments.
  ~Block();

  /// The region holding this block, its op, and the region's op chain.
  Region *getParent() const { return parent; }
  Operation *getParentOp() const;
  bool isEntryBlock() const;
  PelmoContext *getContext() const;

  /// Links this block (in no region) before / after `block`.
  void insertBefore(Block *block);
  void insertAfter(Block *block);
  /// Moves this block to just before `block` (possibly another region).
  void moveBefore(Block *block);
  /// Unlinks this block from its region and destroys it.
  void erase();

  Block *getNextNode() const { return next; }
  Block *getPrevNode() const { return prev; }

  //===--------------------------------------------------------------------===//
  // Arguments
  //===--------------------------------------------------------------------===//

  BlockArgListType getArguments() { return arguments; }
  ArrayRef<BlockArgument> getArguments() const { return arguments; }
  TypeRange getArgumentTypes() const { return TypeRange(ArrayRef<BlockArgument>(arguments)); }
  bool args_empty() const { return arguments.empty(); }
  unsigned getNumArguments() const { return unsigned(arguments.size()); }
  BlockArgument getArgument(unsigned index) const { return arguments[index]; }

  BlockArgument addArgument(Type type, Location loc);
  /// One argument per type; `locs` gives their locations (unknown where it
  /// runs short).
  void addArguments(TypeRange types, ArrayRef<Location> locs);
  BlockArgument insertArgument(unsigned index, Type type, Location loc);
  /// Erases an argument without uses; later arguments are renumbered.
  void eraseArgument(unsigned index);
  void eraseArguments(unsigned start, unsigned count);

  //===--------------------------------------------------------------------===//
  // Operations
  //===--------------------------------------------------------------------===//

  OpList &getOperations() { return operations; }
  const OpList &getOperations() const { return operations; }
  iterator begin() const { return operations.begin(); }
  iterator end() const { return operations.end(); }
  reverse_iterator rbegin() const { return operations.rbegin(); }
  reverse_iterator rend() const { return operations.rend(); }
  bool empty() const { return operations.empty(); }
  Operation &front() const { return operations.front(); }
  Operation &back() const { return operations.back(); }
  void push_back(Operation *op) { operations.push_back(op); }
  void push_front(Operation *op) { operations.push_front(op); }

  /// The last op when it is a terminator (has the IsTerminator trait or is
  /// unregistered), else null.
  Operation *getTerminator() const;
  /// Ops of class OpTy in the block, in order.
  template <typename OpTy> SmallVector<OpTy, 4> getOps() const;

  /// Positions of the ops are numbered lazily; any insertion invalidates.
  bool isOpOrderValid() const { return orderValid; }
  void invalidateOpOrder() const { orderValid = false; }
  void recomputeOpOrder() const;

  //===--------------------------------------------------------------------===//
  // Predecessors (uses by successor operands)
  //===--------------------------------------------------------------------===//

  BlockOperand *getFirstUse() const { return firstUse; }
  void setFirstUse(BlockOperand *use) { firstUse = use; }
  bool use_empty() const { return firstUse == nullptr; }
  bool hasNoPredecessors() const { return use_empty(); }
  /// Makes every use of this block refer to `newBlock`.
  void replaceAllUsesWith(Block *newBlock);
  /// The terminators' blocks branching here, one per use.
  SmallVector<Block *, 4> getPredecessors() const;
  /// The successors of this block's terminator.
  SmallVector<Block *, 2> getSuccessors() const;

  //===--------------------------------------------------------------------===//
  // Other
  //===--------------------------------------------------------------------===//

  /// Moves the ops from `splitBefore` on into a new block inserted after
  /// this one, which is returned.
  Block *splitBlock(iterator splitBefore);
  Block *splitBlock(Operation *splitBeforeOp) { return splitBlock(iterator(splitBeforeOp)); }

  void dropAllReferences();
  void dropAllDefinedValueUses();

  template <typename FnT> auto walk(FnT &&callback) {
    return detail::walk(this, std::forward<FnT>(callback));
  }
  template <WalkOrder Order, typename FnT> auto walk(FnT &&callback) {
    return detail::walk<Order>(this, std::forward<FnT>(callback));
  }

  /// Printing, implemented with the printer.
  void print(raw_ostream &os);
  void printAsOperand(raw_ostream &os);
  void dump();

private:
  friend class BlockList;
  friend class OpList;
  friend class Operation;
  friend class Region;

  Region *parent = nullptr;
  Block *prev = nullptr;
  Block *next = nullptr;
  OpList operations;
  SmallVector<BlockArgument, 4> arguments;
  BlockOperand *firstUse = nullptr;
  mutable bool orderValid = false;
};

//===----------------------------------------------------------------------===//
// BlockOperand
//===----------------------------------------------------------------------===//

/// One successor of a terminator: a use of a block.
class BlockOperand : public IROperand<BlockOperand, Block> {
public:
  using IROperand::IROperand;
  Block *get() const { return getImpl(); }
  void set(Block *block) { setImpl(block); }
  /// Position among the owner's successors.
  unsigned getOperandNumber() const;
};

} // namespace pelmo

// Blocks are used together with regions and ops; the op header defines the
// inline members of OpList that need the op.
#include "pelmo/IR/Region.h"

#endif // PELMO_IR_BLOCK_H
