//===- VectorOps.h - The "vector" dialect -----------------------*- C++ -*-===//
//
// Element and slice access on builtin vectors:
//   %e = vector.extract %v[0, %i] : f32 from vector<2x4xf32>
//   %w = vector.insert %e, %v[1] : vector<4xf32> into vector<2x4xf32>
//   %s = vector.shape_cast %v : vector<2x4xf32> to vector<8xf32>
//   %t = vector.extract_strided_slice %w {offsets = [1], sizes = [2], strides = [1]}
//          : vector<4xf32> to vector<2xf32>
// Positions index the leading dimensions; extracting or inserting at fewer
// positions than the rank moves a vector of the remaining dimensions. A
// position written as a value (of index type) is dynamic and stands as the
// dynamic marker in the static position list.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_VECTOR_VECTOROPS_H
#define PELMO_DIALECT_VECTOR_VECTOROPS_H

#include "pelmo/Dialect/Utils/SlotProperties.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/Interfaces/InferTypeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"

#include <utility>

namespace pelmo {
namespace vector {

class VectorDialect : public Dialect {
public:
  explicit VectorDialect(PelmoContext *context);
  ~VectorDialect() override;
  static constexpr StringRef getDialectNamespace() { return "vector"; }
};

/// The type of the part of `vectorType` at `numPositions` leading positions:
/// the element type for a full position, else a vector of the remaining
/// dimensions. Null when `numPositions` exceeds the rank.
Type getPositionedType(VectorType vectorType, size_t numPositions);

/// The structural traits every vector op here starts with.
#define PELMO_VECTOR_OP_STRUCTURE                                                      \
  OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::OneTypedResult<Type>::Impl,         \
      OpTrait::ZeroSuccessors

/// "vector.extract": operand 0 is the source vector, then the dynamic
/// positions; property "static_position" (dense i64 array).
class ExtractOp
    : public SlotPropertiesOp<ExtractOp, 1, PELMO_VECTOR_OP_STRUCTURE,
                              OpTrait::AtLeastNOperands<1>::Impl, OpTrait::OpInvariants,
                              ConditionallySpeculatable::Trait,
                              OpTrait::AlwaysSpeculatableImplTrait,
                              MemoryEffectOpInterface::Trait> {
public:
  using SlotPropertiesOp::SlotPropertiesOp;

  static constexpr StringRef getOperationName() { return "vector.extract"; }
  static ArrayRef<PropertySlot> getPropertySlots();

  /// Result type from the source and the position count.
  static void build(OpBuilder &builder, OperationState &state, Value source,
                    ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition = {});
  static ExtractOp create(OpBuilder &builder, Location loc, Value source,
                          ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition = {});

  Value getSource() { return getOperation()->getOperand(0); }
  OperandRange getDynamicPosition() { return getOperation()->getOperands().drop_front(1); }
  /// One entry per indexed dimension; dynamic entries are the marker.
  ArrayRef<int64_t> getStaticPosition();

  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// "vector.insert": the inserted value, the destination vector, then the
/// dynamic positions; property "static_position". The result has the
/// destination's type.
class InsertOp
    : public SlotPropertiesOp<InsertOp, 1, PELMO_VECTOR_OP_STRUCTURE,
                              OpTrait::AtLeastNOperands<2>::Impl, OpTrait::OpInvariants,
                              ConditionallySpeculatable::Trait,
                              OpTrait::AlwaysSpeculatableImplTrait,
                              MemoryEffectOpInterface::Trait> {
public:
  using SlotPropertiesOp::SlotPropertiesOp;

  static constexpr StringRef getOperationName() { return "vector.insert"; }
  static ArrayRef<PropertySlot> getPropertySlots();

  static void build(OpBuilder &builder, OperationState &state, Value valueToStore, Value dest,
                    ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition = {});
  static InsertOp create(OpBuilder &builder, Location loc, Value valueToStore, Value dest,
                         ArrayRef<int64_t> staticPosition, ValueRange dynamicPosition = {});

  /// The start and length of operand group `index`: 0 the inserted value,
  /// 1 the destination, 2 the dynamic positions.
  std::pair<unsigned, unsigned> getVUKOperandIndexAndLength(unsigned index);
  OperandRange getVUKOperands(unsigned index);

  Value getValueToStore() { return getOperation()->getOperand(0); }
  Value getDest() { return getOperation()->getOperand(1); }
  OperandRange getDynamicPosition() { return getVUKOperands(2); }
  ArrayRef<int64_t> getStaticPosition();

  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// "vector.shape_cast": the same elements in another shape.
class ShapeCastOp
    : public Op<ShapeCastOp, PELMO_VECTOR_OP_STRUCTURE, OpTrait::OneOperand,
                ConditionallySpeculatable::Trait, OpTrait::AlwaysSpeculatableImplTrait,
                MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  static constexpr StringRef getOperationName() { return "vector.shape_cast"; }

  static void build(OpBuilder &builder, OperationState &state, Type resultType, Value source);
  static ShapeCastOp create(OpBuilder &builder, Location loc, Type resultType, Value source);

  Value getSource() { return getOperation()->getOperand(0); }

  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// "vector.extract_strided_slice": along each of the leading dimensions, the
/// elements offsets[i], offsets[i] + strides[i], ... (sizes[i] of them);
/// trailing dimensions are kept whole. "offsets", "sizes" and "strides" are
/// arrays of integers; the result type follows from them.
class ExtractStridedSliceOp
    : public SlotPropertiesOp<ExtractStridedSliceOp, 3, PELMO_VECTOR_OP_STRUCTURE,
                              OpTrait::OneOperand, OpTrait::OpInvariants,
                              InferTypeOpInterface::Trait, ConditionallySpeculatable::Trait,
                              OpTrait::AlwaysSpeculatableImplTrait,
                              MemoryEffectOpInterface::Trait> {
public:
  using SlotPropertiesOp::SlotPropertiesOp;

  static constexpr StringRef getOperationName() { return "vector.extract_strided_slice"; }
  static ArrayRef<PropertySlot> getPropertySlots();

  /// The slice type, or a failure reported through `emitError` (when given).
  static FailureOr<VectorType> inferSliceType(Type sourceType, ArrayRef<int64_t> offsets,
                                              ArrayRef<int64_t> sizes,
                                              ArrayRef<int64_t> strides,
                                              function_ref<InFlightDiagnostic()> emitError);
  static LogicalResult inferReturnTypes(PelmoContext *context, std::optional<Location> location,
                                        ValueRange operands, DictionaryAttr attributes,
                                        PropertyRef properties, RegionRange regions,
                                        SmallVectorImpl<Type> &inferredReturnTypes);

  /// Stops the program when the slice is out of the source's bounds.
  static void build(OpBuilder &builder, OperationState &state, Value source,
                    ArrayRef<int64_t> offsets, ArrayRef<int64_t> sizes,
                    ArrayRef<int64_t> strides);
  static ExtractStridedSliceOp create(OpBuilder &builder, Location loc, Value source,
                                      ArrayRef<int64_t> offsets, ArrayRef<int64_t> sizes,
                                      ArrayRef<int64_t> strides);

  Value getSource() { return getOperation()->getOperand(0); }
  ArrayAttr getOffsetsAttr() { return dyn_cast_if_present<ArrayAttr>(getSlot(0)); }
  ArrayAttr getSizesAttr() { return dyn_cast_if_present<ArrayAttr>(getSlot(1)); }
  ArrayAttr getStridesAttr() { return dyn_cast_if_present<ArrayAttr>(getSlot(2)); }
  SmallVector<int64_t, 4> getOffsets() { return getIntegerArrayValues(getOffsetsAttr()); }
  SmallVector<int64_t, 4> getSizes() { return getIntegerArrayValues(getSizesAttr()); }
  SmallVector<int64_t, 4> getStrides() { return getIntegerArrayValues(getStridesAttr()); }

  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

#undef PELMO_VECTOR_OP_STRUCTURE

} // namespace vector
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::vector::VectorDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::vector::ExtractOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::vector::InsertOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::vector::ShapeCastOp)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::vector::ExtractStridedSliceOp)

#endif // PELMO_DIALECT_VECTOR_VECTOROPS_H
