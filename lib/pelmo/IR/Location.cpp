//===- Location.cpp - Source locations ------------------------------------===//

#include "pelmo/IR/Location.h"

#include "AttributeDetail.h"
#include "PelmoContextImpl.h"

using namespace pelmo;
using namespace pelmo::detail;

// LLVM-style casts go through this test, so a location kind left out of the list is not accepted
// as a LocationAttr.
bool LocationAttr::classof(Attribute attr) {
  return isa<FileLineColLoc, NameLoc, UnknownLoc>(attr);
}

raw_ostream &pelmo::operator<<(raw_ostream &os, const Location &loc) {
  loc.print(os);
  return os;
}

FileLineColLoc FileLineColLoc::get(StringAttr filename, unsigned line,
                                   unsigned column) {
  PelmoContext *ctx = filename.getContext();
  // The record may still be null; the ordinary Base::get path then builds the location from the
  // same filename, line and column.
  const AbstractAttribute *record = ctx->getImpl().fileLineColLocRecord;
  if (!record)
    return Base::get(ctx, filename, line, column);
  // Nearly every parsed op creates a location: bind the new storage to the
  // record cached in the context rather than looking it up each time.
  return FileLineColLoc(ctx->getAttributeUniquer().get<FileLineColLocStorage>(
      [record](FileLineColLocStorage *storage) { storage->initialize(*record); },
      getTypeID(), filename, line, column));
}

FileLineColLoc FileLineColLoc::get(PelmoContext *ctx, StringRef filename,
                                   unsigned line, unsigned column) {
  return get(StringAttr::get(ctx, filename), line, column);
}

StringAttr FileLineColLoc::getFilename() const { return getImpl()->filename; }
unsigned FileLineColLoc::getLine() const { return getImpl()->line; }
unsigned FileLineColLoc::getColumn() const { return getImpl()->column; }

// The child is held as a plain Attribute, and getChildLoc wraps it as a Location again.
NameLoc NameLoc::get(StringAttr name, Location childLoc) {
  return Base::get(name.getContext(), name, Attribute(childLoc));
}

// A name given without a child gets the unknown location, so that getChildLoc still has a location
// to return.
NameLoc NameLoc::get(StringAttr name) {
  return get(name, UnknownLoc::get(name.getContext()));
}

StringAttr NameLoc::getName() const { return getImpl()->name; }

// One level more than the child: a name around a child of depth 2 has depth 3.
unsigned NameLoc::computeNestingDepth() const {
  return getChildLoc()->getNestingDepth() + 1;
}

Location NameLoc::getChildLoc() const {
  return LocationAttr(getImpl()->child.getImpl());
}

UnknownLoc UnknownLoc::get(PelmoContext *ctx) {
  // Uses the instance cached in the context when there is one, which spares a lookup in the
  // uniquer.
  if (Attribute cached = ctx->getImpl().unknownLoc)
    return UnknownLoc(cached.getImpl());
  return Base::get(ctx);
}
