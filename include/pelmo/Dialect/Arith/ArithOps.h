//===- ArithOps.h - The "arith" dialect -------------------------*- C++ -*-===//
//
// Only constants: `%c = arith.constant 0 : i32`, `arith.constant 1.5 : f32`,
// `arith.constant 3 : index`, `arith.constant dense<0.0> : vector<4xf32>`.
// The dialect materialises folded attributes as these constants.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_ARITH_ARITHOPS_H
#define PELMO_DIALECT_ARITH_ARITHOPS_H

#include "pelmo/Dialect/Utils/SlotProperties.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"

namespace pelmo {
namespace arith {

class ArithDialect : public Dialect {
public:
  explicit ArithDialect(PelmoContext *context);
  ~ArithDialect() override;
  static constexpr StringRef getDialectNamespace() { return "arith"; }

  /// An arith.constant when ConstantOp::isBuildableWith(value, type), else
  /// null.
  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
};

/// "arith.constant": a value given by its "value" property. The value is an
/// integer attribute of a signless integer or index type, a float attribute,
/// or dense elements of a vector type; its type is the result type.
class ConstantOp
    : public SlotPropertiesOp<ConstantOp, 1, OpTrait::ZeroRegions, OpTrait::OneResult,
                              OpTrait::OneTypedResult<Type>::Impl, OpTrait::ZeroSuccessors,
                              OpTrait::ZeroOperands, OpTrait::OpInvariants,
                              OpTrait::ConstantLike, ConditionallySpeculatable::Trait,
                              OpTrait::AlwaysSpeculatableImplTrait,
                              MemoryEffectOpInterface::Trait> {
public:
  using SlotPropertiesOp::SlotPropertiesOp;

  static constexpr StringRef getOperationName() { return "arith.constant"; }
  static ArrayRef<PropertySlot> getPropertySlots();

  /// The type a constant of `value` has: that of an integer or float
  /// attribute or of dense elements; null for any other attribute.
  static Type getValueType(Attribute value);
  /// True when an arith.constant of `type` can hold `value`.
  static bool isBuildableWith(Attribute value, Type type);

  static void build(OpBuilder &builder, OperationState &state, Type type, Attribute value);
  /// The result type is the value's own.
  static void build(OpBuilder &builder, OperationState &state, Attribute value);
  static ConstantOp create(OpBuilder &builder, Location loc, Type type, Attribute value);
  static ConstantOp create(OpBuilder &builder, Location loc, Attribute value);

  Attribute getValue() { return getSlot(0); }

  LogicalResult verify();
  OpFoldResult fold(ArrayRef<Attribute> operands);
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

} // namespace arith
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::arith::ArithDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::arith::ConstantOp)

#endif // PELMO_DIALECT_ARITH_ARITHOPS_H
