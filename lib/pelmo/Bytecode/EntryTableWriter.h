//===- EntryTableWriter.h - The string and entry tables being written -*- C++
//-*-===//
//
// Interns the strings, attributes and types a file refers to. An entry is
// encoded when first asked for, after the entries it refers to, so that
// every entry only refers to earlier ones.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_BYTECODE_ENTRYTABLEWRITER_H
#define PELMO_LIB_BYTECODE_ENTRYTABLEWRITER_H

#include "pelmo/Bytecode/Encoding.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Types.h"

#include "kesto/FlatMap.h"

#include <deque>
#include <string>

namespace pelmo {
namespace bytecode {

/// Collects the string and entry tables while the IR is written.
class EntryTableWriter {
public:
  uint64_t getStringIndex(StringRef text) {
    if (const uint64_t *index = stringIndex.find(text))
      return *index;
    // The deque keeps each string where it is, so the key stays valid.
    strings.emplace_back(text.str());
    uint64_t index = strings.size() - 1;
    stringIndex.insert(StringRef(strings.back()), index);
    return index;
  }

  /// The index of a string attribute's text, found by the attribute itself
  /// after its first use: locations name the same file over and over.
  uint64_t getStringIndex(StringAttr text) {
    if (const uint64_t *index = stringAttrIndex.find(text.getAsOpaquePointer()))
      return *index;
    uint64_t index = getStringIndex(text.getValue());
    stringAttrIndex.insert(text.getAsOpaquePointer(), index);
    return index;
  }

  /// See FlatMap::prefetch.
  void prefetchAttr(Attribute attr) const {
    attrIndex.prefetch(attr.getAsOpaquePointer());
  }

  uint64_t getTypeIndex(Type type);
  uint64_t getAttrIndex(Attribute attr);
  uint64_t getOptionalAttrRef(Attribute attr) {
    return attr ? getAttrIndex(attr) + 1 : 0;
  }

  /// The string section after its count: each string with its length.
  void writeStrings(EncodingWriter &out) const {
    for (const std::string &text : strings)
      out.writeSizedBytes(text);
  }
  uint64_t getNumStrings() const { return strings.size(); }
  /// The entry section after its count.
  StringRef getEntryBytes() const { return entries.getBytes(); }
  uint64_t getNumEntries() const { return numEntries; }

private:
  void encodeType(Type type, EncodingWriter &out);
  void encodeAttr(Attribute attr, EncodingWriter &out);
  void appendEntry(const EncodingWriter &entry) {
    entries.writeBytes(entry.getBytes());
    ++numEntries;
  }

  std::deque<std::string> strings;
  kesto::FlatMap<StringRef, uint64_t> stringIndex;
  kesto::FlatMap<const void *, uint64_t> stringAttrIndex;
  // Flat maps: every op names a location, most of them distinct.
  kesto::FlatMap<const void *, uint64_t> typeIndex;
  kesto::FlatMap<const void *, uint64_t> attrIndex;
  EncodingWriter entries;
  uint64_t numEntries = 0;
};

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_LIB_BYTECODE_ENTRYTABLEWRITER_H
