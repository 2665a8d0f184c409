//===- VectorOps.cpp - The "vector" dialect -------------------------------===//

#include "pelmo/Dialect/Vector/VectorOps.h"

#include "../Utils/CastOpSyntax.h"

#include <algorithm>

// Implements ops that take a part out of a vector, put a part in, or change its shape, with their
// builders, verifiers and textual forms. Extract and insert share one position list, in which a
// dynamic entry is a marker backed by a trailing index operand, and both verifiers compare types
// with what getPositionedType returns. The strided slice holds three integer arrays instead, and
// its builder, type inference and verifier all go through inferSliceType, so its rules are kept in
// one place. Positions and arrays sit in property slots read by number, which makes the order of
// each slot table binding.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::vector::VectorDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::vector::ExtractOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::vector::InsertOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::vector::ShapeCastOp)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::vector::ExtractStridedSliceOp)

namespace pelmo {
namespace vector {

VectorDialect::VectorDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<VectorDialect>()) {
  addOperations<ExtractOp, InsertOp, ShapeCastOp, ExtractStridedSliceOp>();
}

VectorDialect::~VectorDialect() = default;

// Each position uses up one leading dimension. For vector<2x4xf32>, one position gives
// vector<4xf32>, two give f32 and three give the null type, which a caller has to expect unless it
// has bounded the count. The scalable flags are dropped in step with the sizes so that they stay
// aligned. A rank-0 vector with no positions already matches its rank and yields the element type.
Type getPositionedType(VectorType vectorType, size_t numPositions) {
  size_t rank = vectorType.getShape().size();
  if (numPositions > rank)
    return Type();
  if (numPositions == rank)
    return vectorType.getElementType();
  return VectorType::get(vectorType.getShape().drop_front(numPositions),
                         vectorType.getElementType(),
                         vectorType.getScalableDims().drop_front(numPositions));
}

//===----------------------------------------------------------------------===//
// Positions (extract and insert)
//===----------------------------------------------------------------------===//

static const PropertySlot kPositionSlots[] = {
    {"static_position", slotkind::isDenseI64Array, "i64 dense array attribute"}};

// An unset slot, or one holding another kind of attribute, reads as an empty position list.
static ArrayRef<int64_t> positionOf(Attribute slot) {
  auto position = dyn_cast_if_present<DenseI64ArrayAttr>(slot);
  return position ? position.asArrayRef() : ArrayRef<int64_t>();
}

/// The position list against the indexed vector: no longer than its rank,
/// one index-typed operand per dynamic entry, static entries in bounds.
static LogicalResult verifyPosition(Operation *op, VectorType vectorType, StringRef role,
                                    ArrayRef<int64_t> position, OperandRange dynamic) {
  ArrayRef<int64_t> shape = vectorType.getShape();
  // This has to come first, because the bounds loop at the end reads shape[i] for each position.
  if (position.size() > shape.size())
    return op->emitOpError("has ") << position.size() << " positions, but the " << role
                                   << " vector has rank " << shape.size();
  // Markers and operands are paired by order, so their counts must agree: a list with one static
  // and two dynamic entries needs exactly two operands.
  size_t numDynamic = size_t(std::count(position.begin(), position.end(), ShapedType::kDynamic));
  if (numDynamic != dynamic.size())
    return op->emitOpError("has ") << numDynamic << " dynamic positions, but "
                                   << dynamic.size() << " position operands";
  for (size_t i = 0; i < dynamic.size(); ++i)
    if (!dynamic[i].getType().isIndex())
      return op->emitOpError("position operand #") << i << " must be of index type, found "
                                                   << dynamic[i].getType();
  // A dynamic entry is skipped, since its value is known only at run time. For a dimension of size
  // 4, positions 0 to 3 pass, while -1 and 4 are refused.
  for (size_t i = 0; i < position.size(); ++i) {
    int64_t index = position[i];
    if (index != ShapedType::kDynamic && (index < 0 || index >= shape[i]))
      return op->emitOpError("position ") << index << " is out of bounds for dimension " << i
                                          << " of size " << shape[i];
  }
  return success();
}

/// `[0, %i]` after the vector operand; entries in brackets (scalable) are
/// refused.
static ParseResult parsePosition(OpAsmParser &parser,
                                 SmallVectorImpl<OpAsmParser::UnresolvedOperand> &dynamic,
                                 DenseI64ArrayAttr &position) {
  // Taken before the list is read, so that the error about scalable entries points at the start of
  // the list and not behind it.
  SMLoc loc = parser.getCurrentLocation();
  SmallVector<bool, 4> scalable;
  if (failed(parseDynamicIndexList(parser, dynamic, position, &scalable)))
    return failure();
  if (std::find(scalable.begin(), scalable.end(), true) != scalable.end())
    return parser.emitError(loc, "positions cannot be scalable");
  return success();
}

//===----------------------------------------------------------------------===//
// ExtractOp
//===----------------------------------------------------------------------===//

ArrayRef<PropertySlot> ExtractOp::getPropertySlots() { return kPositionSlots; }

ArrayRef<int64_t> ExtractOp::getStaticPosition() { return positionOf(getSlot(0)); }

// The source becomes operand 0 and the dynamic positions follow, the same order in which parse
// resolves them. The number of markers is not compared with the number of dynamic operands here;
// verify does that.
void ExtractOp::build(OpBuilder &builder, OperationState &state, Value source,
                      ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition) {
  state.addOperands(source);
  state.addOperands(dynamicPosition);
  state.getOrAddProperties<Properties>().slots[0] =
      builder.getDenseI64ArrayAttr(staticPosition);
  // Stays null when the source is not a vector or when there are more positions than dimensions.
  Type resultType;
  if (auto vectorType = dyn_cast<VectorType>(source.getType()))
    resultType = getPositionedType(vectorType, staticPosition.size());
  // An impossible position keeps the source type; verification reports it.
  state.addTypes(resultType ? resultType : source.getType());
}

ExtractOp ExtractOp::create(OpBuilder &builder, Location loc, Value source,
                            ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition) {
  return builder.create<ExtractOp>(loc, source, staticPosition, dynamicPosition);
}

LogicalResult ExtractOp::verify() {
  auto sourceType = dyn_cast<VectorType>(getSource().getType());
  if (!sourceType)
    return emitOpError("requires a vector source, found ") << getSource().getType();
  ArrayRef<int64_t> position = getStaticPosition();
  if (failed(verifyPosition(getOperation(), sourceType, "source", position,
                            getDynamicPosition())))
    return failure();
  // Not null at this point, because verifyPosition has already held the number of positions to the
  // rank. An empty position list on a vector of rank 1 or more expects the source type itself.
  Type expected = getPositionedType(sourceType, position.size());
  if (getType() != expected)
    return emitOpError("result type ") << getType() << " does not match the extracted type "
                                       << expected;
  return success();
}

// `%v[0, %i] : f32 from vector<2x4xf32>`
ParseResult ExtractOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand source;
  SmallVector<OpAsmParser::UnresolvedOperand, 2> dynamic;
  DenseI64ArrayAttr position;
  Type resultType;
  VectorType sourceType;
  // The types are written after the operands, so the operands stay unresolved until both types are
  // known. The source is resolved before the dynamic positions, which are given index type without
  // it being spelled out in the text.
  if (failed(parser.parseOperand(source)) || failed(parsePosition(parser, dynamic, position)) ||
      failed(parser.parseOptionalAttrDict(result.attributes)) ||
      failed(parser.parseColonType(resultType)) || failed(parser.parseKeyword("from")) ||
      failed(parser.parseType(sourceType)) ||
      failed(parser.resolveOperand(source, sourceType, result.operands)) ||
      failed(parser.resolveOperands(dynamic, parser.getBuilder().getIndexType(),
                                    result.operands)))
    return failure();
  result.getOrAddProperties<Properties>().slots[0] = position;
  // The result type is taken as written. Nothing here compares it with the source type and
  // position; that is left to verify.
  result.addTypes(resultType);
  return success();
}

