//===- StringRef.h - Non-owning view of characters --------------*- C++ -*-===//
//
// A pointer and a length. Never owns, never null-terminated by contract.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_STRINGREF_H
#define KESTO_STRINGREF_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kesto {

// Handles text as a pointer and a length, so slicing, trimming and splitting produce new views
// into the same bytes without copying them. Searches return an index or npos, and the slicing
// helpers clamp what they are given, which lets split, ltrim and rtrim be built by feeding one
// into the other. Equality, ordering, prefix, suffix and substring tests share compareMemory. The
// const helpers return a new view, while consume_front and consume_back reassign the view they are
// called on. A view is usable only while the storage it was made from stays alive and in place.
class StringRef {
public:
  using iterator = const char *;
  using const_iterator = const char *;
  using size_type = size_t;
  // The largest size_t, so besides meaning "not found" it works as a count or end position that
  // clamps to the rest of the text.
  static constexpr size_t npos = ~size_t(0);

  constexpr StringRef() = default;
  // Rejects a literal nullptr at compile time; a const char * variable that happens to be null
  // still compiles and gives an empty view.
  StringRef(std::nullptr_t) = delete;
  // Measures up to the first NUL, so text with embedded NULs needs the pointer and length
  // constructor.
  constexpr StringRef(const char *str)
      : Data(str), Length(str ? std::char_traits<char>::length(str) : 0) {}
  constexpr StringRef(const char *data, size_t length)
      : Data(data), Length(length) {}
  // Points into the string's own storage: changing or destroying the string can leave this view
  // dangling, and a temporary string lasts only to the end of the full expression.
  StringRef(const std::string &str) : Data(str.data()), Length(str.size()) {}
  constexpr StringRef(std::string_view str)
      : Data(str.data()), Length(str.size()) {}

  constexpr const char *data() const { return Data; }
  constexpr size_t size() const { return Length; }
  constexpr bool empty() const { return Length == 0; }
  constexpr iterator begin() const { return Data; }
  constexpr iterator end() const { return Data + Length; }
  char front() const { assert(!empty()); return Data[0]; }
  char back() const { assert(!empty()); return Data[Length - 1]; }
  // Unlike front() and back(), this has no assert, so the caller must keep i below size().
  constexpr char operator[](size_t i) const { return Data[i]; }

  std::string str() const { return Length ? std::string(Data, Length) : std::string(); }
  operator std::string_view() const { return std::string_view(Data, Length); }

  bool equals(StringRef rhs) const {
    return Length == rhs.Length && compareMemory(Data, rhs.Data, Length) == 0;
  }
  bool equals_insensitive(StringRef rhs) const;
  /// -1, 0 or 1, ordering bytes as unsigned.
  int compare(StringRef rhs) const {
    // The shared prefix decides first and length only breaks a tie: "b" against "abc" gives 1,
    // while "ab" against "abc" ties on two bytes and gives -1.
    if (int r = compareMemory(Data, rhs.Data, std::min(Length, rhs.Length)))
      return r < 0 ? -1 : 1;
    if (Length == rhs.Length)
      return 0;
    return Length < rhs.Length ? -1 : 1;
  }

  bool starts_with(StringRef prefix) const {
    return Length >= prefix.Length &&
           compareMemory(Data, prefix.Data, prefix.Length) == 0;
  }
  bool ends_with(StringRef suffix) const {
    // The length test must come first, or end() - suffix.Length would point before the text.
    return Length >= suffix.Length &&
           compareMemory(end() - suffix.Length, suffix.Data, suffix.Length) == 0;
  }
  bool startswith(StringRef prefix) const { return starts_with(prefix); }
  bool endswith(StringRef suffix) const { return ends_with(suffix); }

