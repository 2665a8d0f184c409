//===- MatrixOps.cpp - amdgpu matrix operations ---------------------------===//
//
// Hand-written members of the matrix ops: syntax, verifiers, result types.
// The routine members come from MatrixOps.opdef (included at the end).
//
//===----------------------------------------------------------------------===//

#include "amdgpu/MatrixOps.h"
#include "amdgpu/AMDGPUOps.h"

#include "TypePredicates.h"

#include "pelmo/Dialect/Utils/IndexingUtils.h"
#include "pelmo/Dialect/Vector/VectorOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

using namespace pelmo;
using namespace pelmo::amdgpu;

//===----------------------------------------------------------------------===//
// Tests used by the generated constraint checkers
//===----------------------------------------------------------------------===//

namespace pelmo::amdgpu {
namespace {

// The `SI` tests here and below accept signless integers only: an `i16` passes, an explicitly
// signed or unsigned 16-bit integer does not.
bool isF16OrBF16OrSI16Element(Type t) { return t.isF16() || t.isBF16() || t.isSignlessInteger(16); }
bool isSI4Element(Type t) { return t.isSignlessInteger(4); }
bool isSI8Element(Type t) { return t.isSignlessInteger(8); }
bool isSI32Element(Type t) { return t.isSignlessInteger(32); }
bool isF32OrSI32Element(Type t) { return t.isF32() || t.isSignlessInteger(32); }
// Unlike the signless tests above, `isInteger` asks only about the width, so signed and unsigned
// 4-bit integers pass as well. Swapping one family for the other changes which types an op
// accepts.
bool isI4Element(Type t) { return t.isInteger(4); }
bool isI8Element(Type t) { return t.isInteger(8); }
bool isSI16Element(Type t) { return t.isSignlessInteger(16); }
bool isE8M0OrE4M3FNElement(Type t) { return isE8M0Element(t) || isa<Float8E4M3FNType>(t); }
bool isSI8OrOcpF8Element(Type t) { return t.isSignlessInteger(8) || isOcpF8Element(t); }
bool isF6OrF4Element(Type t) {
  // Two 6-bit formats and one 4-bit format are listed by exact type, so another float of the same
  // width is rejected.
  return isa<Float6E2M3FNType>(t) || isa<Float6E3M2FNType>(t) || isa<Float4E2M1FNType>(t);
}

/// The attribute's value, read as a signed 64-bit number, is in `values`.
bool matrixValueIn(IntegerAttr attr, std::initializer_list<int64_t> values) {
  // The attribute is dereferenced without a test, so it must not be null. Sign extension means an
  // i32 holding all one bits compares as -1, not as 4294967295.
  int64_t value = attr.getValue().getSExtValue();
  for (int64_t candidate : values)
    if (value == candidate)
      return true;
  return false;
}

/// A vector's element count and element type; anything else counts as one
/// element of its own type. Counts stay 64 bits wide: narrowed, a huge vector
/// would pass for a short one.
struct Shape {
  uint64_t length;
  Type element;
};
Shape shapeOf(Type type) {
  // `vector<4xf32>` gives {4, f32} and a bare `f64` gives {1, f64}, which lets the mfma verifier
  // treat scalar and vector operands by the same arithmetic.
  if (auto vector = dyn_cast<VectorType>(type))
    return {uint64_t(vector.getNumElements()), vector.getElementType()};
  return {1, type};
}

// Only the width counts, so two different 8-bit formats both qualify. The mfma verifier relies on
// this to let A and B use different formats.
bool isSmallFloat(Type t) { return t.isFloat(8) || t.isFloat(6) || t.isFloat(4); }

/// Every matrix op gives its result the accumulator's type (operand #2).
LogicalResult inferFromAccumulator(ValueRange operands, SmallVectorImpl<Type> &inferred) {
  // A list that is too short is reported as a failure, because reading `operands[2]` from it would
  // run past the end.
  if (operands.size() < 3)
    return failure();
  // `assign` replaces whatever the caller's vector held, so exactly one type is left in it.
  inferred.assign(1, operands[2].getType());
  return success();
}

/// `%a * %b + %c`, remembering each operand (with its location).
ParseResult parseMultiplyAdd(OpAsmParser &parser, OpAsmParser::UnresolvedOperand (&operands)[3]) {
  // A failed parse step converts to true, so the `||` chain stops at the first token that does not
  // fit. The operands stay unresolved here because their types come only at the end of the line.
  if (parser.parseOperand(operands[0]) || parser.parseStar() ||
      parser.parseOperand(operands[1]) || parser.parsePlus() || parser.parseOperand(operands[2]))
    return failure();
  return success();
}

/// `: tA, tB, tC`, then the operands resolved in order and the result typed
/// like the accumulator.
ParseResult parseThreeTypesAndResolve(OpAsmParser &parser,
                                      OpAsmParser::UnresolvedOperand (&operands)[3],
                                      OperationState &result) {
  Type types[3];
  if (parser.parseColon() || parser.parseType(types[0]) || parser.parseComma() ||
      parser.parseType(types[1]) || parser.parseComma() || parser.parseType(types[2]))
    return failure();
  // The result type is not written separately in the text: the third type serves both the
  // accumulator and the result, the same rule that `inferFromAccumulator` applies.
  result.addTypes(types[2]);
  // `resolveOperand` appends to `result.operands`, so the loop order fixes the operand numbers.
  // The accumulator must land at position 2, where type inference and `printMultiplyAdd` look for
  // it.
  for (unsigned i = 0; i < 3; ++i)
    if (parser.resolveOperand(operands[i], types[i], result.operands))
      return failure();
  return success();
}

// Reads operands by position instead of by accessor, so any op that keeps A, B and C at 0, 1 and 2
// can share it. It mirrors `parseMultiplyAdd`, and the two have to change together.
void printMultiplyAdd(OpAsmPrinter &printer, Operation *op) {
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer << " * ";
  printer.printOperand(op->getOperand(1));
  printer << " + ";
  printer.printOperand(op->getOperand(2));
}

// `count` may be smaller than the number of operands. The sparse ops pass 3 although they have a
// fourth operand, whose type is already printed inside `sparse(...)`.
void printTypes(OpAsmPrinter &printer, Operation *op, unsigned count) {
  printer << " : ";
  for (unsigned i = 0; i < count; ++i) {
    if (i)
      printer << ", ";
    printer.printType(op->getOperand(i).getType());
  }
}

// Tells the printers whether an attribute holds exactly the value they leave out. A null
// attribute, or one of another type such as `1 : i64`, gives false, so its name is not added to
// the elided list.
bool isI32Value(IntegerAttr attr, int64_t value) {
  return attr && attr.getType().isSignlessInteger(32) && attr.getValue().getSExtValue() == value;
}

/// Writes ` MxNxK` (all three are required, so present in any op the custom
/// form is asked to write).
void printMNK(OpAsmPrinter &printer, IntegerAttr m, IntegerAttr n, IntegerAttr k) {
  printer << " ";
  // Each size passes through `int32_t` to be read as a signed 32-bit number before it is widened
  // for `printDimensionList`. For sizes that came from `parseMNKDimensionList`, which are capped
  // at the 32-bit maximum, this changes nothing.
  printer.printDimensionList({static_cast<int64_t>(static_cast<int32_t>(m.getInt())),
                              static_cast<int64_t>(static_cast<int32_t>(n.getInt())),
                              static_cast<int64_t>(static_cast<int32_t>(k.getInt()))});
}

} // namespace
} // namespace pelmo::amdgpu

