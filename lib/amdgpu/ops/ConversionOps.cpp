//===- ConversionOps.cpp - amdgpu small-float conversion operations -------===//
//
// Hand-written members of the conversion ops: their syntax, and the
// verifiers of the three truncations (which tie `existing` to the result)
// and of the matrix extension (which ties the scale placement to the source
// width). The routine members come from ConversionOps.opdef.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/ConversionOps.h"
#include "amdgpu/AMDGPUOps.h"

#include "TypePredicates.h"

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <optional>

#include "amdgpu/ops/ConversionOps.cpp.inc"

namespace pelmo::amdgpu {

namespace {

using UnresolvedOperand = OpAsmParser::UnresolvedOperand;

//===----------------------------------------------------------------------===//
// Syntax pieces the ops share
//===----------------------------------------------------------------------===//

/// An integer attribute read with i32 supplied, so that a bare integer is a
/// signless i32. Its range is the verifier's to judge.
ParseResult parseI32Attr(OpAsmParser &parser, IntegerAttr &attr) {
  return parser.parseAttribute(attr, parser.getBuilder().getI32Type());
}

/// `[attr]`, or `[keyword attr]` when `keyword` is not empty.
ParseResult parseBracketedIndex(OpAsmParser &parser, IntegerAttr &attr,
                                StringRef keyword = StringRef()) {
  if (parser.parseLSquare())
    return failure();
  if (!keyword.empty() && parser.parseKeyword(keyword))
    return failure();
  if (parseI32Attr(parser, attr))
    return failure();
  return parser.parseRSquare();
}

/// `keyword(attr)`.
ParseResult parseKeywordI32Attr(OpAsmParser &parser, StringRef keyword, IntegerAttr &attr) {
  if (parser.parseKeyword(keyword) || parser.parseLParen() || parseI32Attr(parser, attr))
    return failure();
  return parser.parseRParen();
}

/// A value, or the keyword "undef" standing for no value.
ParseResult parseOperandOrUndef(OpAsmParser &parser, std::optional<UnresolvedOperand> &operand) {
  UnresolvedOperand value;
  OptionalParseResult parsed = parser.parseOptionalOperand(value);
  if (!parsed.has_value())
    return parser.parseKeyword("undef");
  if (failed(*parsed))
    return failure();
  operand = value;
  return success();
}

/// The optional `existing` operand of the truncations: `into undef` or
/// `into %e` after the sources, and its type in an optional trailing
/// `into [type]`.
struct ExistingOperand {
  std::optional<UnresolvedOperand> value;
  SMLoc loc;
  SmallVector<Type, 1> types;

  /// `into undef` or `into %existing`, remembering where `existing` starts.
  ParseResult parseInto(OpAsmParser &parser) {
    if (parser.parseKeyword("into"))
      return failure();
    loc = parser.getCurrentLocation();
    return parseOperandOrUndef(parser, value);
  }

  /// The optional trailing `into [type]`, the type of `existing`.
  ParseResult parseTrailingType(OpAsmParser &parser) {
    if (failed(parser.parseOptionalKeyword("into")))
      return success();
    Type type;
    OptionalParseResult parsed = parser.parseOptionalType(type);
    if (!parsed.has_value())
      return success();
    if (failed(*parsed))
      return failure();
    types.push_back(type);
    return success();
  }

