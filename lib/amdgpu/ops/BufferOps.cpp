//===- BufferOps.cpp - amdgpu buffer operations ---------------------------===//
//
// The hand-written members of the buffer op classes: syntax, the verifiers
// beyond the generated checks, result types, memory effects, shape answers
// of the fat raw buffer cast, and the removal of accesses that are out of
// bounds on their face. Everything routine comes from BufferOps.cpp.inc.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/BufferOps.h"

#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/Rewrite/Matchers.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include <cstdint>
#include <optional>
#include <type_traits>

// The generated members come first: the parsers below reuse their property
// checks.
#include "amdgpu/ops/BufferOps.cpp.inc"

namespace pelmo::amdgpu {

//===----------------------------------------------------------------------===//
// FatRawBufferCastOp
//===----------------------------------------------------------------------===//

/// The identity strides of `shape`, when it has any: suffix products for a
/// static shape, a single 1 for a dynamic shape of rank at most 1.
static std::optional<SmallVector<int64_t>> getIdentityStrides(ArrayRef<int64_t> shape) {
  bool isStatic = true;
  for (int64_t size : shape)
    isStatic &= !ShapedType::isDynamic(size);
  if (isStatic)
    return computeSuffixProduct(shape);
  if (shape.size() <= 1)
    return SmallVector<int64_t>{1};
  return std::nullopt;
}

namespace {
/// The layout of a fat raw buffer view, told without building it (a
/// verifier that built it would take the uniquer's lock for every op): the
/// identity, the source's own stored layout, or the source's strides at
/// offset 0.
struct FatRawBufferLayout {
  bool identity = false;
  /// The source's layout, when it is kept and not the identity.
  MemRefLayoutAttrInterface kept;
  /// Otherwise the strides.
  ArrayRef<int64_t> strides;
};
} // namespace

/// Fails only when the offset is to be reset and the source's layout is
/// neither the identity nor strided.
static FailureOr<FatRawBufferLayout> getFatRawBufferLayout(MemRefType source, bool resetOffset) {
  // A default layout is never stored, and asking for it would make it.
  if (source.hasDefaultLayout())
    return FatRawBufferLayout{true, {}, {}};
  MemRefLayoutAttrInterface layout = source.getLayout();
  if (!resetOffset || layout.isIdentity())
    return FatRawBufferLayout{false, layout, {}};
  auto strided = dyn_cast<StridedLayoutAttr>(Attribute(layout));
  if (!strided)
    return failure();
  ArrayRef<int64_t> strides = strided.getStrides();
  std::optional<SmallVector<int64_t>> identity = getIdentityStrides(source.getShape());
  if (identity && ArrayRef<int64_t>(*identity) == strides)
    return FatRawBufferLayout{true, {}, {}};
  return FatRawBufferLayout{false, {}, strides};
}

/// The layout as an attribute (null for the identity), for inference and
/// messages.
static MemRefLayoutAttrInterface buildLayout(PelmoContext *context,
                                             const FatRawBufferLayout &layout) {
  if (layout.identity)
    return MemRefLayoutAttrInterface();
  if (layout.kept)
    return layout.kept;
  return cast<MemRefLayoutAttrInterface>(StridedLayoutAttr::get(context, 0, layout.strides));
}

/// Whether `type` has `layout`, told by its parts.
static bool hasLayout(MemRefType type, const FatRawBufferLayout &layout) {
  // An identity layout is never stored: the identity is the default.
  if (layout.identity)
    return type.hasDefaultLayout();
  if (type.hasDefaultLayout())
    return false;
  Attribute attr(type.getLayout());
  if (layout.kept)
    return attr == Attribute(layout.kept);
  auto strided = dyn_cast<StridedLayoutAttr>(attr);
  return strided && strided.getOffset() == 0 && strided.getStrides() == layout.strides;
}

/// The type of a fat raw buffer view of `source` with `layout`.
static MemRefType getFatRawBufferType(MemRefType source, const FatRawBufferLayout &layout) {
  PelmoContext *context = source.getContext();
  Attribute memorySpace = AddressSpaceAttr::get(context, AddressSpace::fat_raw_buffer);
  return MemRefType::get(source.getShape(), source.getElementType(), buildLayout(context, layout),
                         memorySpace);
}

/// Whether `type` is getFatRawBufferType(source, layout), compared part by
/// part: building that type would unique it.
static bool isFatRawBufferType(Type type, MemRefType source, const FatRawBufferLayout &layout) {
  auto memref = dyn_cast<MemRefType>(type);
  if (!memref)
    return false;
  auto space = dyn_cast_if_present<AddressSpaceAttr>(memref.getMemorySpace());
  return space && space.getValue() == AddressSpace::fat_raw_buffer &&
         memref.getElementType() == source.getElementType() &&
         memref.getShape() == source.getShape() && hasLayout(memref, layout);
}

namespace {
/// What the result type is inferred from: the source's memref type and the
/// view's layout.
struct FatRawBufferView {
  MemRefType source;
  FatRawBufferLayout layout;
};
} // namespace

/// The view the inference works from; fails when there is no type to infer.
static FailureOr<FatRawBufferView> getInferredView(ValueRange operands,
                                                   PropertyRef properties) {
  // The builders always pass the source; an empty list (a flat builder given
  // nothing) has no type to infer from.
  if (operands.empty())
    return failure();
  auto source = dyn_cast_if_present<MemRefType>(operands[0].getType());
  if (!source)
    return failure();
  bool resetOffset =
      properties && properties.as<const FatRawBufferCastOp::Properties *>()->resetOffset;
  FailureOr<FatRawBufferLayout> layout = getFatRawBufferLayout(source, resetOffset);
  if (failed(layout))
    return failure();
  return FatRawBufferView{source, *layout};
}

LogicalResult FatRawBufferCastOp::inferReturnTypes(PelmoContext *, std::optional<Location>,
                                                   ValueRange operands, DictionaryAttr,
                                                   PropertyRef properties, RegionRange,
                                                   SmallVectorImpl<Type> &inferredReturnTypes) {
  FailureOr<FatRawBufferView> view = getInferredView(operands, properties);
  if (failed(view))
    return failure();
  inferredReturnTypes.assign(1, getFatRawBufferType(view->source, view->layout));
  return success();
}

LogicalResult FatRawBufferCastOp::refineReturnTypes(PelmoContext *context,
                                                    std::optional<Location> location,
                                                    ValueRange operands, DictionaryAttr attributes,
                                                    PropertyRef properties, RegionRange regions,
                                                    SmallVectorImpl<Type> &returnTypes) {
  // A written type that is the inferred one is recognised without building
  // it; anything else takes the generic comparison and its message.
  FailureOr<FatRawBufferView> view = getInferredView(operands, properties);
  if (succeeded(view) && returnTypes.size() == 1 &&
      isFatRawBufferType(returnTypes[0], view->source, view->layout))
    return success();
  return InferTypeOpInterface::Trait<FatRawBufferCastOp>::refineReturnTypes(
      context, location, operands, attributes, properties, regions, returnTypes);
}

LogicalResult FatRawBufferCastOp::verify() {
  // The generated checks establish a ranked memref source; called on an op
  // that skipped them, this still reports instead of misreading the type.
  Value source = getSource();
  auto sourceType = source ? dyn_cast<MemRefType>(source.getType()) : MemRefType();
  if (!sourceType)
    return emitOpError("expected a ranked memref source");
  FailureOr<FatRawBufferLayout> layout = getFatRawBufferLayout(sourceType, getResetOffset());
  if (failed(layout))
    return emitOpError("source type ") << sourceType << " can't have its offset reset";
  Type resultType = getResult().getType();
  if (isFatRawBufferType(resultType, sourceType, *layout))
    return success();
  return emitOpError("expected result type to be ")
         << getFatRawBufferType(sourceType, *layout) << " but got " << resultType;
}

// verify() compares the result type with the inferred one, and the inferred
// types are checked only after it passed: nothing is left to compare.
bool FatRawBufferCastOp::hasInferredResultTypes() { return true; }

void FatRawBufferCastOp::getEffects(
    SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &) {}

FailureOr<OpFoldResult> FatRawBufferCastOp::reifyDimOfResult(OpBuilder &builder, int,
                                                             int dim) {
  // The view has the source's sizes. A dimension outside the source's rank
  // has no size to give.
  Value source = getSource();
  auto sourceType = source ? dyn_cast<MemRefType>(source.getType()) : MemRefType();
  if (!sourceType || dim < 0 || dim >= sourceType.getRank())
    return failure();
  OpFoldResult size = memref::getMixedSize(builder, getLoc(), source, dim);
  if (!size)
    return failure();
  return size;
}

ParseResult FatRawBufferCastOp::parse(OpAsmParser &parser, OperationState &result) {
  OpAsmParser::UnresolvedOperand source;
  if (parser.parseOperand(source))
    return failure();

  Properties &properties = result.getOrAddProperties<Properties>();
  std::optional<OpAsmParser::UnresolvedOperand> validBytes, cacheSwizzleStride;
  bool seenValidBytes = false, seenCacheSwizzleStride = false, seenBoundsCheck = false,
       seenResetOffset = false;

  // Marks a clause as seen, refusing a second one at the op name.
  auto noteClause = [&](bool &seen, StringRef keyword) -> ParseResult {
    if (seen)
      return parser.emitError(parser.getNameLoc())
             << "`" << keyword
             << "` clause can appear at most once in the expansion of the oilist directive";
    seen = true;
    return success();
  };
  // `( operand? )`: empty parentheses leave the clause without an operand.
  auto parseOptionalOperandInParens =
      [&](std::optional<OpAsmParser::UnresolvedOperand> &operand) -> ParseResult {
    if (parser.parseLParen())
      return failure();
    OpAsmParser::UnresolvedOperand value;
    OptionalParseResult parsed = parser.parseOptionalOperand(value);
    if (parsed.has_value()) {
      if (failed(*parsed))
        return failure();
      operand = value;
    }
    return parser.parseRParen();
  };

  while (true) {
    if (succeeded(parser.parseOptionalKeyword("validBytes"))) {
      if (noteClause(seenValidBytes, "validBytes") || parseOptionalOperandInParens(validBytes))
        return failure();
      continue;
    }
    if (succeeded(parser.parseOptionalKeyword("cacheSwizzleStride"))) {
      if (noteClause(seenCacheSwizzleStride, "cacheSwizzleStride") ||
          parseOptionalOperandInParens(cacheSwizzleStride))
        return failure();
      continue;
    }
    if (succeeded(parser.parseOptionalKeyword("boundsCheck"))) {
      BoolAttr boundsCheck;
      if (noteClause(seenBoundsCheck, "boundsCheck") || parser.parseLParen() ||
          parser.parseAttribute(boundsCheck, parser.getBuilder().getI1Type()) ||
          parser.parseRParen())
        return failure();
      properties.boundsCheck = boundsCheck;
      continue;
    }
    if (succeeded(parser.parseOptionalKeyword("resetOffset"))) {
      if (noteClause(seenResetOffset, "resetOffset"))
        return failure();
      properties.resetOffset = parser.getBuilder().getUnitAttr();
      continue;
    }
    break;
  }

  if (parseCheckedAttrDict(parser, result, &FatRawBufferCastOp::verifyInherentAttrs))
    return failure();

  MemRefType sourceType, resultType;
  if (parser.parseColon() || parser.parseType(sourceType) || parser.parseKeyword("to") ||
      parser.parseType(resultType))
    return failure();

  properties.operandSegmentSizes = {1, validBytes ? 1 : 0, cacheSwizzleStride ? 1 : 0};
  result.addTypes(resultType);
  Builder &builder = parser.getBuilder();
  if (parser.resolveOperand(source, sourceType, result.operands))
    return failure();
  if (validBytes && parser.resolveOperand(*validBytes, builder.getI64Type(), result.operands))
    return failure();
  if (cacheSwizzleStride &&
      parser.resolveOperand(*cacheSwizzleStride, builder.getIntegerType(14), result.operands))
    return failure();
  return success();
}

void FatRawBufferCastOp::print(OpAsmPrinter &printer) {
  opsupport::OperandGroups<FatRawBufferCastOp> groups(*this);
  Value source = groups.value(0);
  printer << " ";
  printer.printOperand(source);
  if (Value validBytes = groups.value(1)) {
    printer << " validBytes(";
    printer.printOperand(validBytes);
    printer << ")";
  }
  if (Value cacheSwizzleStride = groups.value(2)) {
    printer << " cacheSwizzleStride(";
    printer.printOperand(cacheSwizzleStride);
    printer << ")";
  }
  // An emptied slot counts as the default, true, and is not written.
  BoolAttr boundsCheck = getBoundsCheckAttr();
  if (boundsCheck && !boundsCheck.getValue()) {
    printer << " boundsCheck(";
    printer.printAttributeWithoutType(boundsCheck);
    printer << ")";
  }
  if (getResetOffset())
    printer << " resetOffset";
  static const StringRef elided[] = {"operandSegmentSizes", "boundsCheck", "resetOffset"};
  printAttrDict(printer, elided);
  printer << " : " << source.getType() << " to " << getResult().getType();
}

//===----------------------------------------------------------------------===//
// Raw buffer ops: what differs between the seven
//===----------------------------------------------------------------------===//

namespace {

/// The shapes of the raw buffer ops' syntax: which values come before the
/// memref and how the types after ":" are written.
enum class RawBufferSyntax {
  Load,          // %buf[...] : memref, indices -> result
  Store,         // %v -> %buf[...] : value -> memref, indices
  FloatAtomic,   // as Store, the comma before the index types required
  IntegerAtomic, // as FloatAtomic, the value type an integer type
  CompareSwap,   // %src, %cmp -> %buf[...] : shared -> memref, indices
};

/// Per op class: its syntax shape and the operand group of its memref.
template <RawBufferSyntax Syntax, unsigned MemrefGroup> struct BufferOpShape {
  static constexpr RawBufferSyntax syntax = Syntax;
  static constexpr unsigned memrefGroup = MemrefGroup;
};
template <typename OpT> struct RawBufferOpInfo;
template <> struct RawBufferOpInfo<RawBufferLoadOp> : BufferOpShape<RawBufferSyntax::Load, 0> {};
template <> struct RawBufferOpInfo<RawBufferStoreOp> : BufferOpShape<RawBufferSyntax::Store, 1> {};
template <>
struct RawBufferOpInfo<RawBufferAtomicFaddOp> : BufferOpShape<RawBufferSyntax::FloatAtomic, 1> {};
template <>
struct RawBufferOpInfo<RawBufferAtomicFmaxOp> : BufferOpShape<RawBufferSyntax::FloatAtomic, 1> {};
template <>
struct RawBufferOpInfo<RawBufferAtomicSmaxOp> : BufferOpShape<RawBufferSyntax::IntegerAtomic, 1> {};
template <>
struct RawBufferOpInfo<RawBufferAtomicUminOp> : BufferOpShape<RawBufferSyntax::IntegerAtomic, 1> {};
template <>
struct RawBufferOpInfo<RawBufferAtomicCmpswapOp> : BufferOpShape<RawBufferSyntax::CompareSwap, 2> {};

//===----------------------------------------------------------------------===//
// Raw buffer ops: syntax
//===----------------------------------------------------------------------===//

template <typename OpT>
ParseResult parseRawBufferOp(OpAsmParser &parser, OperationState &result) {
  constexpr RawBufferSyntax syntax = RawBufferOpInfo<OpT>::syntax;
  using UnresolvedOperand = OpAsmParser::UnresolvedOperand;

  if (parseCheckedAttrDict(parser, result, &OpT::verifyInherentAttrs))
    return failure();

  // Operands in front of the memref: the value, or the source and compare
  // values.
  SmallVector<UnresolvedOperand, 2> values;
  if constexpr (syntax != RawBufferSyntax::Load) {
    UnresolvedOperand value;
    if (parser.parseOperand(value))
      return failure();
    values.push_back(value);
    if constexpr (syntax == RawBufferSyntax::CompareSwap) {
      if (parser.parseComma() || parser.parseOperand(value))
        return failure();
      values.push_back(value);
    }
    if (parser.parseArrow())
      return failure();
  }

  UnresolvedOperand memref;
  SmallVector<UnresolvedOperand, 4> indices;
  if (parser.parseOperand(memref) || parser.parseLSquare())
    return failure();
  SMLoc indexLoc = parser.getCurrentLocation();
  if (parser.parseOperandList(indices) || parser.parseRSquare())
    return failure();

  // "sgprOffset" without an operand after it stands for no offset.
  std::optional<UnresolvedOperand> sgprOffset;
  if (succeeded(parser.parseOptionalKeyword("sgprOffset"))) {
    UnresolvedOperand offset;
    OptionalParseResult parsed = parser.parseOptionalOperand(offset);
    if (parsed.has_value()) {
      if (failed(*parsed))
        return failure();
      sgprOffset = offset;
    }
  }

  if (parser.parseColon())
    return failure();
  Type valueType, resultType;
  MemRefType memrefType;
  SmallVector<Type, 4> indexTypes;
  if constexpr (syntax == RawBufferSyntax::Load) {
    if (parser.parseType(memrefType))
      return failure();
    if (succeeded(parser.parseOptionalComma()) && parser.parseTypeList(indexTypes))
      return failure();
    if (parser.parseArrow() || parser.parseType(resultType))
      return failure();
  } else {
    if constexpr (syntax == RawBufferSyntax::IntegerAtomic) {
      IntegerType integerType;
      if (parser.parseType(integerType))
        return failure();
      valueType = integerType;
    } else {
      if (parser.parseType(valueType))
        return failure();
    }
    if (parser.parseArrow() || parser.parseType(memrefType))
      return failure();
    if constexpr (syntax == RawBufferSyntax::Store) {
      if (succeeded(parser.parseOptionalComma()) && parser.parseTypeList(indexTypes))
        return failure();
    } else {
      if (parser.parseComma() || parser.parseTypeList(indexTypes))
        return failure();
    }
    if constexpr (syntax != RawBufferSyntax::Store)
      resultType = valueType;
  }

  auto &properties = result.getOrAddProperties<typename OpT::Properties>();
  int32_t numIndices;
  if (getSegmentSize(parser, indices.size(), numIndices))
    return failure();
  int32_t numSgprOffsets = sgprOffset ? 1 : 0;
  if constexpr (syntax == RawBufferSyntax::Load)
    properties.operandSegmentSizes = {1, numIndices, numSgprOffsets};
  else if constexpr (syntax == RawBufferSyntax::CompareSwap)
    properties.operandSegmentSizes = {1, 1, 1, numIndices, numSgprOffsets};
  else
    properties.operandSegmentSizes = {1, 1, numIndices, numSgprOffsets};
  if (resultType)
    result.addTypes(resultType);

  if (parser.resolveOperands(values, valueType, result.operands) ||
      parser.resolveOperand(memref, memrefType, result.operands) ||
      parser.resolveOperands(indices, indexTypes, indexLoc, result.operands))
    return failure();
  if (sgprOffset && parser.resolveOperand(*sgprOffset, parser.getBuilder().getIntegerType(32),
                                          result.operands))
    return failure();
  return success();
}

template <typename OpT> void printRawBufferOp(OpT op, OpAsmPrinter &printer) {
  constexpr RawBufferSyntax syntax = RawBufferOpInfo<OpT>::syntax;
  // boundsCheck is left out at its default, compared by identity.
  static const StringRef elidedNames[] = {"operandSegmentSizes", "boundsCheck"};
  bool defaultBoundsCheck = op.getBoundsCheckAttr() == BoolAttr::get(op.getContext(), true);
  op.printAttrDict(printer, ArrayRef<StringRef>(elidedNames, defaultBoundsCheck ? 2 : 1));

  opsupport::OperandGroups<OpT> groups(op);
  constexpr unsigned memrefGroup = RawBufferOpInfo<OpT>::memrefGroup;

  printer << " ";
  Type valueType;
  if constexpr (syntax == RawBufferSyntax::CompareSwap) {
    printer.printOperand(groups.value(0));
    printer << ", ";
    printer.printOperand(groups.value(1));
    printer << " -> ";
    valueType = op.getValue().getType();
  } else if constexpr (syntax != RawBufferSyntax::Load) {
    Value value = groups.value(0);
    printer.printOperand(value);
    printer << " -> ";
    valueType = value.getType();
  }
  Value memref = groups.value(memrefGroup);
  printer.printOperand(memref);
  printer << "[";
  OperandRange indices = groups[memrefGroup + 1];
  bool first = true;
  for (Value index : indices) {
    if (!first)
      printer << ", ";
    first = false;
    printer.printOperand(index);
  }
  printer << "]";
  if (Value sgprOffset = groups.value(memrefGroup + 2)) {
    printer << " sgprOffset ";
    printer.printOperand(sgprOffset);
  }

  printer << " : ";
  if constexpr (syntax != RawBufferSyntax::Load)
    printer << valueType << " -> ";
  printer << memref.getType();
  // The atomics always write the comma, even with no index type after it.
  constexpr bool alwaysComma =
      syntax != RawBufferSyntax::Load && syntax != RawBufferSyntax::Store;
  if (alwaysComma || !indices.empty())
    printer << ",";
  if (alwaysComma && indices.empty())
    printer << " ";
  first = true;
  for (Value index : indices) {
    if (first)
      printer << " ";
    else
      printer << ", ";
    printer << index.getType();
    first = false;
  }
  if constexpr (syntax == RawBufferSyntax::Load)
    printer << " -> " << op.getValue().getType();
}

//===----------------------------------------------------------------------===//
// Raw buffer ops: verification and effects
//===----------------------------------------------------------------------===//

/// Global memory is no memory space, the gpu global address space, or an
/// integer space below 2 (compared unsigned at its full width, so negative
/// and wide ones fail).
bool isGlobalMemorySpace(Attribute memorySpace) {
  if (!memorySpace)
    return true;
  if (auto gpuSpace = dyn_cast<gpu::AddressSpaceAttr>(memorySpace))
    return gpuSpace.getValue() == gpu::AddressSpace::Global;
  if (auto intSpace = dyn_cast<IntegerAttr>(memorySpace))
    return intSpace.getValue().ult(2);
  return false;
}

template <typename OpT> LogicalResult verifyRawBufferOp(OpT op) {
  // The generated checks establish a ranked memref; called on an op that
  // skipped them, this still reports instead of misreading the type.
  constexpr unsigned memrefGroup = RawBufferOpInfo<OpT>::memrefGroup;
  opsupport::OperandGroups<OpT> groups(op);
  Value memref = groups.value(memrefGroup);
  auto memrefType = memref ? dyn_cast<MemRefType>(memref.getType()) : MemRefType();
  if (!memrefType)
    return op.emitOpError("expected a ranked memref to access");
  if (!isGlobalMemorySpace(memrefType.getMemorySpace()))
    return op.emitOpError("buffer ops must operate on a memref in global memory");
  // The indices are the group after the memref.
  size_t numIndices = groups[memrefGroup + 1].size();
  return verifyIndexCount(op.getOperation(), "buffer", memrefType, int64_t(numIndices));
}

/// The op's memref operand, or null when its group is empty (an op not
/// verified); the effects act on it.
template <typename OpT> OpOperand *getMemrefOperand(OpT op) {
  auto [start, length] = op.getVUKOperandIndexAndLength(RawBufferOpInfo<OpT>::memrefGroup);
  Operation *operation = op.getOperation();
  if (length == 0 || start >= operation->getNumOperands())
    return nullptr;
  return &operation->getOpOperand(start);
}

/// Appends one effect of each of EffectTs, in order, on the op's memref operand.
template <typename OpT, typename... EffectTs>
void addMemrefEffects(
    OpT op, SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &effects) {
  OpOperand *memref = getMemrefOperand(op);
  if (!memref)
    return;
  (effects.emplace_back(EffectTs::get(), memref, /*stage=*/0, /*effectOnFullRegion=*/false,
                        SideEffects::DefaultResource::get()),
   ...);
}

/// Whether the effects addMemrefEffects would list are all reads.
template <typename OpT, typename... EffectTs> bool memrefEffectsOnlyRead(OpT op) {
  if constexpr ((std::is_same_v<EffectTs, MemoryEffects::Read> && ...))
    return true;
  else
    return !getMemrefOperand(op);
}

//===----------------------------------------------------------------------===//
// Raw buffer ops: out-of-bounds accesses
//===----------------------------------------------------------------------===//

/// The low 32 bits of a constant 32-bit integer operand (any signedness).
std::optional<uint32_t> getConstantUint32(Value value) {
  // Most operands are block arguments or computed: the defining op answers
  // first, before the type is looked at.
  Operation *definition = value ? value.getDefiningOp() : nullptr;
  if (!definition || !value.getType().isInteger(32))
    return std::nullopt;
  // An arith.constant's fold is its value: read it without folding.
  if (auto constantOp = dyn_cast<arith::ConstantOp>(definition))
    if (auto integer = dyn_cast_if_present<IntegerAttr>(constantOp.getValue()))
      return uint32_t(integer.getValue().getZExtValue());
  APInt constant;
  if (!matchPattern(value, m_ConstantInt(&constant)))
    return std::nullopt;
  return uint32_t(constant.getZExtValue());
}

bool addChecked(int64_t &sum, int64_t value) {
  return !__builtin_add_overflow(sum, value, &sum);
}

/// Whether an index or the sgprOffset (if any) is a block argument, so no
/// constant. Out of line and shared by all the ops: copied into each, the
/// checks grew this file enough that the compiler stopped inlining into its
/// printers.
bool hasArgumentOffset(OperandRange indices, Value sgprOffset) {
  for (Value index : indices)
    if (!index.getDefiningOp())
      return true;
  return sgprOffset && !sgprOffset.getDefiningOp();
}

/// True when the element the op addresses is provably past the end of its
/// memref, at a linear element offset that still fits the buffer's 32 bits.
template <typename OpT> bool isAccessStaticallyOutOfBounds(OpT op) {
  // The memref, the indices and the sgprOffset follow each other.
  constexpr unsigned memrefGroup = RawBufferOpInfo<OpT>::memrefGroup;
  opsupport::OperandGroups<OpT> groups(op);
  OperandRange indices = groups[memrefGroup + 1];
  Value sgprOffsetValue = groups.value(memrefGroup + 2);
  // Every check below must hold. Most accesses use a computed index or
  // offset; a block argument there turns the op away before the properties,
  // the constants or the layout are asked.
  if (hasArgumentOffset(indices, sgprOffsetValue))
    return false;
  // An emptied boundsCheck slot reads as its default, true.
  if (!op.getBoundsCheck())
    return false;
  SmallVector<uint32_t, 4> indexValues;
  for (Value index : indices) {
    std::optional<uint32_t> constant = getConstantUint32(index);
    if (!constant)
      return false;
    indexValues.push_back(*constant);
  }
  std::optional<uint32_t> sgprOffset;
  if (sgprOffsetValue) {
    sgprOffset = getConstantUint32(sgprOffsetValue);
    if (!sgprOffset)
      return false;
  }

  Value memref = groups.value(memrefGroup);
  auto memrefType = memref ? dyn_cast<MemRefType>(memref.getType()) : MemRefType();
  if (!memrefType)
    return false;
  for (int64_t size : memrefType.getShape())
    if (ShapedType::isDynamic(size))
      return false;
  SmallVector<int64_t, 4> strides;
  int64_t offset = 0;
  if (failed(memrefType.getStridesAndOffset(strides, offset)) || ShapedType::isDynamic(offset))
    return false;
  for (int64_t stride : strides)
    if (ShapedType::isDynamic(stride))
      return false;

  int64_t elementOffset = offset;
  if (std::optional<uint32_t> indexOffset = op.getIndexOffset())
    if (!addChecked(elementOffset, int64_t(*indexOffset)))
      return false;
  if (sgprOffset && !addChecked(elementOffset, int64_t(*sgprOffset)))
    return false;
  if (strides.size() != indexValues.size())
    return false;
  int64_t indexSum = 0;
  for (size_t i = 0; i < strides.size(); ++i) {
    int64_t product;
    if (__builtin_mul_overflow(strides[i], int64_t(indexValues[i]), &product) ||
        !addChecked(indexSum, product))
      return false;
  }
  if (!addChecked(elementOffset, indexSum))
    return false;
  constexpr int64_t kLimit = 4294967295;
  if (elementOffset > kLimit)
    return false;
  return elementOffset >= memrefType.getNumElements();
}

/// A load or atomic that reads past the end yields zero.
template <typename OpT>
class RemoveStaticallyOobBufferLoads final : public OpRewritePattern<OpT> {
public:
  explicit RemoveStaticallyOobBufferLoads(PelmoContext *context)
      : OpRewritePattern<OpT>(context, /*benefit=*/1),
        constantName(RegisteredOperationName::lookup(TypeID::get<arith::ConstantOp>(), context)) {
  }

