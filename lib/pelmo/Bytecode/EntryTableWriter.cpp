//===- EntryTableWriter.cpp - The string and entry tables being written ---===//
//
// The entry encodings are described at the top of BytecodeWriter.cpp.
//
//===----------------------------------------------------------------------===//

#include "EntryTableWriter.h"
#include "BytecodeFormat.h"
#include "BytecodeTables.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Location.h"

using namespace pelmo;
using namespace pelmo::bytecode;

// Turns types and attributes into numbered entries of the bytecode tables. The two index functions
// look an object up by its opaque pointer; on a miss they encode it into a scratch buffer, append
// that to the shared entry section and give out the next index. The encoders call back into the
// index functions for nested types, attributes and strings, so the recursion places sub-entries
// first. Types and attributes are numbered separately although their entries are interleaved in
// one section, and each entry starts with its kind.
uint64_t EntryTableWriter::getTypeIndex(Type type) {
  if (const uint64_t *index = typeIndex.find(type.getAsOpaquePointer()))
    return *index;
  // Sub-elements get their entries (and lower indexes) while this one is
  // encoded, so the entry itself is appended last.
  EncodingWriter entry;
  encodeType(type, entry);
  appendEntry(entry);
  // The size is read only after encodeType returns, because nested types were inserted meanwhile.
  // If vector<4xf32> is the first type asked for, f32 takes index 0 during the encoding and the
  // vector gets 1; reading the size earlier would give both 0.
  uint64_t index = typeIndex.size();
  typeIndex.insert(type.getAsOpaquePointer(), index);
  return index;
}

uint64_t EntryTableWriter::getAttrIndex(Attribute attr) {
  if (const uint64_t *index = attrIndex.find(attr.getAsOpaquePointer()))
    return *index;
  EncodingWriter entry;
  // This may append type entries as well as attribute entries. Starting from empty tables, `7 :
  // i32` appends i32 as type 0 and then itself as attribute 0, so the position in the section is
  // not the index.
  encodeAttr(attr, entry);
  appendEntry(entry);
  uint64_t index = attrIndex.size();
  attrIndex.insert(attr.getAsOpaquePointer(), index);
  return index;
}

// Gives the text form used for whatever has no encoding of its own. The stream may hold back
// output, so it is flushed before `text` is returned.
template <typename T> static std::string printToString(T value) {
  std::string text;
  raw_string_ostream os(text);
  value.print(os);
  os.flush();
  return text;
}

