//===- Location.h - Source locations ----------------------------*- C++ -*-===//
//
// Locations are attributes: uniqued, immutable, compared by pointer. A
// Location is a never-null handle to one of the location attributes.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_LOCATION_H
#define PELMO_IR_LOCATION_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Support.h"

namespace pelmo {

namespace detail {
struct FileLineColLocStorage;
struct NameLocStorage;
} // namespace detail

/// Base of the location attribute classes.
class LocationAttr : public Attribute {
public:
  using Attribute::Attribute;
  static bool classof(Attribute attr);
};

/// A location that is always set.
class Location {
public:
  Location(LocationAttr loc) : impl(loc) {
    assert(loc && "a location is never null");
  }
  Location(const LocationAttr::ImplType *impl) : impl(impl) {
    assert(impl && "a location is never null");
  }

  operator LocationAttr() const { return impl; }
  operator Attribute() const { return impl; }
  LocationAttr *operator->() const { return const_cast<LocationAttr *>(&impl); }

  PelmoContext *getContext() const { return impl.getContext(); }
  TypeID getTypeID() const { return impl.getTypeID(); }
  LocationAttr::ImplType *getImpl() const { return impl.getImpl(); }

  bool operator==(Location other) const { return impl == other.impl; }
  bool operator!=(Location other) const { return impl != other.impl; }

  /// Writes `loc("file":1:2)` and the like (implemented with the printer).
  void print(raw_ostream &os) const;
  void dump() const;

  const void *getAsOpaquePointer() const { return impl.getAsOpaquePointer(); }
  static Location getFromOpaquePointer(const void *pointer) {
    return LocationAttr(static_cast<const Attribute::ImplType *>(pointer));
  }

private:
  LocationAttr impl;
};

inline hash_code hash_value(Location loc) {
  return kesto::hash_value(loc.getAsOpaquePointer());
}

raw_ostream &operator<<(raw_ostream &os, const Location &loc);

/// `"file":line:col`.
class FileLineColLoc
    : public Attribute::AttrBase<FileLineColLoc, LocationAttr,
                                 detail::FileLineColLocStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.file_line_col_loc";

  static FileLineColLoc get(StringAttr filename, unsigned line,
                            unsigned column);
  static FileLineColLoc get(PelmoContext *ctx, StringRef filename,
                            unsigned line, unsigned column);

  StringAttr getFilename() const;
  unsigned getLine() const;
  unsigned getColumn() const;
};

/// A name attached to a nested location (`"name"(child)`).
class NameLoc
    : public Attribute::AttrBase<NameLoc, LocationAttr, detail::NameLocStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.name_loc";

  static NameLoc get(StringAttr name, Location childLoc);
  /// With an unknown child location.
  static NameLoc get(StringAttr name);

  StringAttr getName() const;
  Location getChildLoc() const;

  /// The child is a level below, spelled or not (unknown).
  unsigned computeNestingDepth() const;
};

/// No location information.
class UnknownLoc
    : public Attribute::AttrBase<UnknownLoc, LocationAttr, AttributeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.unknown_loc";

  static UnknownLoc get(PelmoContext *ctx);
};

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::Location> {
  size_t operator()(pelmo::Location loc) const {
    return std::hash<const void *>()(loc.getAsOpaquePointer());
  }
};
} // namespace std

#endif // PELMO_IR_LOCATION_H