  LogicalResult matchAndRewrite(OpT op, PatternRewriter &rewriter) const override {
    if (!isAccessStaticallyOutOfBounds(op))
      return failure();
    // Some result types (a dialect element type, say) have no zero an
    // arith.constant can hold; such an op is left alone.
    Type type = op->getResult(0).getType();
    Attribute zero = rewriter.getZeroAttr(type);
    if (!zero || !arith::ConstantOp::isBuildableWith(zero, type))
      return failure();
    arith::ConstantOp constant =
        constantName
            ? rewriter.create<arith::ConstantOp>(*constantName, op.getLoc(), type, zero)
            : arith::ConstantOp::create(rewriter, op.getLoc(), type, zero);
    rewriter.replaceOp(op.getOperation(), constant.getOperation());
    return success();
  }

private:
  // Looked up once; a context that registers arith later takes the lookup
  // of each create (which stops the program if it never does).
  std::optional<RegisteredOperationName> constantName;
};

/// A store past the end does nothing.
template <typename OpT>
class RemoveStaticallyOobBufferWrites final : public OpRewritePattern<OpT> {
public:
  explicit RemoveStaticallyOobBufferWrites(PelmoContext *context)
      : OpRewritePattern<OpT>(context, /*benefit=*/1) {}

  LogicalResult matchAndRewrite(OpT op, PatternRewriter &rewriter) const override {
    if (!isAccessStaticallyOutOfBounds(op))
      return failure();
    rewriter.eraseOp(op.getOperation());
    return success();
  }
};

} // namespace

//===----------------------------------------------------------------------===//
// Raw buffer ops: the members
//===----------------------------------------------------------------------===//

#define AMDGPU_RAW_BUFFER_OP_MEMBERS(OP, PATTERN, ...)                                    \
  ParseResult OP::parse(OpAsmParser &parser, OperationState &result) {                    \
    return parseRawBufferOp<OP>(parser, result);                                          \
  }                                                                                       \
  void OP::print(OpAsmPrinter &printer) { printRawBufferOp(*this, printer); }             \
  LogicalResult OP::verify() { return verifyRawBufferOp(*this); }                         \
  void OP::getEffects(                                                                    \
      SmallVectorImpl<SideEffects::EffectInstance<MemoryEffects::Effect>> &effects) {     \
    addMemrefEffects<OP, __VA_ARGS__>(*this, effects);                                    \
  }                                                                                       \
  bool OP::hasOnlyReadEffects() { return memrefEffectsOnlyRead<OP, __VA_ARGS__>(*this); } \
  void OP::getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context) { \
    patterns.add<PATTERN<OP>>(context);                                                   \
  }

AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferLoadOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferStoreOp, RemoveStaticallyOobBufferWrites,
                             MemoryEffects::Write)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferAtomicFaddOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read, MemoryEffects::Write)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferAtomicFmaxOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read, MemoryEffects::Write)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferAtomicSmaxOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read, MemoryEffects::Write)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferAtomicUminOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read, MemoryEffects::Write)
AMDGPU_RAW_BUFFER_OP_MEMBERS(RawBufferAtomicCmpswapOp, RemoveStaticallyOobBufferLoads,
                             MemoryEffects::Read, MemoryEffects::Write)

#undef AMDGPU_RAW_BUFFER_OP_MEMBERS

// Result types of the atomics: fadd and fmax return what they add, smax and
// umin always an i32, cmpswap the type of the value compared with. Null when
// the operands give none.

namespace {
template <typename OpT> Type inferAtomicResultType(PelmoContext *context, ValueRange operands);
template <>
Type inferAtomicResultType<RawBufferAtomicFaddOp>(PelmoContext *, ValueRange operands) {
  return operands.empty() ? Type() : operands[0].getType();
}
template <>
Type inferAtomicResultType<RawBufferAtomicFmaxOp>(PelmoContext *, ValueRange operands) {
  return operands.empty() ? Type() : operands[0].getType();
}
template <>
Type inferAtomicResultType<RawBufferAtomicSmaxOp>(PelmoContext *context, ValueRange) {
  return IntegerType::get(context, 32);
}
template <>
Type inferAtomicResultType<RawBufferAtomicUminOp>(PelmoContext *context, ValueRange) {
  return IntegerType::get(context, 32);
}
template <>
Type inferAtomicResultType<RawBufferAtomicCmpswapOp>(PelmoContext *, ValueRange operands) {
  return operands.size() < 2 ? Type() : operands[1].getType();
}
} // namespace