  size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < Length; ++i)
      if (Data[i] == c)
        return i;
    return npos;
  }
  size_t find(StringRef needle, size_t from = 0) const {
    // Testing from first keeps Length - from from wrapping around. An empty needle passes, and
    // matches at from even when from equals Length.
    if (from > Length || needle.Length > Length - from)
      return npos;
    for (size_t i = from, e = Length - needle.Length; i <= e; ++i)
      if (compareMemory(Data + i, needle.Data, needle.Length) == 0)
        return i;
    return npos;
  }
  size_t rfind(char c, size_t from = npos) const {
    // Here i is one past the candidate, so the unsigned loop can stop at 0. It also makes from
    // exclusive: rfind(c, 3) looks at indices 2, 1 and 0, unlike std::string::rfind, which would
    // include 3.
    for (size_t i = std::min(from, Length); i != 0; --i)
      if (Data[i - 1] == c)
        return i - 1;
    return npos;
  }
  size_t rfind(StringRef needle) const {
    if (needle.Length > Length)
      return npos;
    // The + 1 serves the same one-past counting; an empty needle therefore matches at Length.
    for (size_t i = Length - needle.Length + 1; i != 0; --i)
      if (compareMemory(Data + i - 1, needle.Data, needle.Length) == 0)
        return i - 1;
    return npos;
  }
  size_t find_first_of(StringRef chars, size_t from = 0) const {
    for (size_t i = from; i < Length; ++i)
      if (chars.find(Data[i]) != npos)
        return i;
    return npos;
  }
  size_t find_first_not_of(StringRef chars, size_t from = 0) const {
    for (size_t i = from; i < Length; ++i)
      if (chars.find(Data[i]) == npos)
        return i;
    return npos;
  }
  size_t find_last_of(StringRef chars, size_t from = npos) const {
    // As in rfind(char), from is exclusive.
    for (size_t i = std::min(from, Length); i != 0; --i)
      if (chars.find(Data[i - 1]) != npos)
        return i - 1;
    return npos;
  }
  size_t find_last_not_of(StringRef chars, size_t from = npos) const {
    for (size_t i = std::min(from, Length); i != 0; --i)
      if (chars.find(Data[i - 1]) == npos)
        return i - 1;
    return npos;
  }
  bool contains(char c) const { return find(c) != npos; }
  bool contains(StringRef s) const { return find(s) != npos; }
  size_t count(char c) const {
    size_t n = 0;
    for (char x : *this)
      n += x == c;
    return n;
  }

  /// Out-of-range positions are clamped, as every slicing helper here does.
  StringRef substr(size_t start, size_t n = npos) const {
    // Clamping start first keeps Length - start from wrapping. For "hello", substr(3, 10) takes
    // min(10, 2) characters and yields "lo".
    start = std::min(start, Length);
    return StringRef(Data + start, std::min(n, Length - start));
  }
  /// Characters [start, end), clamped.
  StringRef slice(size_t start, size_t end) const {
    start = std::min(start, Length);
    // Raising end to start first makes a reversed range empty: slice(4, 2) of "hello" becomes [4,
    // 4).
    end = std::min(std::max(start, end), Length);
    return StringRef(Data + start, end - start);
  }
  StringRef drop_front(size_t n = 1) const { return substr(n); }
  StringRef drop_back(size_t n = 1) const {
    return substr(0, Length - std::min(n, Length));
  }
  StringRef take_front(size_t n = 1) const { return substr(0, n); }
  StringRef take_back(size_t n = 1) const {
    return drop_front(Length - std::min(n, Length));
  }
  // Returns whether the prefix was there; on false the view is unchanged, so calls can be chained
  // to try alternatives.
  bool consume_front(StringRef prefix) {
    if (!starts_with(prefix))
      return false;
    *this = drop_front(prefix.Length);
    return true;
  }
  bool consume_back(StringRef suffix) {
    if (!ends_with(suffix))
      return false;
    *this = drop_back(suffix.Length);
    return true;
  }

  StringRef ltrim(StringRef chars = " \t\n\v\f\r") const {
    return drop_front(std::min(Length, find_first_not_of(chars)));
  }
  StringRef rtrim(StringRef chars = " \t\n\v\f\r") const {
    size_t last = find_last_not_of(chars);
    return last == npos ? StringRef(Data, 0) : substr(0, last + 1);
  }
  StringRef trim(StringRef chars = " \t\n\v\f\r") const {
    return ltrim(chars).rtrim(chars);
  }

  /// Split at the first `sep`; the second half is empty when absent.
  std::pair<StringRef, StringRef> split(char sep) const {
    size_t i = find(sep);
    if (i == npos)
      return {*this, StringRef()};
    // Only the first separator is removed: "a=b=c" gives "a" and "b=c". For "a=" the second half
    // is empty but has non-null data(), whereas a missing separator leaves it null.
    return {slice(0, i), slice(i + 1, npos)};
  }
  std::pair<StringRef, StringRef> split(StringRef sep) const {
    // An empty sep is found at 0, giving an empty first half and the whole text second.
    size_t i = find(sep);
    if (i == npos)
      return {*this, StringRef()};
    return {slice(0, i), slice(i + sep.size(), npos)};
  }
  // Splits at the last sep, so "a/b/c" gives "a/b" and "c"; without one, the whole text is still
  // the first half.
  std::pair<StringRef, StringRef> rsplit(char sep) const {
    size_t i = rfind(sep);
    if (i == npos)
      return {*this, StringRef()};
    return {slice(0, i), slice(i + 1, npos)};
  }

  std::string lower() const;
  std::string upper() const;

  /// Parses the whole string as an integer in `radix` (0 = detect 0x/0b/0o/0
  /// prefixes). Returns true on FAILURE (malformed or out of range), leaving
  /// `result` untouched, so that `if (s.getAsInteger(10, v)) error` reads well.
  template <typename T> bool getAsInteger(unsigned radix, T &result) const {
    static_assert(std::is_integral<T>::value, "integer result expected");
    // Parses at the widest width, then checks the range of T: "300" into an 8-bit unsigned parses
    // but exceeds 255, so it fails. The || order matters, since v is read only after the helper
    // has reported success.
    if constexpr (std::is_signed<T>::value) {
      long long v;
      if (getAsSignedInteger(*this, radix, v) ||
          v < (long long)std::numeric_limits<T>::min() ||
          v > (long long)std::numeric_limits<T>::max())
        return true;
      result = static_cast<T>(v);
    } else {
      unsigned long long v;
      if (getAsUnsignedInteger(*this, radix, v) ||
          v > (unsigned long long)std::numeric_limits<T>::max())
        return true;
      result = static_cast<T>(v);
    }
    return false;
  }

  friend bool operator==(StringRef a, StringRef b) { return a.equals(b); }
  friend bool operator!=(StringRef a, StringRef b) { return !a.equals(b); }
  friend bool operator<(StringRef a, StringRef b) { return a.compare(b) < 0; }
  friend bool operator<=(StringRef a, StringRef b) { return a.compare(b) <= 0; }
  friend bool operator>(StringRef a, StringRef b) { return a.compare(b) > 0; }
  friend bool operator>=(StringRef a, StringRef b) { return a.compare(b) >= 0; }

private:
  // A default view has null Data, and memcmp requires valid pointers even for zero bytes, so n ==
  // 0 must not reach it.
  static int compareMemory(const char *a, const char *b, size_t n) {
    return n ? std::memcmp(a, b, n) : 0;
  }
  static bool getAsUnsignedInteger(StringRef s, unsigned radix,
                                   unsigned long long &result);
  static bool getAsSignedInteger(StringRef s, unsigned radix, long long &result);

  const char *Data = nullptr;
  size_t Length = 0;
};

// Argument-dependent lookup finds this through StringRef, even from other namespaces. Passing the
// length keeps embedded NULs.
inline std::string &operator+=(std::string &a, StringRef b) {
  return a.append(b.data(), b.size());
}

} // namespace kesto

#endif // KESTO_STRINGREF_H