//===----------------------------------------------------------------------===//
// MNK dimension list
//===----------------------------------------------------------------------===//

ParseResult pelmo::amdgpu::parseMNKDimensionList(OpAsmParser &parser, IntegerAttr &m,
                                                 IntegerAttr &n, IntegerAttr &k) {
  // Taken before anything is consumed, so that the range error below points at the start of the
  // list and not at the token after it.
  SMLoc listLoc = parser.getCurrentLocation();
  SmallVector<int64_t, 3> sizes;
  // `?` sizes are refused, and the list ends with a number, not an `x`, so in `32x32x1 %a` the
  // operand follows the last size directly.
  if (parser.parseDimensionList(sizes, /*allowDynamic=*/false, /*withTrailingX=*/false))
    return failure();
  // `32x32` gives two entries and is refused here. The check also makes the indexing of `sizes[0]`
  // to `sizes[2]` below valid.
  if (sizes.size() != 3)
    return parser.emitError(parser.getCurrentLocation(),
                            "expected 3 dimensions in MNK dimension list");
  // Truncating would turn a wrong shape into a different, valid-looking one.
  for (int64_t size : sizes)
    if (size > std::numeric_limits<int32_t>::max())
      return parser.emitError(listLoc, "MNK dimension ")
             << size << " does not fit in a 32-bit integer";
  Builder &builder = parser.getBuilder();
  // The outputs are assigned only after every check has passed, so a failing call leaves the
  // caller's `m`, `n` and `k` as they were. `32x32x1` yields the i32 attributes 32, 32 and 1.
  m = builder.getI32IntegerAttr(static_cast<int32_t>(sizes[0]));
  n = builder.getI32IntegerAttr(static_cast<int32_t>(sizes[1]));
  k = builder.getI32IntegerAttr(static_cast<int32_t>(sizes[2]));
  return success();
}

//===----------------------------------------------------------------------===//
// amdgpu.mfma
//===----------------------------------------------------------------------===//

ParseResult MFMAOp::parse(OpAsmParser &parser, OperationState &result) {
  // Reads `MxNxK %a * %b + %c {dict} blgp = X : tA, tB, tC`. The sizes wait in locals until the
  // dictionary has been parsed, and are then stored in the properties, so they are the last write
  // to those three fields.
  Properties &props = result.getOrAddProperties<Properties>();
  IntegerAttr m, n, k;
  OpAsmParser::UnresolvedOperand operands[3];
  if (parseMNKDimensionList(parser, m, n, k) || parseMultiplyAdd(parser, operands) ||
      parseCheckedAttrDict(parser, result, &MFMAOp::verifyInherentAttrs))
    return failure();
  props.m = m;
  props.n = n;
  props.k = k;
  ROCDL::MFMAPermBAttr blgp;
  // The `blgp =` part is mandatory in the text even when no permutation is wanted, so the printer
  // has to write it every time.
  if (parser.parseKeyword("blgp") || parser.parseEqual() ||
      parser.parseCustomAttributeWithFallback(blgp))
    return failure();
  props.blgp = blgp;
  return parseThreeTypesAndResolve(parser, operands, result);
}

// Writes the pieces in the order `parse` expects them. A change to the order here needs the same
// change there, or printed ops can no longer be read back.
void MFMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  printMultiplyAdd(printer, getOperation());
  // These four are elided because they have their own place in the text. The inline capacity of 7
  // covers them plus the three optional names below.
  SmallVector<StringRef, 7> elided = {"m", "n", "k", "blgp"};
  // `blocks` disappears from the dictionary only when it is an i32 equal to 1; `blocks = 2` stays
  // visible. `cbsz` and `abid` follow the same scheme with the value 0.
  if (isI32Value(getBlocksAttr(), 1))
    elided.push_back("blocks");
  if (isI32Value(getCbszAttr(), 0))
    elided.push_back("cbsz");
  if (isI32Value(getAbidAttr(), 0))
    elided.push_back("abid");
  printAttrDict(printer, elided);
  printer << " blgp = ";
  // A missing attribute is printed as `none`, since the parser does not accept the line without a
  // value after `blgp =`.
  if (ROCDL::MFMAPermBAttr blgp = getBlgpAttr())
    printer.printStrippedAttrOrType(blgp);
  else
    printer.printStrippedAttrOrType(
        ROCDL::MFMAPermBAttr::get(getContext(), ROCDL::MFMAPermB::none));
  printTypes(printer, getOperation(), 3);
}

