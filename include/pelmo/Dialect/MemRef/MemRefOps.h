//===- MemRefOps.h - The "memref" dialect -----------------------*- C++ -*-===//
//
// What tests and the AMDGPU dialect need of memrefs:
//   %m = memref.alloc(%n) : memref<4x?xf32>
//   %c = memref.cast %m : memref<4x?xf32> to memref<?x?xf32>
//   %d = memref.dim %m, %i : memref<4x?xf32>
// and getMixedSize, which gives a dimension's size as an attribute or value.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_MEMREF_MEMREFOPS_H
#define PELMO_DIALECT_MEMREF_MEMREFOPS_H

#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Interfaces/ViewLikeInterface.h"

#include <optional>

namespace pelmo {
namespace memref {

class MemRefDialect : public Dialect {
public:
  explicit MemRefDialect(PelmoContext *context);
  ~MemRefDialect() override;
  static constexpr StringRef getDialectNamespace() { return "memref"; }
};

/// "memref.alloc": a new memref of the result type; one index operand per
/// dynamic size, in order.
class AllocOp
    : public Op<AllocOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                OpTrait::OneTypedResult<Type>::Impl, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "memref.alloc"; }

  static void build(OpBuilder &builder, OperationState &state, MemRefType type,
                    ValueRange dynamicSizes = {});
  static AllocOp create(OpBuilder &builder, Location loc, MemRefType type,
                        ValueRange dynamicSizes = {});

  OperandRange getDynamicSizes() { return getOperation()->getOperands(); }

  LogicalResult verify();
  /// Allocates its result.
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects);
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// "memref.cast": the same memory as another memref type: sizes, strides
/// and offset may turn dynamic or static where the other side is dynamic,
/// and one side may be unranked; element type and memory space stay.
class CastOp
    : public Op<CastOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                OpTrait::OneTypedResult<Type>::Impl, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, ConditionallySpeculatable::Trait,
                OpTrait::AlwaysSpeculatableImplTrait, MemoryEffectOpInterface::Trait,
                ViewLikeOpInterface::Trait> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "memref.cast"; }

  static void build(OpBuilder &builder, OperationState &state, Type resultType, Value source);
  static CastOp create(OpBuilder &builder, Location loc, Type resultType, Value source);

  /// True when a memref of type `from` may be cast to `to` (either way).
  static bool areCastCompatible(Type from, Type to);
  /// True when a user of the cast's result may use its source instead:
  /// both ranked, the same element type, memory space and rank, and every
  /// size, stride and offset of the result either the source's or dynamic
  /// (the cast only forgets static information). False for a null cast.
  static bool canFoldIntoConsumerOp(CastOp castOp);

  Value getSource() { return getOperation()->getOperand(0); }
  Value getViewSource() { return getSource(); }

  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// "memref.dim": the size of dimension `index` of a memref, as an index.
class DimOp
    : public Op<DimOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                OpTrait::OneTypedResult<Type>::Impl, OpTrait::ZeroSuccessors,
                OpTrait::NOperands<2>::Impl, ConditionallySpeculatable::Trait,
                MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "memref.dim"; }

  static void build(OpBuilder &builder, OperationState &state, Value source, Value index);
  static DimOp create(OpBuilder &builder, Location loc, Value source, Value index);

  Value getSource() { return getOperation()->getOperand(0); }
  Value getIndex() { return getOperation()->getOperand(1); }
  /// The index when an arith.constant defines it.
  std::optional<int64_t> getConstantIndex();

  LogicalResult verify();
  /// Speculatable only with a constant index within a ranked source's rank.
  Speculation::Speculatability getSpeculatability();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// The size of dimension `dim` of the ranked memref `memref`: an index
/// IntegerAttr when static, else the result of a memref.dim (of an index
/// arith.constant) created at the builder's insertion point, loading the
/// memref and arith dialects when needed. A null OpFoldResult (nothing
/// created) for an unranked memref or a dimension out of range.
OpFoldResult getMixedSize(OpBuilder &builder, Location loc, Value memref, int64_t dim);

} // namespace memref
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::MemRefDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::AllocOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::CastOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::memref::DimOp)

#endif // PELMO_DIALECT_MEMREF_MEMREFOPS_H
