//===- TestOps.cpp - Syntax, checks and hooks of the test ops -------------===//

#include "TestDialect.h"
#include "TestOpSyntax.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/PropertyConversion.h"

namespace pelmo {
namespace test {

namespace {
using EmitterFn = function_ref<InFlightDiagnostic()>;

bool isI32(Type type) { return type.isSignlessInteger(32); }

/// What test.widen accepts: a signless integer whose double width is sane.
bool isWidenableInteger(Type type) {
  // The signless test comes first because a type such as memref or index has no integer width to
  // ask for; the && keeps those from reaching getIntOrFloatBitWidth().
  return type.isSignlessInteger() &&
         type.getIntOrFloatBitWidth() <= WidenOp::kMaxInputWidth;
}

/// Index operands starting at operand #`first`.
LogicalResult verifyIndexOperands(Operation *op, unsigned first, unsigned count) {
  // `first` counts from the start of the whole operand list, so the diagnostic gives the operand's
  // number in the op, not in its index group. A count of 0 succeeds, as a rank-0 memref needs.
  for (unsigned i = first; i < first + count; ++i) {
    Type type = op->getOperand(i).getType();
    if (!type.isIndex())
      return op->emitOpError("operand #") << i << " must be index, but got " << type;
  }
  return success();
}

/// The number of indices must match the rank of the memref they address.
LogicalResult verifyIndexCount(Operation *op, MemRefType type, size_t numIndices) {
  // A base of memref<4x8xi32> takes two indices, and memref<i32> takes none.
  if (int64_t(numIndices) != type.getRank())
    return op->emitOpError("expected ") << type.getRank() << " indices, but found "
                                        << numIndices;
  return success();
}
} // namespace

//===----------------------------------------------------------------------===//
// AddOp
//===----------------------------------------------------------------------===//

void AddOp::build(OpBuilder &, OperationState &state, Value lhs, Value rhs) {
  // The result type comes from `lhs` alone, so the caller must pass two values of one type.
  state.addOperands({lhs, rhs});
  state.addTypes(lhs.getType());
}

ParseResult AddOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseBinaryOpSyntax(parser, result);
}

void AddOp::print(OpAsmPrinter &printer) {
  printBinaryOpSyntax(printer, getOperation(), getLhs().getType());
}

LogicalResult AddOp::verifyInvariantsImpl() {
  // The custom form writes one type, so the result must agree with it.
  Type operandType = getLhs().getType();
  Type resultType = getOperation()->getResult(0).getType();
  if (resultType != operandType)
    return emitOpError("result #0 must have the operand type ")
           << operandType << ", but got " << resultType;
  return success();
}

//===----------------------------------------------------------------------===//
// AccessOp
//===----------------------------------------------------------------------===//

ArrayRef<StringRef> AccessOp::getAttributeNames() {
  // The array is static because the returned ArrayRef points into it. The names stand in the order
  // in which populateInherentAttrs appends them.
  static const StringRef names[] = {"nontemporal", "operandSegmentSizes", "stride"};
  return names;
}

// Operands lie as base, indices, optional offset, and operandSegmentSizes holds the length of each
// group. The slice starts at 1 because the base group has exactly one element, which
// verifyInvariantsImpl enforces.
OperandRange AccessOp::getIndices() {
  return getOperation()->getOperands().slice(1, size_t(getProperties().operandSegmentSizes[1]));
}

// A null Value means the op has no offset, and callers test for it. With sizes {1, 2, 1} the
// offset is operand 1 + 2 = 3.
Value AccessOp::getOffset() {
  const auto &sizes = getProperties().operandSegmentSizes;
  if (sizes[2] == 0)
    return Value();
  return getOperation()->getOperand(unsigned(sizes[0] + sizes[1]));
}

// The optional parts are read in a fixed order: offset, nontemporal, stride. `stride 4
// nontemporal` therefore does not parse. Operands are collected by name first and resolved at the
// end, once the trailing type is known.
ParseResult AccessOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand base, offset;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> indices;
  if (parser.parseOperand(base) ||
      parser.parseOperandList(indices, OpAsmParser::Delimiter::Square))
    return failure();
  bool hasOffset = succeeded(parser.parseOptionalKeyword("offset"));
  if (hasOffset && parser.parseOperand(offset))
    return failure();

  Properties &props = result.getOrAddProperties<Properties>();
  Builder builder(parser.getContext());
  if (succeeded(parser.parseOptionalKeyword("nontemporal")))
    props.nontemporal = builder.getUnitAttr();
  // Without the keyword, props.stride stays as it was; populateDefaultProperties is what turns a
  // null stride into 1.
  if (succeeded(parser.parseOptionalKeyword("stride"))) {
    int32_t stride = 0;
    if (parser.parseInteger(stride))
      return failure();
    props.stride = builder.getI32IntegerAttr(stride);
  }