// The position is shown by the bracketed list, so the dictionary carries just the discardable
// attributes and static_position is not written a second time.
void ExtractOp::print(OpAsmPrinter &printer) {
  printer << ' ' << getSource();
  printDynamicIndexList(printer, getOperation(), getDynamicPosition(), getStaticPosition());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getType() << " from " << getSource().getType();
}

//===----------------------------------------------------------------------===//
// InsertOp
//===----------------------------------------------------------------------===//

ArrayRef<PropertySlot> InsertOp::getPropertySlots() { return kPositionSlots; }

ArrayRef<int64_t> InsertOp::getStaticPosition() { return positionOf(getSlot(0)); }

// Maps an operand group to its start and length. Group 0 is the value to store, group 1 the
// destination, and group 2 takes everything that is left, which is the dynamic positions. With
// five operands group 2 is {2, 3}; with a single operand group 1 is {1, 0}.
std::pair<unsigned, unsigned> InsertOp::getVUKOperandIndexAndLength(unsigned index) {
  // Clamped so that an op with too few operands (not yet verified) never
  // yields a range past its operand list.
  unsigned count = getOperation()->getNumOperands();
  // A group that does not exist gives an empty range at the end of the operands.
  if (index > 2)
    return {count, 0};
  unsigned start = std::min(index, count);
  unsigned length = index == 2 ? count - start : std::min(1u, count - start);
  return {start, length};
}

