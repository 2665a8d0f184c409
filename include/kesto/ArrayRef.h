//===- ArrayRef.h - Non-owning views of contiguous elements -----*- C++ -*-===//
//
// ArrayRef<T> is a read-only pointer+length view; MutableArrayRef<T> allows
// writing the elements. Neither owns its storage: a view built from a
// temporary (e.g. an initializer list) must not outlive the full expression.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_ARRAYREF_H
#define KESTO_ARRAYREF_H

#include "kesto/SmallVector.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

namespace kesto {

// Stores a pointer and an element count and answers each query from those two values, so copying
// or narrowing a view costs the same whatever its length. The constructors adapt different
// containers to that pair, and the slicing methods return a new view into the same storage instead
// of changing the current one. A second template derives from the first, adds no state, and
// redeclares the accessors so that they give writable elements. The comparison operators at the
// end compare contents, not addresses.
template <typename T> class [[nodiscard]] ArrayRef {
public:
  using value_type = T;
  using size_type = size_t;
  using iterator = const T *;
  using const_iterator = const T *;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = reverse_iterator;
  using reference = const T &;
  using const_reference = const T &;

  constexpr ArrayRef() = default;
  // Being implicit, this lets a caller pass std::nullopt where a view is expected; the result
  // equals a default-constructed, empty view.
  constexpr ArrayRef(std::nullopt_t) {}
  /// A view of exactly one element.
  constexpr ArrayRef(const T &one) : Data(&one), Length(1) {}
  constexpr ArrayRef(const T *data, size_t length) : Data(data), Length(length) {}
  // Both pointers must belong to the same array, with `last` one past the final element and not
  // before `first`, because the difference is stored as an unsigned length.
  constexpr ArrayRef(const T *first, const T *last)
      : Data(first), Length(last - first) {}
  // Captures the vector's buffer and size as they are now. If the vector later reallocates, the
  // view dangles, and elements appended later are not seen.
  ArrayRef(const SmallVectorImpl<T> &v) : Data(v.data()), Length(v.size()) {}
  template <typename A>
  ArrayRef(const std::vector<T, A> &v) : Data(v.data()), Length(v.size()) {}
  template <size_t N>
  constexpr ArrayRef(const std::array<T, N> &a) : Data(a.data()), Length(N) {}
  // N counts the whole array, so a string literal includes its terminator: "abc" gives a view of 4
  // chars.
  template <size_t N>
  constexpr ArrayRef(const T (&a)[N]) : Data(a), Length(N) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  /// For `{a, b}` arguments: the list lives until the end of the call.
  constexpr ArrayRef(const std::initializer_list<T> &il)
      : Data(il.begin() == il.end() ? nullptr : il.begin()), Length(il.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  /// ArrayRef<U *> views as ArrayRef<const U *>.
  template <typename U, typename = std::enable_if_t<
                            std::is_convertible<U *const *, T const *>::value>>
  ArrayRef(const ArrayRef<U *> &a) : Data(a.data()), Length(a.size()) {}

  constexpr const T *data() const { return Data; }
  constexpr size_t size() const { return Length; }
  constexpr bool empty() const { return Length == 0; }
  constexpr iterator begin() const { return Data; }
  constexpr iterator end() const { return Data + Length; }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }

  const T &front() const { assert(!empty()); return Data[0]; }
  const T &back() const { assert(!empty()); return Data[Length - 1]; }
  const T &operator[](size_t i) const {
    assert(i < Length && "index out of range");
    return Data[i];
  }

  // The length test must come first: std::equal is given no end for `rhs` and would read past a
  // shorter one. Two empty views are equal whatever their pointers.
  bool equals(ArrayRef rhs) const {
    return Length == rhs.Length && std::equal(begin(), end(), rhs.begin());
  }

  /// Elements [n, n+m). The range must lie inside the view.
  ArrayRef slice(size_t n, size_t m) const {
    assert(n + m <= Length && "slice out of range");
    return ArrayRef(Data + n, m);
  }
  ArrayRef slice(size_t n) const { return drop_front(n); }
  // Dropping exactly Length elements is allowed and gives an empty view. With 5 elements,
  // drop_front(2) starts at index 2 and has length 3.
  ArrayRef drop_front(size_t n = 1) const {
    assert(n <= Length && "dropping more elements than exist");
    return ArrayRef(Data + n, Length - n);
  }
  ArrayRef drop_back(size_t n = 1) const {
    assert(n <= Length && "dropping more elements than exist");
    return ArrayRef(Data, Length - n);
  }
  // Unlike the drop methods, this clamps: asking for more elements than exist returns the whole
  // view and does not assert.
  ArrayRef take_front(size_t n = 1) const {
    return n >= Length ? *this : ArrayRef(Data, n);
  }
  // Keeps the last n by dropping the rest: with 5 elements, take_back(2) becomes drop_front(3) and
  // leaves indices 3 and 4.
  ArrayRef take_back(size_t n = 1) const {
    return n >= Length ? *this : drop_front(Length - n);
  }

  std::vector<T> vec() const { return std::vector<T>(begin(), end()); }
  // Implicit, so passing a view where a std::vector is expected copies every element.
  operator std::vector<T>() const { return vec(); }

private:
  const T *Data = nullptr;
  size_t Length = 0;
};

// The pointer is kept in the base as pointer to const. The constructors that take storage accept
// only non-const storage, which is what makes casting the const away in data() valid. The
// accessors hide the base's and are not virtual, so the same view handled as an ArrayRef<T> is
// read-only.
template <typename T> class [[nodiscard]] MutableArrayRef : public ArrayRef<T> {
public:
  using iterator = T *;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using reference = T &;

  constexpr MutableArrayRef() = default;
  constexpr MutableArrayRef(std::nullopt_t) {}
  MutableArrayRef(T &one) : ArrayRef<T>(one) {}
  MutableArrayRef(T *data, size_t length) : ArrayRef<T>(data, length) {}
  MutableArrayRef(T *first, T *last) : ArrayRef<T>(first, last) {}
  MutableArrayRef(SmallVectorImpl<T> &v) : ArrayRef<T>(v) {}
  template <typename A>
  MutableArrayRef(std::vector<T, A> &v) : ArrayRef<T>(v) {}
  template <size_t N>
  MutableArrayRef(std::array<T, N> &a) : ArrayRef<T>(a) {}
  template <size_t N> MutableArrayRef(T (&a)[N]) : ArrayRef<T>(a) {}

  // A const view still gives writable elements: const here covers the pointer and length, not what
  // they refer to.
  T *data() const { return const_cast<T *>(ArrayRef<T>::data()); }
  iterator begin() const { return data(); }
  iterator end() const { return data() + this->size(); }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  T &front() const { assert(!this->empty()); return data()[0]; }
  T &back() const { assert(!this->empty()); return data()[this->size() - 1]; }
  T &operator[](size_t i) const {
    assert(i < this->size() && "index out of range");
    return data()[i];
  }

  // Redeclared along with the other slicing methods because the base versions return ArrayRef<T>,
  // which would lose write access.
  MutableArrayRef slice(size_t n, size_t m) const {
    assert(n + m <= this->size() && "slice out of range");
    return MutableArrayRef(data() + n, m);
  }
  MutableArrayRef slice(size_t n) const { return drop_front(n); }
  MutableArrayRef drop_front(size_t n = 1) const {
    assert(n <= this->size());
    return MutableArrayRef(data() + n, this->size() - n);
  }
  MutableArrayRef drop_back(size_t n = 1) const {
    assert(n <= this->size());
    return MutableArrayRef(data(), this->size() - n);
  }
  MutableArrayRef take_front(size_t n = 1) const {
    return n >= this->size() ? *this : MutableArrayRef(data(), n);
  }
  MutableArrayRef take_back(size_t n = 1) const {
    return n >= this->size() ? *this : drop_front(this->size() - n);
  }
};

template <typename T> bool operator==(ArrayRef<T> a, ArrayRef<T> b) {
  return a.equals(b);
}
template <typename T> bool operator!=(ArrayRef<T> a, ArrayRef<T> b) {
  return !a.equals(b);
}
// Template deduction ignores implicit conversions, so a SmallVector operand would not match the
// ArrayRef pair above; these mixed overloads convert it explicitly.
template <typename T>
bool operator==(const SmallVectorImpl<T> &a, ArrayRef<T> b) {
  return ArrayRef<T>(a).equals(b);
}
template <typename T>
bool operator==(ArrayRef<T> a, const SmallVectorImpl<T> &b) {
  return a.equals(b);
}
template <typename T>
bool operator!=(const SmallVectorImpl<T> &a, ArrayRef<T> b) {
  return !(a == b);
}
template <typename T>
bool operator!=(ArrayRef<T> a, const SmallVectorImpl<T> &b) {
  return !(a == b);
}

// The one-element constructor does the conversion, so the view points at the caller's object. A
// std::vector passed here gives a view of one vector, not of its elements.
template <typename T> ArrayRef<T> makeArrayRef(const T &one) { return one; }
template <typename T> ArrayRef<T> makeArrayRef(const T *data, size_t n) {
  return ArrayRef<T>(data, n);
}

} // namespace kesto

#endif // KESTO_ARRAYREF_H
