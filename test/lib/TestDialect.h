//===- TestDialect.h - The "test" dialect for framework tests ---*- C++ -*-===//
//
// A handful of ops that exercise the op machinery through the driver: custom
// syntax with keywords and optional clauses, a properties record, operand
// groups sized by the record or by a discardable attribute, structural
// traits, result-type inference and memory effects. Built for tests and
// benchmarks only; it is not part of the installed libraries.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_TEST_LIB_TESTDIALECT_H
#define PELMO_TEST_LIB_TESTDIALECT_H

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/Interfaces/InferTypeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pelmo {
class OpBuilder;

namespace test {

class TestDialect : public Dialect {
public:
  explicit TestDialect(PelmoContext *context);
  static constexpr StringRef getDialectNamespace() { return "test"; }
};

/// Loads the test dialect into `context` (the driver's hook).
void loadTestDialect(PelmoContext &context);

//===----------------------------------------------------------------------===//
// test.add: `%r = test.add %a, %b : i32`, pure, one type for everything.
// The cheapest op with custom syntax; the benchmarks are made of it.
//===----------------------------------------------------------------------===//

class AddOp
    : public Op<AddOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::NOperands<2>::Impl, OpTrait::SameTypeOperands, OpTrait::OpInvariants,
                ConditionallySpeculatable::Trait, OpTrait::AlwaysSpeculatableImplTrait,
                MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.add"; }

  static void build(OpBuilder &builder, OperationState &state, Value lhs, Value rhs);

  Value getLhs() { return getOperation()->getOperand(0); }
  Value getRhs() { return getOperation()->getOperand(1); }

  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
  LogicalResult verifyInvariantsImpl();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
};

//===----------------------------------------------------------------------===//
// test.access: reads one element of a memref.
//   %r = test.access %base[%i, %j] offset %o nontemporal stride 2 {attrs}
//        : memref<?x?xf32>
// Operand groups: base (single), indices (variadic, index), offset
// (optional, i32); their sizes live in the properties record beside
// `stride` (i32, default 1) and `nontemporal` (unit).
//===----------------------------------------------------------------------===//

class AccessOp
    : public Op<AccessOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::AtLeastNOperands<1>::Impl, OpTrait::AttrSizedOperandSegments,
                OpTrait::OpInvariants, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  struct Properties {
    IntegerAttr stride;
    UnitAttr nontemporal;
    std::array<int32_t, 3> operandSegmentSizes{};

    friend bool operator==(const Properties &a, const Properties &b) {
      return a.stride == b.stride && a.nontemporal == b.nontemporal &&
             a.operandSegmentSizes == b.operandSegmentSizes;
    }
  };

  static constexpr StringRef getOperationName() { return "test.access"; }
  static ArrayRef<StringRef> getAttributeNames();

  Value getBase() { return getOperation()->getOperand(0); }
  OperandRange getIndices();
  /// The offset operand, or null when the clause is absent.
  Value getOffset();
  int32_t getStride() { return int32_t(getProperties().stride.getInt()); }
  bool isNontemporal() { return bool(getProperties().nontemporal); }

  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
  LogicalResult verifyInvariantsImpl();
  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects);

  static void populateDefaultProperties(OperationName name, Properties &props);
  static LogicalResult setPropertiesFromAttr(Properties &props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError);
  static Attribute getPropertiesAsAttr(PelmoContext *context, const Properties &props);
  static hash_code computePropertiesHash(const Properties &props);
  static std::optional<Attribute> getInherentAttr(PelmoContext *context,
                                                  const Properties &props, StringRef name);
  static void setInherentAttr(Properties &props, StringRef name, Attribute value);
  static void populateInherentAttrs(PelmoContext *context, const Properties &props,
                                    NamedAttrList &attrs);
  static LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList &attrs,
                                           function_ref<InFlightDiagnostic()> emitError);
};

//===----------------------------------------------------------------------===//
// test.store: `test.store %value, %base[%i] : memref<4xf32>`, writes memory
// and defines nothing.
//===----------------------------------------------------------------------===//

class StoreOp
    : public Op<StoreOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::AtLeastNOperands<2>::Impl, OpTrait::OpInvariants,
                MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.store"; }

  Value getValue() { return getOperation()->getOperand(0); }
  Value getBase() { return getOperation()->getOperand(1); }

  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
  LogicalResult verifyInvariantsImpl();
  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects);
};

//===----------------------------------------------------------------------===//
// test.widen: `%r = test.widen %x : i16` gives an integer of twice the
// width (here i32); the result type is inferred, never written.
//===----------------------------------------------------------------------===//

class WidenOp
    : public Op<WidenOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, OpTrait::OpInvariants, ConditionallySpeculatable::Trait,
                OpTrait::AlwaysSpeculatableImplTrait, MemoryEffectOpInterface::Trait,
                InferTypeOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.widen"; }
  /// The widest operand whose double still fits a common integer.
  static constexpr unsigned kMaxInputWidth = 64;

  static void build(OpBuilder &builder, OperationState &state, Value input);

  static LogicalResult inferReturnTypes(PelmoContext *context, std::optional<Location> location,
                                        ValueRange operands, DictionaryAttr attributes,
                                        PropertyRef properties, RegionRange regions,
                                        SmallVectorImpl<Type> &inferredReturnTypes);

  static ParseResult parse(OpAsmParser &parser, OperationState &result);
  void print(OpAsmPrinter &printer);
  LogicalResult verifyInvariantsImpl();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
};

//===----------------------------------------------------------------------===//
// test.groups: two operand groups whose sizes are the discardable
// attribute "operandSegmentSizes" (no properties record); generic form only.
//===----------------------------------------------------------------------===//

class GroupsOp
    : public Op<GroupsOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, OpTrait::AttrSizedOperandSegments,
                OpTrait::OpInvariants> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.groups"; }
  static constexpr unsigned getNumOperandGroups() { return 2; }
  LogicalResult verifyInvariantsImpl() { return success(); }
};

} // namespace test
} // namespace pelmo

#endif // PELMO_TEST_LIB_TESTDIALECT_H
