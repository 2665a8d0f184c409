//===- IntrusiveList.h - Owning lists of self-linked IR nodes ---*- C++ -*-===//
//
// The ops of a block and the blocks of a region are doubly linked through
// fields of their own, and the list owns them. One template serves both; a
// traits class gives access to the links and says what the list does to a
// node it gains, loses or destroys.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_INTRUSIVELIST_H
#define PELMO_IR_INTRUSIVELIST_H

#include <cstddef>
#include <iterator>

namespace pelmo::detail {

/// A list of NodeT owned by an OwnerT. Traits provides, as static members:
///   NodeT *&prev(NodeT *), NodeT *&next(NodeT *)  the links;
///   const IntrusiveList *listOf(NodeT *)  the list holding a node, or null;
///   void linked(OwnerT *, NodeT *)  after a node is linked (its links set);
///   void unlinked(NodeT *)  after a node is unlinked;
///   void destroy(NodeT *);
///   void beforeClear(NodeT *head)  before every node is destroyed.
template <typename NodeT, typename OwnerT, typename Traits> class IntrusiveList {
public:
  class iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = NodeT;
    using difference_type = std::ptrdiff_t;
    using pointer = NodeT *;
    using reference = NodeT &;

    iterator() = default;
    iterator(const IntrusiveList *list, NodeT *node) : list(list), node(node) {}
    /// An iterator at `node`, which must be in a list.
    explicit iterator(NodeT *node) : list(Traits::listOf(node)), node(node) {}

    NodeT &operator*() const { return *node; }
    NodeT *operator->() const { return node; }
    operator NodeT *() const { return node; }
    NodeT *getNodePtr() const { return node; }
    iterator &operator++() {
      node = Traits::next(node);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    iterator &operator--() {
      node = node ? Traits::prev(node) : list->tail;
      return *this;
    }
    iterator operator--(int) {
      iterator old = *this;
      --*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) { return a.node == b.node; }
    friend bool operator!=(const iterator &a, const iterator &b) { return a.node != b.node; }

  private:
    const IntrusiveList *list = nullptr;
    NodeT *node = nullptr; // null is end()
  };
  using const_iterator = iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;

  explicit IntrusiveList(OwnerT *owner) : owner(owner) {}
  IntrusiveList(const IntrusiveList &) = delete;
  IntrusiveList &operator=(const IntrusiveList &) = delete;
  ~IntrusiveList() { clear(); }

  iterator begin() const { return iterator(this, head); }
  iterator end() const { return iterator(this, nullptr); }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  bool empty() const { return head == nullptr; }
  /// Counts the nodes (linear).
  size_t size() const {
    size_t count = 0;
    for (NodeT *node = head; node; node = Traits::next(node))
      ++count;
    return count;
  }
  NodeT &front() const { return *head; }
  NodeT &back() const { return *tail; }

  /// Links `node` (in no list) before `position`.
  iterator insert(iterator position, NodeT *node) {
    NodeT *next = position.getNodePtr();
    NodeT *prev = next ? Traits::prev(next) : tail;
    Traits::prev(node) = prev;
    Traits::next(node) = next;
    (prev ? Traits::next(prev) : head) = node;
    (next ? Traits::prev(next) : tail) = node;
    Traits::linked(owner, node);
    return iterator(this, node);
  }
  void push_back(NodeT *node) { insert(end(), node); }
  void push_front(NodeT *node) { insert(begin(), node); }
  /// Unlinks `node` without destroying it.
  NodeT *remove(NodeT *node) {
    NodeT *prev = Traits::prev(node), *next = Traits::next(node);
    (prev ? Traits::next(prev) : head) = next;
    (next ? Traits::prev(next) : tail) = prev;
    Traits::prev(node) = Traits::next(node) = nullptr;
    Traits::unlinked(node);
    return node;
  }
  NodeT *remove(iterator position) { return remove(position.getNodePtr()); }
  /// Unlinks and destroys; returns the iterator after it.
  iterator erase(iterator position) {
    NodeT *node = position.getNodePtr();
    NodeT *next = Traits::next(node);
    Traits::destroy(remove(node));
    return iterator(this, next);
  }
  void erase(NodeT *node) { erase(iterator(this, node)); }
  /// Destroys every node, last to first.
  void clear() {
    if (head)
      Traits::beforeClear(head);
    while (tail)
      Traits::destroy(remove(tail));
  }
  /// Moves [first, last) of `other` before `position`.
  void splice(iterator position, IntrusiveList &other, iterator first, iterator last) {
    for (NodeT *node = first.getNodePtr(), *end = last.getNodePtr(); node != end;) {
      NodeT *next = Traits::next(node);
      insert(position, other.remove(node));
      node = next;
    }
  }
  void splice(iterator position, IntrusiveList &other) {
    splice(position, other, other.begin(), other.end());
  }

  OwnerT *getOwner() const { return owner; }

private:
  OwnerT *owner;
  NodeT *head = nullptr;
  NodeT *tail = nullptr;
};

} // namespace pelmo::detail

#endif // PELMO_IR_INTRUSIVELIST_H
