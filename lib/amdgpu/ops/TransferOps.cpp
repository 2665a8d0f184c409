//===- TransferOps.cpp - amdgpu LDS transfer operations -------------------===//
//
// The hand-written members of the LDS transfer ops: syntax, the verifiers
// beyond the generated checks, memory effects, and the canonicalisations of
// the gather (looking through memref.cast) and of the asynchronous load (a
// constant mask). Everything routine comes from TransferOps.cpp.inc.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/TransferOps.h"

#include "kesto/DenseMap.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/Rewrite/Matchers.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelmo::amdgpu {
namespace {

// Element types of the global transpose load's result: those loaded eight
// to a vector (8 and 16 bits wide) and those loaded sixteen (4 and 6 bits).
bool isTransposeLoadElement8(Type type) {
  return type.isSignlessInteger(8) ||
         isa<Float8E5M2FNUZType, Float8E4M3FNUZType, Float8E5M2Type, Float8E4M3FNType>(type) ||
         type.isF16() || type.isBF16() || type.isSignlessInteger(16);
}

bool isTransposeLoadElement16(Type type) {
  return type.isSignlessInteger(4) || isa<Float4E2M1FNType>(type) ||
         type.isSignlessInteger(6) || isa<Float6E2M3FNType, Float6E3M2FNType>(type);
}

} // namespace
} // namespace pelmo::amdgpu

// The result constraints above are used by the generated checkers.
#include "amdgpu/ops/TransferOps.cpp.inc"