// Checks run from types to counts to flags. The source types must agree first, because the count
// check afterwards looks only at the length of A and takes B to match it.
LogicalResult MFMAOp::verify() {
  Shape a = shapeOf(getSourceA().getType());
  Shape c = shapeOf(getDestC().getType());
  uint64_t numA = a.length;
  // With small floats A and B may have different formats, so only their lengths are compared. All
  // other sources must have identical types.
  if (isSmallFloat(a.element)) {
    Shape b = shapeOf(getSourceB().getType());
    if (!isSmallFloat(b.element))
      return emitOpError("expected both source operands to have small-float elements if one does");
    if (numA != b.length)
      return emitOpError("expected both small-float source vectors to have the same length");
  } else if (getSourceA().getType() != getSourceB().getType()) {
    // This also catches a small-float B next to an A that is not one, because the two types then
    // differ.
    return emitOpError("expected both non-small-float source operand types to match exactly");
  }
  // Integer scalars pack four (i32) or eight (i64) 8-bit values.
  unsigned packing = a.element.isInteger(32) ? 4 : a.element.isInteger(64) ? 8 : 1;
  // `numA` is overwritten with the packed count: a scalar `i32` goes from 1 to 4, a scalar `i64`
  // from 1 to 8, and a float keeps its length. When the multiplication overflows, `numA` holds a
  // wrapped value, so `packedFits` has to be tested before it is used.
  bool packedFits = !__builtin_mul_overflow(numA, packing, &numA);

  uint32_t m = getM(), n = getN(), k = getK(), blocks = getBlocks();
  // For 32x32x1 with 2 blocks this is 32 * 1 * 2 / 64 = 1, which a scalar `f32` source satisfies.
  // For 4x4x4 with 16 blocks it is 4 * 4 * 16 / 64 = 4, which one packed `i32` satisfies.
  uint32_t srcExpected = (m * k * blocks) / 64;
  if (!packedFits || numA != srcExpected) {
    InFlightDiagnostic diag = emitOpError("expected ")
                              << srcExpected << " source values for this operation but got ";
    // A packed count past 64 bits is still reported exactly.
    if (packedFits)
      return diag << numA;
    // A 64-bit length times at most 8 needs no more than 67 bits, so the 128-bit product cannot
    // overflow. It starts again from `a.length` because `numA` has already been replaced by the
    // wrapped product.
    return diag << (APInt(128, a.length) * APInt(128, packing)).toString(10, /*isSigned=*/false);
  }
  // Same formula with N in place of K: 32x32x1 with 2 blocks needs 32 * 32 * 2 / 64 = 32 result
  // elements. No packing applies to the accumulator.
  uint32_t resExpected = (m * n * blocks) / 64;
  if (c.length != resExpected)
    return emitOpError("expected ") << resExpected << " result values for this operation but got "
                                    << c.length;
  // Whether the op is double precision is decided by the accumulator alone. With f64, lane
  // permutation of A and B is refused; without it, the negation flags are refused further down.
  bool doublePrecision = c.element.isF64();
  if (doublePrecision && getBlgp() != ROCDL::MFMAPermB::none)
    return emitOpError("double-precision ops do not support permuting lanes of B");
  if (doublePrecision && getCbsz() != 0)
    return emitOpError("double-precision ops do not support permuting lanes of A");
  // 2 ** cbsz overflows 32 bits from cbsz 32 on; every abid is below it then.
  uint32_t cbsz = getCbsz();
  // With `cbsz` 2 the valid block IDs are 0 to 3; with `cbsz` 0 only 0 is left. The `cbsz < 32`
  // test has to come first, since shifting a 32-bit value by 32 or more is undefined.
  if (cbsz < 32 && getAbid() >= (uint32_t(1) << cbsz))
    return emitOpError("block ID for permuting A (abid) must be below 2 ** cbsz");
  if ((getNegateA() || getNegateB() || getNegateC()) && !doublePrecision)
    return emitOpError("negation flags only available for double-precision operations");
  return success();
}

