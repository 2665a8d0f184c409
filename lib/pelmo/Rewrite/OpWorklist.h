//===- OpWorklist.h - The canonicaliser's worklist --------------*- C++ -*-===//
//
// A stack of ops without duplicates, from which any op can be removed in
// constant time (ops are erased while they wait). Positions are kept in an
// open-addressing table, so the bookkeeping costs two flat arrays that grow
// geometrically, not an allocation per op.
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

/// Operation* -> position, linear probing with backward-shift deletion (no
/// tombstones, so a long run of pushes and pops never degrades it).
class OpPositionTable {
public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  /// Room for `count` entries without growing.
  void reserve(size_t count);
  void clear();
  size_t size() const { return numEntries; }

  /// Inserts `op` at `position`; false (and unchanged) when already present.
  bool insert(Operation *op, uint32_t position);
  /// The position of `op`, or kAbsent.
  uint32_t lookup(Operation *op) const;
  /// Removes `op`; its position, or kAbsent when it was not present.
  uint32_t erase(Operation *op);

private:
  struct Slot {
    Operation *op = nullptr;
    uint32_t position = 0;
  };
  size_t slotOf(Operation *op) const;
  void grow(size_t minSlots);

  std::vector<Slot> slots;
  size_t numEntries = 0;
};

} // namespace detail

class OpWorklist {
public:
  bool empty() const { return table.size() == 0; }
  size_t size() const { return table.size(); }
  void clear();

  /// Adds `op` unless it is already waiting.
  void push(Operation *op);
  /// The most recently pushed op still waiting, or null when none is.
  Operation *pop();
  /// Takes `op` out if it is waiting.
  void remove(Operation *op);

  /// Refills from `ops` (no duplicates) so that pop() yields them in order.
  void assignInPopOrder(std::vector<Operation *> &&ops);

private:
  // Popped from the back; removed ops leave a null behind.
  std::vector<Operation *> stack;
  detail::OpPositionTable table;
};

} // namespace pelmo

#endif // PELMO_LIB_REWRITE_OPWORKLIST_H
