//===- OpWorklist.cpp - The canonicaliser's worklist ----------------------===//

#include "OpWorklist.h"

#include <algorithm>

namespace pelmo {
namespace detail {

size_t OpPositionTable::slotOf(Operation *op) const {
  // Ops made one after the other lie close in memory; keeping that order in
  // the low bits keeps the table walk as local as the walk over the IR,
  // while the folded-in high bits separate distant allocation regions.
  uintptr_t key = reinterpret_cast<uintptr_t>(op) >> 6;
  key ^= key >> 15;
  return static_cast<size_t>(key) & (slots.size() - 1);
}

void OpPositionTable::reserve(size_t count) {
  // Keep the load factor at or below one half.
  size_t needed = 16;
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
      insert(slot.op, slot.position);
}

bool OpPositionTable::insert(Operation *op, uint32_t position) {
  if ((numEntries + 1) * 2 > slots.size())
    grow(slots.empty() ? 16 : slots.size() * 2);
  size_t mask = slots.size() - 1;
  for (size_t i = slotOf(op);; i = (i + 1) & mask) {
    if (slots[i].op == op)
      return false;
    if (!slots[i].op) {
      slots[i] = Slot{op, position};
      ++numEntries;
      return true;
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

uint32_t OpPositionTable::erase(Operation *op) {
  if (slots.empty())
    return kAbsent;
  size_t mask = slots.size() - 1;
  size_t hole = slotOf(op);
  while (slots[hole].op != op) {
    if (!slots[hole].op)
      return kAbsent;
    hole = (hole + 1) & mask;
  }
  uint32_t position = slots[hole].position;
  // Shift later members of the probe run back into the hole, unless they
  // would then sit before their home slot.
  for (size_t next = (hole + 1) & mask; slots[next].op; next = (next + 1) & mask) {
    size_t home = slotOf(slots[next].op);
    bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      slots[hole] = slots[next];
      hole = next;
    }
  }
  slots[hole] = Slot();
  --numEntries;
  return position;
}

} // namespace detail

void OpWorklist::clear() {
  stack.clear();
  table.clear();
}

void OpWorklist::push(Operation *op) {
  if (table.insert(op, static_cast<uint32_t>(stack.size())))
    stack.push_back(op);
}

Operation *OpWorklist::pop() {
  while (!stack.empty()) {
    Operation *op = stack.back();
    stack.pop_back();
    if (op) {
      table.erase(op);
      return op;
    }
  }
  return nullptr;
}

void OpWorklist::remove(Operation *op) {
  uint32_t position = table.erase(op);
  if (position != detail::OpPositionTable::kAbsent)
    stack[position] = nullptr;
}

void OpWorklist::assignInPopOrder(std::vector<Operation *> &&ops) {
  std::reverse(ops.begin(), ops.end());
  stack = std::move(ops);
  table.clear();
  table.reserve(stack.size());
  for (size_t i = 0; i < stack.size(); ++i)
    table.insert(stack[i], static_cast<uint32_t>(i));
}

} // namespace pelmo