  /// Resolves `existing` against the trailing types, when it was written: a
  /// value without its type is a count mismatch. A type after "undef" has
  /// nothing to describe and is dropped.
  ParseResult resolve(OpAsmParser &parser, OperationState &result) const {
    if (!value)
      return success();
    return parser.resolveOperands(ArrayRef<UnresolvedOperand>(*value), types, loc,
                                  result.operands);
  }
};

/// The value, or "undef" for none.
void printOperandOrUndef(OpAsmPrinter &printer, Value value) {
  if (value)
    printer.printOperand(value);
  else
    printer << "undef";
}

/// `[attr]` or `[keyword attr]`, the integer without its type.
void printBracketedIndex(OpAsmPrinter &printer, IntegerAttr attr,
                         StringRef keyword = StringRef()) {
  printer << "[";
  if (!keyword.empty())
    printer << keyword << " ";
  printer.printAttributeWithoutType(attr);
  printer << "]";
}

/// ` into existing[keyword index]`, "undef" standing for no `existing`.
void printIntoExisting(OpAsmPrinter &printer, Value existing, IntegerAttr index,
                       StringRef keyword = StringRef()) {
  printer << " into ";
  printOperandOrUndef(printer, existing);
  printBracketedIndex(printer, index, keyword);
}

/// ` : source to result`, then ` into existing` when the op has one.
void printConversionTypes(OpAsmPrinter &printer, Type source, Type result, Value existing) {
  printer << " : " << source << " to " << result;
  if (existing)
    printer << " into " << existing.getType();
}

/// The rule the three truncations share: a given `existing` is what the
/// result is written over, so it has the result's type.
LogicalResult verifyExistingMatchesResult(Operation *op, Value existing) {
  if (!existing || op->getNumResults() != 1 || existing.getType() == op->getResult(0).getType())
    return success();
  return op->emitOpError("existing values must have same type as result");
}

} // namespace

//===----------------------------------------------------------------------===//
// amdgpu.ext_packed_fp8
//===----------------------------------------------------------------------===//

// %v[2] : vector<4xf8E4M3FN> to vector<2xf32>
ParseResult ExtPackedFp8Op::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand source;
  IntegerAttr index;
  Type sourceType, resultType;
  if (parser.parseOperand(source) || parseBracketedIndex(parser, index) || parser.parseColon() ||
      parser.parseType(sourceType) || parser.parseKeyword("to") || parser.parseType(resultType))
    return failure();
  result.getOrAddProperties<Properties>().index = index;
  result.addTypes(resultType);
  return parser.resolveOperand(source, sourceType, result.operands);
}

void ExtPackedFp8Op::print(OpAsmPrinter &printer) {
  printAttrDict(printer, {"index"});
  printer << " ";
  printer.printOperand(getSource());
  printBracketedIndex(printer, getIndexAttr());
  printConversionTypes(printer, getSource().getType(), getRes().getType(), Value());
}

//===----------------------------------------------------------------------===//
// amdgpu.scaled_ext_packed
//===----------------------------------------------------------------------===//

// %v[2], %s : vector<4xf8E5M2> to vector<2xf32>; the scale is always f32.
ParseResult ScaledExtPackedOp::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand source, scale;
  IntegerAttr index;
  Type sourceType, resultType;
  if (parser.parseOperand(source) || parseBracketedIndex(parser, index) || parser.parseComma() ||
      parser.parseOperand(scale) || parser.parseColon() || parser.parseType(sourceType) ||
      parser.parseKeyword("to") || parser.parseType(resultType))
    return failure();
  result.getOrAddProperties<Properties>().index = index;
  result.addTypes(resultType);
  if (parser.resolveOperand(source, sourceType, result.operands))
    return failure();
  return parser.resolveOperand(scale, parser.getBuilder().getF32Type(), result.operands);
}

void ScaledExtPackedOp::print(OpAsmPrinter &printer) {
  printAttrDict(printer, {"index"});
  printer << " ";
  printer.printOperand(getSource());
  printBracketedIndex(printer, getIndexAttr());
  printer << ", ";
  printer.printOperand(getScale());
  printConversionTypes(printer, getSource().getType(), getRes().getType(), Value());
}

//===----------------------------------------------------------------------===//
// amdgpu.scaled_ext_packed_matrix
//===----------------------------------------------------------------------===//

// %v scale(%s) blockSize(32) firstScaleLane(0) firstScaleByte(2)
//   : vector<8xf4E2M1FN>, vector<4xf8E8M0FNU> -> vector<8xf16>
ParseResult ScaledExtPackedMatrixOp::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand source, scale;
  if (parser.parseOperand(source) || parser.parseKeyword("scale") || parser.parseLParen())
    return failure();
  IntegerAttr blockSize, firstScaleLane, firstScaleByte;
  if (parser.parseOperand(scale) || parser.parseRParen() ||
      parseKeywordI32Attr(parser, "blockSize", blockSize) ||
      parseKeywordI32Attr(parser, "firstScaleLane", firstScaleLane) ||
      parseKeywordI32Attr(parser, "firstScaleByte", firstScaleByte))
    return failure();
  Type sourceType, resultType;
  VectorType scaleType;
  if (parser.parseColon() || parser.parseType(sourceType) || parser.parseComma() ||
      parser.parseType(scaleType) || parser.parseArrow() || parser.parseType(resultType))
    return failure();
  Properties &properties = result.getOrAddProperties<Properties>();
  properties.blockSize = blockSize;
  properties.firstScaleLane = firstScaleLane;
  properties.firstScaleByte = firstScaleByte;
  result.addTypes(resultType);
  if (parser.resolveOperand(source, sourceType, result.operands))
    return failure();
  return parser.resolveOperand(scale, scaleType, result.operands);
}

