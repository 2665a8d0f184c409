//===- SmallVector.h - Vector with inline storage ---------------*- C++ -*-===//
//
// SmallVector<T, N> keeps up to N elements inside the object and moves to the
// heap beyond that. Functions take `SmallVectorImpl<T> &` so that callers can
// choose N.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_SMALLVECTOR_H
#define KESTO_SMALLVECTOR_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kesto {

namespace detail {
/// Reports a request beyond the addressable size and aborts.
[[noreturn]] void reportCapacityOverflow(size_t requested);

// Without this test, append(3, 5) on a vector of int would match the iterator-pair template better
// than (size_t, const T &). iterator_traits<int> has no iterator_category, so the template drops
// out and the count overload is taken.
template <typename It>
using EnableIfIterator = std::enable_if_t<std::is_convertible<
    typename std::iterator_traits<It>::iterator_category,
    std::input_iterator_tag>::value>;
} // namespace detail

// Holds the buffer pointer, size and capacity and does the element work without knowing N. Slots
// [0, Size) hold live objects and slots [Size, Capacity) are raw memory, so new elements there are
// built with placement new and removed ones are destroyed by hand. Growing moves the elements to
// another buffer, which invalidates pointers, references and iterators.
template <typename T> class SmallVectorImpl {
public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using iterator = T *;
  using const_iterator = const T *;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reference = T &;
  using const_reference = const T &;
  using pointer = T *;
  using const_pointer = const T *;

  SmallVectorImpl(const SmallVectorImpl &) = delete;

  size_t size() const { return Size; }
  size_t capacity() const { return Capacity; }
  bool empty() const { return Size == 0; }
  size_t max_size() const { return size_t(PTRDIFF_MAX) / sizeof(T); }

  T *data() { return Begin; }
  const T *data() const { return Begin; }
  iterator begin() { return Begin; }
  iterator end() { return Begin + Size; }
  const_iterator begin() const { return Begin; }
  const_iterator end() const { return Begin + Size; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  T &operator[](size_t i) { assert(i < Size && "index out of range"); return Begin[i]; }
  const T &operator[](size_t i) const { assert(i < Size && "index out of range"); return Begin[i]; }
  T &front() { assert(!empty()); return Begin[0]; }
  const T &front() const { assert(!empty()); return Begin[0]; }
  T &back() { assert(!empty()); return Begin[Size - 1]; }
  const T &back() const { assert(!empty()); return Begin[Size - 1]; }

  void push_back(const T &v) {
    if (Size < Capacity) {
      ::new ((void *)end()) T(v);
    } else {
      // `v` may live in this vector: copy it before the buffer moves.
      T copy(v);
      grow(Size + 1);
      ::new ((void *)end()) T(std::move(copy));
    }
    ++Size;
  }
  void push_back(T &&v) {
    if (Size < Capacity) {
      ::new ((void *)end()) T(std::move(v));
    } else {
      // v may be an element of this vector, so it is moved out before grow relocates the elements
      // and destroys the old ones.
      T moved(std::move(v));
      grow(Size + 1);
      ::new ((void *)end()) T(std::move(moved));
    }
    ++Size;
  }
  template <typename... Args> T &emplace_back(Args &&...args) {
    if (Size < Capacity) {
      ::new ((void *)end()) T(std::forward<Args>(args)...);
    } else {
      // Arguments may refer into this vector; build the element first.
      T tmp(std::forward<Args>(args)...);
      grow(Size + 1);
      ::new ((void *)end()) T(std::move(tmp));
    }
    ++Size;
    return back();
  }
  void pop_back() {
    assert(!empty());
    // Size drops first, so end() then addresses the element to destroy.
    --Size;
    end()->~T();
  }
  T pop_back_val() {
    T v = std::move(back());
    pop_back();
    return v;
  }

  void clear() {
    destroyRange(begin(), end());
    Size = 0;
  }
  /// Shrinks to `n` elements; `n` must not exceed size().
  void truncate(size_t n) {
    assert(n <= Size);
    destroyRange(begin() + n, end());
    Size = n;
  }
  void reserve(size_t n) {
    if (n > Capacity)
      grow(n);
  }
  void resize(size_t n) {
    if (n < Size) {
      truncate(n);
      return;
    }
    reserve(n);
    for (T *p = end(), *e = Begin + n; p != e; ++p)
      ::new ((void *)p) T();
    Size = n;
  }
  void resize(size_t n, const T &v) {
    if (n < Size) {
      truncate(n);
      return;
    }
    append(n - Size, v);
  }

  template <typename It, typename = detail::EnableIfIterator<It>>
  void append(It first, It last) {
    // Forward iterators can be walked twice, so the length is measured and the buffer grows at
    // most once. Single-pass input iterators would be used up by measuring, so their elements are
    // added one at a time.
    if constexpr (std::is_convertible<
                      typename std::iterator_traits<It>::iterator_category,
                      std::forward_iterator_tag>::value) {
      size_t n = std::distance(first, last);
      reserve(checkedSum(Size, n));
      std::uninitialized_copy(first, last, end());
      // Size changes after the copies succeed; if a copy constructor throws, uninitialized_copy
      // destroys what it built and the old size still holds.
      Size += n;
    } else {
      for (; first != last; ++first)
        emplace_back(*first);
    }
  }
  void append(size_t n, const T &v) {
    if (Size + n > Capacity) {
      // v may refer into the buffer that grow frees; without growth it stays put and needs no
      // copy.
      T copy(v);
      grow(checkedSum(Size, n));
      std::uninitialized_fill_n(end(), n, copy);
    } else {
      std::uninitialized_fill_n(end(), n, v);
    }
    Size += n;
  }
  void append(std::initializer_list<T> il) { append(il.begin(), il.end()); }
  void append(const SmallVectorImpl &rhs) { append(rhs.begin(), rhs.end()); }

  void assign(size_t n, const T &v) {
    // clear would destroy v if it is an element of this vector.
    T copy(v);
    clear();
    append(n, copy);
  }
  template <typename It, typename = detail::EnableIfIterator<It>>
  void assign(It first, It last) {
    // The old elements are destroyed before the range is read, so the range must not point into
    // this vector.
    clear();
    append(first, last);
  }
  void assign(std::initializer_list<T> il) { assign(il.begin(), il.end()); }
  void assign(const SmallVectorImpl &rhs) {
    if (this != &rhs)
      assign(rhs.begin(), rhs.end());
  }

  iterator erase(const_iterator pos) {
    assert(pos >= begin() && pos < end() && "erase position out of range");
    iterator p = const_cast<iterator>(pos);
    // Later elements move down one slot, which leaves a moved-from object at the end for pop_back
    // to destroy.
    std::move(p + 1, end(), p);
    pop_back();
    return p;
  }
  iterator erase(const_iterator first, const_iterator last) {
    assert(first >= begin() && first <= last && last <= end());
    iterator f = const_cast<iterator>(first), l = const_cast<iterator>(last);
    // Erasing [1, 3) from {a, b, c, d} moves d to index 1 and puts newEnd at index 2; the two
    // slots from there are destroyed while end() still reflects the old Size.
    iterator newEnd = std::move(l, end(), f);
    destroyRange(newEnd, end());
    Size = newEnd - Begin;
    return f;
  }

  iterator insert(const_iterator pos, T &&v) { return emplace(pos, std::move(v)); }
  iterator insert(const_iterator pos, const T &v) { return emplace(pos, v); }
  template <typename... Args> iterator emplace(const_iterator pos, Args &&...args) {
    // Kept as an index because growth invalidates pos.
    size_t idx = pos - begin();
    assert(idx <= Size && "insert position out of range");
    // Appending also covers the empty vector, so back() below has an element to return.
    if (idx == Size) {
      emplace_back(std::forward<Args>(args)...);
      return begin() + idx;
    }
    // Build first: the arguments may refer to elements that are about to move.
    T tmp(std::forward<Args>(args)...);
    if (Size == Capacity)
      grow(Size + 1);
    ::new ((void *)end()) T(std::move(back()));
    // Inserting at 1 in {a, b, c, d}: d has been constructed in raw slot 4, since assignment needs
    // a live object there. Then c and b shift to slots 3 and 2, working from the back so neither
    // is overwritten unread, and slot 1 takes tmp.
    std::move_backward(begin() + idx, end() - 1, end());
    ++Size;
    Begin[idx] = std::move(tmp);
    return begin() + idx;
  }
  iterator insert(const_iterator pos, size_t n, const T &v) {
    size_t idx = pos - begin();
    assert(idx <= Size && "insert position out of range");
    size_t oldSize = Size;
    append(n, v);
    // The copies are added at the end and rotated into place: {a, b, c} with two x at index 1
    // becomes {a, b, c, x, x}, then {a, x, x, b, c}.
    std::rotate(begin() + idx, begin() + oldSize, end());
    return begin() + idx;
  }
  /// The source range must not alias this vector.
  template <typename It, typename = detail::EnableIfIterator<It>>
  iterator insert(const_iterator pos, It first, It last) {
    size_t idx = pos - begin();
    assert(idx <= Size && "insert position out of range");
    size_t oldSize = Size;
    append(first, last);
    std::rotate(begin() + idx, begin() + oldSize, end());
    return begin() + idx;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> il) {
    return insert(pos, il.begin(), il.end());
  }

  void swap(SmallVectorImpl &rhs) {
    if (this == &rhs)
      return;
    // Heap buffers can change owner by pointer. An inline buffer is part of its object, so if
    // either side is inline the elements themselves must be exchanged.
    if (!isSmall() && !rhs.isSmall()) {
      std::swap(Begin, rhs.Begin);
      std::swap(Size, rhs.Size);
      std::swap(Capacity, rhs.Capacity);
      return;
    }
    SmallVectorImpl *shorter = Size < rhs.Size ? this : &rhs;
    SmallVectorImpl *longer = shorter == this ? &rhs : this;
    shorter->reserve(longer->Size);
    longer->reserve(shorter->Size);
    // Saved because the append below changes shorter->Size. With sizes 2 and 5, two pairs are
    // swapped, three elements move across, and longer is cut to 2, which destroys the three
    // moved-from objects.
    size_t common = shorter->Size;
    for (size_t i = 0; i < common; ++i)
      std::swap(Begin[i], rhs.Begin[i]);
    shorter->append(std::make_move_iterator(longer->begin() + common),
                    std::make_move_iterator(longer->end()));
    longer->truncate(common);
  }

  SmallVectorImpl &operator=(const SmallVectorImpl &rhs) {
    assign(rhs);
    return *this;
  }
  SmallVectorImpl &operator=(SmallVectorImpl &&rhs) {
    if (this == &rhs)
      return *this;
    if (!rhs.isSmall()) {
      // Steal the heap buffer.
      clear();
      releaseHeap();
      Begin = rhs.Begin;
      Size = rhs.Size;
      Capacity = rhs.Capacity;
      // rhs falls back to its own inline buffer, empty and reusable; without this both objects
      // would free the same memory. Inline and InlineCap are never handed over, so vectors with
      // different N can take each other's heap buffers.
      rhs.resetToInline();
      return *this;
    }
    // Inline elements cannot change owner, so they are moved one by one and rhs is then cleared of
    // the moved-from objects.
    clear();
    reserve(rhs.Size);
    std::uninitialized_copy(std::make_move_iterator(rhs.begin()),
                            std::make_move_iterator(rhs.end()), Begin);
    Size = rhs.Size;
    rhs.clear();
    return *this;
  }
  SmallVectorImpl &operator=(std::initializer_list<T> il) {
    assign(il);
    return *this;
  }

  friend bool operator==(const SmallVectorImpl &a, const SmallVectorImpl &b) {
    return a.Size == b.Size && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const SmallVectorImpl &a, const SmallVectorImpl &b) {
    return !(a == b);
  }
  friend bool operator<(const SmallVectorImpl &a, const SmallVectorImpl &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }

protected:
  SmallVectorImpl(T *inlineBuf, size_t inlineCapacity)
      : Begin(inlineBuf), Capacity(inlineCapacity), Inline(inlineBuf),
        InlineCap(inlineCapacity) {}
  ~SmallVectorImpl() {
    destroyRange(begin(), end());
    releaseHeap();
  }

  bool isSmall() const { return Begin == Inline; }

private:
  static void destroyRange(T *first, T *last) {
    if constexpr (!std::is_trivially_destructible<T>::value)
      for (; first != last; ++first)
        first->~T();
  }
  size_t checkedSum(size_t a, size_t b) const {
    // Comparing with max_size() - a avoids testing a sum that could wrap; a is the current Size
    // and so does not exceed max_size().
    if (b > max_size() - a)
      detail::reportCapacityOverflow(a + b);
    return a + b;
  }
  void releaseHeap() {
    // Capacity must still be the count that was allocated, so callers release before changing
    // Begin or Capacity.
    if (!isSmall())
      std::allocator<T>().deallocate(Begin, Capacity);
  }
  void resetToInline() {
    Begin = Inline;
    Size = 0;
    Capacity = InlineCap;
  }

  void grow(size_t minCapacity) {
    if (minCapacity > max_size())
      detail::reportCapacityOverflow(minCapacity);
    // Doubling plus one lets a capacity of 0 grow to 1, and 8 becomes 17. The comparison with half
    // of max_size() keeps the doubling from overflowing.
    size_t newCapacity = Capacity > max_size() / 2 ? max_size() : 2 * Capacity + 1;
    newCapacity = std::max(newCapacity, minCapacity);
    T *newBegin = std::allocator<T>().allocate(newCapacity);
    std::uninitialized_copy(std::make_move_iterator(begin()),
                            std::make_move_iterator(end()), newBegin);
    // The moved-from objects still need destroying, and these two calls need the old Begin and
    // Capacity.
    destroyRange(begin(), end());
    releaseHeap();
    Begin = newBegin;
    Capacity = newCapacity;
  }
  T *Begin;
  size_t Size = 0;
  size_t Capacity;
  T *Inline;
  size_t InlineCap;
};

namespace detail {
template <typename T, unsigned N> struct SmallVectorStorage {
  alignas(T) unsigned char Buffer[sizeof(T) * N];
  T *get() { return reinterpret_cast<T *>(Buffer); }
};
// Capacity 0 and a null buffer send the first element to the heap, and the class needs no
// zero-length array.
template <typename T> struct SmallVectorStorage<T, 0> {
  T *get() { return nullptr; }
};

/// Default inline element count: about 64 bytes of elements, at least one.
template <typename T> constexpr unsigned defaultInlineElements() {
  // A 24-byte T gets 2 elements and a 100-byte T gets 1, where the division alone would give 0.
  return sizeof(T) >= 64 ? 1u : unsigned(64 / sizeof(T));
}
} // namespace detail

// The storage base is listed first, so it is initialised before and destroyed after
// SmallVectorImpl, whose destructor still touches elements in it.
template <typename T, unsigned N = detail::defaultInlineElements<T>()>
class SmallVector : private detail::SmallVectorStorage<T, N>,
                    public SmallVectorImpl<T> {
  using Storage = detail::SmallVectorStorage<T, N>;
  using Impl = SmallVectorImpl<T>;

public:
  SmallVector() : Impl(Storage::get(), N) {}
  // Explicit, so a plain number does not turn into a vector of that length.
  explicit SmallVector(size_t n) : SmallVector() { this->resize(n); }
  SmallVector(size_t n, const T &v) : SmallVector() { this->append(n, v); }
  template <typename It, typename = detail::EnableIfIterator<It>>
  SmallVector(It first, It last) : SmallVector() {
    this->append(first, last);
  }
  SmallVector(std::initializer_list<T> il) : SmallVector() { this->append(il); }
  /// From any range (ArrayRef, another SmallVector, std::vector, ...).
  template <typename Range,
            typename = decltype(std::begin(std::declval<const Range &>())),
            typename = std::enable_if_t<!std::is_same<
                std::decay_t<Range>, SmallVector>::value>>
  explicit SmallVector(const Range &r) : SmallVector() {
    this->append(std::begin(r), std::end(r));
  }
  SmallVector(const SmallVector &rhs) : SmallVector() {
    if (!rhs.empty())
      Impl::operator=(rhs);
  }
  // An empty source is skipped, so it keeps any heap buffer it has.
  SmallVector(SmallVector &&rhs) : SmallVector() {
    if (!rhs.empty())
      Impl::operator=(std::move(rhs));
  }
  SmallVector(SmallVectorImpl<T> &&rhs) : SmallVector() {
    if (!rhs.empty())
      Impl::operator=(std::move(rhs));
  }
  ~SmallVector() = default;

  SmallVector &operator=(const SmallVector &rhs) {
    Impl::operator=(rhs);
    return *this;
  }
  SmallVector &operator=(SmallVector &&rhs) {
    Impl::operator=(std::move(rhs));
    return *this;
  }
  SmallVector &operator=(SmallVectorImpl<T> &&rhs) {
    Impl::operator=(std::move(rhs));
    return *this;
  }
  SmallVector &operator=(const SmallVectorImpl<T> &rhs) {
    Impl::operator=(rhs);
    return *this;
  }
  SmallVector &operator=(std::initializer_list<T> il) {
    this->assign(il);
    return *this;
  }
};

/// Copies any range into a SmallVector.
template <unsigned N, typename Range> auto to_vector(const Range &r) {
  using T = std::remove_const_t<
      std::remove_reference_t<decltype(*std::begin(std::declval<const Range &>()))>>;
  // The element type has const and reference stripped, because iterating a const range usually
  // yields const references.
  return SmallVector<T, N>(std::begin(r), std::end(r));
}
template <typename Range> auto to_vector(const Range &r) {
  using T = std::remove_const_t<
      std::remove_reference_t<decltype(*std::begin(std::declval<const Range &>()))>>;
  return SmallVector<T>(std::begin(r), std::end(r));
}

} // namespace kesto

#endif // KESTO_SMALLVECTOR_H