namespace pelmo::amdgpu {

namespace {

using UnresolvedOperand = OpAsmParser::UnresolvedOperand;
using EffectList = SmallVectorImpl<MemoryEffects::EffectInstance>;

//===----------------------------------------------------------------------===//
// Pieces the syntax of several ops shares
//===----------------------------------------------------------------------===//

/// `%m[%i, %j]`: a memref operand and its (possibly no) index operands.
struct IndexedOperand {
  UnresolvedOperand memref;
  SmallVector<UnresolvedOperand, 4> indices;
};

ParseResult parseIndexedOperand(OpAsmParser &parser, IndexedOperand &result) {
  if (parser.parseOperand(result.memref))
    return failure();
  return parser.parseOperandList(result.indices, AsmParser::Delimiter::Square);
}

/// The memref with its written type, then each index with `indexType`.
ParseResult resolveIndexedOperand(OpAsmParser &parser, const IndexedOperand &operand,
                                  Type memrefType, Type indexType, OperationState &result) {
  if (parser.resolveOperand(operand.memref, memrefType, result.operands))
    return failure();
  return parser.resolveOperands(operand.indices, indexType, result.operands);
}

void printIndexedOperand(OpAsmPrinter &printer, Value memref, OperandRange indices) {
  printer.printOperand(memref);
  printer << "[";
  printer.printOperands(indices);
  printer << "]";
}

/// `: transferType, sourceType, destinationType` of the two transfers into
/// LDS. The transfer type is read as an attribute, the none type as its hint,
/// so that a bare type gives a type attribute.
struct TransferTypes {
  TypeAttr transferType;
  MemRefType source;
  MemRefType destination;
};

ParseResult parseTransferTypes(OpAsmParser &parser, TransferTypes &types) {
  Type none = parser.getBuilder().getNoneType();
  if (parser.parseColon() || parser.parseAttribute(types.transferType, none) ||
      parser.parseComma() || parser.parseType(types.source) || parser.parseComma() ||
      parser.parseType(types.destination))
    return failure();
  return success();
}

/// `%src[...], %dst[...]` of the two transfers into LDS.
struct TransferOperands {
  IndexedOperand source;
  IndexedOperand destination;
};

ParseResult parseTransferOperands(OpAsmParser &parser, TransferOperands &operands) {
  if (parseIndexedOperand(parser, operands.source) || parser.parseComma())
    return failure();
  return parseIndexedOperand(parser, operands.destination);
}

/// The sizes of the two index groups (segments 1 and 3) of a transfer into
/// LDS; the single groups and the mask are the caller's.
template <size_t N>
ParseResult getTransferSegmentSizes(OpAsmParser &parser, const TransferOperands &operands,
                                    std::array<int32_t, N> &sizes) {
  if (getSegmentSize(parser, operands.source.indices.size(), sizes[1]))
    return failure();
  return getSegmentSize(parser, operands.destination.indices.size(), sizes[3]);
}

ParseResult resolveTransferOperands(OpAsmParser &parser, const TransferOperands &operands,
                                    const TransferTypes &types, OperationState &result) {
  Type index = parser.getBuilder().getIndexType();
  if (resolveIndexedOperand(parser, operands.source, types.source, index, result))
    return failure();
  return resolveIndexedOperand(parser, operands.destination, types.destination, index, result);
}

/// The operand groups of a transfer into LDS: source, its indices,
/// destination, its indices (and the mask).
template <typename OpT> void printTransferOperands(OpAsmPrinter &printer, OpT op) {
  opsupport::OperandGroups<OpT> groups(op);
  printer << " ";
  printIndexedOperand(printer, groups.value(0), groups[1]);
  printer << ", ";
  printIndexedOperand(printer, groups.value(2), groups[3]);
}

template <typename OpT> void printTransferTypes(OpAsmPrinter &printer, OpT op) {
  printer << " : " << op.getTransferType() << ", " << op.getSrc().getType() << ", "
          << op.getDst().getType();
}

//===----------------------------------------------------------------------===//
// Checks several verifiers share
//===----------------------------------------------------------------------===//

/// The memref type of `value`, or null for a missing value or another type
/// (an op whose generated checks did not run).
MemRefType getMemRefType(Value value) {
  return value ? dyn_cast<MemRefType>(value.getType()) : MemRefType();
}

/// The bits one transfer of `type` moves: a vector's element count times its
/// element width, any other type's own width; the largest number when the
/// product does not fit in 64 bits. None when the type has no bit width
/// (index, a dialect type, a vector of index).
std::optional<uint64_t> getTransferSizeInBits(Type type) {
  auto vector = dyn_cast<VectorType>(type);
  Type element = vector ? vector.getElementType() : type;
  uint64_t width = element.getIntOrFloatBitWidth();
  if (width == 0)
    return std::nullopt;
  if (!vector)
    return width;
  uint64_t size;
  if (__builtin_mul_overflow(uint64_t(vector.getNumElements()), width, &size))
    return UINT64_MAX;
  return size;
}

bool isOneOf(uint64_t value, ArrayRef<uint64_t> values) {
  for (uint64_t candidate : values)
    if (value == candidate)
      return true;
  return false;
}

/// The gather's sources: no memory space (an integer 0 is none), global
/// memory, or a fat raw buffer (the amdgpu address space or the integer 7).
bool isGatherSourceSpace(Attribute memorySpace) {
  if (!memorySpace || isGlobalAddressSpace(memorySpace))
    return true;
  if (auto amdgpuSpace = dyn_cast<AddressSpaceAttr>(memorySpace))
    return amdgpuSpace.getValue() == AddressSpace::fat_raw_buffer;
  if (auto intSpace = dyn_cast<IntegerAttr>(memorySpace))
    return intSpace.getValue() == 7;
  return false;
}

/// What the two transfers into LDS check differently.
struct TransferRules {
  bool contiguousDestination;
  ArrayRef<uint64_t> sizes;
  const char *sizeMessage;
  bool (*isSourceSpace)(Attribute);
  const char *sourceSpaceMessage;
};

constexpr uint64_t kGatherSizes[] = {8, 16, 32, 96, 128};
constexpr uint64_t kAsyncLoadSizes[] = {8, 32, 64, 128};

const TransferRules kGatherRules = {
    /*contiguousDestination=*/true, kGatherSizes,
    "Transfering type size must be 8, 16, 32, 96 or 128 bits", isGatherSourceSpace,
    "source memory address space must be global or fat raw buffer"};
const TransferRules kAsyncLoadRules = {
    /*contiguousDestination=*/false, kAsyncLoadSizes,
    "transfer type size must be 8, 32, 64, or 128 bits", isGlobalAddressSpace,
    "source memory address space must be global"};

template <typename OpT> LogicalResult verifyTransferToLDS(OpT op, const TransferRules &rules) {
  opsupport::OperandGroups<OpT> groups(op);
  MemRefType source = getMemRefType(groups.value(0));
  MemRefType destination = getMemRefType(groups.value(2));
  if (!source || !destination)
    return op.emitOpError("expected ranked memref source and destination");
  Operation *operation = op.getOperation();
  if (failed(verifyIndexCount(operation, "source", source, int64_t(groups[1].size()))) ||
      failed(verifyIndexCount(operation, "destination", destination, int64_t(groups[3].size()))))
    return failure();
  // A default layout is the identity, whose innermost stride is 1.
  if (rules.contiguousDestination && destination.getRank() > 0 &&
      !destination.hasDefaultLayout() && !destination.areTrailingDimsContiguous(1))
    return op.emitOpError("destination type inner most dim must be contiguous");
  if (source.getElementType() != destination.getElementType())
    return op.emitOpError("source and destination element types must match");
  Type transferType = op.getTransferType();
  if (!transferType)
    return op.emitOpError("requires attribute 'transferType'");
  std::optional<uint64_t> size = getTransferSizeInBits(transferType);
  if (!size)
    return op.emitOpError("transfer type must be an integer or floating-point type or a vector "
                          "of them, but got ")
           << transferType;
  if (!isOneOf(*size, rules.sizes))
    return op.emitOpError(rules.sizeMessage);
  if (!rules.isSourceSpace(source.getMemorySpace()))
    return op.emitOpError(rules.sourceSpaceMessage);
  if (!isWorkgroupMemorySpace(destination.getMemorySpace()))
    return op.emitOpError("destination memory address space must be Workgroup");
  return success();
}

/// The first operand of group `index`, or null when the group is empty.
template <typename OpT> OpOperand *getGroupOperand(OpT op, unsigned index) {
  auto [start, length] = op.getVUKOperandIndexAndLength(index);
  Operation *operation = op.getOperation();
  if (length == 0 || start >= operation->getNumOperands())
    return nullptr;
  return &operation->getOpOperand(start);
}

template <typename EffectT> void addOperandEffect(EffectList &effects, OpOperand *operand) {
  if (operand)
    effects.emplace_back(EffectT::get(), operand, /*stage=*/0, /*effectOnFullRegion=*/false,
                         SideEffects::DefaultResource::get());
}

/// A read of the source (group 0) and a write of the destination (group 2).
template <typename OpT> void addTransferEffects(OpT op, EffectList &effects) {
  addOperandEffect<MemoryEffects::Read>(effects, getGroupOperand(op, 0));
  addOperandEffect<MemoryEffects::Write>(effects, getGroupOperand(op, 2));
}

//===----------------------------------------------------------------------===//
// Canonicalisation
//===----------------------------------------------------------------------===//

/// The source of the memref.cast that defines `value` when a user of the
/// cast may use that source instead; null otherwise. The cast's own answer
/// keeps out an unranked source and a change of element type, memory space
/// or rank, any of which would leave the gather invalid.
Value getFoldableCastSource(Value value) {
  auto cast = dyn_cast_if_present<memref::CastOp>(value.getDefiningOp());
  if (!cast || !memref::CastOp::canFoldIntoConsumerOp(cast))
    return Value();
  return cast.getSource();
}

} // namespace

/// Uses the source of a memref.cast for the gather's source or destination
/// where the cast only forgot static information.
class FoldGatherToLDSOfCast final : public OpRewritePattern<GatherToLDSOp> {
public:
  using OpRewritePattern::OpRewritePattern;

