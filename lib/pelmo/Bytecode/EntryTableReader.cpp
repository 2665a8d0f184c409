//===- EntryTableReader.cpp - The string and entry tables of a file ------===//
//
// Entries are rebuilt through the checked constructors of their classes, so
// a malformed payload is reported rather than asserted on.
//
//===----------------------------------------------------------------------===//

#include "EntryTableReader.h"
#include "pelmo/IR/NestingLimits.h"
#include "BytecodeFormat.h"
#include "BytecodeTables.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/Parser/Parser.h"

#include <limits>

using namespace pelmo;
using namespace pelmo::bytecode;

// The strings table holds views that own no bytes, so the result is valid only while the storage
// behind the string section lives. readStrings has to run first, because no index is in range for
// an empty table.
LogicalResult EntryTableReader::readString(EncodingReader &reader,
                                           StringRef &result,
                                           const char *what) {
  uint64_t index;
  if (failed(reader.readIndex(index, strings.size(), what)))
    return failure();
  result = strings[index];
  return success();
}

// stringAttrs runs parallel to strings, so the single bound check against strings covers both. A
// null slot means the string has not been interned yet; the first request fills it and later ones
// reuse it.
LogicalResult EntryTableReader::readStringAttr(EncodingReader &reader,
                                               StringAttr &result,
                                               const char *what) {
  uint64_t index;
  if (failed(reader.readIndex(index, strings.size(), what)))
    return failure();
  // Interned once per string: locations repeat the same file name a lot.
  if (!stringAttrs[index])
    stringAttrs[index] = StringAttr::get(context, strings[index]);
  result = stringAttrs[index];
  return success();
}

// The bound is the number of types decoded so far. While an entry is being built it is not in the
// table yet, so it can refer neither to itself nor to a later type, and no cycle can form.
LogicalResult EntryTableReader::readTypeRef(EncodingReader &reader,
                                            Type &result, const char *what) {
  uint64_t index;
  if (failed(reader.readIndex(index, types.size(), what)))
    return failure();
  result = types[index];
  return success();
}

// Besides the bound, this checks the parallel locations table: a non-null slot marks the attribute
// as a location, which may not serve as an ordinary value such as an array element.
LogicalResult EntryTableReader::readAttrRef(EncodingReader &reader,
                                            Attribute &result,
                                            const char *what) {
  uint64_t index;
  if (failed(reader.readIndex(index, attrs.size(), what)))
    return failure();
  if (locations[index])
    return emitLocationAsValue(reader, index);
  result = attrs[index];
  return success();
}

// The mirror image of readAttrRef: here the slot in locations must be non-null. Taking the result
// from locations rather than attrs yields it already typed as a LocationAttr, with no second cast.
LogicalResult EntryTableReader::readLocationRef(EncodingReader &reader,
                                                LocationAttr &result) {
  uint64_t index;
  if (failed(reader.readIndex(index, attrs.size(), "nested location")))
    return failure();
  if (!locations[index])
    return reader.emitError("nested location is not a location");
  result = locations[index];
  return success();
}

// References are shifted by one so that 0 can mean absent, hence the bound of attrs.size() + 1.
// With 5 attributes the references 0 to 5 are accepted, and 3 names attrs[2].
LogicalResult EntryTableReader::readOptionalAttrRef(EncodingReader &reader,
                                                    Attribute &result,
                                                    const char *what) {
  uint64_t ref;
  if (failed(reader.readIndex(ref, attrs.size() + 1, what)))
    return failure();
  // Absence has to be handled before the lookups below, since ref - 1 would wrap around for 0. The
  // result is reset, so a caller's earlier value does not survive.
  if (ref == 0) {
    result = Attribute();
    return success();
  }
  // The error gets ref - 1, the position in the table, so that the number in the message matches
  // the one readAttrRef would report for the same entry.
  if (locations[ref - 1])
    return emitLocationAsValue(reader, ref - 1);
  result = attrs[ref - 1];
  return success();
}

// Uses the same shifted encoding as readOptionalAttrRef: 0 gives a null Type and 1 gives types[0].
// No location check is needed, as locations are attributes and never enter the types table.
LogicalResult EntryTableReader::readOptionalType(EncodingReader &reader,
                                                 Type &result,
                                                 const char *what) {
  uint64_t ref;
  if (failed(reader.readIndex(ref, types.size() + 1, what)))
    return failure();
  result = ref == 0 ? Type() : types[ref - 1];
  return success();
}