void ScaledExtPackedMatrixOp::print(OpAsmPrinter &printer) {
  const Properties &properties = getProperties();
  printAttrDict(printer, {"blockSize", "firstScaleLane", "firstScaleByte"});
  printer << " ";
  printer.printOperand(getSource());
  printer << " scale(";
  printer.printOperand(getScale());
  printer << ")";
  const std::pair<StringRef, IntegerAttr> clauses[] = {{"blockSize", properties.blockSize},
                                                       {"firstScaleLane", properties.firstScaleLane},
                                                       {"firstScaleByte", properties.firstScaleByte}};
  for (const auto &[keyword, attr] : clauses) {
    printer << " " << keyword << "(";
    printer.printAttributeWithoutType(attr);
    printer << ")";
  }
  printer << " : " << getSource().getType() << ", " << getScale().getType() << " -> "
          << getRes().getType();
}

LogicalResult ScaledExtPackedMatrixOp::verify() {
  // The generated checks leave f4, f6 and f8 sources; called on an op that
  // skipped them, a source of any other width takes the f4/f6 rules.
  Value source = getSource();
  unsigned width = source ? getElementTypeOrSelf(source.getType()).getIntOrFloatBitWidth() : 0;
  uint32_t blockSize = getBlockSize(), lane = getFirstScaleLane(), byte = getFirstScaleByte();
  if (width == 8) {
    if (blockSize == 16 && !(lane == 0 && byte == 0) && !(lane == 16 && byte == 2))
      return emitOpError("blockSize of 16 can only have (firstScaleLane, firstScaleByte) be (0, 0) "
                         "or (16, 2) for f8.");
    return success();
  }
  if (blockSize == 16) {
    if (byte != 0 && byte != 1)
      return emitOpError("blockSize of 16 can only have firstScaleByte be 0 or 1 for f4 and f6.");
    return success();
  }
  if (byte != 0 && byte != 2)
    return emitOpError("blockSize of 32 can only have firstScaleByte be 0 or 2 for f4 and f6.");
  return success();
}

//===----------------------------------------------------------------------===//
// amdgpu.packed_trunc_2xfp8
//===----------------------------------------------------------------------===//

// %a, undef into undef[word 0] : f32 to vector<4xf8E4M3FNUZ>
// %a, %b into %e[word 1] : f32 to vector<4xf8E5M2> into vector<4xf8E5M2>
ParseResult PackedTrunc2xFp8Op::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand sourceA;
  std::optional<UnresolvedOperand> sourceB;
  ExistingOperand existing;
  IntegerAttr wordIndex;
  FloatType sourceAType;
  VectorType resultType;
  if (parser.parseOperand(sourceA) || parser.parseComma() ||
      parseOperandOrUndef(parser, sourceB) || existing.parseInto(parser) ||
      parseBracketedIndex(parser, wordIndex, "word") || parser.parseColon() ||
      parser.parseType(sourceAType) || parser.parseKeyword("to") ||
      parser.parseType(resultType) || existing.parseTrailingType(parser))
    return failure();
  Properties &properties = result.getOrAddProperties<Properties>();
  properties.wordIndex = wordIndex;
  properties.operandSegmentSizes = {1, sourceB ? 1 : 0, existing.value ? 1 : 0};
  result.addTypes(resultType);
  if (parser.resolveOperand(sourceA, sourceAType, result.operands))
    return failure();
  // sourceB is written without a type: it is always an f32.
  if (sourceB &&
      parser.resolveOperand(*sourceB, parser.getBuilder().getF32Type(), result.operands))
    return failure();
  return existing.resolve(parser, result);
}

