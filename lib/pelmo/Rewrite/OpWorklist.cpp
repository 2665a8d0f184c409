//===- OpWorklist.cpp - The canonicaliser's worklist ----------------------===//

#include "OpWorklist.h"

#include <algorithm>

namespace pelmo {
namespace detail {

// Implements a duplicate-free stack of ops beside a hash table from each op to the position it was
// last pushed at. Pops lower `top` and leave the table alone, so a position found there counts
// only once isWaitingAt has checked it against the stack. A refill merely marks the table as
// outdated, and push and remove call ensureTable before they look anything up.
void OpPositionTable::reserve(size_t count) {
  // Keep the load factor at or below one half.
  size_t needed = 16;
  // Doubling from 16 keeps the size a power of two, as the index masks require: a count of 20
  // gives 64, since 32 is below 40.
  while (needed < count * 2)
    needed *= 2;
  if (needed > slots.size())
    grow(needed);
}

void OpPositionTable::clear() {
  std::fill(slots.begin(), slots.end(), Slot());
  numEntries = 0;
}

void OpPositionTable::grow(size_t minSlots) {
  std::vector<Slot> old = std::move(slots);
  slots.assign(minSlots, Slot());
  numEntries = 0;
  for (const Slot &slot : old)
    if (slot.op)
      insertNew(slot.op, slot.position);
}

void OpPositionTable::insertNew(Operation *op, uint32_t position) {
  size_t mask = slots.size() - 1;
  size_t i = slotOf(op);
  while (slots[i].op)
    i = (i + 1) & mask;
  slots[i] = Slot{op, position};
  ++numEntries;
}

uint32_t &OpPositionTable::findOrInsert(Operation *op) {
  // Growing comes before probing because it moves every slot, and it leaves free slots for the
  // probe to stop at. With 16 slots the ninth op triggers it.
  if ((numEntries + 1) * 2 > slots.size())
    grow(slots.empty() ? 16 : slots.size() * 2);
  size_t mask = slots.size() - 1;
  for (size_t i = slotOf(op);; i = (i + 1) & mask) {
    if (slots[i].op == op)
      return slots[i].position;
    if (!slots[i].op) {
      slots[i] = Slot{op, kAbsent};
      ++numEntries;
      return slots[i].position;
    }
  }
}

uint32_t OpPositionTable::lookup(Operation *op) const {
  if (slots.empty())
    return kAbsent;
  size_t mask = slots.size() - 1;
  for (size_t i = slotOf(op);; i = (i + 1) & mask) {
    if (slots[i].op == op)
      return slots[i].position;
    if (!slots[i].op)
      return kAbsent;
  }
}

} // namespace detail

void OpWorklist::clear() {
  stack.clear();
  top = 0;
  table.clear();
  tableHoldsStack = true;
  numWaiting = 0;
}

void OpWorklist::ensureTable() {
  if (tableHoldsStack)
    return;
  table.clear();
  table.reserve(top);
  // The stack holds no op twice.
  for (size_t i = 0; i < top; ++i)
    if (stack[i])
      table.insertNew(stack[i], static_cast<uint32_t>(i));
  tableHoldsStack = true;
}

void OpWorklist::push(Operation *op) {
  ensureTable();
  uint32_t &position = table.findOrInsert(op);
  if (isWaitingAt(op, position))
    return;
  position = static_cast<uint32_t>(top);
  // Drops the popped entries, so that push_back lands exactly at the position just recorded.
  stack.resize(top);
  stack.push_back(op);
  ++top;
  ++numWaiting;
}

Operation *OpWorklist::pop() {
  while (top != 0) {
    Operation *op = stack[--top];
    if (op) {
      --numWaiting;
      return op;
    }
  }
  return nullptr;
}

void OpWorklist::remove(Operation *op) {
  // Most erased ops are the one just popped; it is not waiting, and the
  // table need not be built to tell.
  if (top < stack.size() && stack[top] == op)
    return;
  ensureTable();
  uint32_t position = table.lookup(op);
  if (!isWaitingAt(op, position))
    return;
  // A null keeps the positions of the ops above it valid.
  stack[position] = nullptr;
  --numWaiting;
}

void OpWorklist::assignInPopOrder(std::vector<Operation *> &ops) {
  std::reverse(ops.begin(), ops.end());
  stack.swap(ops);
  ops.clear();
  top = stack.size();
  tableHoldsStack = false;
  numWaiting = stack.size();
}

} // namespace pelmo
