//===- Twine.h - Lazy string concatenation ----------------------*- C++ -*-===//
//
// A Twine is a tree of references to strings and numbers that is only turned
// into characters when printed or converted with str(). It refers to its
// pieces, so it must only be used as a temporary, typically as a
// `const Twine &` parameter:
//
//   report_fatal_error("bad width " + Twine(width) + " for " + name);
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_TWINE_H
#define KESTO_TWINE_H

#include "kesto/StringRef.h"

#include <cstdint>
#include <string>

namespace kesto {

class raw_ostream;
template <typename T> class SmallVectorImpl;

class Twine {
  enum class Kind : unsigned char {
    Null,     // result of an invalid operation; never printed
    Empty,
    Twine,
    CString,
    StdString,
    Ref,
    Char,
    Signed,
    Unsigned,
  };
  struct Child {
    union {
      const kesto::Twine *twine;
      const char *cstr;
      const std::string *stdString;
      struct {
        const char *data;
        size_t size;
      } ref;
      char c;
      long long s;
      unsigned long long u;
    };
    Child() : u(0) {}
  };

public:
  Twine() : LKind(Kind::Empty), RKind(Kind::Empty) {}
  Twine(const Twine &) = default;
  Twine &operator=(const Twine &) = delete;

  Twine(const char *str) : RKind(Kind::Empty) {
    if (str && *str) {
      LKind = Kind::CString;
      L.cstr = str;
    } else {
      LKind = Kind::Empty;
    }
  }
  Twine(std::nullptr_t) = delete;
  Twine(const std::string &str) : LKind(Kind::StdString), RKind(Kind::Empty) {
    L.stdString = &str;
  }
  Twine(StringRef str) : LKind(Kind::Ref), RKind(Kind::Empty) {
    L.ref.data = str.data();
    L.ref.size = str.size();
  }
  Twine(char c) : LKind(Kind::Char), RKind(Kind::Empty) { L.c = c; }
  Twine(int v) : Twine(static_cast<long long>(v)) {}
  Twine(long v) : Twine(static_cast<long long>(v)) {}
  Twine(long long v) : LKind(Kind::Signed), RKind(Kind::Empty) { L.s = v; }
  Twine(unsigned v) : Twine(static_cast<unsigned long long>(v)) {}
  Twine(unsigned long v) : Twine(static_cast<unsigned long long>(v)) {}
  Twine(unsigned long long v) : LKind(Kind::Unsigned), RKind(Kind::Empty) {
    L.u = v;
  }

  Twine concat(const Twine &rhs) const;

  bool isTriviallyEmpty() const {
    return LKind == Kind::Empty && RKind == Kind::Empty;
  }
  /// True when the whole text is one contiguous string piece.
  bool isSingleStringRef() const;
  StringRef getSingleStringRef() const;

  std::string str() const;
  /// Returns the text, using `buffer` only if the pieces are not contiguous.
  StringRef toStringRef(SmallVectorImpl<char> &buffer) const;
  void toVector(SmallVectorImpl<char> &out) const;
  void print(raw_ostream &os) const;

private:
  Twine(Kind lk, Child l, Kind rk, Child r)
      : L(l), R(r), LKind(lk), RKind(rk) {}
  static void printChild(raw_ostream &os, Kind k, const Child &c);
  bool isUnary() const { return RKind == Kind::Empty && LKind != Kind::Null; }

  Child L, R;
  Kind LKind, RKind;
};

inline Twine operator+(const Twine &lhs, const Twine &rhs) {
  return lhs.concat(rhs);
}
inline Twine operator+(const char *lhs, StringRef rhs) {
  return Twine(lhs).concat(rhs);
}
inline Twine operator+(StringRef lhs, const char *rhs) {
  return Twine(lhs).concat(rhs);
}

raw_ostream &operator<<(raw_ostream &os, const Twine &t);

} // namespace kesto

#endif // KESTO_TWINE_H