OperandRange InsertOp::getVUKOperands(unsigned index) {
  auto [start, length] = getVUKOperandIndexAndLength(index);
  return getOperation()->getOperands().slice(start, length);
}

// The operands must be added in this order, because getVUKOperandIndexAndLength finds the groups
// by place. The result takes the type of the destination, however many positions there are.
void InsertOp::build(OpBuilder &builder, OperationState &state, Value valueToStore, Value dest,
                     ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition) {
  state.addOperands(valueToStore);
  state.addOperands(dest);
  state.addOperands(dynamicPosition);
  state.getOrAddProperties<Properties>().slots[0] =
      builder.getDenseI64ArrayAttr(staticPosition);
  state.addTypes(dest.getType());
}

InsertOp InsertOp::create(OpBuilder &builder, Location loc, Value valueToStore, Value dest,
                          ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition) {
  return builder.create<InsertOp>(loc, valueToStore, dest, staticPosition, dynamicPosition);
}

LogicalResult InsertOp::verify() {
  auto destType = dyn_cast<VectorType>(getDest().getType());
  if (!destType)
    return emitOpError("requires a vector destination, found ") << getDest().getType();
  ArrayRef<int64_t> position = getStaticPosition();
  if (failed(verifyPosition(getOperation(), destType, "destination", position,
                            getDynamicPosition())))
    return failure();
  // The value must have the type that an extract at the same position would give. For
  // vector<2x4xf32>, position [1] expects vector<4xf32> and position [1, 3] expects f32.
  Type expected = getPositionedType(destType, position.size());
  if (getValueToStore().getType() != expected)
    return emitOpError("inserted value type ")
           << getValueToStore().getType() << " does not match the expected type " << expected;
  if (getType() != destType)
    return emitOpError("result type ") << getType() << " does not match the destination type "
                                       << destType;
  return success();
}

// `%s, %v[0] : f32 into vector<4xf32>`
ParseResult InsertOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand value, dest;
  SmallVector<OpAsmParser::UnresolvedOperand, 2> dynamic;
  DenseI64ArrayAttr position;
  Type valueType;
  VectorType destType;
  // The type after `into` serves twice: it resolves the destination operand and becomes the result
  // type, so the text has no separate result type. The resolve calls follow the operand order of
  // build.
  if (failed(parser.parseOperand(value)) || failed(parser.parseComma()) ||
      failed(parser.parseOperand(dest)) || failed(parsePosition(parser, dynamic, position)) ||
      failed(parser.parseOptionalAttrDict(result.attributes)) ||
      failed(parser.parseColonType(valueType)) || failed(parser.parseKeyword("into")) ||
      failed(parser.parseType(destType)) ||
      failed(parser.resolveOperand(value, valueType, result.operands)) ||
      failed(parser.resolveOperand(dest, destType, result.operands)) ||
      failed(parser.resolveOperands(dynamic, parser.getBuilder().getIndexType(),
                                    result.operands)))
    return failure();
  result.getOrAddProperties<Properties>().slots[0] = position;
  result.addTypes(destType);
  return success();
}

