//===- Twine.cpp ----------------------------------------------------------===//
#include "kesto/Twine.h"
#include "kesto/SmallVector.h"
#include "kesto/raw_ostream.h"

using namespace kesto;

// Builds strings lazily as a tree of two-child nodes that refer to their pieces, and renders the
// tree only when text is asked for. Concatenation makes a new node without copying characters,
// null absorbs the other side, and an empty side yields the other one unchanged. Printing walks
// the tree from left to right, while a lone string piece can be handed out directly as a view.
Twine Twine::concat(const Twine &rhs) const {
  if (LKind == Kind::Null || rhs.LKind == Kind::Null)
    return Twine(Kind::Null, Child(), Kind::Empty, Child());
  if (isTriviallyEmpty())
    return rhs;
  if (rhs.isTriviallyEmpty())
    return *this;
  // A one-piece side is stored by value so that it need not stay alive.
  Child l, r;
  Kind lk, rk;
  if (isUnary()) {
    l = L;
    lk = LKind;
  } else {
    // Only the address is kept, so a two-piece operand must outlive the result; a temporary lasts
    // until the end of the full expression.
    l.twine = this;
    lk = Kind::Twine;
  }
  if (rhs.isUnary()) {
    r = rhs.L;
    rk = rhs.LKind;
  } else {
    r.twine = &rhs;
    rk = Kind::Twine;
  }
  return Twine(lk, l, rk, r);
}

bool Twine::isSingleStringRef() const {
  // Characters and numbers do not qualify even when alone, since they have no stored text to point
  // at.
  if (RKind != Kind::Empty)
    return false;
  switch (LKind) {
  case Kind::Empty:
  case Kind::CString:
  case Kind::StdString:
  case Kind::Ref:
    return true;
  default:
    return false;
  }
}

StringRef Twine::getSingleStringRef() const {
  assert(isSingleStringRef() && "not a single string piece");
  switch (LKind) {
  case Kind::CString:
    return StringRef(L.cstr);
  case Kind::StdString:
    return StringRef(*L.stdString);
  case Kind::Ref:
    return StringRef(L.ref.data, L.ref.size);
  default:
    return StringRef();
  }
}

// Nested nodes recurse through print, so the depth of the recursion follows the nesting of the
// tree.
void Twine::printChild(raw_ostream &os, Kind k, const Child &c) {
  switch (k) {
  case Kind::Null:
  case Kind::Empty:
    break;
  case Kind::Twine:
    c.twine->print(os);
    break;
  case Kind::CString:
    os << c.cstr;
    break;
  case Kind::StdString:
    os << *c.stdString;
    break;
  case Kind::Ref:
    os << StringRef(c.ref.data, c.ref.size);
    break;
  case Kind::Char:
    os << c.c;
    break;
  case Kind::Signed:
    os << c.s;
    break;
  case Kind::Unsigned:
    os << c.u;
    break;
  }
}

void Twine::print(raw_ostream &os) const {
  printChild(os, LKind, L);
  printChild(os, RKind, R);
}

std::string Twine::str() const {
  if (isSingleStringRef())
    return getSingleStringRef().str();
  std::string s;
  raw_string_ostream os(s);
  print(os);
  return s;
}

void Twine::toVector(SmallVectorImpl<char> &out) const {
  raw_svector_ostream os(out);
  print(os);
}

StringRef Twine::toStringRef(SmallVectorImpl<char> &buffer) const {
  // This path leaves the buffer untouched, and the result points at the piece's own characters,
  // which must stay alive.
  if (isSingleStringRef())
    return getSingleStringRef();
  // This appends, and the result covers the whole buffer, so the buffer must be empty on entry or
  // its old content will lead the text.
  toVector(buffer);
  return StringRef(buffer.data(), buffer.size());
}

raw_ostream &kesto::operator<<(raw_ostream &os, const Twine &t) {
  t.print(os);
  return os;
}
