//===- TensorDmaOps.cpp - amdgpu tensor data mover operations -------------===//
//
// The hand-written members of the tensor data mover ops: syntax, the
// verifiers beyond the generated checks, result types, memory effects and
// the descriptors' fold. The two base ops and the two descriptor ops each
// share one implementation; the gather descriptor's extra `indices` group
// only shifts where the shared groups stand. Everything routine comes from
// TensorDmaOps.cpp.inc.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "amdgpu/TensorDmaOps.h"

#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/Rewrite/FoldUtils.h"

#include <cstdint>
#include <optional>

namespace pelmo::amdgpu {
namespace {

/// The gather indices: a vector of 1 to 8 i32 or 1 to 16 i16, counted over
/// all its dimensions (scalable ones included).
bool isGatherIndicesType(Type type) {
  auto vector = dyn_cast<VectorType>(type);
  if (!vector || vector.getRank() == 0)
    return false;
  int64_t count = vector.getNumElements();
  Type element = vector.getElementType();
  if (element.isSignlessInteger(32))
    return count >= 1 && count <= 8;
  if (element.isSignlessInteger(16))
    return count >= 1 && count <= 16;
  return false;
}

} // namespace
} // namespace pelmo::amdgpu

#include "amdgpu/ops/TensorDmaOps.cpp.inc"