void PackedTrunc2xFp8Op::print(OpAsmPrinter &printer) {
  opsupport::OperandGroups<PackedTrunc2xFp8Op> groups(*this);
  Value sourceA = groups.value(0), existing = groups.value(2);
  printAttrDict(printer, {"operandSegmentSizes", "wordIndex"});
  printer << " ";
  printer.printOperand(sourceA);
  printer << ", ";
  printOperandOrUndef(printer, groups.value(1));
  printIntoExisting(printer, existing, getWordIndexAttr(), "word");
  printConversionTypes(printer, sourceA.getType(), getRes().getType(), existing);
}

LogicalResult PackedTrunc2xFp8Op::verify() {
  return verifyExistingMatchesResult(getOperation(), getExisting());
}

//===----------------------------------------------------------------------===//
// amdgpu.packed_stoch_round_fp8
//===----------------------------------------------------------------------===//

// %v + %r into undef[2] : f32 to vector<4xf8E5M2FNUZ>; %r is always an i32.
ParseResult PackedStochRoundFp8Op::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand source, stochasticInput;
  ExistingOperand existing;
  IntegerAttr storeIndex;
  FloatType sourceType;
  VectorType resultType;
  if (parser.parseOperand(source) || parser.parsePlus() || parser.parseOperand(stochasticInput) ||
      existing.parseInto(parser) ||
      parseBracketedIndex(parser, storeIndex) || parser.parseColon() ||
      parser.parseType(sourceType) || parser.parseKeyword("to") ||
      parser.parseType(resultType) || existing.parseTrailingType(parser))
    return failure();
  result.getOrAddProperties<Properties>().storeIndex = storeIndex;
  result.addTypes(resultType);
  if (parser.resolveOperand(source, sourceType, result.operands) ||
      parser.resolveOperand(stochasticInput, parser.getBuilder().getI32Type(), result.operands))
    return failure();
  return existing.resolve(parser, result);
}

void PackedStochRoundFp8Op::print(OpAsmPrinter &printer) {
  Value existing = getExisting();
  printAttrDict(printer, {"storeIndex"});
  printer << " ";
  printer.printOperand(getSource());
  printer << " + ";
  printer.printOperand(getStochasticInput());
  printIntoExisting(printer, existing, getStoreIndexAttr());
  printConversionTypes(printer, getSource().getType(), getRes().getType(), existing);
}

LogicalResult PackedStochRoundFp8Op::verify() {
  return verifyExistingMatchesResult(getOperation(), getExisting());
}

//===----------------------------------------------------------------------===//
// amdgpu.packed_scaled_trunc
//===----------------------------------------------------------------------===//

// %v into undef[1], %s : vector<2xf32> to vector<4xf8E4M3FN>; the scale is
// always f32.
ParseResult PackedScaledTruncOp::parse(OpAsmParser &parser, OperationState &result) {
  if (parseCheckedAttrDict(parser, result, &verifyInherentAttrs))
    return failure();
  UnresolvedOperand source, scale;
  ExistingOperand existing;
  IntegerAttr index;
  VectorType sourceType;
  Type resultType;
  if (parser.parseOperand(source) || existing.parseInto(parser) ||
      parseBracketedIndex(parser, index) || parser.parseComma() || parser.parseOperand(scale) ||
      parser.parseColon() || parser.parseType(sourceType) || parser.parseKeyword("to") ||
      parser.parseType(resultType) || existing.parseTrailingType(parser))
    return failure();
  result.getOrAddProperties<Properties>().index = index;
  result.addTypes(resultType);
  if (parser.resolveOperand(source, sourceType, result.operands) ||
      parser.resolveOperand(scale, parser.getBuilder().getF32Type(), result.operands))
    return failure();
  return existing.resolve(parser, result);
}

void PackedScaledTruncOp::print(OpAsmPrinter &printer) {
  Value existing = getExisting();
  printAttrDict(printer, {"index"});
  printer << " ";
  printer.printOperand(getSource());
  printIntoExisting(printer, existing, getIndexAttr());
  printer << ", ";
  printer.printOperand(getScale());
  printConversionTypes(printer, getSource().getType(), getRes().getType(), existing);
}

LogicalResult PackedScaledTruncOp::verify() {
  return verifyExistingMatchesResult(getOperation(), getExisting());
}

} // namespace pelmo::amdgpu