LogicalResult EntryTableReader::emitNotALocation(EncodingReader &reader,
                                                 uint64_t index) {
  return reader.emitError(Twine("attribute #") + Twine(index) +
                          " is not a location");
}

LogicalResult EntryTableReader::emitLocationAsValue(EncodingReader &reader,
                                                    uint64_t index) {
  return reader.emitError(Twine("location #") + Twine(index) +
                          " is used as an attribute value");
}

// Fills the table that later string references are checked against, so it must succeed before
// readEntries. Bytes left over after the last string are an error, which catches a count that is
// too small.
LogicalResult EntryTableReader::readStrings(EncodingReader &reader) {
  uint64_t count;
  if (failed(reader.readCount(count, 1, "string count")))
    return failure();
  strings.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    StringRef text;
    if (failed(reader.readSizedBytes(text, "string")))
      return failure();
    strings.push_back(text);
  }
  // Sized only now that the final number of strings is known. readStringAttr indexes this vector
  // after checking against strings alone, so the two must have equal length.
  stringAttrs.assign(strings.size(), StringAttr());
  return reader.checkAtEnd("the string section");
}

// Types and attributes arrive mixed in one stream but go to separate tables, and an index counts
// within its own table. For a type, an attribute and another type in that order, the second type
// has index 1, not 2.
LogicalResult EntryTableReader::readEntries(EncodingReader &reader) {
  uint64_t count;
  if (failed(reader.readCount(count, 1, "entry count")))
    return failure();
  for (uint64_t i = 0; i < count; ++i)
    if (failed(readEntry(reader)))
      return failure();
  return reader.checkAtEnd("the entry section");
}

// Picks the decoder from the range the kind falls in, then applies the depth limit to the entry
// just appended. A failure may leave that entry in its table, and for an attribute that is too
// deep attrs is then one longer than locations, so the tables are consistent only after success.
LogicalResult EntryTableReader::readEntry(EncodingReader &reader) {
  uint64_t kind;
  if (failed(reader.readVarInt(kind, "entry kind")))
    return failure();
  // An entry refers only to earlier ones, each within the limit: one made
  // beyond it is refused before anything walks it.
  if (kind < kEndOfTypeKinds) {
    if (failed(readTypeEntry(reader, kind)))
      return failure();
    // The check looks at the finished type, so it covers types parsed from text as well as those
    // built from references. As earlier entries have passed it already, a new one built from them
    // is refused as soon as it crosses the limit.
    if (types.back().getNestingDepth() > kMaxValueDepth)
      return reader.emitError("types nest more than " +
                              Twine(kMaxValueDepth) + " levels deep");
    return success();
  }
  if (kind >= kFirstAttributeKind && kind < kEndOfAttributeKinds) {
    if (failed(readAttrEntry(reader, kind)))
      return failure();
    if (attrs.back().getNestingDepth() > kMaxValueDepth)
      return reader.emitError("attributes nest more than " +
                              Twine(kMaxValueDepth) + " levels deep");
    // Every op names a location: test the class once per entry instead.
    locations.push_back(dyn_cast<LocationAttr>(attrs.back()));
    return success();
  }
  // Reached for a kind outside both ranges, including a value between them if the ranges leave a
  // gap. Nothing is known about the length of such an entry, so it cannot be skipped.
  return reader.emitError("unknown entry kind " + Twine(kind));
}

/// Reads `count` type references (the count checked against the input).
static LogicalResult readTypeList(EncodingReader &reader,
                                  SmallVectorImpl<uint64_t> &indexes,
                                  const char *what) {
  // The numbers are stored raw and not compared with the types table, which this free function
  // cannot see. The caller must check each one before using it as an index.
  uint64_t count;
  if (failed(reader.readCount(count, 1, what)))
    return failure();
  indexes.resize(count);
  for (uint64_t &index : indexes)
    if (failed(reader.readVarInt(index, what)))
      return failure();
  return success();
}

