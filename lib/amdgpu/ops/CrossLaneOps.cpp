//===- CrossLaneOps.cpp - amdgpu cross-lane operations --------------------===//
//
// Hand-written members of the cross-lane ops: syntax, the DPP permutation
// rules, the permlane swap row length, result types and (no) effects.
// Everything routine comes from CrossLaneOps.cpp.inc.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/CrossLaneOps.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <cstdint>

namespace pelmo::amdgpu {
namespace {

//===----------------------------------------------------------------------===//
// Tests used by the generated type checkers
//===----------------------------------------------------------------------===//

/// A rank-1 vector without scalable dimensions whose element passes
/// `element`.
template <typename ElementTest> inline bool isFixedRank1VectorOf(Type type, ElementTest element) {
  auto vector = dyn_cast<VectorType>(type);
  return vector && vector.getRank() == 1 && !vector.isScalable() &&
         element(vector.getElementType());
}

/// Integers of any signedness and floats, up to 64 bits.
inline bool isDPPElementType(Type type) {
  return (isa<IntegerType>(type) || isa<FloatType>(type)) && type.getIntOrFloatBitWidth() <= 64;
}

/// What amdgpu.dpp moves: such an element, or a fixed rank-1 vector of them.
inline bool isDPPValueType(Type type) {
  return isDPPElementType(type) || isFixedRank1VectorOf(type, isDPPElementType);
}

/// Signless integers of any width and every float.
inline bool isCrossLaneElementType(Type type) { return type.isSignlessIntOrFloat(); }

/// What the permlane and swizzle ops move: such an element, or a fixed
/// rank-1 vector of them.
inline bool isCrossLaneValueType(Type type) {
  return isCrossLaneElementType(type) || isFixedRank1VectorOf(type, isCrossLaneElementType);
}

} // namespace
} // namespace pelmo::amdgpu

#include "amdgpu/ops/CrossLaneOps.cpp.inc"

namespace pelmo::amdgpu {
namespace {

//===----------------------------------------------------------------------===//
// What the four ops share
//===----------------------------------------------------------------------===//

/// The result takes the type of operand `Source`; no type without it.
template <unsigned Source>
LogicalResult inferFromOperand(ValueRange operands, SmallVectorImpl<Type> &inferred) {
  if (operands.size() <= Source)
    return failure();
  inferred.assign(1, operands[Source].getType());
  return success();
}

/// The quick form of the inferred-type check: the result already has the
/// type of operand `Source`.
template <unsigned Source> bool hasTypeOfOperand(Operation *op) {
  return op->getNumOperands() > Source && op->getNumResults() == 1 &&
         op->getResult(0).getType() == op->getOperand(Source).getType();
}

/// `{dict} : type`: the one type is the result's, and every operand
/// written without a type has it too.
template <typename OpT>
ParseResult parseAttrDictAndType(OpAsmParser &parser, OperationState &result, Type &type) {
  if (parseCheckedAttrDict(parser, result, &OpT::verifyInherentAttrs) ||
      parser.parseColonType(type))
    return failure();
  result.addTypes(type);
  return success();
}

/// An integer written among the op's tokens, read as a signless i32 (a
/// literal that does not fit is an error of the literal).
ParseResult parseI32Token(OpAsmParser &parser, IntegerAttr &value) {
  return parser.parseAttribute(value, parser.getBuilder().getI32Type());
}

bool isI32Value(IntegerAttr attr, uint32_t value) {
  return attr && attr.getType().isSignlessInteger(32) && uint32_t(attr.getUInt()) == value;
}

bool isFalse(BoolAttr flag) { return flag && !flag.getValue(); }

/// The names of the printed dictionary to leave out: `always`, then each
/// of `flags` whose condition holds.
class ElidedNames {
public:
  ElidedNames() = default;
  template <size_t N> explicit ElidedNames(const StringRef (&always)[N]) {
    for (StringRef name : always)
      names[count++] = name;
  }
  void addIf(bool condition, StringRef name) {
    if (condition)
      names[count++] = name;
  }
  operator ArrayRef<StringRef>() const { return ArrayRef<StringRef>(names, count); }

private:
  StringRef names[5];
  size_t count = 0;
};

/// ` : type` of the op's result.
void printResultType(OpAsmPrinter &printer, Operation *op) {
  printer << " : ";
  printer.printType(op->getResult(0).getType());
}

//===----------------------------------------------------------------------===//
// DPP permutation rules
//===----------------------------------------------------------------------===//

/// A quad_perm lane: an integer whose whole value, read signed at its own
/// width, is 0 to 3 (so a wide integer is never cut down to a valid lane).
bool isQuadPermLane(Attribute element) {
  auto integer = dyn_cast<IntegerAttr>(element);
  if (!integer)
    return false;
  APInt value = integer.getValue();
  return !value.isNegative() && value.getActiveBits() <= 2;
}

constexpr uint32_t kLastRowKind = uint32_t(DPPPerm::row_ror);
constexpr uint32_t kLastKind = uint32_t(DPPPerm::row_bcast_31);

} // namespace

//===----------------------------------------------------------------------===//
// amdgpu.dpp
//===----------------------------------------------------------------------===//

ParseResult DPPOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand operands[2];
  DPPPermAttr kind;
  if (parser.parseOperand(operands[0]) || parser.parseOperand(operands[1]) ||
      parser.parseCustomAttributeWithFallback(kind))
    return failure();
  Properties &properties = result.getOrAddProperties<Properties>();
  properties.kind = kind;
  if (succeeded(parser.parseOptionalLParen())) {
    Attribute argument;
    if (parser.parseAttribute(argument) || parser.parseRParen())
      return failure();
    properties.permArgument = argument;
  }
  Type type;
  if (parseAttrDictAndType<DPPOp>(parser, result, type))
    return failure();
  return parser.resolveOperands(operands, type, result.operands);
}