  LogicalResult matchAndRewrite(GatherToLDSOp op, PatternRewriter &rewriter) const override {
    OpOperand *src = getGroupOperand(op, 0);
    OpOperand *dst = getGroupOperand(op, 2);
    Value newSrc = src ? getFoldableCastSource(src->get()) : Value();
    Value newDst = dst ? getFoldableCastSource(dst->get()) : Value();
    if (!newSrc && !newDst)
      return failure();
    rewriter.modifyOpInPlace(op, [&] {
      if (newSrc)
        src->set(newSrc);
      if (newDst)
        dst->set(newDst);
    });
    return success();
  }
};

namespace {
/// A constant mask decides the load: false drops it, true is no mask.
LogicalResult foldGlobalLoadAsyncToLDSConstantMask(GlobalLoadAsyncToLDSOp op,
                                                   PatternRewriter &rewriter) {
  Value mask = op.getMask();
  if (!mask)
    return failure();
  APInt value;
  if (!matchPattern(mask, m_ConstantInt(&value)))
    return failure();
  if (value.isZero()) {
    rewriter.eraseOp(op.getOperation());
    return success();
  }
  rewriter.modifyOpInPlace(op, [&] { op.getMaskMutable().clear(); });
  return success();
}
} // namespace

//===----------------------------------------------------------------------===//
// GatherToLDSOp
//===----------------------------------------------------------------------===//

ParseResult GatherToLDSOp::parse(OpAsmParser &parser, OperationState &result) {
  Properties &properties = result.getOrAddProperties<Properties>();
  if (succeeded(parser.parseOptionalKeyword("async")))
    properties.async = parser.getBuilder().getUnitAttr();
  TransferOperands operands;
  TransferTypes types;
  if (parseTransferOperands(parser, operands) ||
      parseCheckedAttrDict(parser, result, verifyInherentAttrs) ||
      parseTransferTypes(parser, types))
    return failure();
  properties.transferType = types.transferType;
  properties.operandSegmentSizes = {1, 0, 1, 0};
  if (getTransferSegmentSizes(parser, operands, properties.operandSegmentSizes))
    return failure();
  return resolveTransferOperands(parser, operands, types, result);
}

void GatherToLDSOp::print(OpAsmPrinter &printer) {
  if (getAsync())
    printer << " async";
  printTransferOperands(printer, *this);
  static const StringRef elided[] = {"operandSegmentSizes", "async", "transferType"};
  printAttrDict(printer, elided);
  printTransferTypes(printer, *this);
}

LogicalResult GatherToLDSOp::verify() { return verifyTransferToLDS(*this, kGatherRules); }

void GatherToLDSOp::getEffects(EffectList &effects) { addTransferEffects(*this, effects); }

void GatherToLDSOp::getCanonicalizationPatterns(RewritePatternSet &patterns,
                                                PelmoContext *context) {
  patterns.add<FoldGatherToLDSOfCast>(context);
}

//===----------------------------------------------------------------------===//
// GlobalLoadAsyncToLDSOp
//===----------------------------------------------------------------------===//

ParseResult GlobalLoadAsyncToLDSOp::parse(OpAsmParser &parser, OperationState &result) {
  TransferOperands operands;
  if (parseTransferOperands(parser, operands))
    return failure();
  // A comma with no operand after it stands for no mask.
  std::optional<UnresolvedOperand> mask;
  if (succeeded(parser.parseOptionalComma())) {
    UnresolvedOperand operand;
    OptionalParseResult parsed = parser.parseOptionalOperand(operand);
    if (parsed.has_value()) {
      if (failed(*parsed))
        return failure();
      mask = operand;
    }
  }
  TransferTypes types;
  if (parseCheckedAttrDict(parser, result, verifyInherentAttrs) ||
      parseTransferTypes(parser, types))
    return failure();
  Properties &properties = result.getOrAddProperties<Properties>();
  properties.transferType = types.transferType;
  properties.operandSegmentSizes = {1, 0, 1, 0, mask ? 1 : 0};
  if (getTransferSegmentSizes(parser, operands, properties.operandSegmentSizes) ||
      resolveTransferOperands(parser, operands, types, result))
    return failure();
  if (mask && parser.resolveOperand(*mask, parser.getBuilder().getI1Type(), result.operands))
    return failure();
  return success();
}

void GlobalLoadAsyncToLDSOp::print(OpAsmPrinter &printer) {
  printTransferOperands(printer, *this);
  if (Value mask = getMask()) {
    printer << ", ";
    printer.printOperand(mask);
  }
  static const StringRef elided[] = {"operandSegmentSizes", "transferType"};
  printAttrDict(printer, elided);
  printTransferTypes(printer, *this);
}

LogicalResult GlobalLoadAsyncToLDSOp::verify() {
  return verifyTransferToLDS(*this, kAsyncLoadRules);
}

void GlobalLoadAsyncToLDSOp::getEffects(EffectList &effects) {
  addTransferEffects(*this, effects);
}

void GlobalLoadAsyncToLDSOp::getCanonicalizationPatterns(RewritePatternSet &patterns,
                                                         PelmoContext *) {
  patterns.add(foldGlobalLoadAsyncToLDSConstantMask);
}

//===----------------------------------------------------------------------===//
// TransposeLoadOp and GlobalTransposeLoadOp
//===----------------------------------------------------------------------===//

namespace {

/// `%src[...] {attrs} : sourceType -> resultType`, the same for both.
ParseResult parseTransposeLoad(OpAsmParser &parser, OperationState &result) {
  IndexedOperand source;
  MemRefType sourceType;
  Type resultType;
  if (parseIndexedOperand(parser, source) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColon() || parser.parseType(sourceType) || parser.parseArrow() ||
      parser.parseType(resultType))
    return failure();
  result.addTypes(resultType);
  return resolveIndexedOperand(parser, source, sourceType, parser.getBuilder().getIndexType(),
                               result);
}

template <typename OpT> void printTransposeLoad(OpAsmPrinter &printer, OpT op) {
  printer << " ";
  printIndexedOperand(printer, op.getSrc(), op.getSrcIndices());
  op.printAttrDict(printer);
  printer << " : " << op.getSrc().getType() << " -> " << op.getResult().getType();
}

/// The index count and the memory space of a transpose load's source; the
/// element rule is each op's own.
template <typename OpT>
LogicalResult verifyTransposeLoadSource(OpT op, bool (*isSourceSpace)(Attribute),
                                        const char *spaceMessage) {
  MemRefType source = getMemRefType(op.getSrc());
  if (!source)
    return op.emitOpError("expected a ranked memref source");
  if (failed(verifyIndexCount(op.getOperation(), "source", source,
                              int64_t(op.getSrcIndices().size()))))
    return failure();
  if (!isSourceSpace(source.getMemorySpace()))
    return op.emitOpError(spaceMessage);
  return success();
}

/// The element count and element type of a transpose load's result; any
/// type but a vector counts as one element of itself.
struct LoadedElements {
  int64_t count;
  Type element;
};

LoadedElements getLoadedElements(Type type) {
  if (auto vector = dyn_cast_if_present<VectorType>(type))
    return {vector.getNumElements(), vector.getElementType()};
  return {1, type};
}

} // namespace

ParseResult TransposeLoadOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseTransposeLoad(parser, result);
}