// Each case either leaves a type to be appended at the end or returns failure. The kind must
// already be below kEndOfTypeKinds, as readEntry ensures, so the cast to EntryKind cannot turn a
// huge number into a valid kind.
LogicalResult EntryTableReader::readTypeEntry(EncodingReader &reader,
                                              uint64_t kind) {
  // Handed to the getChecked calls, which report through it and return a null type when they
  // refuse the parameters. The null test after the switch therefore returns failure without a
  // second message.
  auto emitInvalid = [&] { return reader.emitError("invalid type: "); };
  Type type;
  switch (static_cast<EntryKind>(kind)) {
  case kIntegerType: {
    uint64_t width, signedness;
    if (failed(reader.readVarInt(width, "integer width")) ||
        failed(reader.readVarInt(signedness, "integer signedness")))
      return failure();
    // Compared as a 64-bit number, before the cast to unsigned below. Cast first, a width of
    // 4294967304 (2^32 + 8) would turn into 8 and pass.
    if (width > IntegerType::kMaxWidth)
      return reader.emitError("integer width " + Twine(width) +
                              " is too large");
    // Text has no spelling for it (`i0` is not a type there).
    if (width == 0)
      return reader.emitError("integer width 0 is not allowed");
    // The value must be checked before it is cast to the enum, where an unknown number would no
    // longer be told apart from a real enumerator.
    if (signedness > IntegerType::Unsigned)
      return reader.emitError("unknown integer signedness " +
                              Twine(signedness));
    type = IntegerType::getChecked(
        emitInvalid, context, static_cast<unsigned>(width),
        static_cast<IntegerType::SignednessSemantics>(signedness));
    break;
  }
  case kIndexType:
    type = IndexType::get(context);
    break;
  case kNoneType:
    type = NoneType::get(context);
    break;
  case kTokenType:
    type = TokenType::get(context);
    break;
  case kFloatType: {
    uint64_t floatKind;
    if (failed(reader.readVarInt(floatKind, "float type kind")))
      return failure();
    // A kind that has no float type comes back as null. It is tested here so that the message can
    // name the number, which the general null test at the end could not.
    type = getFloatTypeForKind(context, floatKind);
    if (!type)
      return reader.emitError("unknown float type kind " + Twine(floatKind));
    break;
  }
  case kVectorType: {
    uint64_t rank;
    if (failed(reader.readCount(rank, 1, "vector rank")))
      return failure();
    SmallVector<int64_t, 4> shape;
    SmallVector<bool, 4> scalable;
    for (uint64_t i = 0; i < rank; ++i) {
      uint64_t dim;
      if (failed(reader.readVarInt(dim, "vector size")))
        return failure();
      // The low bit says whether the dimension is scalable and the remaining bits are its size: 8
      // is a fixed size of 4, and 9 a scalable size of 4. After the shift at most 63 bits remain,
      // so the size always fits in int64_t and needs no range check.
      shape.push_back(static_cast<int64_t>(dim >> 1));
      scalable.push_back(dim & 1);
    }
    Type element;
    if (failed(readTypeRef(reader, element, "vector element type")))
      return failure();
    type = VectorType::getChecked(emitInvalid, shape, element, scalable);
    break;
  }
  case kMemRefType: {
    uint64_t rank;
    if (failed(reader.readCount(rank, 1, "memref rank")))
      return failure();
    SmallVector<int64_t, 4> shape;
    for (uint64_t i = 0; i < rank; ++i) {
      uint64_t dim;
      if (failed(reader.readVarInt(dim, "memref size")))
        return failure();
      // Sizes are stored plus one to keep 0 free for a dynamic dimension: 0 is dynamic, 1 is size
      // 0 and 5 is size 4. The bound keeps the cast below from going negative, and makes INT64_MAX
      // - 1 the largest static size.
      if (dim > uint64_t(INT64_MAX))
        return reader.emitError("memref size " + Twine(dim - 1) +
                                " is too large");
      shape.push_back(dim == 0 ? ShapedType::kDynamic
                               : static_cast<int64_t>(dim - 1));
    }
    Type element;
    Attribute layout, space;
    if (failed(readTypeRef(reader, element, "memref element type")) ||
        failed(readOptionalAttrRef(reader, layout, "memref layout")) ||
        failed(
            readOptionalAttrRef(reader, space, "memref memory space")))
      return failure();
    // Stays null when the layout is absent. A present attribute of the wrong class would also give
    // null from dyn_cast, so it is refused explicitly; otherwise it would be taken for no layout
    // at all.
    MemRefLayoutAttrInterface layoutAttr;
    if (layout) {
      layoutAttr = dyn_cast<MemRefLayoutAttrInterface>(layout);
      if (!layoutAttr)
        return reader.emitError("memref layout is not a layout attribute");
    }
    type =
        MemRefType::getChecked(emitInvalid, shape, element, layoutAttr, space);
    break;
  }
  case kUnrankedMemRefType: {
    Type element;
    Attribute space;
    if (failed(readTypeRef(reader, element, "memref element type")) ||
        failed(
            readOptionalAttrRef(reader, space, "memref memory space")))
      return failure();
    type = UnrankedMemRefType::getChecked(emitInvalid, element, space);
    break;
  }
  case kFunctionType: {
    SmallVector<uint64_t, 8> inputIndexes, resultIndexes;
    if (failed(readTypeList(reader, inputIndexes, "function input")) ||
        failed(readTypeList(reader, resultIndexes, "function result")))
      return failure();
    SmallVector<Type, 8> inputs, results;
    // readTypeList left these indexes unchecked, so each is compared with the table before the
    // lookup. Checking here lets the message say whether an input or a result was wrong.
    for (uint64_t index : inputIndexes) {
      if (index >= types.size())
        return reader.emitError("function input type #" + Twine(index) +
                                " is out of range");
      inputs.push_back(types[index]);
    }
    for (uint64_t index : resultIndexes) {
      if (index >= types.size())
        return reader.emitError("function result type #" + Twine(index) +
                                " is out of range");
      results.push_back(types[index]);
    }
    type = FunctionType::get(context, inputs, results);
    break;
  }
  case kTypeAsText: {
    StringRef text;
    if (failed(readString(reader, text, "type text")))
      return failure();
    // The parser may stop before the end of the text and still return a type. The entry counts
    // only if the whole string was consumed: a type read from the first 3 of 5 characters is
    // dropped and reported like a parse failure.
    size_t numRead = 0;
    type = parseType(text, context, numRead);
    if (type && numRead != text.size())
      type = Type();
    if (!type)
      return reader.emitError("cannot read type '" + text + "'");
    break;
  }
  default:
    return reader.emitError("unknown type kind " + Twine(kind));
  }
  // Null here means that a getChecked call refused the type and has already reported why through
  // emitInvalid.
  if (!type)
    return failure();
  types.push_back(type);
  return success();
}