void DPPOp::print(OpAsmPrinter &printer) {
  Operation *op = getOperation();
  DPPPermAttr kind = getKindAttr();
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer << " ";
  printer.printOperand(op->getOperand(1));
  printer << " ";
  StringRef keyword = stringifyDPPPerm(kind.getValue());
  if (keyword.empty())
    printer.printAttribute(kind);
  else
    printer << keyword;
  if (Attribute argument = getPermArgumentAttr()) {
    printer << "(";
    printer.printAttribute(argument);
    printer << ")";
  }
  static const StringRef always[] = {"kind", "permArgument"};
  ElidedNames elided(always);
  elided.addIf(isI32Value(getRowMaskAttr(), 15), "row_mask");
  elided.addIf(isI32Value(getBankMaskAttr(), 15), "bank_mask");
  elided.addIf(isFalse(getBoundCtrlAttr()), "bound_ctrl");
  printAttrDict(printer, elided);
  printResultType(printer, op);
}

LogicalResult DPPOp::verify() {
  uint32_t kind = uint32_t(getKind());
  Attribute argument = getPermArgumentAttr();
  if (kind == uint32_t(DPPPerm::quad_perm)) {
    auto lanes = dyn_cast_if_present<ArrayAttr>(argument);
    if (!lanes || lanes.size() != 4)
      return emitOpError("quad_perm attribute must have exactly 4 elements");
    for (Attribute lane : lanes)
      if (!isQuadPermLane(lane))
        return emitOpError("Each element of quad_perm must be in the range [0, 3]");
    return success();
  }
  if (kind <= kLastRowKind) {
    if (!argument)
      return emitOpError("Attribute '") << stringifyDPPPerm(getKind()) << "' value not specified";
    // An array or a unit argument is not looked at for these kinds.
    if (auto amount = dyn_cast<IntegerAttr>(argument)) {
      uint32_t value = uint32_t(amount.getUInt());
      if (value < 1 || value > 15)
        return emitOpError("Attribute value must be between 1 and 15");
    }
    return success();
  }
  if (kind <= kLastKind) {
    if (argument && !isa<UnitAttr>(argument))
      return emitOpError("Expected unit attribute for permArgument, but found non-trivial argument");
    return success();
  }
  // A guard only: DPPPermAttr refuses kinds without a keyword.
  return emitOpError("unknown DPP permutation kind ") << kind;
}

LogicalResult DPPOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                      ValueRange operands, DictionaryAttr, PropertyRef,
                                      RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromOperand<1>(operands, inferred);
}

bool DPPOp::hasInferredResultTypes() { return hasTypeOfOperand<1>(getOperation()); }

//===----------------------------------------------------------------------===//
// amdgpu.permlane_swap
//===----------------------------------------------------------------------===//

