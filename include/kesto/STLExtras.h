//===- STLExtras.h - Range helpers ------------------------------*- C++ -*-===//
//
// Small algorithms over whole ranges, and the list-printing helpers used by
// every printer ("a, b, c").
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_STLEXTRAS_H
#define KESTO_STLEXTRAS_H

#include "kesto/StringRef.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

namespace kesto {

/// A pair of iterators usable in range-for.
template <typename It> class iterator_range {
public:
  // Nothing checks that both iterators belong to one range or that Last is reachable from First;
  // the caller guarantees it.
  iterator_range(It first, It last) : First(std::move(first)), Last(std::move(last)) {}
  It begin() const { return First; }
  It end() const { return Last; }
  bool empty() const { return First == Last; }

private:
  It First, Last;
};
template <typename It> iterator_range<It> make_range(It first, It last) {
  return iterator_range<It>(std::move(first), std::move(last));
}

/// Calls `each` on every element and `between` between consecutive ones.
template <typename It, typename EachFn, typename BetweenFn>
void interleave(It first, It last, EachFn each, BetweenFn between) {
  // The first element is handled ahead of the loop, so an empty range must leave here before it is
  // dereferenced.
  if (first == last)
    return;
  each(*first);
  // Calling between ahead of each later element gives n - 1 separators for n elements: {1, 2, 3}
  // with ", " prints 1, 2, 3 with no trailing comma.
  for (++first; first != last; ++first) {
    between();
    each(*first);
  }
}
// The is_invocable condition drops this overload when the third argument is a separator string,
// leaving such a call to the (range, stream, separator) form.
template <typename Range, typename EachFn, typename BetweenFn,
          typename = std::enable_if_t<std::is_invocable<BetweenFn &>::value>>
void interleave(const Range &r, EachFn each, BetweenFn between) {
  interleave(std::begin(r), std::end(r), each, between);
}
/// Writes `separator` between the elements printed by `each`.
template <typename Range, typename Stream, typename EachFn>
void interleave(const Range &r, Stream &os, EachFn each, StringRef separator) {
  interleave(std::begin(r), std::end(r), each, [&] { os << separator; });
}
/// Streams each element with `<<`, separated by `separator`.
template <typename Range, typename Stream>
void interleave(const Range &r, Stream &os, StringRef separator) {
  interleave(
      std::begin(r), std::end(r), [&](const auto &v) { os << v; },
      [&] { os << separator; });
}
template <typename Range, typename Stream, typename EachFn>
void interleaveComma(const Range &r, Stream &os, EachFn each) {
  interleave(r, os, each, ", ");
}
template <typename Range, typename Stream>
void interleaveComma(const Range &r, Stream &os) {
  interleave(r, os, ", ");
}

template <typename Range, typename T>
bool is_contained(const Range &r, const T &value) {
  return std::find(std::begin(r), std::end(r), value) != std::end(r);
}
// A braced list, as in is_contained({1, 2}, x), cannot deduce Range, so it needs this overload.
// The elements and the value must deduce the same T.
template <typename T> bool is_contained(std::initializer_list<T> r, const T &value) {
  return std::find(r.begin(), r.end(), value) != r.end();
}

// An empty range gives true, as no element can break the predicate; any_of gives false for it and
// none_of true.
template <typename Range, typename Pred> bool all_of(const Range &r, Pred p) {
  return std::all_of(std::begin(r), std::end(r), p);
}
template <typename Range, typename Pred> bool any_of(const Range &r, Pred p) {
  return std::any_of(std::begin(r), std::end(r), p);
}
template <typename Range, typename Pred> bool none_of(const Range &r, Pred p) {
  return std::none_of(std::begin(r), std::end(r), p);
}
// Range && lets a mutable range yield mutable iterators. The result is the end iterator when
// nothing matches, and it dangles if the range was a temporary that owned its elements.
template <typename Range, typename Pred> auto find_if(Range &&r, Pred p) {
  return std::find_if(std::begin(r), std::end(r), p);
}
template <typename Range, typename Pred> auto count_if(const Range &r, Pred p) {
  return std::count_if(std::begin(r), std::end(r), p);
}

} // namespace kesto

#endif // KESTO_STLEXTRAS_H