// Nested lookups write to buffers of their own and never to `out`, so they cannot split this
// entry. The order in which they run does fix the numbering, so reordering them changes the bytes
// of the file.
void EntryTableWriter::encodeType(Type type, EncodingWriter &out) {
  if (auto intType = dyn_cast<IntegerType>(type)) {
    out.writeVarInt(kIntegerType);
    out.writeVarInt(intType.getWidth());
    out.writeVarInt(static_cast<uint64_t>(intType.getSignedness()));
    return;
  }
  if (isa<IndexType>(type))
    return out.writeVarInt(kIndexType);
  if (isa<NoneType>(type))
    return out.writeVarInt(kNoneType);
  if (isa<TokenType>(type))
    return out.writeVarInt(kTokenType);
  if (std::optional<unsigned> floatKind = getFloatTypeKind(type)) {
    out.writeVarInt(kFloatType);
    out.writeVarInt(*floatKind);
    return;
  }
  if (auto vectorType = dyn_cast<VectorType>(type)) {
    uint64_t element = getTypeIndex(vectorType.getElementType());
    ArrayRef<int64_t> shape = vectorType.getShape();
    ArrayRef<bool> scalable = vectorType.getScalableDims();
    out.writeVarInt(kVectorType);
    out.writeVarInt(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) {
      // A flag list shorter than the shape counts the remaining dimensions as fixed.
      bool isScalable = i < scalable.size() && scalable[i];
      // The low bit holds the scalable flag and the size sits above it: a fixed 4 is written as 8,
      // a scalable 4 as 9.
      out.writeVarInt(static_cast<uint64_t>(shape[i]) << 1 | isScalable);
    }
    out.writeVarInt(element);
    return;
  }
  if (auto memrefType = dyn_cast<MemRefType>(type)) {
    uint64_t element = getTypeIndex(memrefType.getElementType());
    // A default layout is written like an absent attribute, as 0. Other layouts are written as
    // index + 1, so attribute 3 becomes 4.
    uint64_t layout = memrefType.hasDefaultLayout()
                          ? 0
                          : getOptionalAttrRef(memrefType.getLayout());
    uint64_t space = getOptionalAttrRef(memrefType.getMemorySpace());
    ArrayRef<int64_t> shape = memrefType.getShape();
    out.writeVarInt(kMemRefType);
    out.writeVarInt(shape.size());
    // Sizes are shifted up by one to free 0 for a dynamic dimension: dynamic gives 0, size 0 gives
    // 1 and size 16 gives 17.
    for (int64_t size : shape)
      out.writeVarInt(
          ShapedType::isDynamic(size) ? 0 : static_cast<uint64_t>(size) + 1);
    out.writeVarInt(element);
    out.writeVarInt(layout);
    out.writeVarInt(space);
    return;
  }
  if (auto unranked = dyn_cast<UnrankedMemRefType>(type)) {
    uint64_t element = getTypeIndex(unranked.getElementType());
    uint64_t space = getOptionalAttrRef(unranked.getMemorySpace());
    out.writeVarInt(kUnrankedMemRefType);
    out.writeVarInt(element);
    out.writeVarInt(space);
    return;
  }
  if (auto functionType = dyn_cast<FunctionType>(type)) {
    // With empty tables, (i32, i32) -> f32 makes i32 type 0 and f32 type 1, and after the kind
    // writes 2, 0, 0, 1, 1: each count followed by its indexes.
    SmallVector<uint64_t, 8> inputs, results;
    for (Type input : functionType.getInputs())
      inputs.push_back(getTypeIndex(input));
    for (Type result : functionType.getResults())
      results.push_back(getTypeIndex(result));
    out.writeVarInt(kFunctionType);
    out.writeVarInt(inputs.size());
    for (uint64_t input : inputs)
      out.writeVarInt(input);
    out.writeVarInt(results.size());
    for (uint64_t result : results)
      out.writeVarInt(result);
    return;
  }
  // A type matched by none of the cases above is kept as its printed form. The text goes to the
  // string table and the entry holds only its index.
  uint64_t text = getStringIndex(printToString(type));
  out.writeVarInt(kTypeAsText);
  out.writeVarInt(text);
}