// Leaving the list empty declares that the op touches no memory, so generic passes may drop it
// when its result is unused. The other matrix ops do the same.
void MFMAOp::getEffects(SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

// Only the operands are looked at; attributes and regions have no influence on the result type.
// The static form lets builders ask for the type before an op exists.
LogicalResult MFMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                       ValueRange operands, DictionaryAttr, PropertyRef,
                                       RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

//===----------------------------------------------------------------------===//
// amdgpu.dot
//===----------------------------------------------------------------------===//

ParseResult DotOp::parse(OpAsmParser &parser, OperationState &result) {
  // The returned reference is not needed because dot has no sizes in its syntax. The call is there
  // for its effect of creating the properties.
  result.getOrAddProperties<Properties>();
  OpAsmParser::UnresolvedOperand operands[3];
  if (parseMultiplyAdd(parser, operands) || parseCheckedAttrDict(parser, result, &DotOp::verifyInherentAttrs))
    return failure();
  return parseThreeTypesAndResolve(parser, operands, result);
}

// No elision list is passed: the text has no separate place for any dot attribute, so the
// dictionary is where they are shown.
void DotOp::print(OpAsmPrinter &printer) {
  printMultiplyAdd(printer, getOperation());
  printAttrDict(printer);
  printTypes(printer, getOperation(), 3);
}

LogicalResult DotOp::verify() {
  // `cast` asserts on a mismatch, so both sources must already be known to be vectors when this
  // runs.
  Type elemA = cast<VectorType>(getSourceA().getType()).getElementType();
  Type elemB = cast<VectorType>(getSourceB().getType()).getElementType();
  Type acc = getDestC().getType();
  bool fp8 = elemA.isFloat(8);
  // Two 8-bit floats may differ in format; every other pair must be equal. After this check the
  // element type of A speaks for both sources, which is why the rules below no longer look at
  // `elemB`.
  if (!(fp8 && elemB.isFloat(8)) && elemA != elemB)
    return emitOpError("expected source operands to have the same element type");
  if (elemA.isF16()) {
    // f16 sources may add into f32 or stay in f16. bf16 has the same choice with bf16 as the
    // narrow option, while integer and 8-bit float sources have a single accumulator type each.
    if (!acc.isF32() && !acc.isF16())
      return emitOpError("expected f32 or f16 accumulator for f16 sources");
  } else if (elemA.isBF16()) {
    if (!acc.isF32() && !acc.isBF16())
      return emitOpError("expected f32 or bf16 accumulator for bf16 sources");
  } else if (isa<IntegerType>(elemA)) {
    if (!acc.isInteger(32))
      return emitOpError("expected i32 accumulator for integer sources");
  } else if (fp8) {
    if (!acc.isF32())
      return emitOpError("expected f32 accumulator for fp8 sources");
  }
  bool unsignedA = getUnsignedA(), unsignedB = getUnsignedB();
  if ((unsignedA || unsignedB) && !isa<IntegerType>(elemA))
    return emitOpError("unsignedA/unsignedB are only valid for integer source types");
  // The flags have to be equal for 16-bit integers: both set or both clear. For i8 sources,
  // `unsignedA` without `unsignedB` passes.
  if (elemA.isInteger(16) && unsignedA != unsignedB)
    return emitOpError("mixed-sign dot is not supported for 16-bit integer sources");
  // Clamping is refused where the accumulator is as narrow as the f16 or bf16 sources, and for all
  // 8-bit float sources. f16 sources with an f32 accumulator, and integer sources, may clamp.
  if (getClamp() && ((elemA.isF16() && acc.isF16()) || (elemA.isBF16() && acc.isBF16()) || fp8))
    return emitOpError("clamp is not supported for this (source, accumulator) combination");
  return success();
}

void DotOp::getEffects(SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

LogicalResult DotOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                      ValueRange operands, DictionaryAttr, PropertyRef,
                                      RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

//===----------------------------------------------------------------------===//
// amdgpu.wmma
//===----------------------------------------------------------------------===//

ParseResult WMMAOp::parse(OpAsmParser &parser, OperationState &result) {
  // Same scheme as the mfma parser, without a `blgp` part: the types follow directly after the
  // dictionary.
  Properties &props = result.getOrAddProperties<Properties>();
  IntegerAttr m, n, k;
  OpAsmParser::UnresolvedOperand operands[3];
  if (parseMNKDimensionList(parser, m, n, k) || parseMultiplyAdd(parser, operands) ||
      parseCheckedAttrDict(parser, result, &WMMAOp::verifyInherentAttrs))
    return failure();
  props.m = m;
  props.n = n;
  props.k = k;
  return parseThreeTypesAndResolve(parser, operands, result);
}

void WMMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  printMultiplyAdd(printer, getOperation());
  SmallVector<StringRef, 4> elided = {"m", "n", "k"};
  // A `subwordOffset` of 0 is left out of the text; any other value stays in the dictionary.
  if (isI32Value(getSubwordOffsetAttr(), 0))
    elided.push_back("subwordOffset");
  printAttrDict(printer, elided);
  printTypes(printer, getOperation(), 3);
}

// Checks the sources against each other and against the destination. Relations between the vector
// lengths and M, N and K are not examined in this method.
LogicalResult WMMAOp::verify() {
  auto typeA = cast<VectorType>(getSourceA().getType());
  auto typeB = cast<VectorType>(getSourceB().getType());
  Type elemA = typeA.getElementType();
  Type elemC = cast<VectorType>(getDestC().getType()).getElementType();
  if (typeA.getNumElements() != typeB.getNumElements())
    return emitOpError("source vectors have different lengths: ") << typeA << " vs. " << typeB;
  // Floats and integers may not be mixed between A and the destination. Two mirrored checks are
  // used so that the message can name the kind of source that was expected.
  bool floatA = isa<FloatType>(elemA), floatC = isa<FloatType>(elemC);
  if (floatC && !floatA)
    return emitOpError("expected float sources with float destination");
  if (!floatC && floatA)
    return emitOpError("expected int sources with int destination");
  // An 8-bit float A is exempt from the comparison, so its partner may have another 8-bit format.
  // For other types `vector<4xf16>` next to `vector<4xbf16>` is an error.
  if (!elemA.isFloat(8) && elemA != typeB.getElementType())
    return emitOpError("source element types must match (except for fp8/bf8) but have ")
           << typeA << " and " << typeB;
  // Integer ops are done at this point, because clamp and the unsigned flags are legal for them.
  // Everything below applies to float sources only.
  if (!floatA)
    return success();
  if (getClamp())
    return emitOpError("clamp flag is not supported for float types");
  if (getUnsignedA() || getUnsignedB())
    return emitOpError("unsigned flags are not supported for float types");
  return success();
}

void WMMAOp::getEffects(SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

LogicalResult WMMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                       ValueRange operands, DictionaryAttr, PropertyRef,
                                       RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

//===----------------------------------------------------------------------===//
// amdgpu.scaled_mfma
//===----------------------------------------------------------------------===//

namespace {
/// `(%scales[idx] * %source)`; the index is an i32 written without type.
ParseResult parseScaledSource(OpAsmParser &parser, OpAsmParser::UnresolvedOperand &scales,
                              IntegerAttr &index, OpAsmParser::UnresolvedOperand &source) {
  // Passing the i32 type to `parseAttribute` supplies the type that the text omits, so `(%s[2] *
  // %a)` yields the attribute `2 : i32`.
  if (parser.parseLParen() || parser.parseOperand(scales) || parser.parseLSquare() ||
      parser.parseAttribute(index, parser.getBuilder().getIntegerType(32)) ||
      parser.parseRSquare() || parser.parseStar() || parser.parseOperand(source) ||
      parser.parseRParen())
    return failure();
  return success();
}

void printScaledSource(OpAsmPrinter &printer, Value scales, IntegerAttr index, Value source) {
  printer << "(";
  printer.printOperand(scales);
  printer << "[";
  // A null index leaves the brackets empty instead of handing a null attribute to the printer.
  if (index)
    printer.printAttributeWithoutType(index);
  printer << "] * ";
  printer.printOperand(source);
  printer << ")";
}
} // namespace

// Reads `MxNxK (%sA[i] * %a) * (%sB[j] * %b) + %c {dict} : tSA, tA, tSB, tB, tC`. The text puts
// each scale before its source, while the op stores the scales last.
ParseResult ScaledMFMAOp::parse(OpAsmParser &parser, OperationState &result) {
  Properties &props = result.getOrAddProperties<Properties>();
  IntegerAttr m, n, k, indexA, indexB;
  // Operand order: sourceA, sourceB, destC, scalesA, scalesB.
  OpAsmParser::UnresolvedOperand operands[5];
  // Each operand is parsed straight into its final slot, so the textual order fills slots 3, 0, 4,
  // 1, 2. The type list below uses the same sequence, which keeps `types[i]` paired with
  // `operands[i]`.
  if (parseMNKDimensionList(parser, m, n, k) ||
      parseScaledSource(parser, operands[3], indexA, operands[0]) || parser.parseStar() ||
      parseScaledSource(parser, operands[4], indexB, operands[1]) || parser.parsePlus() ||
      parser.parseOperand(operands[2]) || parseCheckedAttrDict(parser, result, &ScaledMFMAOp::verifyInherentAttrs))
    return failure();
  props.m = m;
  props.n = n;
  props.k = k;
  props.scalesIdxA = indexA;
  props.scalesIdxB = indexB;
  Type types[5];
  if (parser.parseColon() || parser.parseType(types[3]) || parser.parseComma() ||
      parser.parseType(types[0]) || parser.parseComma() || parser.parseType(types[4]) ||
      parser.parseComma() || parser.parseType(types[1]) || parser.parseComma() ||
      parser.parseType(types[2]))
    return failure();
  result.addTypes(types[2]);
  // Resolving by slot number, not by textual position, appends the operands in the stored order,
  // with the accumulator at 2 and the scales at 3 and 4.
  for (unsigned i = 0; i < 5; ++i)
    if (parser.resolveOperand(operands[i], types[i], result.operands))
      return failure();
  return success();
}

void ScaledMFMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  printer << " ";
  printScaledSource(printer, getScalesA(), getScalesIdxAAttr(), getSourceA());
  printer << " * ";
  printScaledSource(printer, getScalesB(), getScalesIdxBAttr(), getSourceB());
  printer << " + ";
  printer.printOperand(getDestC());
  // All five names are already visible in the text, the two indices inside the brackets, so the
  // dictionary must not repeat them.
  printAttrDict(printer, {"m", "n", "k", "scalesIdxA", "scalesIdxB"});
  printer << " : ";
  printer.printType(getScalesA().getType());
  printer << ", ";
  printer.printType(getSourceA().getType());
  printer << ", ";
  printer.printType(getScalesB().getType());
  printer << ", ";
  printer.printType(getSourceB().getType());
  printer << ", ";
  printer.printType(getDestC().getType());
}

namespace {
/// Feeds a scale that was extracted from a vector of scales and inserted
/// alone straight from that vector: a four-element slice around it, with
/// the op's index selecting it, so the hardware reads packed scales.
class PackScales final : public OpRewritePattern<ScaledMFMAOp> {
public:
  using OpRewritePattern::OpRewritePattern;

  // Operand 4 is tried only after operand 3 has been packed. If operand 3 does not match, the
  // pattern reports failure and leaves the op alone.
  LogicalResult matchAndRewrite(ScaledMFMAOp op, PatternRewriter &rewriter) const override {
    if (failed(pack(op, rewriter, /*operandIndex=*/3)))
      return failure();
    // Operand 3 is rewritten by now: the op changed, whatever operand 4 does.
    (void)pack(op, rewriter, /*operandIndex=*/4);
    return success();
  }

private:
  // Every check comes before the first new op is created, so a failure leaves the IR untouched.
  // The rewriter requires this of a pattern that reports failure.
  static LogicalResult pack(ScaledMFMAOp op, PatternRewriter &rewriter, unsigned operandIndex) {
    Value scales = op->getOperand(operandIndex);
    // A block argument has no defining op, and the `if_present` cast turns that null into a failed
    // match. After a successful rewrite the operand comes from a strided slice and not from an
    // insert, so the pattern does not match it again and rewriting ends.
    auto insert = dyn_cast_if_present<vector::InsertOp>(scales.getDefiningOp());
    if (!insert)
      return rewriter.notifyMatchFailure(op, "defining op not a vector.insert");
    Value scalar = insert.getValueToStore();
    // Only a single inserted scale is handled. If the stored value is itself a vector, several
    // scales are already being inserted together.
    if (isa<VectorType>(scalar.getType()))
      return rewriter.notifyMatchFailure(op, "scaled mfma operand already packed");
    auto extract = dyn_cast_if_present<vector::ExtractOp>(scalar.getDefiningOp());
    if (!extract)
      return rewriter.notifyMatchFailure(op, "defining op not a vector.extract");
    auto source = dyn_cast<VectorType>(extract.getSource().getType());
    if (!source)
      return rewriter.notifyMatchFailure(op, "not a vector type");
    ArrayRef<int64_t> shape = source.getShape();
    for (int64_t size : shape)
      if (ShapedType::isDynamic(size))
        return rewriter.notifyMatchFailure(op, "dynamic dims not yet supported");
    // A scalable vector has no fixed element count to slice from.
    if (source.isScalable())
      return rewriter.notifyMatchFailure(op, "scalable scale vectors not supported");
    int64_t numScales = source.getNumElements();
    // The slice taken below is always four elements long, so a shorter source has no room for it.
    if (numScales < 4)
      return rewriter.notifyMatchFailure(op, "do not pack if # of scales less than four");
    // Only a static in-bounds position names an element to linearise.
    ArrayRef<int64_t> position = extract.getStaticPosition();
    // A position with fewer entries than the vector has dimensions would name a sub-vector. Equal
    // lengths also let the bounds loop index `position` and `shape` side by side.
    if (position.size() != shape.size())
      return rewriter.notifyMatchFailure(op, "extract position does not name one element");
    // An index known only at run time appears in the static list as a negative marker, so the `<
    // 0` test rejects it together with positions that are really out of range.
    for (size_t i = 0; i < position.size(); ++i)
      if (position[i] < 0 || position[i] >= shape[i])
        return rewriter.notifyMatchFailure(op, "extract position not static and in bounds");

    // Row-major strides, built from the innermost dimension outwards: shape 2x8 gives {8, 1}. With
    // a single dimension the loop body does not run and the stride stays 1.
    SmallVector<int64_t, 4> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;)
      strides[i - 1] = strides[i] * shape[i];
    // Position [1, 3] in a 2x8 vector becomes 1 * 8 + 3 = 11. The slice then starts at 11 - 11 % 4
    // = 8, and the selected lane is 11 - 8 = 3.
    int64_t index = linearize(position, strides);
    int64_t offset = index - index % 4;
    // Moves the start back when the last group is incomplete. With 6 scales and index 5 the start
    // would be 4, leaving two elements; it becomes 2 and the selected lane 3. The lane stays
    // within 0 to 3 in either case.
    if (numScales - offset < 4)
      offset = numScales - 4;
    int64_t select = index - offset;

    Location loc = op.getLoc();
    // The cast to one dimension keeps the element count and row-major order, so the linear index
    // computed above is valid in the flattened vector.
    auto flat = VectorType::get({numScales}, source.getElementType());
    Value cast = vector::ShapeCastOp::create(rewriter, loc, flat, extract.getSource());
    Value slice = vector::ExtractStridedSliceOp::create(rewriter, loc, cast, {offset}, {4}, {1});
    // The operand and its index must change together: the new slice with the old index could
    // select a different scale. Doing both inside `modifyOpInPlace` tells the rewriter that the op
    // was changed.
    rewriter.modifyOpInPlace(op, [&] {
      op->setOperand(operandIndex, slice);
      IntegerAttr selected = rewriter.getI32IntegerAttr(static_cast<int32_t>(select));
      if (operandIndex == 3)
        op.setScalesIdxAAttr(selected);
      else
        op.setScalesIdxBAttr(selected);
    });
    return success();
  }
};
} // namespace