void InsertOp::print(OpAsmPrinter &printer) {
  printer << ' ' << getValueToStore() << ", " << getDest();
  printDynamicIndexList(printer, getOperation(), getDynamicPosition(), getStaticPosition());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getValueToStore().getType() << " into " << getDest().getType();
}

//===----------------------------------------------------------------------===//
// ShapeCastOp
//===----------------------------------------------------------------------===//

void ShapeCastOp::build(OpBuilder &, OperationState &state, Type resultType, Value source) {
  state.addOperands(source);
  state.addTypes(resultType);
}

ShapeCastOp ShapeCastOp::create(OpBuilder &builder, Location loc, Type resultType,
                                Value source) {
  return builder.create<ShapeCastOp>(loc, resultType, source);
}

// Checks that the cast only regroups elements. From vector<2x4xf32> to vector<8xf32> passes, with
// 8 elements on both sides. From a vector with one scalable dimension to one with none fails, even
// where the sizes multiply to the same number.
LogicalResult ShapeCastOp::verify() {
  Type sourceType = getSource().getType();
  auto source = dyn_cast<VectorType>(sourceType);
  auto result = dyn_cast<VectorType>(getType());
  if (!source || !result)
    return emitOpError("requires vector source and result types, found ")
           << sourceType << " and " << getType();
  if (source.getElementType() != result.getElementType())
    return emitOpError("requires the same element type, found ")
           << source.getElementType() << " and " << result.getElementType();
  // A scalable dimension multiplies the count at run time, so the scalable
  // dimensions must match in number too.
  if (source.getNumElements() != result.getNumElements() ||
      source.getNumScalableDims() != result.getNumScalableDims())
    return emitOpError("source ") << source << " and result " << result
                                  << " hold different numbers of elements";
  return success();
}

// `%v : vector<2x4xf32> to vector<8xf32>`
ParseResult ShapeCastOp::parse(OpAsmParser &parser, OperationState &result) {
  return pelmo::detail::parseCastOpSyntax(parser, result);
}

void ShapeCastOp::print(OpAsmPrinter &printer) { pelmo::detail::printCastOpSyntax(printer, getOperation()); }

//===----------------------------------------------------------------------===//
// ExtractStridedSliceOp
//===----------------------------------------------------------------------===//

ArrayRef<PropertySlot> ExtractStridedSliceOp::getPropertySlots() {
  // The order is fixed: build and inferReturnTypes use slot 0 for the offsets, slot 1 for the
  // sizes and slot 2 for the strides.
  static const PropertySlot slots[] = {
      {"offsets", slotkind::isIntegerArray, "array of integers"},
      {"sizes", slotkind::isIntegerArray, "array of integers"},
      {"strides", slotkind::isIntegerArray, "array of integers"}};
  return slots;
}