namespace pelmo::amdgpu {
namespace {

using UnresolvedOperand = OpAsmParser::UnresolvedOperand;
using EffectList = SmallVectorImpl<MemoryEffects::EffectInstance>;

/// The data mover moves elements of 8, 16, 32 or 64 bits; only integer and
/// float types have a width. The base and descriptor ops word the failure
/// differently: `lead` is their text up to the type or " was", `end` what
/// closes it.
LogicalResult verifyTransferElementWidth(Operation *op, Type elementType, StringRef lead,
                                         StringRef end) {
  if (!elementType || !elementType.isIntOrFloat())
    return op->emitOpError(lead) << " " << elementType << " has no bit width" << end;
  unsigned width = elementType.getIntOrFloatBitWidth();
  if (width != 8 && width != 16 && width != 32 && width != 64)
    return op->emitOpError(lead) << " was " << width << " bits long" << end;
  return success();
}

MemRefType getMemRefType(Value value) {
  return value ? dyn_cast<MemRefType>(value.getType()) : MemRefType();
}

/// `-> type (, type)*`: one or more result types.
ParseResult parseArrowResultTypes(OpAsmParser &parser, OperationState &result) {
  if (parser.parseArrow())
    return failure();
  do {
    Type type;
    if (parser.parseType(type))
      return failure();
    result.addTypes(type);
  } while (succeeded(parser.parseOptionalComma()));
  return success();
}

void printResultTypes(OpAsmPrinter &printer, Operation *op) {
  printer << " -> ";
  bool first = true;
  for (Type type : op->getResultTypes()) {
    if (!first)
      printer << ", ";
    first = false;
    printer << type;
  }
}

/// An operand that may be left out: none read when no `%` name is next.
ParseResult parseOptionalOperand(OpAsmParser &parser, SmallVectorImpl<UnresolvedOperand> &group) {
  UnresolvedOperand operand;
  OptionalParseResult parsed = parser.parseOptionalOperand(operand);
  if (!parsed.has_value())
    return success();
  if (failed(*parsed))
    return failure();
  group.push_back(operand);
  return success();
}

void printOptionalOperand(OpAsmPrinter &printer, Value value) {
  if (value)
    printer.printOperand(value);
}

//===----------------------------------------------------------------------===//
// Base ops
//===----------------------------------------------------------------------===//

// Operand groups of both base ops.
enum BaseGroup : unsigned { GlobalGroup, GlobalIndicesGroup, LdsGroup, LdsIndicesGroup };

template <typename OpT> ParseResult parseDmaBase(OpAsmParser &parser, OperationState &result) {
  UnresolvedOperand global, lds;
  SmallVector<UnresolvedOperand, 4> globalIndices, ldsIndices;
  if (parser.parseOperand(global) ||
      parser.parseOperandList(globalIndices, AsmParser::Delimiter::Square) ||
      parser.parseComma() || parser.parseOperand(lds) ||
      parser.parseOperandList(ldsIndices, AsmParser::Delimiter::Square) ||
      parser.parseOptionalAttrDict(result.attributes))
    return failure();
  MemRefType globalType, ldsType;
  if (parser.parseColon() || parser.parseType(globalType) || parser.parseComma() ||
      parser.parseType(ldsType) || parseArrowResultTypes(parser, result))
    return failure();

  auto &properties = result.getOrAddProperties<typename OpT::Properties>();
  properties.operandSegmentSizes = {1, 0, 1, 0};
  if (getSegmentSize(parser, globalIndices.size(), properties.operandSegmentSizes[1]) ||
      getSegmentSize(parser, ldsIndices.size(), properties.operandSegmentSizes[3]))
    return failure();
  Type index = parser.getBuilder().getIndexType();
  if (parser.resolveOperand(global, globalType, result.operands) ||
      parser.resolveOperands(globalIndices, index, result.operands) ||
      parser.resolveOperand(lds, ldsType, result.operands) ||
      parser.resolveOperands(ldsIndices, index, result.operands))
    return failure();
  return success();
}

template <typename OpT> void printDmaBase(OpT op, OpAsmPrinter &printer) {
  opsupport::OperandGroups<OpT> groups(op);
  Value global = groups.value(GlobalGroup), lds = groups.value(LdsGroup);
  printer << " ";
  printer.printOperand(global);
  printer << "[";
  printer.printOperands(groups[GlobalIndicesGroup]);
  printer << "], ";
  printer.printOperand(lds);
  printer << "[";
  printer.printOperands(groups[LdsIndicesGroup]);
  printer << "]";
  static const StringRef elided[] = {"operandSegmentSizes"};
  op.printAttrDict(printer, elided);
  printer << " : " << global.getType() << ", " << lds.getType();
  printResultTypes(printer, op.getOperation());
}

template <typename OpT> LogicalResult verifyDmaBase(OpT op) {
  // The generated checks establish two ranked memrefs; called on an op that
  // skipped them, this still reports instead of misreading the types.
  opsupport::OperandGroups<OpT> groups(op);
  MemRefType globalType = getMemRefType(groups.value(GlobalGroup));
  MemRefType ldsType = getMemRefType(groups.value(LdsGroup));
  if (!globalType || !ldsType)
    return op.emitOpError("expected ranked memrefs for global and lds");
  Operation *operation = op.getOperation();
  if (failed(verifyIndexCount(operation, "global", globalType,
                              int64_t(groups[GlobalIndicesGroup].size()))) ||
      failed(verifyIndexCount(operation, "lds", ldsType, int64_t(groups[LdsIndicesGroup].size()))))
    return failure();
  if (!isWorkgroupMemorySpace(ldsType.getMemorySpace()))
    return op.emitOpError("lds memref must have workgroup address space attribute.");
  if (!isGlobalAddressSpace(globalType.getMemorySpace()))
    return op.emitOpError("global memref must have global address space attribute.");
  // The element types are equal by now (a generated rule): lds speaks for both.
  return verifyTransferElementWidth(operation, ldsType.getElementType(),
                                    "element type must be 1, 2, 4, or 8 bytes long but type",
                                    ".");
}

//===----------------------------------------------------------------------===//
// Descriptor ops: what they share
//===----------------------------------------------------------------------===//

/// The operand groups the two descriptor ops share, in order, counted from
/// the first list's group.
enum DescriptorGroup : unsigned {
  GlobalSizesGroup,
  GlobalStridesGroup,
  SharedSizesGroup,
  WorkgroupMaskGroup,
  EarlyTimeoutGroup,
  PadAmountGroup,
  PadIntervalGroup,
  AtomicBarrierAddressGroup,
  AtomicBarrierIndicesGroup,
  GlobalIncrementGroup,
  LdsIncrementGroup,
  IterationCountGroup,
  kNumDescriptorGroups
};

/// Where the shared groups start: after `base`, and after `indices` too in
/// gather mode.
template <typename OpT> struct DescriptorLayout;
template <> struct DescriptorLayout<MakeDmaDescriptorOp> {
  static constexpr unsigned kFirstSharedGroup = 1;
};
template <> struct DescriptorLayout<MakeGatherDmaDescriptorOp> {
  static constexpr unsigned kFirstSharedGroup = 2;
};

/// The three static lists, with the dynamic group and the keyword of each.
constexpr unsigned kNumLists = 3;
const char *const kListKeywords[kNumLists] = {"globalSize", "globalStride", "sharedSize"};
const char *const kListNames[kNumLists] = {"global_static_sizes", "global_static_strides",
                                           "shared_static_sizes"};
const char *const kListGroupNames[kNumLists] = {"global_dynamic_sizes", "global_dynamic_strides",
                                                "shared_dynamic_sizes"};

template <typename Props> DenseI64ArrayAttr &staticList(Props &properties, unsigned list) {
  DenseI64ArrayAttr *lists[kNumLists] = {&properties.global_static_sizes,
                                         &properties.global_static_strides,
                                         &properties.shared_static_sizes};
  return *lists[list];
}

/// The shared groups of a descriptor op, found in one pass.
template <typename OpT> class DescriptorGroups {
public:
  explicit DescriptorGroups(OpT op) : groups(op) {}
  OperandRange operator[](DescriptorGroup group) const {
    return groups[DescriptorLayout<OpT>::kFirstSharedGroup + group];
  }
  Value value(DescriptorGroup group) const {
    return groups.value(DescriptorLayout<OpT>::kFirstSharedGroup + group);
  }

private:
  opsupport::OperandGroups<OpT> groups;
};

/// The lists and clauses of a descriptor as read, one entry per shared
/// group, before they are resolved.
struct ParsedDescriptor {
  SmallVector<UnresolvedOperand, 4> groups[kNumDescriptorGroups];
  Type atomicBarrierType;
};

/// `globalSize [...] globalStride [...] sharedSize [...]` and the clauses,
/// each optional and in this fixed order, every operand in a clause
/// optional: padShared(a every b), workgroupMask m [earlyTimeout t],
/// atomicBarrier(addr[indices] : type), iterate g, l, c.
template <typename Props>
ParseResult parseDescriptorBody(OpAsmParser &parser, Props &properties,
                                ParsedDescriptor &parsed) {
  for (unsigned list = 0; list < kNumLists; ++list)
    if (parser.parseKeyword(kListKeywords[list]) ||
        parseDynamicIndexList(parser, parsed.groups[list], staticList(properties, list)))
      return failure();

  auto &groups = parsed.groups;
  if (succeeded(parser.parseOptionalKeyword("padShared")) &&
      (parser.parseLParen() || parseOptionalOperand(parser, groups[PadAmountGroup]) ||
       parser.parseKeyword("every") || parseOptionalOperand(parser, groups[PadIntervalGroup]) ||
       parser.parseRParen()))
    return failure();
  if (succeeded(parser.parseOptionalKeyword("workgroupMask"))) {
    if (parseOptionalOperand(parser, groups[WorkgroupMaskGroup]))
      return failure();
    if (succeeded(parser.parseOptionalKeyword("earlyTimeout")) &&
        parseOptionalOperand(parser, groups[EarlyTimeoutGroup]))
      return failure();
  }
  if (succeeded(parser.parseOptionalKeyword("atomicBarrier"))) {
    if (parser.parseLParen() || parseOptionalOperand(parser, groups[AtomicBarrierAddressGroup]) ||
        parser.parseOperandList(groups[AtomicBarrierIndicesGroup], AsmParser::Delimiter::Square) ||
        parser.parseColon())
      return failure();
    OptionalParseResult type = parser.parseOptionalType(parsed.atomicBarrierType);
    if ((type.has_value() && failed(*type)) || parser.parseRParen())
      return failure();
  }
  if (succeeded(parser.parseOptionalKeyword("iterate")) &&
      (parseOptionalOperand(parser, groups[GlobalIncrementGroup]) || parser.parseComma() ||
       parseOptionalOperand(parser, groups[LdsIncrementGroup]) || parser.parseComma() ||
       parseOptionalOperand(parser, groups[IterationCountGroup])))
    return failure();
  return success();
}

/// The type the syntax gives the operands of a shared group, which it
/// writes without one; null for the atomic barrier address, whose type is
/// written in its clause. The parser resolves with it and the printer
/// checks against it. Asked for only where the group has operands, so the
/// mask's vector type is looked up only for an op that has a mask.
Type getFixedGroupType(PelmoContext *context, DescriptorGroup group) {
  switch (group) {
  case WorkgroupMaskGroup:
    return VectorType::get({16}, IntegerType::get(context, 1));
  case EarlyTimeoutGroup:
    return IntegerType::get(context, 1);
  case PadAmountGroup:
  case PadIntervalGroup:
  case LdsIncrementGroup:
    return IntegerType::get(context, 32);
  case AtomicBarrierAddressGroup:
    return Type();
  default:
    return IndexType::get(context);
  }
}

/// Sets the shared groups' sizes and resolves their operands, in group
/// order, with the types the syntax fixes.
ParseResult resolveDescriptorBody(OpAsmParser &parser, const ParsedDescriptor &parsed,
                                  MutableArrayRef<int32_t> sizes, OperationState &result) {
  for (unsigned group = 0; group < kNumDescriptorGroups; ++group)
    if (getSegmentSize(parser, parsed.groups[group].size(), sizes[group]))
      return failure();
  PelmoContext *context = parser.getContext();
  for (unsigned group = 0; group < kNumDescriptorGroups; ++group) {
    ArrayRef<UnresolvedOperand> operands = parsed.groups[group];
    if (operands.empty())
      continue;
    if (group == AtomicBarrierAddressGroup) {
      // The address takes the type written in its clause (a type without an
      // address is dropped); with none written, the counts disagree.
      Type type = parsed.atomicBarrierType;
      if (!type)
        return parser.resolveOperands(operands, ArrayRef<Type>(), operands.front().location,
                                      result.operands);
      if (parser.resolveOperands(operands, type, result.operands))
        return failure();
      continue;
    }
    if (parser.resolveOperands(operands, getFixedGroupType(context, DescriptorGroup(group)),
                               result.operands))
      return failure();
  }
  return success();
}

/// Whether the custom form reads the op back: every shared group written
/// without its type holds values of the type the syntax fixes. The mask's
/// constraint counts 16 elements over any shape; only vector<16xi1> reads
/// back.
template <typename OpT> bool hasFixedGroupTypes(const DescriptorGroups<OpT> &groups,
                                                PelmoContext *context) {
  for (unsigned group = 0; group < kNumDescriptorGroups; ++group) {
    OperandRange values = groups[DescriptorGroup(group)];
    if (values.empty() || group == AtomicBarrierAddressGroup)
      continue;
    if (!hasFixedType(values, getFixedGroupType(context, DescriptorGroup(group))))
      return false;
  }
  return true;
}

template <typename OpT>
ParseResult parseDescriptor(OpAsmParser &parser, OperationState &result) {
  constexpr bool gather = DescriptorLayout<OpT>::kFirstSharedGroup == 2;
  UnresolvedOperand base, indices;
  if (parser.parseOperand(base))
    return failure();
  if constexpr (gather)
    if (parser.parseLSquare() || parser.parseOperand(indices) || parser.parseRSquare())
      return failure();
  auto &properties = result.getOrAddProperties<typename OpT::Properties>();
  ParsedDescriptor parsed;
  if (parseDescriptorBody(parser, properties, parsed) ||
      parseCheckedAttrDict(parser, result, &OpT::verifyInherentAttrs))
    return failure();
  Type baseType, indicesType;
  if (parser.parseColon() || parser.parseType(baseType))
    return failure();
  if constexpr (gather)
    if (parser.parseComma() || parser.parseType(indicesType))
      return failure();
  if (parseArrowResultTypes(parser, result))
    return failure();

  MutableArrayRef<int32_t> sizes(properties.operandSegmentSizes.data(),
                                 properties.operandSegmentSizes.size());
  sizes[0] = 1;
  if constexpr (gather)
    sizes[1] = 1;
  if (parser.resolveOperand(base, baseType, result.operands))
    return failure();
  if constexpr (gather)
    if (parser.resolveOperand(indices, indicesType, result.operands))
      return failure();
  return resolveDescriptorBody(parser, parsed,
                               sizes.drop_front(DescriptorLayout<OpT>::kFirstSharedGroup), result);
}

/// A clause is written when any of its operands is there, so that none is
/// lost on the way back; inside it each operand is written when present.
template <typename OpT>
void printDescriptorBody(OpT op, const DescriptorGroups<OpT> &groups, OpAsmPrinter &printer) {
  auto &properties = op.getProperties();
  for (unsigned list = 0; list < kNumLists; ++list) {
    printer << " " << kListKeywords[list] << " ";
    // The lists are required properties, so present here.
    printDynamicIndexList(printer, op.getOperation(), groups[DescriptorGroup(list)],
                          staticList(properties, list).asArrayRef());
  }

  Value padAmount = groups.value(PadAmountGroup), padInterval = groups.value(PadIntervalGroup);
  if (padAmount || padInterval) {
    printer << " padShared(";
    printOptionalOperand(printer, padAmount);
    printer << " every ";
    printOptionalOperand(printer, padInterval);
    printer << ")";
  }
  Value mask = groups.value(WorkgroupMaskGroup), timeout = groups.value(EarlyTimeoutGroup);
  if (mask || timeout) {
    printer << " workgroupMask";
    if (mask) {
      printer << " ";
      printer.printOperand(mask);
    }
    if (timeout) {
      printer << " earlyTimeout ";
      printer.printOperand(timeout);
    }
  }
  Value address = groups.value(AtomicBarrierAddressGroup);
  OperandRange barrierIndices = groups[AtomicBarrierIndicesGroup];
  if (address || !barrierIndices.empty()) {
    printer << " atomicBarrier(";
    printOptionalOperand(printer, address);
    printer << "[";
    printer.printOperands(barrierIndices);
    printer << "] :";
    if (address)
      printer << " " << address.getType();
    printer << ")";
  }
  Value globalIncrement = groups.value(GlobalIncrementGroup);
  Value ldsIncrement = groups.value(LdsIncrementGroup);
  Value iterationCount = groups.value(IterationCountGroup);
  if (globalIncrement || ldsIncrement || iterationCount) {
    printer << " iterate ";
    printOptionalOperand(printer, globalIncrement);
    printer << ", ";
    printOptionalOperand(printer, ldsIncrement);
    printer << ", ";
    printOptionalOperand(printer, iterationCount);
  }
  static const StringRef elided[] = {"operandSegmentSizes", "global_static_sizes",
                                     "global_static_strides", "shared_static_sizes"};
  op.printAttrDict(printer, elided);
}

template <typename OpT> void printDescriptor(OpT op, OpAsmPrinter &printer) {
  constexpr bool gather = DescriptorLayout<OpT>::kFirstSharedGroup == 2;
  DescriptorGroups<OpT> shared(op);
  opsupport::OperandGroups<OpT> groups(op);
  Value base = groups.value(0), indices = groups.value(1);
  printer << " ";
  printer.printOperand(base);
  if constexpr (gather) {
    printer << "[";
    printer.printOperand(indices);
    printer << "]";
  }
  printDescriptorBody(op, shared, printer);
  printer << " : " << base.getType();
  if constexpr (gather)
    printer << ", " << indices.getType();
  printResultTypes(printer, op.getOperation());
}

size_t countDynamicEntries(ArrayRef<int64_t> list) {
  size_t count = 0;
  for (int64_t entry : list)
    count += ShapedType::isDynamic(entry);
  return count;
}

/// The checks both descriptor ops make, in order, on their lists, their
/// base's element type and their clauses.
template <typename OpT> LogicalResult verifyDescriptor(OpT op, Type elementType) {
  ArrayRef<int64_t> sizes = op.getGlobalStaticSizes(), strides = op.getGlobalStaticStrides();
  ArrayRef<int64_t> sharedSizes = op.getSharedStaticSizes();
  if (strides.empty())
    return op.emitOpError("strides must not be empty.");
  // A dynamic marker is no constant 1, whatever its value.
  if (strides.back() != 1)
    return op.emitOpError("strides for the innermost dimension must be 1.");
  if (sizes.size() > 5)
    return op.emitOpError("tensor and tile must be at most of rank 5.");
  if (sizes.size() != strides.size())
    return op.emitOpError("strides and sizes must have same rank.");
  if (sharedSizes.size() != strides.size())
    return op.emitOpError("tensor must have same rank as tile.");
  if (failed(verifyTransferElementWidth(op.getOperation(), elementType,
                                        "element type width must be 1, 2, 4 or 8 bytes, but", "")))
    return failure();

  DescriptorGroups<OpT> groups(op);
  Value address = groups.value(AtomicBarrierAddressGroup);
  OperandRange barrierIndices = groups[AtomicBarrierIndicesGroup];
  if (!address && !barrierIndices.empty())
    return op.emitOpError("atomic barrier indices require an atomic barrier address");
  if (address) {
    MemRefType addressType = getMemRefType(address);
    if (!addressType)
      return op.emitOpError("expected a ranked memref atomic barrier address");
    if (failed(verifyIndexCount(op.getOperation(), "atomic barrier", addressType,
                                int64_t(barrierIndices.size()))))
      return failure();
    if (!isWorkgroupMemorySpace(addressType.getMemorySpace()))
      return op.emitOpError("atomic barrier address must be in LDS.");
  }
  if (groups.value(EarlyTimeoutGroup) && !groups.value(WorkgroupMaskGroup))
    return op.emitOpError("early timeout does not apply when workgroup_mask is not set.");

  // Printing, the merged lists and the fold pair the k-th dynamic entry
  // with the k-th operand of the list's group: the counts must agree.
  ArrayRef<int64_t> lists[kNumLists] = {sizes, strides, sharedSizes};
  for (unsigned list = 0; list < kNumLists; ++list) {
    size_t markers = countDynamicEntries(lists[list]);
    size_t operands = groups[DescriptorGroup(list)].size();
    if (markers != operands)
      return op.emitOpError() << kListNames[list] << " has " << markers
                              << " dynamic entries but " << kListGroupNames[list] << " has "
                              << operands << " operands";
  }
  return success();
}

/// A list entry the fold moves into its static list: a value defined by a
/// constant integer that is neither negative nor zero.
bool isFoldableEntry(Value value) {
  // Most entries are block arguments or computed values: the defining op
  // turns them away before any constant is looked for.
  if (!value.getDefiningOp())
    return false;
  std::optional<int64_t> constant = getConstantIntValue(OpFoldResult(value));
  return constant && *constant > 0;
}

/// Moves the foldable entries of the first list that has any into its
/// static list, in place: one list per call, so the sizes go first, then
/// the strides, then the shared sizes. Null when nothing moved.
template <typename OpT> OpFoldResult foldDescriptor(OpT op) {
  auto &properties = op.getProperties();
  DescriptorGroups<OpT> groups(op);
  for (unsigned list = 0; list < kNumLists; ++list) {
    OperandRange values = groups[DescriptorGroup(list)];
    bool foldable = false;
    for (Value value : values)
      foldable = foldable || isFoldableEntry(value);
    if (!foldable)
      continue;
    // An op whose lists disagree with their groups is left alone.
    DenseI64ArrayAttr &staticValues = staticList(properties, list);
    if (!staticValues || countDynamicEntries(staticValues.asArrayRef()) != values.size())
      return {};
    SmallVector<OpFoldResult, 4> mixed =
        getMixedValues(staticValues.asArrayRef(), values, op.getContext());
    if (failed(foldDynamicIndexList(mixed, /*onlyNonNegative=*/true, /*onlyNonZero=*/true)))
      return {};
    SmallVector<Value, 4> remaining;
    SmallVector<int64_t, 4> newStaticValues;
    dispatchIndexOpFoldResults(mixed, remaining, newStaticValues);
    staticValues = DenseI64ArrayAttr::get(op.getContext(), newStaticValues);
    opsupport::mutableGroup(op, DescriptorLayout<OpT>::kFirstSharedGroup + list)
        .assign(remaining);
    return op.getResult();
  }
  return {};
}

template <typename OpT> SmallVector<OpFoldResult, 4> getMixedList(OpT op, unsigned list) {
  DenseI64ArrayAttr values = staticList(op.getProperties(), list);
  DescriptorGroups<OpT> groups(op);
  return getMixedValues(values ? values.asArrayRef() : ArrayRef<int64_t>(),
                        groups[DescriptorGroup(list)], op.getContext());
}

LogicalResult inferDescriptorType(PelmoContext *context, SmallVectorImpl<Type> &types) {
  types.assign(1, TDMDescriptorType::get(context));
  return success();
}

/// The inferred type is the context's one descriptor type: recognised by
/// its class, without looking it up.
bool hasDescriptorResult(Operation *op) {
  return op->getNumResults() == 1 && isa<TDMDescriptorType>(op->getResult(0).getType());
}

/// The tensor loads and stores name no operand: one write, then one read,
/// of the op itself.
void addTensorTransferEffects(EffectList &effects) {
  effects.emplace_back(MemoryEffects::Write::get(), /*stage=*/0, /*effectOnFullRegion=*/false,
                       SideEffects::DefaultResource::get());
  effects.emplace_back(MemoryEffects::Read::get(), /*stage=*/0, /*effectOnFullRegion=*/false,
                       SideEffects::DefaultResource::get());
}

ParseResult parseTensorTransfer(OpAsmParser &parser, OperationState &result) {
  UnresolvedOperand desc;
  Type type;
  if (parser.parseOperand(desc) || parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColonType(type) || parser.resolveOperand(desc, type, result.operands))
    return failure();
  return success();
}

template <typename OpT> void printTensorTransfer(OpT op, OpAsmPrinter &printer) {
  Value desc = op.getDesc();
  printer << " ";
  printer.printOperand(desc);
  op.printAttrDict(printer);
  printer << " : " << desc.getType();
}

} // namespace

//===----------------------------------------------------------------------===//
// The members
//===----------------------------------------------------------------------===//

#define AMDGPU_DMA_BASE_MEMBERS(OP)                                                   \
  ParseResult OP::parse(OpAsmParser &parser, OperationState &result) {              \
    return parseDmaBase<OP>(parser, result);                                        \
  }                                                                                 \
  void OP::print(OpAsmPrinter &printer) { printDmaBase(*this, printer); }           \
  LogicalResult OP::verify() { return verifyDmaBase(*this); }                       \
  void OP::getEffects(EffectList &) {}

AMDGPU_DMA_BASE_MEMBERS(MakeDmaBaseOp)
AMDGPU_DMA_BASE_MEMBERS(MakeGatherDmaBaseOp)

#undef AMDGPU_DMA_BASE_MEMBERS

#define AMDGPU_DMA_DESCRIPTOR_MEMBERS(OP)                                             \
  ParseResult OP::parse(OpAsmParser &parser, OperationState &result) {              \
    return parseDescriptor<OP>(parser, result);                                     \
  }                                                                                 \
  void OP::print(OpAsmPrinter &printer) { printDescriptor(*this, printer); }        \
  OpFoldResult OP::fold(FoldAdaptor) { return foldDescriptor(*this); }              \
  SmallVector<OpFoldResult, 4> OP::getMixedGlobalSizes() {                          \
    return getMixedList(*this, GlobalSizesGroup);                                   \
  }                                                                                 \
  SmallVector<OpFoldResult, 4> OP::getMixedGlobalStrides() {                        \
    return getMixedList(*this, GlobalStridesGroup);                                 \
  }                                                                                 \
  SmallVector<OpFoldResult, 4> OP::getMixedSharedSizes() {                          \
    return getMixedList(*this, SharedSizesGroup);                                   \
  }                                                                                 \
  LogicalResult OP::inferReturnTypes(PelmoContext *context, std::optional<Location>, \
                                     ValueRange, DictionaryAttr, PropertyRef,       \
                                     RegionRange, SmallVectorImpl<Type> &types) {   \
    return inferDescriptorType(context, types);                                     \
  }                                                                                 \
  bool OP::hasInferredResultTypes() { return hasDescriptorResult(getOperation()); } \
  bool OP::customFormHolds() {                                                      \
    return hasFixedGroupTypes(DescriptorGroups<OP>(*this), getContext());           \
  }                                                                                 \
  void OP::getEffects(EffectList &) {}

AMDGPU_DMA_DESCRIPTOR_MEMBERS(MakeDmaDescriptorOp)
AMDGPU_DMA_DESCRIPTOR_MEMBERS(MakeGatherDmaDescriptorOp)

#undef AMDGPU_DMA_DESCRIPTOR_MEMBERS

LogicalResult MakeDmaDescriptorOp::verify() {
  Value base = getBase();
  auto baseType = base ? dyn_cast<TDMBaseType>(base.getType()) : TDMBaseType();
  if (!baseType)
    return emitOpError("expected a tensor DMA base");
  return verifyDescriptor(*this, baseType.getElementType());
}

LogicalResult MakeGatherDmaDescriptorOp::verify() {
  if (getGlobalStaticSizes().size() >= 3)
    return emitOpError("tensor and tile must be at most of rank two in gather mode.");
  opsupport::OperandGroups<MakeGatherDmaDescriptorOp> groups(*this);
  Value base = groups.value(0), indices = groups.value(1);
  auto baseType = base ? dyn_cast<TDMGatherBaseType>(base.getType()) : TDMGatherBaseType();
  auto indicesType = indices ? dyn_cast<VectorType>(indices.getType()) : VectorType();
  if (!baseType || !indicesType)
    return emitOpError("expected a tensor DMA gather base and a vector of indices");
  // The indices are compared with the base's index type (the message
  // speaks of its element type).
  if (indicesType.getElementType() != baseType.getIndexType())
    return emitOpError("indices' element type must match base's element type.");
  return verifyDescriptor(*this, baseType.getElementType());
}

#define AMDGPU_TENSOR_TRANSFER_MEMBERS(OP)                                            \
  ParseResult OP::parse(OpAsmParser &parser, OperationState &result) {              \
    return parseTensorTransfer(parser, result);                                     \
  }                                                                                 \
  void OP::print(OpAsmPrinter &printer) { printTensorTransfer(*this, printer); }    \
  void OP::getEffects(EffectList &effects) { addTensorTransferEffects(effects); }

AMDGPU_TENSOR_TRANSFER_MEMBERS(TensorLoadToLDSOp)
AMDGPU_TENSOR_TRANSFER_MEMBERS(TensorStoreFromLDSOp)

#undef AMDGPU_TENSOR_TRANSFER_MEMBERS

} // namespace pelmo::amdgpu