  MemRefType type;
  // The || chain stops at the first failure and its order matters: the type has to be parsed
  // before the base can be resolved, and operands must be appended as base, indices, offset to fit
  // the segment sizes set below. `%m[%i, %j] offset %o` gives {1, 2, 1}, and `%m[]` gives {1, 0,
  // 0}.
  if (parser.parseOptionalAttrDict(result.attributes) || parser.parseColonType(type) ||
      parser.resolveOperand(base, type, result.operands) ||
      parser.resolveOperands(indices, builder.getIndexType(), result.operands) ||
      (hasOffset && parser.resolveOperand(offset, builder.getI32Type(), result.operands)))
    return failure();
  props.operandSegmentSizes = {1, int32_t(indices.size()), hasOffset ? 1 : 0};
  result.addTypes(type.getElementType());
  return success();
}

void AccessOp::print(OpAsmPrinter &printer) {
  printer << ' ';
  printer.printOperand(getBase());
  printer << '[';
  printer.printOperands(getIndices());
  printer << ']';
  // The optional parts must come out in the order parse reads them, or the printed form will not
  // parse back.
  if (Value offset = getOffset()) {
    printer << " offset ";
    printer.printOperand(offset);
  }
  if (isNontemporal())
    printer << " nontemporal";
  // A stride of 1 is the default, so it is left out even if the input spelled it.
  if (getStride() != 1)
    printer << " stride " << int64_t(getStride());
  // The segment sizes are not written anywhere in the form; parse works them out again from the
  // operands it reads.
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getBase().getType();
}

LogicalResult AccessOp::verifyInvariantsImpl() {
  const Properties &props = getProperties();
  // The null test has to precede the type test, which reads the attribute's type.
  if (!props.stride)
    return emitOpError("requires attribute 'stride'");
  if (!isI32(props.stride.getType()))
    return emitOpError(
        "attribute 'stride' failed to satisfy constraint: 32-bit signless integer attribute");

  // The segment trait checked the sizes against the operand count; the
  // groups' own arities come next, before any accessor relies on them.
  const auto &sizes = props.operandSegmentSizes;
  if (sizes[0] != 1)
    return emitOpError("operand group starting at #0 requires 1 element, but found ")
           << sizes[0];
  if (sizes[2] > 1)
    return emitOpError("operand group starting at #")
           << (sizes[0] + sizes[1]) << " requires 0 or 1 element, but found " << sizes[2];

  Type baseType = getBase().getType();
  if (!isa<MemRefType>(baseType))
    return emitOpError("operand #0 must be memref of any type values, but got ") << baseType;
  if (failed(verifyIndexOperands(getOperation(), 1, unsigned(sizes[1]))))
    return failure();
  // An absent offset is a null Value and passes; its type is read only when there is one.
  if (Value offset = getOffset(); offset && !isI32(offset.getType()))
    return emitOpError("operand #")
           << (sizes[0] + sizes[1]) << " must be 32-bit signless integer, but got "
           << offset.getType();
  return success();
}

// Builds on verifyInvariantsImpl: the base is known to be a memref, so the cast holds, and the
// segment sizes can be used by getIndices(). What is left to check is how the parts fit together,
// plus the range of the stride.
LogicalResult AccessOp::verify() {
  auto type = cast<MemRefType>(getBase().getType());
  if (failed(verifyIndexCount(getOperation(), type, getIndices().size())))
    return failure();
  Type resultType = getOperation()->getResult(0).getType();
  if (resultType != type.getElementType())
    return emitOpError("result #0 must be the element type ")
           << type.getElementType() << " of the base, but got " << resultType;
  if (getStride() <= 0)
    return emitOpError("stride must be positive, but got ") << int64_t(getStride());
  return success();
}

void AccessOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
  // The effect is tied to the base operand, so an analysis can tell which memory is read. The
  // indices and the offset are plain values and carry no effect.
  effects.emplace_back(MemoryEffects::Read::get(), &getOperation()->getOpOperand(0));
}

// Fills a gap and keeps a stride that is already set. An op written without one ends up with an
// i32 1, which satisfies the check for a required 'stride'.
void AccessOp::populateDefaultProperties(OperationName name, Properties &props) {
  if (!props.stride)
    props.stride = IntegerAttr::get(IntegerType::get(name.getContext(), 32), 1);
}