/// Reads `count` zigzag numbers that must fit in T.
template <typename T>
static LogicalResult readSignedList(EncodingReader &reader,
                                    SmallVectorImpl<T> &values,
                                    const char *what) {
  uint64_t count;
  if (failed(reader.readCount(count, 1, what)))
    return failure();
  values.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    int64_t value;
    if (failed(reader.readSignedVarInt(value, what)))
      return failure();
    // The limits are widened to int64_t, so the comparison happens before any narrowing. For
    // int32_t, 2147483647 is accepted and 2147483648 refused; for int64_t the test can never fail.
    if (value < int64_t(std::numeric_limits<T>::min()) ||
        value > int64_t(std::numeric_limits<T>::max()))
      return reader.emitError(Twine(what) + " " + Twine(value) +
                              " is out of range");
    values.push_back(static_cast<T>(value));
  }
  return success();
}

// Follows the same pattern as readTypeEntry, but appends to attrs alone. readEntry adds the
// matching slot to locations afterwards, so while this runs both tables have equal length and
// exclude the entry being built.
LogicalResult EntryTableReader::readAttrEntry(EncodingReader &reader,
                                              uint64_t kind) {
  auto emitInvalid = [&] { return reader.emitError("invalid attribute: "); };
  Attribute attr;
  switch (static_cast<EntryKind>(kind)) {
  case kIntegerAttr: {
    Type type;
    if (failed(readTypeRef(reader, type, "integer attribute type")))
      return failure();
    // The width comes from the type, not from the payload, and it decides the encoding: up to 64
    // bits the value is one signed number, beyond that a counted list of words.
    unsigned width;
    if (auto intType = dyn_cast<IntegerType>(type))
      width = intType.getWidth();
    else if (isa<IndexType>(type))
      width = IndexType::kInternalStorageBitWidth;
    else
      return reader.emitError("integer attribute of non-integer type");
    APInt value;
    if (width <= 64) {
      int64_t raw;
      if (failed(reader.readSignedVarInt(raw, "integer value")))
        return failure();
      // The writer stores the value sign-extended from its width.
      int64_t extended =
          static_cast<int64_t>(static_cast<uint64_t>(raw) << (64 - width)) >>
          (64 - width);
      // Shifting up and back down repeats the sign bit of the given width, so only a properly
      // sign-extended number comes through unchanged. For 8 bits, -56 stays -56, but 200 becomes
      // -56 and is refused. For 1 bit, true must therefore be stored as -1, not 1.
      if (extended != raw)
        return reader.emitError("integer value " + Twine(raw) +
                                " does not fit in " + Twine(width) + " bits");
      value = APInt(width, static_cast<uint64_t>(raw), /*isSigned=*/true);
    } else {
      uint64_t numWords;
      if (failed(reader.readVarInt(numWords, "integer word count")))
        return failure();
      // The count is redundant with the width and has to agree with it exactly. A 100-bit integer,
      // for example, takes two 64-bit words.
      if (numWords != APInt::numWords(width))
        return reader.emitError("integer of " + Twine(width) + " bits with " +
                                Twine(numWords) + " words");
      // Each word takes at least a byte: check before allocating for them.
      if (numWords > reader.remaining())
        return reader.emitError("integer of " + Twine(numWords) +
                                " words runs past the end of the data");
      SmallVector<uint64_t, 4> words(numWords);
      for (uint64_t &word : words)
        if (failed(reader.readVarInt(word, "integer word")))
          return failure();
      value = APInt(width, words);
    }
    attr = IntegerAttr::getChecked(emitInvalid, type, value);
    break;
  }
  case kFloatAttr: {
    Type type;
    uint64_t bits;
    if (failed(readTypeRef(reader, type, "float attribute type")) ||
        failed(reader.readVarInt(bits, "float bits")))
      return failure();
    // The class is tested before its semantics are asked for, and both before they are used to
    // build the APFloat below.
    auto floatType = dyn_cast<FloatType>(type);
    if (!floatType || !floatType.hasFloatSemantics())
      return reader.emitError("float attribute of non-float type");
    unsigned width = floatType.getWidth();
    // The value travels as one 64-bit number, so wider floats are refused here. The shift runs
    // only for widths below 64, because shifting a 64-bit number by 64 is undefined. For 16 bits,
    // 0x1FFFF >> 16 leaves 1 and is refused.
    if (width > 64 || (width < 64 && (bits >> width) != 0))
      return reader.emitError("float bits do not fit in " + Twine(width) +
                              " bits");
    APFloat value(floatType.getFloatSemantics(), APInt(width, bits));
    attr = FloatAttr::getChecked(emitInvalid, type, value);
    break;
  }
  case kStringAttr: {
    // Going through readStringAttr shares the interned attribute with dictionary names and
    // location file names that use the same string.
    StringAttr text;
    if (failed(readStringAttr(reader, text, "string attribute")))
      return failure();
    attr = text;
    break;
  }
  case kUnitAttr:
    attr = UnitAttr::get(context);
    break;
  case kTypeAttr: {
    Type type;
    if (failed(readTypeRef(reader, type, "type attribute")))
      return failure();
    attr = TypeAttr::get(type);
    break;
  }
  case kArrayAttr: {
    uint64_t count;
    if (failed(reader.readCount(count, 1, "array size")))
      return failure();
    SmallVector<Attribute, 8> elements;
    elements.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      Attribute element;
      if (failed(readAttrRef(reader, element, "array element")))
        return failure();
      elements.push_back(element);
    }
    attr = ArrayAttr::get(context, elements);
    break;
  }
  case kDictionaryAttr: {
    uint64_t count;
    // The minimum of 2 per element reflects that an entry consists of two references, a name and a
    // value, unlike the arrays with one reference per element.
    if (failed(reader.readCount(count, 2, "dictionary size")))
      return failure();
    SmallVector<NamedAttribute, 8> entries;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      StringAttr name;
      Attribute value;
      if (failed(readStringAttr(reader, name, "dictionary name")) ||
          failed(readAttrRef(reader, value, "dictionary value")))
        return failure();
      // getWithSorted takes the order as given, so it is established here. Comparing with the
      // previous name is enough, and >= also catches duplicates: "a", "b" passes, while "b", "a"
      // and "a", "a" are refused.
      if (!entries.empty() &&
          entries.back().getNameStr().compare(name.getValue()) >= 0)
        return reader.emitError("dictionary names are not sorted and unique");
      entries.push_back(NamedAttribute(name, value));
    }
    attr = DictionaryAttr::getWithSorted(context, entries);
    break;
  }
  case kDenseI32ArrayAttr: {
    SmallVector<int32_t, 8> values;
    if (failed(readSignedList(reader, values, "dense i32 array element")))
      return failure();
    attr = DenseI32ArrayAttr::get(context, values);
    break;
  }
  case kDenseI64ArrayAttr: {
    SmallVector<int64_t, 8> values;
    if (failed(readSignedList(reader, values, "dense i64 array element")))
      return failure();
    attr = DenseI64ArrayAttr::get(context, values);
    break;
  }
  case kDenseElementsAttr: {
    Type type;
    uint64_t count;
    if (failed(readTypeRef(reader, type, "dense elements type")) ||
        failed(reader.readCount(count, 1, "dense element count")))
      return failure();
    // The type reference may name any earlier type, so it must be shown to be a shaped one before
    // getChecked can take it together with the elements.
    auto shapedType = dyn_cast<ShapedType>(type);
    if (!shapedType)
      return reader.emitError("dense elements of a non-shaped type");
    SmallVector<Attribute, 8> elements;
    elements.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      Attribute element;
      if (failed(readAttrRef(reader, element, "dense element")))
        return failure();
      elements.push_back(element);
    }
    attr = DenseElementsAttr::getChecked(emitInvalid, shapedType, elements);
    break;
  }
  case kStridedLayoutAttr: {
    // Offset and strides are plain signed numbers that may be negative, without the plus-one shift
    // used for memref sizes.
    int64_t offset;
    SmallVector<int64_t, 4> strides;
    if (failed(reader.readSignedVarInt(offset, "strided layout offset")) ||
        failed(readSignedList(reader, strides, "strided layout stride")))
      return failure();
    attr = StridedLayoutAttr::get(context, offset, strides);
    break;
  }
  case kUnknownLoc:
    attr = UnknownLoc::get(context);
    break;
  case kFileLineColLoc: {
    StringAttr file;
    uint64_t line, column;
    if (failed(readStringAttr(reader, file, "location file name")) ||
        failed(reader.readVarInt(line, "location line")) ||
        failed(reader.readVarInt(column, "location column")))
      return failure();
    if (line > UINT32_MAX || column > UINT32_MAX)
      return reader.emitError("location line or column is too large");
    attr = FileLineColLoc::get(file, static_cast<unsigned>(line),
                               static_cast<unsigned>(column));
    break;
  }
  case kNameLoc: {
    StringAttr name;
    // readLocationRef succeeds only with a non-null location, so the Location built from the child
    // below is never given a null one. The child is always an earlier entry, which keeps chains of
    // names finite.
    LocationAttr childLoc;
    if (failed(readStringAttr(reader, name, "location name")) ||
        failed(readLocationRef(reader, childLoc)))
      return failure();
    attr = NameLoc::get(name, Location(childLoc));
    break;
  }
  case kAttributeAsText: {
    StringRef text;
    if (failed(readString(reader, text, "attribute text")))
      return failure();
    // As with type text, the whole string must be consumed; an attribute followed by leftover
    // characters is turned into null and reported.
    size_t numRead = 0;
    attr = parseAttribute(text, context, numRead);
    if (attr && numRead != text.size())
      attr = Attribute();
    if (!attr)
      return reader.emitError("cannot read attribute '" + text + "'");
    break;
  }
  default:
    return reader.emitError("unknown attribute kind " + Twine(kind));
  }
  // The text case has reported its own failure by now, so a null attribute comes from a getChecked
  // call that has already emitted its message.
  if (!attr)
    return failure();
  attrs.push_back(attr);
  return success();
}
