//===- OpWorklist.h - The canonicaliser's worklist --------------*- C++ -*-===//
//
// A stack of ops without duplicates, from which any op can be removed in
// constant time (ops are erased while they wait). Each op pushed since the
// last refill keeps an entry in an open-addressing table with the stack
// position it was last pushed at; the op is waiting exactly when that stack
// slot still holds it. So a pop touches only the stack, and the bookkeeping
// costs two flat arrays that grow geometrically, not an allocation per op.
// After a refill the table is built on the first push or removal only: an
// iteration that changes nothing never needs it, nor one that only erases
// the ops it has just popped (dead ops whose operands are block arguments).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_REWRITE_OPWORKLIST_H
#define PELMO_LIB_REWRITE_OPWORKLIST_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmo {

class Operation;

namespace detail {

/// Operation* -> position, linear probing; entries are only ever added (a
/// refill clears them all), so there is no deletion to get right.
class OpPositionTable {
public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  /// Room for `count` entries without growing.
  void reserve(size_t count);
  void clear();
  size_t size() const { return numEntries; }

  /// The position slot of `op`, added holding kAbsent when `op` is new.
  uint32_t &findOrInsert(Operation *op);
  /// Adds `op`, known to be absent, after reserve() made room for it.
  void insertNew(Operation *op, uint32_t position);
  /// The position of `op`, or kAbsent.
  uint32_t lookup(Operation *op) const;

private:
  struct Slot {
    Operation *op = nullptr;
    uint32_t position = kAbsent;
  };
  size_t slotOf(Operation *op) const {
    // Ops made one after the other lie close in memory; keeping that order in
    // the low bits keeps the table walk as local as the walk over the IR,
    // while the folded-in high bits separate distant allocation regions.
    uintptr_t key = reinterpret_cast<uintptr_t>(op) >> 6;
    key ^= key >> 15;
    return static_cast<size_t>(key) & (slots.size() - 1);
  }
  void grow(size_t minSlots);

  std::vector<Slot> slots;
  size_t numEntries = 0;
};

} // namespace detail

class OpWorklist {
public:
  bool empty() const { return numWaiting == 0; }
  size_t size() const { return numWaiting; }
  void clear();

  /// Adds `op` unless it is already waiting.
  void push(Operation *op);
  /// The most recently pushed op still waiting, or null when none is.
  Operation *pop();
  /// Takes `op` out if it is waiting.
  void remove(Operation *op);

  /// Refills from `ops` (no duplicates) so that pop() yields them in order.
  /// Takes the contents of `ops` and leaves it empty, holding the storage the
  /// stack had, so that refilling every iteration reuses both buffers.
  void assignInPopOrder(std::vector<Operation *> &ops);

private:
  bool isWaitingAt(Operation *op, uint32_t position) const {
    return position < top && stack[position] == op;
  }
  /// Enters the ops still on the stack into the table, if not done yet.
  void ensureTable();

  // The ops below `top` wait, popped from the back; removed ops leave a null
  // behind. The entries from `top` on were popped since the last push (which
  // drops them), so none of them waits: the op just popped is at `top`.
  std::vector<Operation *> stack;
  size_t top = 0;
  detail::OpPositionTable table;
  bool tableHoldsStack = true;
  size_t numWaiting = 0;
};

} // namespace pelmo

#endif // PELMO_LIB_REWRITE_OPWORKLIST_H
