//===- ArithOps.cpp - The "arith" dialect ---------------------------------===//

#include "pelmo/Dialect/Arith/ArithOps.h"

// Defines the arith dialect and its constant op, whose attribute sits in property slot 0 and whose
// result type must equal the type that attribute carries. getValueType decides which attributes
// count as constants, and the slot check, the parser and checkConstant all rely on it. The build
// methods and the parser can leave a value and type that disagree; verify catches that later,
// while materializeConstant asks the same question beforehand through isBuildableWith. Folding
// returns the stored attribute, and materializeConstant turns such an attribute back into an op.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::arith::ArithDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::arith::ConstantOp)

namespace pelmo {
namespace arith {

ArithDialect::ArithDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<ArithDialect>()) {
  addOperations<ConstantOp>();
}

ArithDialect::~ArithDialect() = default;

Operation *ArithDialect::materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                             Location loc) {
  // Tested before the builder is used, so a refused pair, such as an i32 value with type i64,
  // gives null and creates no op.
  if (!ConstantOp::isBuildableWith(value, type))
    return nullptr;
  return ConstantOp::create(builder, loc, type, value);
}

//===----------------------------------------------------------------------===//
// ConstantOp
//===----------------------------------------------------------------------===//

static bool isConstantValue(Attribute value) { return bool(ConstantOp::getValueType(value)); }

// The position in this array is the slot number: build and parse write `value` to slots[0], so a
// new slot must go after it. The array is static because the returned ArrayRef only points at it.
ArrayRef<PropertySlot> ConstantOp::getPropertySlots() {
  static const PropertySlot slots[] = {
      {"value", isConstantValue, "integer, float or dense elements attribute"}};
  return slots;
}

// A null result means the value is null or of another kind. Callers use it as the test for a
// usable constant, so a newly supported attribute kind has to be added here first.
Type ConstantOp::getValueType(Attribute value) {
  if (auto integer = dyn_cast_if_present<IntegerAttr>(value))
    return integer.getType();
  if (auto real = dyn_cast_if_present<FloatAttr>(value))
    return real.getType();
  if (auto elements = dyn_cast_if_present<DenseElementsAttr>(value))
    return elements.getType();
  return Type();
}

/// What a constant of `type` holding `value` must satisfy; `emitError` may
/// be null to ask quietly.
static LogicalResult checkConstant(Attribute value, Type type,
                                   function_ref<InFlightDiagnostic()> emitError) {
  Type valueType = ConstantOp::getValueType(value);
  // Must come first: the isa below needs a value that is present.
  if (!valueType) {
    if (emitError)
      emitError() << "requires 'value' to be an integer, float or dense elements attribute";
    return failure();
  }
  // valueType is non-null here, so passing this test also proves `type` non-null for the casts
  // that follow.
  if (valueType != type) {
    if (emitError)
      emitError() << "value type " << valueType << " does not match result type " << type;
    return failure();
  }
  if (isa<DenseElementsAttr>(value) && !isa<VectorType>(type)) {
    if (emitError)
      emitError() << "requires dense elements of a vector type, found " << type;
    return failure();
  }
  // Looks through vectors, so vector<4xsi32> is refused just like si32. Index and float types are
  // not IntegerType, give null here and pass.
  auto integer = dyn_cast<IntegerType>(getElementTypeOrSelf(type));
  if (integer && !integer.isSignless()) {
    if (emitError)
      emitError() << "requires a signless integer type, found " << type;
    return failure();
  }
  return success();
}

bool ConstantOp::isBuildableWith(Attribute value, Type type) {
  return type && succeeded(checkConstant(value, type, nullptr));
}

// Stores the pair unchecked; a mismatch shows up only when the op is verified.
void ConstantOp::build(OpBuilder &, OperationState &state, Type type, Attribute value) {
  state.getOrAddProperties<Properties>().slots[0] = value;
  state.addTypes(type);
}

// Needs an integer, float or dense elements attribute, since any other value yields a null result
// type.
void ConstantOp::build(OpBuilder &builder, OperationState &state, Attribute value) {
  build(builder, state, getValueType(value), value);
}

ConstantOp ConstantOp::create(OpBuilder &builder, Location loc, Type type, Attribute value) {
  return builder.create<ConstantOp>(loc, type, value);
}

ConstantOp ConstantOp::create(OpBuilder &builder, Location loc, Attribute value) {
  return builder.create<ConstantOp>(loc, value);
}

// The lambda runs only when a check fails, so a valid constant starts no diagnostic.
LogicalResult ConstantOp::verify() {
  return checkConstant(getValue(), getType(), [this] { return emitOpError(); });
}

OpFoldResult ConstantOp::fold(ArrayRef<Attribute>) { return getValue(); }

// `{attrs} value : type`. A typed literal (`0 : i32`, `dense<0.0> :
// vector<4xf32>`) carries its type; an untyped one (`true`) takes the type
// written after it, and the verifier compares the two.
ParseResult ConstantOp::parse(OpAsmParser &parser, OperationState &result) {
  if (failed(parser.parseOptionalAttrDict(result.attributes)))
    return failure();
  // Taken before the value is read, so that the error raised after the type still points at the
  // value.
  SMLoc valueLoc = parser.getCurrentLocation();
  Attribute value;
  if (failed(parser.parseAttribute(value)))
    return failure();
  Type type = getValueType(value);
  bool hasColon = succeeded(parser.parseOptionalColon());
  // With `0 : i32` the literal has already taken its type, so no colon is left and the type stays
  // i32. A colon still present here means a written type, which replaces the value's own.
  if (hasColon || !type) {
    // Reached when the value has no type and no colon follows; parseColon is called to report the
    // missing colon.
    if (!hasColon && failed(parser.parseColon()))
      return failure();
    if (failed(parser.parseType(type)))
      return failure();
  }
  // A value the record's generic form refuses would print, unverified, as
  // text and bytecode that do not read back.
  if (!isConstantValue(value))
    return parser.emitError(valueLoc)
           << "'" << getOperationName()
           << "' op requires 'value' to be an integer, float or dense elements attribute";
  result.getOrAddProperties<Properties>().slots[0] = value;
  result.addTypes(type);
  return success();
}

void ConstantOp::print(OpAsmPrinter &printer) {
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << ' ';
  // The type is left off here and written once below, so an i64 constant prints as `0 : i64`, with
  // the type spelled out.
  printer.printAttributeWithoutType(getValue());
  printer << " : " << getType();
}

} // namespace arith
} // namespace pelmo