// Registers the scale packing with the canonicalizer, so it runs wherever canonicalization does.
void ScaledMFMAOp::getCanonicalizationPatterns(RewritePatternSet &patterns,
                                               PelmoContext *context) {
  patterns.add<PackScales>(context);
}

void ScaledMFMAOp::getEffects(
    SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

// The scales come after the accumulator in the operand list, so operand 2 is still the one that
// determines the result type.
LogicalResult ScaledMFMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                             ValueRange operands, DictionaryAttr, PropertyRef,
                                             RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

//===----------------------------------------------------------------------===//
// amdgpu.scaled_wmma
//===----------------------------------------------------------------------===//

ParseResult ScaledWMMAOp::parse(OpAsmParser &parser, OperationState &result) {
  // Operands go straight into their stored slots, as in the scaled mfma parser. There are no
  // bracketed indices: each scale operand is used as a whole, and `a_first_scale_lane` is an
  // ordinary attribute.
  Properties &props = result.getOrAddProperties<Properties>();
  IntegerAttr m, n, k;
  // Operand order: sourceA, sourceB, destC, scaleA, scaleB.
  OpAsmParser::UnresolvedOperand operands[5];
  if (parseMNKDimensionList(parser, m, n, k) || parser.parseLParen() ||
      parser.parseOperand(operands[3]) || parser.parseStar() || parser.parseOperand(operands[0]) ||
      parser.parseRParen() || parser.parseStar() || parser.parseLParen() ||
      parser.parseOperand(operands[4]) || parser.parseStar() || parser.parseOperand(operands[1]) ||
      parser.parseRParen() || parser.parsePlus() || parser.parseOperand(operands[2]) ||
      parseCheckedAttrDict(parser, result, &ScaledWMMAOp::verifyInherentAttrs))
    return failure();
  props.m = m;
  props.n = n;
  props.k = k;
  Type types[5];
  VectorType scaleA, scaleB;
  // Parsing the scale types into `VectorType` variables makes a non-vector scale a syntax error at
  // its own position in the text.
  if (parser.parseColon() || parser.parseType(scaleA) || parser.parseComma() ||
      parser.parseType(types[0]) || parser.parseComma() || parser.parseType(scaleB) ||
      parser.parseComma() || parser.parseType(types[1]) || parser.parseComma() ||
      parser.parseType(types[2]))
    return failure();
  // Copied into the common array so that one loop can resolve all five operands in stored order.
  types[3] = scaleA;
  types[4] = scaleB;
  result.addTypes(types[2]);
  for (unsigned i = 0; i < 5; ++i)
    if (parser.resolveOperand(operands[i], types[i], result.operands))
      return failure();
  return success();
}

// Writes each scale before its source, in both the expression and the type list, to match `parse`.
// The type order is scale A, A, scale B, B, accumulator.
void ScaledWMMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  printer << " (";
  printer.printOperand(getScaleA());
  printer << " * ";
  printer.printOperand(getSourceA());
  printer << ") * (";
  printer.printOperand(getScaleB());
  printer << " * ";
  printer.printOperand(getSourceB());
  printer << ") + ";
  printer.printOperand(getDestC());
  printAttrDict(printer, {"m", "n", "k"});
  printer << " : ";
  printer.printType(getScaleA().getType());
  printer << ", ";
  printer.printType(getSourceA().getType());
  printer << ", ";
  printer.printType(getScaleB().getType());
  printer << ", ";
  printer.printType(getSourceB().getType());
  printer << ", ";
  printer.printType(getDestC().getType());
}