void TransposeLoadOp::print(OpAsmPrinter &printer) { printTransposeLoad(printer, *this); }

LogicalResult TransposeLoadOp::verify() {
  if (failed(verifyTransposeLoadSource(*this, isWorkgroupMemorySpace,
                                       "source memory address space must be Workgroup")))
    return failure();
  LoadedElements loaded = getLoadedElements(getResult().getType());
  // The result constraint admits any vector; an element without a bit width
  // has no rule to apply.
  if (!loaded.element || !loaded.element.isIntOrFloat())
    return emitOpError("result element type must be an integer or floating-point type, but got ")
           << loaded.element;
  unsigned width = loaded.element.getIntOrFloatBitWidth();
  switch (width) {
  case 4:
  case 6:
    if (loaded.count != 16)
      return emitOpError("Transferring type size mismatch: expected num of elements: 16");
    return success();
  case 8:
    if (loaded.count != 8)
      return emitOpError("Transferring type size mismatch: expected num of elements: 8");
    return success();
  case 16:
    if (loaded.count != 4 && loaded.count != 8)
      return emitOpError("Transferring type size mismatch: expected num of elements: 4 or 8");
    return success();
  default:
    return emitOpError("Unsupported element type size for transpose load: ")
           << width << " bits";
  }
}

void TransposeLoadOp::getEffects(EffectList &effects) {
  addOperandEffect<MemoryEffects::Read>(effects, getGroupOperand(*this, 0));
}