// The first entry that fails to convert ends the work. The segment sizes go through a conversion
// of their own because that field holds plain integers, not an attribute.
LogicalResult AccessOp::setPropertiesFromAttr(Properties &props, Attribute attr,
                                              EmitterFn emitError) {
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  if (!dict || failed(convertPropertyAttr(dict, "stride", props.stride, emitError)) ||
      failed(convertPropertyAttr(dict, "nontemporal", props.nontemporal, emitError)))
    return failure();
  return convertSegmentSizesProperty(props.operandSegmentSizes,
                                     dict.get("operandSegmentSizes"), emitError);
}

// Going through populateInherentAttrs keeps the names in one place and leaves an unset stride or
// nontemporal out of the dictionary.
Attribute AccessOp::getPropertiesAsAttr(PelmoContext *context, const Properties &props) {
  NamedAttrList attrs;
  populateInherentAttrs(context, props, attrs);
  return attrs.getDictionary(context);
}

// Attributes are uniqued in their context, so equal ones share a pointer and hashing the pointer
// is enough. The segment sizes are hashed by content. Since addresses take part, the hash does not
// carry over from one run to another.
hash_code AccessOp::computePropertiesHash(const Properties &props) {
  return hash_combine(props.stride.getAsOpaquePointer(), props.nontemporal.getAsOpaquePointer(),
                      hash_combine_range(props.operandSegmentSizes.begin(),
                                         props.operandSegmentSizes.end()));
}

// There are two kinds of empty answer. nullopt means the name is not an inherent attribute of this
// op; an optional holding a null Attribute means the name is known but unset, as for nontemporal
// on an op without that keyword.
std::optional<Attribute> AccessOp::getInherentAttr(PelmoContext *context,
                                                   const Properties &props, StringRef name) {
  if (name == "stride")
    return Attribute(props.stride);
  if (name == "nontemporal")
    return Attribute(props.nontemporal);
  if (name == "operandSegmentSizes")
    return Attribute(DenseI32ArrayAttr::get(context, props.operandSegmentSizes));
  return std::nullopt;
}

// For stride and nontemporal, a null value or an attribute of the wrong kind clears the field,
// because dyn_cast_if_present gives null in both cases. Unknown names are ignored without a
// diagnostic.
void AccessOp::setInherentAttr(Properties &props, StringRef name, Attribute value) {
  if (name == "stride") {
    props.stride = dyn_cast_if_present<IntegerAttr>(value);
  } else if (name == "nontemporal") {
    props.nontemporal = dyn_cast_if_present<UnitAttr>(value);
  } else if (name == "operandSegmentSizes") {
    // Sizes of the wrong length are dropped, not half-applied.
    auto sizes = dyn_cast_if_present<DenseI32ArrayAttr>(value);
    // A null value also leaves the old sizes in place, unlike the two fields above.
    if (sizes && size_t(sizes.size()) == props.operandSegmentSizes.size())
      std::copy(sizes.asArrayRef().begin(), sizes.asArrayRef().end(),
                props.operandSegmentSizes.begin());
  }
}

void AccessOp::populateInherentAttrs(PelmoContext *context, const Properties &props,
                                     NamedAttrList &attrs) {
  if (props.nontemporal)
    attrs.append(StringAttr::get(context, "nontemporal"), props.nontemporal);
  attrs.append(StringAttr::get(context, "operandSegmentSizes"),
               DenseI32ArrayAttr::get(context, props.operandSegmentSizes));
  if (props.stride)
    attrs.append(StringAttr::get(context, "stride"), props.stride);
}