namespace {
/// The scale formats each source format can be scaled by.
bool fitsScale(Type source, Type scale) {
  // An E8M0 scale goes with the 8-bit OCP formats and the 6-bit ones; a 4-bit source needs an
  // E4M3FN scale. Any other scale type gives false.
  if (isE8M0Element(scale))
    return isOcpF8Element(source) || isF6Element(source);
  return isa<Float8E4M3FNType>(scale) && isF4Element(source);
}
} // namespace

LogicalResult ScaledWMMAOp::verify() {
  auto typeA = cast<VectorType>(getSourceA().getType());
  auto typeB = cast<VectorType>(getSourceB().getType());
  Type elemA = typeA.getElementType(), elemB = typeB.getElementType();
  Type scaleA = cast<VectorType>(getScaleA().getType()).getElementType();
  Type scaleB = cast<VectorType>(getScaleB().getType()).getElementType();
  int64_t numA = typeA.getNumElements(), numB = typeB.getNumElements();
  int64_t numC = cast<VectorType>(getDestC().getType()).getNumElements();
  // M alone picks the variant: 16 means 16x16x128, and any other value is held to the rules of
  // 32x16x128. N and K are not looked at here.
  bool small = getM() == 16;
  int64_t expectedC = small ? 8 : 16;
  if (numC != expectedC)
    return emitOpError("expected output vector of length ") << expectedC << " but got " << numC;
  if (small) {
    if (numA != 64)
      return emitOpError("for 16x16x128, sourceA must have 64 elements but got ") << numA;
    if (numB != 64)
      return emitOpError("for 16x16x128, sourceB must have 64 elements but got ") << numB;
  } else {
    // The larger variant doubles only A, to 128 elements; B stays at 64 as in the smaller one. It
    // also takes 4-bit floats alone and fixes `a_first_scale_lane` at 0.
    if (!isF4Element(elemA) || !isF4Element(elemB))
      return emitOpError("32x16x128 only supports fp4 element types");
    if (numA != 128)
      return emitOpError("for 32x16x128, sourceA must have 128 elements but got ") << numA;
    if (numB != 64)
      return emitOpError("for 32x16x128, sourceB must have 64 elements but got ") << numB;
    if (getAFirstScaleLane() != 0)
      return emitOpError("for 32x16x128, a_first_scale_lane must be 0");
  }
  // Two E8M0 scales are accepted whatever the source formats are. This is what admits 4-bit
  // sources with E8M0 scales, a pair that `fitsScale` would turn down.
  if (isE8M0Element(scaleA) && isE8M0Element(scaleB))
    return success();
  // Each source is matched with its own scale, so the sides may differ: a 6-bit A with E8M0 and a
  // 4-bit B with E4M3FN is valid.
  if (fitsScale(elemA, scaleA) && fitsScale(elemB, scaleB))
    return success();
  return emitOpError("invalid combination of matrix and scale types: sourceA=")
         << elemA << ", scaleA=" << scaleA << ", sourceB=" << elemB << ", scaleB=" << scaleB;
}