ParseResult GlobalTransposeLoadOp::parse(OpAsmParser &parser, OperationState &result) {
  return parseTransposeLoad(parser, result);
}

void GlobalTransposeLoadOp::print(OpAsmPrinter &printer) { printTransposeLoad(printer, *this); }

LogicalResult GlobalTransposeLoadOp::verify() {
  if (failed(verifyTransposeLoadSource(*this, isGlobalAddressSpace,
                                       "source memory address space must be Global")))
    return failure();
  // Element bit width to the element count a load of that width yields.
  static const SmallDenseMap<uint64_t, uint64_t, 4> kValidLoadSizeMap = {
      {4, 16}, {6, 16}, {8, 8}, {16, 8}};
  LoadedElements loaded = getLoadedElements(getResult().getType());
  uint64_t width = loaded.element ? loaded.element.getIntOrFloatBitWidth() : 0;
  auto it = kValidLoadSizeMap.find(width);
  if (it == kValidLoadSizeMap.end())
    return emitOpError("unsupported element type size for global transpose load: ")
           << width << " bits";
  if (uint64_t(loaded.count) != it->second)
    return emitOpError("transferring type size mismatch: expected num of elements: ")
           << it->second;
  return success();
}

void GlobalTransposeLoadOp::getEffects(EffectList &effects) {
  addOperandEffect<MemoryEffects::Read>(effects, getGroupOperand(*this, 0));
}

