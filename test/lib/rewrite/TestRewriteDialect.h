//===- TestRewriteDialect.h - Ops for the rewriting tests -------*- C++ -*-===//
//
// The "testrw" dialect: small integer ops whose folds and canonicalisation
// patterns cover every way the canonicaliser changes IR (replacing, erasing,
// modifying in place, folding to constants, to values and in place, folds
// its dialect cannot materialise, dead reads) and one pattern that never
// converges. Its constant op holds scalar integers only, so a fold to any
// other attribute has no constant to become.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_TEST_LIB_REWRITE_TESTREWRITEDIALECT_H
#define PELMO_TEST_LIB_REWRITE_TESTREWRITEDIALECT_H

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"

namespace pelmo {
class OpBuilder;
class RewritePatternSet;

namespace testrw {

class TestRewriteDialect : public Dialect {
public:
  explicit TestRewriteDialect(PelmoContext *context);
  static constexpr StringRef getDialectNamespace() { return "testrw"; }

  /// A testrw.constant for an integer attribute of an integer or index
  /// type; nothing for any other attribute.
  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  /// Erases the first of two adjacent testrw.barrier ops.
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};


/// Pure ops: no memory effects, always speculatable.
#define PELMO_TESTRW_PURE                                                                  \
  ConditionallySpeculatable::Trait, OpTrait::AlwaysSpeculatableImplTrait,                  \
      MemoryEffectOpInterface::Trait

/// `%c = testrw.constant 5 : i32`: an integer of an integer or index type,
/// kept in the discardable attribute "value".
class ConstantOp
    : public Op<ConstantOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::ZeroOperands, OpTrait::ConstantLike, PELMO_TESTRW_PURE> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.constant"; }

  static void build(OpBuilder &builder, OperationState &state, IntegerAttr value);
  IntegerAttr getValue() { return getOperation()->getAttrOfType<IntegerAttr>("value"); }

  LogicalResult verify();
  OpFoldResult fold(ArrayRef<Attribute> operands);
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// The binary integer ops share a syntax: `%r = testrw.add %a, %b : i32`
/// (integer, index or vector of integers; one type for all).
template <typename ConcreteOp>
class BinaryOpBase
    : public Op<ConcreteOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::NOperands<2>::Impl, OpTrait::SameTypeOperands, PELMO_TESTRW_PURE> {
public:
  using Op<ConcreteOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
           OpTrait::NOperands<2>::Impl, OpTrait::SameTypeOperands, PELMO_TESTRW_PURE>::Op;

  static void build(OpBuilder &, OperationState &state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }
  Value getLhs() { return this->getOperation()->getOperand(0); }
  Value getRhs() { return this->getOperation()->getOperand(1); }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
};

/// Folds constant operands into a constant (a splat for vectors) and x + 0
/// into x.
class AddOp : public BinaryOpBase<AddOp> {
public:
  using BinaryOpBase::BinaryOpBase;
  static constexpr StringRef getOperationName() { return "testrw.add"; }
  OpFoldResult fold(ArrayRef<Attribute> operands);
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// x - c becomes x + (-c) by a pattern (a new constant and a new add).
class SubOp : public BinaryOpBase<SubOp> {
public:
  using BinaryOpBase::BinaryOpBase;
  static constexpr StringRef getOperationName() { return "testrw.sub"; }
  static void getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context);
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// `%r = testrw.negate %x : i32`; a pattern replaces -(-x) by x.
class NegateOp
    : public Op<NegateOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, PELMO_TESTRW_PURE> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.negate"; }
  static void build(OpBuilder &, OperationState &state, Value input);
  Value getInput() { return getOperation()->getOperand(0); }
  static void getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context);
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
};

/// `%d = testrw.sizes [%a, 4] strides [%s, 1]`: two lists of index
/// values, constants in the discardable attributes "static_sizes" and
/// "static_strides", the rest as operands (the sizes' first). Its fold moves
/// positive constant operands into the static lists in place, one list per
/// call: the sizes, or the strides when the sizes have nothing to fold.
class SizesOp
    : public Op<SizesOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, PELMO_TESTRW_PURE> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.sizes"; }
  ArrayRef<int64_t> getStaticSizes() { return getList("static_sizes"); }
  ArrayRef<int64_t> getStaticStrides() { return getList("static_strides"); }
  /// The operands of the sizes, then of the strides.
  OperandRange getDynamicSizes();
  OperandRange getDynamicStrides();
  LogicalResult verify();
  OpFoldResult fold(ArrayRef<Attribute> operands);
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);

private:
  ArrayRef<int64_t> getList(StringRef name);
};

/// `"testrw.load"(%m) : (memref<4xi32>) -> i32`: reads its operand.
class LoadOp
    : public Op<LoadOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.load"; }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects);
};

/// `"testrw.store"(%v, %m) : (i32, memref<4xi32>) -> ()`: writes operand 1.
class StoreOp
    : public Op<StoreOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::NOperands<2>::Impl, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.store"; }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects);
};

/// `"testrw.barrier"() : () -> ()`: no memory interface, so it may do
/// anything and is never dead. Of two adjacent barriers the first is erased
/// (the dialect's pattern).
class BarrierOp
    : public Op<BarrierOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::ZeroOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.barrier"; }
};

/// `"testrw.wait"() {count = 3 : i32} : () -> ()`: a wait merges the wait
/// that follows it (the smaller count wins), modified in place.
class WaitOp
    : public Op<WaitOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::ZeroOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.wait"; }
  static void build(OpBuilder &builder, OperationState &state, int32_t count);
  LogicalResult verify();
  static void getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context);
};

/// `"testrw.flip"() : () -> ()`: its pattern toggles the unit attribute
/// "flipped" every time, so canonicalisation never converges.
class FlipOp
    : public Op<FlipOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::ZeroOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "testrw.flip"; }
  static void getCanonicalizationPatterns(RewritePatternSet &patterns, PelmoContext *context);
};

#undef PELMO_TESTRW_PURE

} // namespace testrw

namespace test {
/// Loads the testrw dialect into `context` (called with the test dialect's
/// loading).
void loadRewriteTestDialect(PelmoContext &context);
} // namespace test
} // namespace pelmo

#endif // PELMO_TEST_LIB_REWRITE_TESTREWRITEDIALECT_H