void ScaledWMMAOp::getEffects(
    SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

LogicalResult ScaledWMMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                             ValueRange operands, DictionaryAttr, PropertyRef,
                                             RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

//===----------------------------------------------------------------------===//
// amdgpu.sparse_mfma and amdgpu.sparse_wmma
//===----------------------------------------------------------------------===//

namespace {
/// `MxNxK %a * %b + %c sparse(%idx : type) {dict} : tA, tB, tC`.
template <typename OpT>
ParseResult parseSparse(OpAsmParser &parser, OperationState &result) {
  // `OpT` supplies the property struct and the attribute verifier, the only parts that differ
  // between the two sparse ops.
  auto &props = result.getOrAddProperties<typename OpT::Properties>();
  IntegerAttr m, n, k;
  OpAsmParser::UnresolvedOperand operands[3], index;
  Type indexType;
  if (parseMNKDimensionList(parser, m, n, k) || parseMultiplyAdd(parser, operands) ||
      parser.parseKeyword("sparse") || parser.parseLParen() || parser.parseOperand(index) ||
      parser.parseColon() || parser.parseType(indexType) || parser.parseRParen() ||
      parseCheckedAttrDict(parser, result, &OpT::verifyInherentAttrs))
    return failure();
  props.m = m;
  props.n = n;
  props.k = k;
  // The three main operands have to be resolved before the index, although the index comes earlier
  // in the text. That makes the index operand 3, where `printSparse` reads it.
  if (parseThreeTypesAndResolve(parser, operands, result))
    return failure();
  return parser.resolveOperand(index, indexType, result.operands);
}

// Prints everything after the dimension list. The callers write `MxNxK` first and pass the names
// to elide, because the optional attributes differ between the two ops.
template <typename OpT>
void printSparse(OpAsmPrinter &printer, OpT sparseOp, ArrayRef<StringRef> elided) {
  Operation *op = sparseOp.getOperation();
  printMultiplyAdd(printer, op);
  printer << " sparse(";
  printer.printOperand(op->getOperand(3));
  printer << " : ";
  printer.printType(op->getOperand(3).getType());
  printer << ")";
  sparseOp.printAttrDict(printer, elided);
  printTypes(printer, op, 3);
}

/// Shared first rules of the sparse verifiers: the element types agree
/// (8-bit floats of different kinds do).
bool sameSourceElements(Type elemA, Type elemB) {
  // Two different 8-bit float formats count as equal; two integer types have to be identical.
  return (elemA.isFloat(8) && elemB.isFloat(8)) || elemA == elemB;
}
} // namespace

ParseResult SparseMFMAOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseSparse<SparseMFMAOp>(parser, result);
}

void SparseMFMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  SmallVector<StringRef, 5> elided = {"m", "n", "k"};
  // `cbsz` and `abid` are dropped when they are i32 zeros, as in the dense mfma printer.
  if (isI32Value(getCbszAttr(), 0))
    elided.push_back("cbsz");
  if (isI32Value(getAbidAttr(), 0))
    elided.push_back("abid");
  printSparse(printer, *this, elided);
}

