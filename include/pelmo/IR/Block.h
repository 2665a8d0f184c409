//===- Block.h - A list of ops with arguments -------------------*- C++ -*-===//
//
// A Block owns its ops (an intrusive doubly linked list) and its arguments.
// Blocks live in a Region; successor operands of terminators are the uses of
// a block (its predecessors).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_BLOCK_H
#define PELMO_IR_BLOCK_H

#include "pelmo/IR/IntrusiveList.h"
#include "pelmo/IR/ValueRange.h"
#include "pelmo/IR/Visitors.h"

#include <iterator>

namespace pelmo {

class Block;
class BlockOperand;
class Operation;
class Region;
namespace detail {
struct BlockListTraits;
} // namespace detail

//===----------------------------------------------------------------------===//
// OpList
//===----------------------------------------------------------------------===//

namespace detail {
/// An op's links in its block. Appending keeps the block's numbering of op
/// positions valid; any other insertion leaves it to be renumbered lazily.
struct OpListTraits {
  using List = IntrusiveList<Operation, Block, OpListTraits>;
  static Operation *&prev(Operation *op);
  static Operation *&next(Operation *op);
  static const List *listOf(Operation *op);
  static void linked(Block *block, Operation *op);
  static void unlinked(Operation *op);
  static void destroy(Operation *op);
  static void beforeClear(Operation *) {}
};
} // namespace detail

/// The ops of one block, in order. Owns them: erase() destroys an op,
/// remove() only unlinks it; clear() destroys them last to first, so users
/// go before the values they use.
class OpList : public detail::OpListTraits::List {
public:
  using IntrusiveList::IntrusiveList;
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
  friend struct detail::BlockListTraits;
  friend struct detail::OpListTraits;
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
// list traits that need the op.
#include "pelmo/IR/Region.h"

#endif // PELMO_IR_BLOCK_H
