//===- BytecodeFormat.h - Constants shared by writer and reader -*- C++ -*-===//
//
// The layout itself is described at the top of BytecodeWriter.cpp.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_LIB_BYTECODE_BYTECODEFORMAT_H
#define PELMO_LIB_BYTECODE_BYTECODEFORMAT_H

#include <cstdint>

namespace pelmo {
namespace bytecode {

/// 0xB7 cannot start a UTF-8 character, so no text file begins like this.
constexpr char kMagic[4] = {'\xB7', 'P', 'L', 'O'};

enum class Section : uint8_t {
  Strings = 1,
  Entries = 2,
  Properties = 3,
  IR = 4,
};

/// Kinds of the entries of the attribute and type table. Type kinds come
/// first; every kind from kFirstAttributeKind on defines an attribute. The
/// numbers are part of the format: never renumber, only append.
enum EntryKind : uint64_t {
  // Types.
  kIntegerType = 0,
  kIndexType = 1,
  kNoneType = 2,
  kTokenType = 3,
  kFloatType = 4,
  kVectorType = 5,
  kMemRefType = 6,
  kUnrankedMemRefType = 7,
  kFunctionType = 8,
  kTypeAsText = 9,
  kEndOfTypeKinds = 10,

  // Attributes.
  kFirstAttributeKind = 16,
  kIntegerAttr = 16,
  kFloatAttr = 17,
  kStringAttr = 18,
  kUnitAttr = 19,
  kTypeAttr = 20,
  kArrayAttr = 21,
  kDictionaryAttr = 22,
  kDenseI32ArrayAttr = 23,
  kDenseI64ArrayAttr = 24,
  kDenseElementsAttr = 25,
  kStridedLayoutAttr = 26,
  kUnknownLoc = 27,
  kFileLineColLoc = 28,
  kNameLoc = 29,
  kAttributeAsText = 30,
  kEndOfAttributeKinds = 31,
};

/// Bits of an op record's presence mask.
enum OpMask : uint8_t {
  kOpHasAttributes = 1 << 0,
  kOpHasProperties = 1 << 1,
  kOpHasResults = 1 << 2,
  kOpHasOperands = 1 << 3,
  kOpHasSuccessors = 1 << 4,
  kOpHasRegions = 1 << 5,
  kOpMaskAll = (1 << 6) - 1,
};

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_LIB_BYTECODE_BYTECODEFORMAT_H