LogicalResult SparseMFMAOp::verify() {
  auto typeA = cast<VectorType>(getSourceA().getType());
  auto typeB = cast<VectorType>(getSourceB().getType());
  Type elemA = typeA.getElementType(), elemB = typeB.getElementType();
  uint64_t numA = uint64_t(typeA.getNumElements()), numB = uint64_t(typeB.getNumElements());
  uint64_t numC = uint64_t(cast<VectorType>(getDestC().getType()).getNumElements());
  // A is the sparse operand and holds half as many elements as the dense B, for example
  // `vector<4xf16>` with `vector<8xf16>`. The source count check further down can therefore test B
  // alone.
  if (numB != 2 * numA)
    return emitOpError("expected dense source operand to have exactly double the number of "
                       "elements of the sparse source operand");
  if (!sameSourceElements(elemA, elemB))
    return emitOpError("expected source operands to have the same element type");
  uint32_t m = getM(), n = getN(), k = getK(), cbsz = getCbsz(), abid = getAbid();
  Type indexType = getSparseIdx().getType();
  bool eightBit = elemA.isFloat(8) || elemA.isInteger(8);
  // These 8-bit shapes take a plain i32 index, and both selector fields must be zero. All other
  // combinations use a vector of indices and are handled in the `else` branch.
  if (eightBit && ((m == 16 && k == 128) || (m == 32 && k == 64))) {
    if (cbsz != 0)
      return emitOpError("CBSZ must be 0 for this variant (field is ignored by hardware)");
    if (abid != 0)
      return emitOpError("ABID must be 0 for this variant (field is ignored by hardware)");
    if (!indexType.isInteger(32))
      return emitOpError("expected i32 sparse indices for this variant (no internal set "
                         "structure), but got ")
             << indexType;
  } else {
    // 16 or 32 bits of index per element set are not mixed freely: sources that are not 8-bit,
    // with M and K being 16 and 32 in either order, take `vector<4xi8>` and `abid` 0 to 3. The
    // rest take `vector<2xi16>` and `abid` 0 or 1.
    bool wide = !eightBit && ((m == 16 && k == 32) || (m == 32 && k == 16));
    uint32_t maxAbid = wide ? 3 : 1;
    int64_t count = wide ? 4 : 2;
    unsigned width = wide ? 8 : 16;
    // The limit on `abid` applies only while `cbsz` is 0; with another `cbsz` this method puts no
    // bound on it.
    if (cbsz == 0 && abid > maxAbid)
      return emitOpError("ABID must be in [0, ") << maxAbid << "] for this variant";
    auto indexVector = dyn_cast<VectorType>(indexType);
    if (!indexVector || indexVector.getNumElements() != count ||
        !indexVector.getElementType().isInteger(width))
      return emitOpError("expected vector<")
             << count << "xi" << width << "> sparse indices for this variant, but got "
             << indexType;
  }
  // For 16x16x32 this is 512 >> 6 = 8 elements in B, and so 4 in A. The accumulator check below
  // gives 256 >> 6 = 4.
  uint32_t srcExpected = (m * k) >> 6;
  if (numB != srcExpected)
    return emitOpError("expected ") << srcExpected << " source values for this operation but got "
                                    << numB;
  uint32_t resExpected = (m * n) >> 6;
  if (numC != resExpected)
    return emitOpError("expected ") << resExpected << " result values for this operation but got "
                                    << numC;
  return success();
}

void SparseMFMAOp::getEffects(
    SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

// The sparse index is operand 3, after the accumulator, so it does not disturb the rule that
// operand 2 gives the result type.
LogicalResult SparseMFMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                             ValueRange operands, DictionaryAttr, PropertyRef,
                                             RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

ParseResult SparseWMMAOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseSparse<SparseWMMAOp>(parser, result);
}

// Only the three sizes are elided, so `wave64` and other attributes stay in the dictionary.
void SparseWMMAOp::print(OpAsmPrinter &printer) {
  printMNK(printer, getMAttr(), getNAttr(), getKAttr());
  printSparse(printer, *this, {"m", "n", "k"});
}

LogicalResult SparseWMMAOp::verify() {
  auto typeA = cast<VectorType>(getSourceA().getType());
  auto typeB = cast<VectorType>(getSourceB().getType());
  Type elemA = typeA.getElementType(), elemB = typeB.getElementType();
  Type elemC = cast<VectorType>(getDestC().getType()).getElementType();
  uint64_t numA = uint64_t(typeA.getNumElements()), numB = uint64_t(typeB.getNumElements());
  uint64_t numC = uint64_t(cast<VectorType>(getDestC().getType()).getNumElements());
  bool wave64 = getWave64();
  uint32_t k = getK();
  // The wave-64 16x16x32 4-bit variant keeps both sources the same length.
  bool sameLength = wave64 && k == 32 && elemA.isInteger(4) && elemB.isInteger(4);
  // Outside the same-length variant, B must have twice the elements of A. Exactly one of the two
  // length rules applies to a given op.
  if (!sameLength && numB != 2 * numA)
    return emitOpError("expected dense source operand to have exactly double the number of "
                       "elements of the sparse source operand");
  if (sameLength && numA != numB)
    return emitOpError("expected dense source operand to have exactly the same the number of "
                       "elements");
  bool intA = isa<IntegerType>(elemA), intB = isa<IntegerType>(elemB);
  bool floatA = isa<FloatType>(elemA), floatB = isa<FloatType>(elemB);
  // The destination sets the kind: an integer accumulator needs two integer sources and a float
  // one needs two float sources. Formats within a kind are compared afterwards by
  // `sameSourceElements`.
  if ((isa<IntegerType>(elemC) && !(intA && intB)) ||
      (isa<FloatType>(elemC) && !(floatA && floatB)))
    return emitOpError("source operand and destination operands must all be either integer or "
                       "float types");
  if (!sameSourceElements(elemA, elemB))
    return emitOpError("expected source operands to have the same element type");
  // Wave-64 halves the expected counts. With M 16, N 16 and K 32, B needs 512 >> 5 = 16 elements
  // and the result 256 >> 5 = 8; with `wave64` set they are 8 and 4.
  unsigned shift = wave64 ? 6 : 5;
  uint32_t srcExpected = (getM() * k) >> shift;
  if (numB != srcExpected)
    return emitOpError("expected ") << srcExpected << " source values for this operation but got "
                                    << numB;
  uint32_t resExpected = (getM() * getN()) >> shift;
  if (numC != resExpected)
    return emitOpError("expected ") << resExpected << " result values for this operation but got "
                                    << numC;
  return success();
}

void SparseWMMAOp::getEffects(
    SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

LogicalResult SparseWMMAOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                             ValueRange operands, DictionaryAttr, PropertyRef,
                                             RegionRange, SmallVectorImpl<Type> &inferred) {
  return inferFromAccumulator(operands, inferred);
}

#include "amdgpu/ops/MatrixOps.cpp.inc"