// Works out the type of a slice taken over the leading dimensions, checking the arrays on the way.
// For vector<4x8xf32> with offset 1, size 2 and stride 2 in the first dimension, rows 1 and 3 are
// read and the type is vector<2x8xf32>. The element type never changes.
FailureOr<VectorType> ExtractStridedSliceOp::inferSliceType(
    Type sourceType, ArrayRef<int64_t> offsets, ArrayRef<int64_t> sizes,
    ArrayRef<int64_t> strides, function_ref<InFlightDiagnostic()> emitError) {
  // The failing checks below all leave through here, so a null emitError runs the same checks
  // without any message.
  auto fail = [&](auto &&...parts) -> LogicalResult {
    if (emitError) {
      InFlightDiagnostic diag = emitError();
      (diag << ... << parts);
    }
    return failure();
  };
  auto source = dyn_cast_if_present<VectorType>(sourceType);
  if (!source)
    return fail("requires a vector source, found ", sourceType);
  // Equal lengths let one index serve all three arrays in the loop below.
  if (offsets.size() != sizes.size() || offsets.size() != strides.size())
    return fail("requires offsets, sizes and strides of the same length, found ",
                offsets.size(), ", ", sizes.size(), " and ", strides.size());
  ArrayRef<int64_t> shape = source.getShape();
  ArrayRef<bool> scalable = source.getScalableDims();
  // Keeps i within shape and scalable in the loop below. Fewer entries than the rank are allowed.
  if (offsets.size() > shape.size())
    return fail("slices ", offsets.size(), " dimensions, but the source vector has rank ",
                shape.size());
  SmallVector<int64_t, 4> resultShape;
  SmallVector<bool, 4> resultScalable;
  for (size_t i = 0; i < offsets.size(); ++i) {
    // The full size of such a dimension is known only at run time, so a slice could not be checked
    // against it. Scalable dimensions after the sliced ones are accepted.
    if (scalable[i])
      return fail("cannot slice scalable dimension ", i);
    if (offsets[i] < 0 || offsets[i] >= shape[i])
      return fail("offset ", offsets[i], " is out of bounds for dimension ", i, " of size ",
                  shape[i]);
    // The range test below depends on this and on the offset check: a stride of 0 would divide by
    // zero, and an offset in bounds keeps the dividend from going negative. For a dimension of
    // size 8 with offset 1 and stride 3, the quotient is 6 / 3 = 2, so size 3 fits by reading
    // elements 1, 4 and 7, and size 4 is refused.
    if (sizes[i] < 1 || strides[i] < 1)
      return fail("requires positive sizes and strides, found size ", sizes[i],
                  " and stride ", strides[i], " for dimension ", i);
    // The last element read is offset + (size - 1) * stride; compared by
    // division so that large sizes cannot overflow.
    if ((sizes[i] - 1) > (shape[i] - 1 - offsets[i]) / strides[i])
      return fail("slice of dimension ", i, " (offset ", offsets[i], ", size ", sizes[i],
                  ", stride ", strides[i], ") runs past its size ", shape[i]);
    resultShape.push_back(sizes[i]);
    resultScalable.push_back(false);
  }
  // The remaining dimensions are kept whole, along with their scalable flags. With empty arrays
  // this loop copies the complete shape and the result equals the source type.
  for (size_t i = offsets.size(); i < shape.size(); ++i) {
    resultShape.push_back(shape[i]);
    resultScalable.push_back(scalable[i]);
  }
  return VectorType::get(resultShape, source.getElementType(), resultScalable);
}

// Works from the separate pieces of an op, so it needs no finished operation. A wrong operand
// count or a missing or ill-typed array fails without a message; a bad slice is reported when a
// location was given.
LogicalResult ExtractStridedSliceOp::inferReturnTypes(
    PelmoContext *, std::optional<Location> location, ValueRange operands,
    DictionaryAttr attributes, PropertyRef properties, RegionRange,
    SmallVectorImpl<Type> &inferredReturnTypes) {
  if (operands.size() != 1)
    return failure();
  // The three arrays come from the properties record when there is one,
  // else from the attribute list (a state being built).
  Attribute slots[3];
  // Slot i goes with table entry i in both sources. Once there is a properties record the
  // attribute list is not consulted, even for a slot that the record leaves empty.
  for (unsigned i = 0; i < 3; ++i) {
    if (properties)
      slots[i] = properties.as<Properties *>()->slots[i];
    else if (attributes)
      slots[i] = attributes.get(getPropertySlots()[i].name);
    // The casts further down rely on this check, both the one to ArrayAttr and the one applied to
    // each element.
    if (!slots[i] || !slotkind::isIntegerArray(slots[i]))
      return failure();
  }
  // There is no operation to call emitOpError on, so the prefix with the op name is put together
  // by hand. The lambda dereferences location and is therefore handed on only when a location is
  // set.
  auto emitError = [&]() -> InFlightDiagnostic {
    InFlightDiagnostic diag = pelmo::emitError(*location);
    diag << "'" << getOperationName() << "' op ";
    return diag;
  };
  // The integer lists are temporaries that last until the end of this call, which is long enough
  // because inferSliceType only reads them.
  FailureOr<VectorType> type = inferSliceType(
      operands[0].getType(), getIntegerArrayValues(cast<ArrayAttr>(slots[0])),
      getIntegerArrayValues(cast<ArrayAttr>(slots[1])),
      getIntegerArrayValues(cast<ArrayAttr>(slots[2])),
      location ? function_ref<InFlightDiagnostic()>(emitError)
               : function_ref<InFlightDiagnostic()>());
  if (failed(type))
    return failure();
  inferredReturnTypes.push_back(*type);
  return success();
}

