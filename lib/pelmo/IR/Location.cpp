//===- Location.cpp - Source locations ------------------------------------===//

#include "pelmo/IR/Location.h"

#include "AttributeDetail.h"
#include "PelmoContextImpl.h"

using namespace pelmo;
using namespace pelmo::detail;

bool LocationAttr::classof(Attribute attr) {
  return isa<FileLineColLoc, NameLoc, UnknownLoc>(attr);
}

raw_ostream &pelmo::operator<<(raw_ostream &os, const Location &loc) {
  loc.print(os);
  return os;
}

FileLineColLoc FileLineColLoc::get(StringAttr filename, unsigned line,
                                   unsigned column) {
  return Base::get(filename.getContext(), filename, line, column);
}

FileLineColLoc FileLineColLoc::get(PelmoContext *ctx, StringRef filename,
                                   unsigned line, unsigned column) {
  return get(StringAttr::get(ctx, filename), line, column);
}

StringAttr FileLineColLoc::getFilename() const { return getImpl()->filename; }
unsigned FileLineColLoc::getLine() const { return getImpl()->line; }
unsigned FileLineColLoc::getColumn() const { return getImpl()->column; }

NameLoc NameLoc::get(StringAttr name, Location childLoc) {
  return Base::get(name.getContext(), name, Attribute(childLoc));
}

NameLoc NameLoc::get(StringAttr name) {
  return get(name, UnknownLoc::get(name.getContext()));
}

StringAttr NameLoc::getName() const { return getImpl()->name; }

Location NameLoc::getChildLoc() const {
  return LocationAttr(getImpl()->child.getImpl());
}

UnknownLoc UnknownLoc::get(PelmoContext *ctx) {
  if (Attribute cached = ctx->getImpl().unknownLoc)
    return UnknownLoc(cached.getImpl());
  return Base::get(ctx);
}
