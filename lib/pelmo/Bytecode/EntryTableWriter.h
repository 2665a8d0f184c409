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
#include "pelmo/IR/Types.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelmo {
namespace bytecode {

/// Collects the string and entry tables while the IR is written.
class EntryTableWriter {
public:
  uint64_t getStringIndex(StringRef text) {
    auto it = stringIndex.find(std::string_view(text.data(), text.size()));
    if (it != stringIndex.end())
      return it->second;
    strings.emplace_back(text.str());
    const std::string &stored = strings.back();
    uint64_t index = strings.size() - 1;
    stringIndex.emplace(std::string_view(stored), index);
    return index;
  }

  uint64_t getTypeIndex(Type type);
  uint64_t getAttrIndex(Attribute attr);
  uint64_t getOptionalAttrRef(Attribute attr) {
    return attr ? getAttrIndex(attr) + 1 : 0;
  }

  void writeStrings(EncodingWriter &out) const {
    out.writeVarInt(strings.size());
    for (const std::string &text : strings)
      out.writeSizedBytes(text);
  }
  void writeEntries(EncodingWriter &out) const {
    out.writeVarInt(numEntries);
    out.writeBytes(entries.getBytes());
  }

private:
  void encodeType(Type type, EncodingWriter &out);
  void encodeAttr(Attribute attr, EncodingWriter &out);
  void appendEntry(const EncodingWriter &entry) {
    entries.writeBytes(entry.getBytes());
    ++numEntries;
  }

  std::deque<std::string> strings;
  std::unordered_map<std::string_view, uint64_t> stringIndex;
  std::unordered_map<const void *, uint64_t> typeIndex;
  std::unordered_map<const void *, uint64_t> attrIndex;
  EncodingWriter entries;
  uint64_t numEntries = 0;
};

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_LIB_BYTECODE_ENTRYTABLEWRITER_H