// All three members come from the one inferred type. The refinement and the
// verifier's quick check recognise a written type that is the inferred one
// without building a list; anything else takes the generic comparison and its
// message.
#define AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(OP)                                           \
  LogicalResult OP::inferReturnTypes(PelmoContext *context, std::optional<Location>,     \
                                     ValueRange operands, DictionaryAttr, PropertyRef,   \
                                     RegionRange, SmallVectorImpl<Type> &types) {        \
    Type type = inferAtomicResultType<OP>(context, operands);                            \
    if (!type)                                                                           \
      return failure();                                                                  \
    types.assign(1, type);                                                               \
    return success();                                                                    \
  }                                                                                      \
  LogicalResult OP::refineReturnTypes(PelmoContext *context,                             \
                                      std::optional<Location> location,                  \
                                      ValueRange operands, DictionaryAttr attributes,    \
                                      PropertyRef properties, RegionRange regions,       \
                                      SmallVectorImpl<Type> &returnTypes) {              \
    Type type = inferAtomicResultType<OP>(context, operands);                            \
    if (type && returnTypes.size() == 1 && returnTypes[0] == type)                       \
      return success();                                                                  \
    return InferTypeOpInterface::Trait<OP>::refineReturnTypes(                           \
        context, location, operands, attributes, properties, regions, returnTypes);      \
  }                                                                                      \
  bool OP::hasInferredResultTypes() {                                                    \
    Type type = inferAtomicResultType<OP>(getContext(), getOperation()->getOperands());  \
    return type && getOperation()->getResult(0).getType() == type;                       \
  }

AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(RawBufferAtomicFaddOp)
AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(RawBufferAtomicFmaxOp)
AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(RawBufferAtomicSmaxOp)
AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(RawBufferAtomicUminOp)
AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE(RawBufferAtomicCmpswapOp)

#undef AMDGPU_RAW_BUFFER_ATOMIC_INFERENCE

} // namespace pelmo::amdgpu