void EntryTableWriter::encodeAttr(Attribute attr, EncodingWriter &out) {
  if (auto intAttr = dyn_cast<IntegerAttr>(attr)) {
    uint64_t type = getTypeIndex(intAttr.getType());
    APInt value = intAttr.getValue();
    out.writeVarInt(kIntegerAttr);
    out.writeVarInt(type);
    // Values of up to 64 bits are sign-extended, so -1 : i8 is written as -1 and not as 255. Wider
    // ones are written as a word count and the words, so the type's width decides which form
    // follows.
    if (value.getBitWidth() <= 64) {
      out.writeSignedVarInt(value.getSExtValue());
    } else {
      out.writeVarInt(value.getNumWords());
      for (unsigned i = 0, e = value.getNumWords(); i < e; ++i)
        out.writeVarInt(value.getWord(i));
    }
    return;
  }
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    uint64_t type = getTypeIndex(floatAttr.getType());
    out.writeVarInt(kFloatAttr);
    out.writeVarInt(type);
    // The raw bits are stored rather than a decimal, so no rounding occurs and negative zero stays
    // distinct. 1.0 : f32 is written as 0x3F800000.
    out.writeVarInt(floatAttr.getValue().bitcastToAPInt().getZExtValue());
    return;
  }
  if (auto stringAttr = dyn_cast<StringAttr>(attr)) {
    out.writeVarInt(kStringAttr);
    out.writeVarInt(getStringIndex(stringAttr));
    return;
  }
  if (isa<UnitAttr>(attr))
    return out.writeVarInt(kUnitAttr);
  if (auto typeAttr = dyn_cast<TypeAttr>(attr)) {
    uint64_t type = getTypeIndex(typeAttr.getValue());
    out.writeVarInt(kTypeAttr);
    out.writeVarInt(type);
    return;
  }
  if (auto arrayAttr = dyn_cast<ArrayAttr>(attr)) {
    SmallVector<uint64_t, 8> elements;
    for (Attribute element : arrayAttr.getValue())
      elements.push_back(getAttrIndex(element));
    out.writeVarInt(kArrayAttr);
    out.writeVarInt(elements.size());
    for (uint64_t element : elements)
      out.writeVarInt(element);
    return;
  }
  if (auto dictAttr = dyn_cast<DictionaryAttr>(attr)) {
    // Names are indexes into the string table while values are indexes into the attribute table,
    // so the two numbers of a pair must not be swapped.
    SmallVector<std::pair<uint64_t, uint64_t>, 8> entries;
    for (NamedAttribute named : dictAttr.getValue()) {
      // Both calls may assign a new index: sequence them, so that the bytes
      // do not depend on the compiler's order of argument evaluation.
      uint64_t name = getStringIndex(named.getName());
      uint64_t value = getAttrIndex(named.getValue());
      entries.emplace_back(name, value);
    }
    out.writeVarInt(kDictionaryAttr);
    out.writeVarInt(entries.size());
    for (auto [name, value] : entries) {
      out.writeVarInt(name);
      out.writeVarInt(value);
    }
    return;
  }
  // The elements are stored inline and need no entries of their own. The kind alone tells the
  // element width, so no type is written either.
  if (auto i32Array = dyn_cast<DenseI32ArrayAttr>(attr)) {
    out.writeVarInt(kDenseI32ArrayAttr);
    ArrayRef<int32_t> values = i32Array.asArrayRef();
    out.writeVarInt(values.size());
    for (int32_t value : values)
      out.writeSignedVarInt(value);
    return;
  }
  if (auto i64Array = dyn_cast<DenseI64ArrayAttr>(attr)) {
    out.writeVarInt(kDenseI64ArrayAttr);
    ArrayRef<int64_t> values = i64Array.asArrayRef();
    out.writeVarInt(values.size());
    for (int64_t value : values)
      out.writeSignedVarInt(value);
    return;
  }
  if (auto elements = dyn_cast<DenseElementsAttr>(attr)) {
    uint64_t type = getTypeIndex(elements.getType());
    // Each value is an attribute entry, so equal values repeat one index instead of their
    // contents.
    SmallVector<uint64_t, 8> values;
    for (Attribute value : elements.getStoredValues())
      values.push_back(getAttrIndex(value));
    out.writeVarInt(kDenseElementsAttr);
    out.writeVarInt(type);
    out.writeVarInt(values.size());
    for (uint64_t value : values)
      out.writeVarInt(value);
    return;
  }
  if (auto strided = dyn_cast<StridedLayoutAttr>(attr)) {
    out.writeVarInt(kStridedLayoutAttr);
    // The offset and strides use the signed form because they may be negative.
    out.writeSignedVarInt(strided.getOffset());
    ArrayRef<int64_t> strides = strided.getStrides();
    out.writeVarInt(strides.size());
    for (int64_t stride : strides)
      out.writeSignedVarInt(stride);
    return;
  }
  if (isa<UnknownLoc>(attr))
    return out.writeVarInt(kUnknownLoc);
  // Line and column are stored inline, so each distinct position is an entry of its own, while the
  // file name is shared through the string table.
  if (auto fileLoc = dyn_cast<FileLineColLoc>(attr)) {
    out.writeVarInt(kFileLineColLoc);
    out.writeVarInt(getStringIndex(fileLoc.getFilename()));
    out.writeVarInt(fileLoc.getLine());
    out.writeVarInt(fileLoc.getColumn());
    return;
  }
  if (auto nameLoc = dyn_cast<NameLoc>(attr)) {
    uint64_t name = getStringIndex(nameLoc.getName());
    // The child is a plain index, without the + 1 form for absent ones. In a chain of named
    // locations the innermost gets its entry first.
    uint64_t child = getAttrIndex(nameLoc.getChildLoc());
    out.writeVarInt(kNameLoc);
    out.writeVarInt(name);
    out.writeVarInt(child);
    return;
  }
  uint64_t text = getStringIndex(printToString(attr));
  out.writeVarInt(kAttributeAsText);
  out.writeVarInt(text);
}
