//===- EnumAttrSupport.h - Enum-valued dialect attributes -------*- C++ -*-===//
//
// Private to the dialect sources: the uniqued storage shared by attribute
// classes that hold one 32-bit enum or bit-set value, and the keyword
// reading their short forms share.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H
#define PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/OpAsmParser.h"

#include <cstdint>
#include <new>

namespace pelmo {
namespace detail {

struct EnumAttrStorage : public AttributeStorage {
  using KeyTy = uint32_t;
  explicit EnumAttrStorage(uint32_t value) : value(value) {}
  bool operator==(KeyTy key) const { return key == value; }
  static hash_code hashKey(KeyTy key) { return kesto::hash_value(key); }
  static EnumAttrStorage *construct(StorageUniquer::StorageAllocator &allocator, KeyTy key) {
    return new (allocator.allocate<EnumAttrStorage>()) EnumAttrStorage(key);
  }

  uint32_t value;
};

/// Reads one of `keywords` and gives its position. Reports "expected
/// keyword for <what>" when no keyword is next and "expected one of [a, b]
/// for <what>, got: <word>" for another word.
ParseResult parseEnumKeyword(AsmParser &parser, ArrayRef<StringRef> keywords, StringRef what,
                             size_t &index);

/// The error an unknown mnemonic in a dialect's attribute hook gives:
/// "unknown attribute `<mnemonic>` in dialect '<ns>'".
InFlightDiagnostic emitUnknownAttribute(AsmParser &parser, SMLoc loc, StringRef mnemonic,
                                        StringRef dialectNamespace);

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_DIALECT_UTILS_ENUMATTRSUPPORT_H
