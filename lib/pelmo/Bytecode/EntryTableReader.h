//===- EntryTableReader.h - The string and entry tables of a file -*- C++
//-*-===//
//
// Decodes the string section and the attribute and type entries of a
// bytecode file, in order, each entry referring only to entries before it.
// Every reference read afterwards (by ops and property records) is checked
// against these tables.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_BYTECODE_ENTRYTABLEREADER_H
#define PELMO_LIB_BYTECODE_ENTRYTABLEREADER_H

#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Types.h"

#include <vector>

namespace pelmo {
namespace bytecode {

class EntryTableReader {
public:
  explicit EntryTableReader(PelmoContext *context) : context(context) {}

  LogicalResult readStrings(EncodingReader &reader);
  LogicalResult readEntries(EncodingReader &reader);

  size_t getNumStrings() const { return strings.size(); }
  StringRef getString(size_t index) const { return strings[index]; }
  size_t getNumTypes() const { return types.size(); }
  size_t getNumAttrs() const { return attrs.size(); }
  Attribute getAttr(size_t index) const { return attrs[index]; }

  // References: each reads an index and checks it against its table.
  LogicalResult readString(EncodingReader &reader, StringRef &result,
                           const char *what);
  LogicalResult readStringAttr(EncodingReader &reader, StringAttr &result,
                               const char *what);
  LogicalResult readType(EncodingReader &reader, Type &result,
                         const char *what) {
    uint64_t index;
    if (failed(reader.readIndex(index, types.size(), what)))
      return failure();
    result = types[index];
    return success();
  }
  LogicalResult readAttr(EncodingReader &reader, Attribute &result,
                         const char *what) {
    uint64_t index;
    if (failed(reader.readIndex(index, attrs.size(), what)))
      return failure();
    result = attrs[index];
    return success();
  }
  /// An index + 1, or 0 for absent (null); not a location.
  LogicalResult readOptionalAttr(EncodingReader &reader, Attribute &result,
                                 const char *what) {
    return readOptionalAttrRef(reader, result, what);
  }
  LogicalResult readOptionalType(EncodingReader &reader, Type &result,
                                 const char *what);
  LogicalResult readLocation(EncodingReader &reader, Location &result) {
    uint64_t index;
    if (failed(reader.readIndex(index, attrs.size(), "a location")))
      return failure();
    if (!locations[index])
      return emitNotALocation(reader, index);
    result = Location(locations[index]);
    return success();
  }

private:
  LogicalResult emitNotALocation(EncodingReader &reader, uint64_t index);
  /// Text has no attribute syntax for a location: one may only be an op's
  /// or a block argument's location, or nested in another location.
  LogicalResult emitLocationAsValue(EncodingReader &reader, uint64_t index);
  LogicalResult readEntry(EncodingReader &reader);
  LogicalResult readTypeEntry(EncodingReader &reader, uint64_t kind);
  LogicalResult readAttrEntry(EncodingReader &reader, uint64_t kind);
  // References to earlier entries. An attribute reference may not name a
  // location.
  LogicalResult readTypeRef(EncodingReader &reader, Type &result,
                            const char *what);
  LogicalResult readAttrRef(EncodingReader &reader, Attribute &result,
                            const char *what);
  LogicalResult readOptionalAttrRef(EncodingReader &reader, Attribute &result,
                                    const char *what);
  LogicalResult readLocationRef(EncodingReader &reader, LocationAttr &result);

  PelmoContext *context;
  std::vector<StringRef> strings;
  // The interned form of each string, made on first use.
  std::vector<StringAttr> stringAttrs;
  std::vector<Type> types;
  std::vector<Attribute> attrs;
  // Each attribute as a location, or null when it is none.
  std::vector<LocationAttr> locations;
};

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_LIB_BYTECODE_ENTRYTABLEREADER_H
