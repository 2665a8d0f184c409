//===- UseDefLists.h - Intrusive use lists of values and blocks -*- C++ -*-===//
//
// Every operand of an op is a node in the use list of the value (or block) it
// refers to, so that replacing all uses of a value walks exactly its uses.
// The lists are doubly linked through a back pointer to the previous node's
// `next` field; the first node has a null back pointer and the list head
// lives in the used object, which lets a value keep spare bits in its head.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_USEDEFLISTS_H
#define PELMO_IR_USEDEFLISTS_H

#include <cstddef>
#include <iterator>

namespace pelmo {

class Operation;

/// One use of an object of type IRValueT, owned by an operation. IRValueT
/// provides `DerivedT *getFirstUse() const` and `void setFirstUse(DerivedT *)`.
template <typename DerivedT, typename IRValueT> class IROperand {
public:
  IROperand(Operation *owner) : owner(owner) {}
  IROperand(Operation *owner, IRValueT *value) : value(value), owner(owner) {
    insertIntoCurrent();
  }
  IROperand(const IROperand &) = delete;
  IROperand &operator=(const IROperand &) = delete;
  /// Moving keeps the use registered: neighbours are relinked to the new node.
  IROperand(IROperand &&other) : value(other.value), owner(other.owner) {
    nextUse = other.nextUse;
    back = other.back;
    other.value = nullptr;
    other.nextUse = nullptr;
    other.back = nullptr;
    relinkToSelf();
  }
  ~IROperand() { removeFromCurrent(); }

  Operation *getOwner() const { return owner; }
  DerivedT *getNextOperandUsingThisValue() const { return nextUse; }

  /// Drops the use: the operand then refers to nothing.
  void drop() {
    removeFromCurrent();
    value = nullptr;
  }

protected:
  IRValueT *getImpl() const { return value; }
  void setImpl(IRValueT *newValue) {
    if (newValue == value)
      return;
    removeFromCurrent();
    value = newValue;
    insertIntoCurrent();
  }

private:
  DerivedT *self() { return static_cast<DerivedT *>(this); }

  void insertIntoCurrent() {
    if (!value)
      return;
    nextUse = value->getFirstUse();
    if (nextUse)
      nextUse->back = &nextUse_of(self());
    back = nullptr;
    value->setFirstUse(self());
  }
  void removeFromCurrent() {
    if (!value)
      return;
    if (back)
      *back = nextUse;
    else
      value->setFirstUse(nextUse);
    if (nextUse)
      nextUse->back = back;
    nextUse = nullptr;
    back = nullptr;
  }
  void relinkToSelf() {
    if (!value)
      return;
    if (back)
      *back = self();
    else
      value->setFirstUse(self());
    if (nextUse)
      nextUse->back = &nextUse_of(self());
  }
  static DerivedT *&nextUse_of(DerivedT *node) {
    return static_cast<IROperand *>(node)->nextUse;
  }

  DerivedT *nextUse = nullptr;
  DerivedT **back = nullptr;
  IRValueT *value = nullptr;
  Operation *owner;
};

/// Forward iterator over the uses of one value or block.
template <typename OperandT> class ValueUseIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = OperandT;
  using difference_type = std::ptrdiff_t;
  using pointer = OperandT *;
  using reference = OperandT &;

  ValueUseIterator(OperandT *use = nullptr) : current(use) {}
  OperandT &operator*() const { return *current; }
  OperandT *operator->() const { return current; }
  OperandT *getOperand() const { return current; }
  Operation *getUser() const { return current->getOwner(); }
  ValueUseIterator &operator++() {
    current = current->getNextOperandUsingThisValue();
    return *this;
  }
  ValueUseIterator operator++(int) {
    ValueUseIterator tmp = *this;
    ++*this;
    return tmp;
  }
  friend bool operator==(ValueUseIterator a, ValueUseIterator b) {
    return a.current == b.current;
  }
  friend bool operator!=(ValueUseIterator a, ValueUseIterator b) {
    return a.current != b.current;
  }

private:
  OperandT *current;
};

/// Iterator over the owners of the uses of one value or block (an op using a
/// value twice appears twice).
template <typename OperandT> class ValueUserIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Operation *;
  using difference_type = std::ptrdiff_t;
  using pointer = Operation **;
  using reference = Operation *;

  ValueUserIterator(ValueUseIterator<OperandT> it = {}) : it(it) {}
  Operation *operator*() const { return it.getUser(); }
  ValueUserIterator &operator++() {
    ++it;
    return *this;
  }
  ValueUserIterator operator++(int) {
    ValueUserIterator tmp = *this;
    ++*this;
    return tmp;
  }
  friend bool operator==(ValueUserIterator a, ValueUserIterator b) {
    return a.it == b.it;
  }
  friend bool operator!=(ValueUserIterator a, ValueUserIterator b) {
    return a.it != b.it;
  }

private:
  ValueUseIterator<OperandT> it;
};

/// A begin/end pair usable in range-for.
template <typename IteratorT> class IteratorRange {
public:
  IteratorRange(IteratorT begin, IteratorT end) : b(begin), e(end) {}
  IteratorT begin() const { return b; }
  IteratorT end() const { return e; }
  bool empty() const { return b == e; }

private:
  IteratorT b, e;
};

} // namespace pelmo

#endif // PELMO_IR_USEDEFLISTS_H