ParseResult PermlaneSwapOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand src;
  IntegerAttr rowLength;
  if (parser.parseOperand(src) || parseI32Token(parser, rowLength))
    return failure();
  result.getOrAddProperties<Properties>().row_length = rowLength;
  Type type;
  if (parseAttrDictAndType<PermlaneSwapOp>(parser, result, type))
    return failure();
  return parser.resolveOperand(src, type, result.operands);
}

void PermlaneSwapOp::print(OpAsmPrinter &printer) {
  Operation *op = getOperation();
  IntegerAttr rowLength = getRowLengthAttr();
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer << " ";
  printer.printAttributeWithoutType(rowLength);
  static const StringRef always[] = {"row_length"};
  ElidedNames elided(always);
  elided.addIf(isFalse(getFetchInactiveAttr()), "fetch_inactive");
  elided.addIf(isFalse(getBoundCtrlAttr()), "bound_ctrl");
  printAttrDict(printer, elided);
  printResultType(printer, op);
}

LogicalResult PermlaneSwapOp::verify() {
  uint32_t rowLength = getRowLength();
  if (rowLength != 16 && rowLength != 32)
    return emitOpError("row_length attribute must either be 16 or 32.");
  return success();
}

LogicalResult PermlaneSwapOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                               ValueRange operands, DictionaryAttr, PropertyRef,
                                               RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromOperand<0>(operands, inferred);
}

bool PermlaneSwapOp::hasInferredResultTypes() { return hasTypeOfOperand<0>(getOperation()); }

//===----------------------------------------------------------------------===//
// amdgpu.permlane_var
//===----------------------------------------------------------------------===//

ParseResult PermlaneVarOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand src, laneSel;
  if (parser.parseOperand(src) || parser.parseComma() || parser.parseOperand(laneSel))
    return failure();
  result.getOrAddProperties<Properties>();
  Type type;
  if (parseAttrDictAndType<PermlaneVarOp>(parser, result, type) ||
      parser.resolveOperand(src, type, result.operands))
    return failure();
  return parser.resolveOperand(laneSel, parser.getBuilder().getI32Type(), result.operands);
}

void PermlaneVarOp::print(OpAsmPrinter &printer) {
  Operation *op = getOperation();
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer << ", ";
  printer.printOperand(op->getOperand(1));
  ElidedNames elided;
  elided.addIf(isFalse(getCrossAttr()), "cross");
  elided.addIf(isFalse(getFetchInactiveAttr()), "fetch_inactive");
  elided.addIf(isFalse(getBoundCtrlAttr()), "bound_ctrl");
  printAttrDict(printer, elided);
  printResultType(printer, op);
}

LogicalResult PermlaneVarOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                              ValueRange operands, DictionaryAttr, PropertyRef,
                                              RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromOperand<0>(operands, inferred);
}

bool PermlaneVarOp::hasInferredResultTypes() { return hasTypeOfOperand<0>(getOperation()); }

//===----------------------------------------------------------------------===//
// amdgpu.swizzle_bitmode
//===----------------------------------------------------------------------===//

ParseResult SwizzleBitModeOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand src;
  if (parser.parseOperand(src))
    return failure();
  // Each mask goes into the record as soon as it is read.
  Properties &properties = result.getOrAddProperties<Properties>();
  for (IntegerAttr *mask : {&properties.and_mask, &properties.or_mask, &properties.xor_mask})
    if (parseI32Token(parser, *mask))
      return failure();
  Type type;
  if (parseAttrDictAndType<SwizzleBitModeOp>(parser, result, type))
    return failure();
  return parser.resolveOperand(src, type, result.operands);
}

void SwizzleBitModeOp::print(OpAsmPrinter &printer) {
  Operation *op = getOperation();
  const Properties &properties = getProperties();
  IntegerAttr masks[] = {properties.and_mask, properties.or_mask, properties.xor_mask};
  printer << " ";
  printer.printOperand(op->getOperand(0));
  for (IntegerAttr mask : masks) {
    printer << " ";
    printer.printAttributeWithoutType(mask);
  }
  static const StringRef always[] = {"and_mask", "or_mask", "xor_mask"};
  printAttrDict(printer, always);
  printResultType(printer, op);
}

LogicalResult SwizzleBitModeOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                                 ValueRange operands, DictionaryAttr, PropertyRef,
                                                 RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromOperand<0>(operands, inferred);
}

bool SwizzleBitModeOp::hasInferredResultTypes() { return hasTypeOfOperand<0>(getOperation()); }

} // namespace pelmo::amdgpu