// Works on a bare attribute list, without an op. An absent entry passes here; a missing stride is
// caught by verifyInvariantsImpl. The emitter may be empty, in which case the caller gets the
// failure without a message.
LogicalResult AccessOp::verifyInherentAttrs(OperationName, NamedAttrList &attrs,
                                            EmitterFn emitError) {
  if (Attribute value = attrs.get("stride")) {
    auto stride = dyn_cast<IntegerAttr>(value);
    if (!stride || !isI32(stride.getType())) {
      if (emitError)
        emitError() << "attribute 'stride' failed to satisfy constraint: 32-bit signless "
                       "integer attribute";
      return failure();
    }
  }
  if (Attribute value = attrs.get("nontemporal"); value && !isa<UnitAttr>(value)) {
    if (emitError)
      emitError() << "attribute 'nontemporal' failed to satisfy constraint: unit attribute";
    return failure();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// StoreOp
//===----------------------------------------------------------------------===//

ParseResult StoreOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand value, base;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> indices;
  MemRefType type;
  // Left-to-right evaluation matters here: type.getElementType() is reached only after
  // parseColonType has filled `type`. In `%v, %m[%i] : memref<8xf32>`, %v resolves as f32, %m as
  // the memref and %i as index, appended in that order.
  if (parser.parseOperand(value) || parser.parseComma() || parser.parseOperand(base) ||
      parser.parseOperandList(indices, OpAsmParser::Delimiter::Square) ||
      parser.parseOptionalAttrDict(result.attributes) || parser.parseColonType(type) ||
      parser.resolveOperand(value, type.getElementType(), result.operands) ||
      parser.resolveOperand(base, type, result.operands) ||
      parser.resolveOperands(indices, IndexType::get(parser.getContext()), result.operands))
    return failure();
  return success();
}

void StoreOp::print(OpAsmPrinter &printer) {
  printer << ' ';
  printer.printOperand(getValue());
  printer << ", ";
  printer.printOperand(getBase());
  printer << '[';
  // Everything after the value and the base is an index, so this op needs no segment sizes.
  printer.printOperands(getOperation()->getOperands().drop_front(2));
  printer << ']';
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << getBase().getType();
}

LogicalResult StoreOp::verifyInvariantsImpl() {
  Type baseType = getBase().getType();
  if (!isa<MemRefType>(baseType))
    return emitOpError("operand #1 must be memref of any type values, but got ") << baseType;
  // The subtraction is unsigned and relies on the value and the base both being present.
  return verifyIndexOperands(getOperation(), 2, getOperation()->getNumOperands() - 2);
}

LogicalResult StoreOp::verify() {
  auto type = cast<MemRefType>(getBase().getType());
  if (failed(verifyIndexCount(getOperation(), type, getOperation()->getNumOperands() - 2)))
    return failure();
  if (getValue().getType() != type.getElementType())
    return emitOpError("operand #0 must be the element type ")
           << type.getElementType() << " of the base, but got " << getValue().getType();
  return success();
}

void StoreOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
  // Operand #1 is the base; the stored value at #0 is used but is not memory being written.
  effects.emplace_back(MemoryEffects::Write::get(), &getOperation()->getOpOperand(1));
}

//===----------------------------------------------------------------------===//
// WidenOp
//===----------------------------------------------------------------------===//

void WidenOp::build(OpBuilder &builder, OperationState &state, Value input) {
  // The operand has to be in `state` before the inference, which reads state.operands. A type that
  // cannot be widened, such as f32, ends in a fatal error here, so callers must check the type
  // beforehand.
  state.addOperands(input);
  SmallVector<Type, 1> types;
  if (failed(inferReturnTypes(builder.getContext(), state.location, state.operands,
                              state.attributes.getDictionary(builder.getContext()),
                              state.getRawProperties(), RegionRange(), types)))
    detail::reportFatalInferReturnTypesError(state);
  state.addTypes(types);
}

LogicalResult WidenOp::inferReturnTypes(PelmoContext *context, std::optional<Location>,
                                        ValueRange operands, DictionaryAttr, PropertyRef,
                                        RegionRange, SmallVectorImpl<Type> &inferredReturnTypes) {
  // Failure comes back without a diagnostic, which leaves the reporting to the caller. On success
  // the doubled type is appended: i8 gives i16, i32 gives i64.
  if (operands.size() != 1 || !isWidenableInteger(operands[0].getType()))
    return failure();
  unsigned width = operands[0].getType().getIntOrFloatBitWidth();
  inferredReturnTypes.push_back(IntegerType::get(context, 2 * width));
  return success();
}

ParseResult WidenOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand input;
  Type type;
  if (parser.parseOperand(input) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColon())
    return failure();
  // Taken before parseType moves the parser on, so that the error below points at the type.
  SMLoc typeLoc = parser.getCurrentLocation();
  if (parser.parseType(type) || parser.resolveOperand(input, type, result.operands))
    return failure();
  SmallVector<Type, 1> types;
  // The form names only the input type, so the result type is inferred from the resolved operand.
  // The limit is spelled as 64 in this message and in verifyInvariantsImpl, while the test uses
  // kMaxInputWidth; they have to change together.
  if (failed(inferReturnTypes(parser.getContext(), std::nullopt, result.operands,
                              DictionaryAttr(), PropertyRef(), RegionRange(), types)))
    return parser.emitError(typeLoc, "operand #0 must be signless integer of at most 64 "
                                     "bits, but got ")
           << type;
  result.addTypes(types);
  return success();
}

void WidenOp::print(OpAsmPrinter &printer) {
  Value input = getOperation()->getOperand(0);
  printer << ' ';
  printer.printOperand(input);
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : " << input.getType();
}

LogicalResult WidenOp::verifyInvariantsImpl() {
  Type type = getOperation()->getOperand(0).getType();
  if (!isWidenableInteger(type))
    return emitOpError("operand #0 must be signless integer of at most 64 bits, but got ")
           << type;
  return success();
}

} // namespace test
} // namespace pelmo