//===----------------------------------------------------------------------===//
// GlobalPrefetchOp
//===----------------------------------------------------------------------===//

ParseResult GlobalPrefetchOp::parse(OpAsmParser &parser, OperationState &result) {
  IndexedOperand source;
  LoadTemporalHintAttr temporalHint;
  ScopeAttr cacheScope;
  if (parseIndexedOperand(parser, source) ||
      parser.parseCustomAttributeWithFallback(temporalHint) ||
      parser.parseCustomAttributeWithFallback(cacheScope))
    return failure();
  Properties &properties = result.getOrAddProperties<Properties>();
  properties.temporalHint = temporalHint;
  properties.cacheScope = cacheScope;
  if (succeeded(parser.parseOptionalKeyword("speculative")))
    properties.speculative = parser.getBuilder().getUnitAttr();
  Type sourceType;
  if (parseCheckedAttrDict(parser, result, verifyInherentAttrs) || parser.parseColon() ||
      parser.parseType(sourceType))
    return failure();
  return resolveIndexedOperand(parser, source, sourceType, parser.getBuilder().getI64Type(),
                               result);
}

void GlobalPrefetchOp::print(OpAsmPrinter &printer) {
  printer << " ";
  printIndexedOperand(printer, getSrc(), getIndices());
  printer << " ";
  printer.printStrippedAttrOrType(getTemporalHintAttr());
  printer << " ";
  printer.printStrippedAttrOrType(getCacheScopeAttr());
  if (getSpeculative())
    printer << " speculative";
  static const StringRef elided[] = {"temporalHint", "cacheScope", "speculative"};
  printAttrDict(printer, elided);
  printer << " : " << getSrc().getType();
}

LogicalResult GlobalPrefetchOp::verify() {
  MemRefType source = getMemRefType(getSrc());
  if (!source)
    return emitOpError("expected a ranked memref source");
  if (failed(verifyIndexCount(getOperation(), "source", source, int64_t(getIndices().size()))))
    return failure();
  Attribute memorySpace = source.getMemorySpace();
  if (!memorySpace)
    return emitOpError("the source must have address space attribute");
  if (!isGlobalAddressSpace(memorySpace))
    return emitOpError("the source must reside in global address space");
  bool speculative = getSpeculative();
  if (speculative && getCacheScope() == Scope::WGP)
    return emitOpError("does not support speculative prefetch in WGP scope");
  LoadTemporalHint hint = getTemporalHint();
  bool speculativeOnly = hint == LoadTemporalHint::NT_RT || hint == LoadTemporalHint::RT_NT ||
                         hint == LoadTemporalHint::NT_HT;
  if (speculativeOnly && !speculative)
    return emitOpError("operates only in the speculative mode");
  if (hint == LoadTemporalHint::NT || hint == LoadTemporalHint::LU)
    return emitOpError("does not support NT and LU modes");
  return success();
}

void GlobalPrefetchOp::getEffects(EffectList &effects) {
  // The prefetch fills caches: no operand is its target.
  effects.emplace_back(MemoryEffects::Write::get(), /*stage=*/0, /*effectOnFullRegion=*/false,
                       SideEffects::DefaultResource::get());
  effects.emplace_back(MemoryEffects::Read::get(), /*stage=*/0, /*effectOnFullRegion=*/false,
                       SideEffects::DefaultResource::get());
}

} // namespace pelmo::amdgpu