void ExtractStridedSliceOp::build(OpBuilder &builder, OperationState &state, Value source,
                                  ArrayRef<int64_t> offsets, ArrayRef<int64_t> sizes,
                                  ArrayRef<int64_t> strides) {
  state.addOperands(source);
  Properties &props = state.getOrAddProperties<Properties>();
  props.slots[0] = builder.getI64ArrayAttr(offsets);
  props.slots[1] = builder.getI64ArrayAttr(sizes);
  props.slots[2] = builder.getI64ArrayAttr(strides);
  // In contrast to ExtractOp::build, a bad slice is fatal here and not left to the verifier, as
  // there is no result type to fall back on. The error call must not return, since *type is read
  // straight after it. The empty callback keeps the inference itself silent.
  FailureOr<VectorType> type = inferSliceType(source.getType(), offsets, sizes, strides, {});
  if (failed(type))
    pelmo::detail::reportFatalInferReturnTypesError(state);
  state.addTypes(*type);
}

ExtractStridedSliceOp ExtractStridedSliceOp::create(OpBuilder &builder, Location loc,
                                                    Value source, ArrayRef<int64_t> offsets,
                                                    ArrayRef<int64_t> sizes,
                                                    ArrayRef<int64_t> strides) {
  return builder.create<ExtractStridedSliceOp>(loc, source, offsets, sizes, strides);
}

LogicalResult ExtractStridedSliceOp::verify() {
  return inferSliceType(getSource().getType(), getOffsets(), getSizes(), getStrides(),
                        [this] { return emitOpError(); });
}

// `%v {offsets = [0], sizes = [2], strides = [1]} : vector<4xf32> to
// vector<2xf32>`: the three arrays are written in the attribute dictionary.
ParseResult ExtractStridedSliceOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand source;
  Type sourceType, resultType;
  if (failed(parser.parseOperand(source)))
    return failure();
  // Remembered before the dictionary is read, so that an error about one of its attributes points
  // at its start.
  SMLoc dictLoc = parser.getCurrentLocation();
  if (failed(parser.parseOptionalAttrDict(result.attributes)))
    return failure();
  // Checks the kind of the arrays that are present. A missing array gets through this step,
  // because verifySlotAttrs skips absent names.
  if (failed(pelmo::detail::verifySlotAttrs(
          getPropertySlots(), result.attributes,
          [&]() -> InFlightDiagnostic { return parser.emitError(dictLoc); })))
    return failure();
  if (failed(parser.parseColonType(sourceType)) || failed(parser.parseKeyword("to")) ||
      failed(parser.parseType(resultType)) ||
      failed(parser.resolveOperand(source, sourceType, result.operands)))
    return failure();
  // The written result type is used as it is, with no inference during parsing.
  result.addTypes(resultType);
  return success();
}

void ExtractStridedSliceOp::print(OpAsmPrinter &printer) {
  printer << ' ' << getSource();
  NamedAttrList attrs;
  // The three arrays are put back among the attributes, ahead of the discardable ones, because
  // parse expects them in the dictionary and not in a syntax of their own.
  populateInherentAttrs(getContext(), getProperties(), attrs);
  attrs.append(getOperation()->getDiscardableAttrs());
  printer.printOptionalAttrDict(attrs.getAttrs());
  printer << " : " << getSource().getType() << " to " << getType();
}

} // namespace vector
} // namespace pelmo
