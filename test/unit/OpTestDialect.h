//===- OpTestDialect.h - Small ops for the op-machinery tests ---*- C++ -*-===//
//
// The "otest" dialect: hand-written op classes in the shape generated op
// classes have (properties record, operand segments, trait lists,
// interfaces), plus a fixture with a function to build them in.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_TEST_UNIT_OPTESTDIALECT_H
#define PELMO_TEST_UNIT_OPTESTDIALECT_H

#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/PropertyConversion.h"
#include "pelmo/Interfaces/InferTypeOpInterface.h"
#include "pelmo/Interfaces/ReifyRankedShapedTypeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Interfaces/ViewLikeInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace otest {
using namespace pelmo;

//===----------------------------------------------------------------------===//
// otest.seg: properties {count (i32, default 7), flag (unit)} and three
// operand groups: base (single), indices (variadic), offset (optional).
//===----------------------------------------------------------------------===//

class SegOp
    : public Op<SegOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::AtLeastNOperands<1>::Impl, OpTrait::AttrSizedOperandSegments,
                OpTrait::OpInvariants> {
public:
  using Op::Op;

  // A null `count` or `flag` means unset. The segment sizes start at zero and are kept in group
  // order: base, indices, offset.
  struct Properties {
    IntegerAttr count;
    UnitAttr flag;
    std::array<int32_t, 3> operandSegmentSizes{};

    // Covers the same three fields as computePropertiesHash, so equal records hash alike. A new
    // field has to go into both.
    friend bool operator==(const Properties &a, const Properties &b) {
      return a.count == b.count && a.flag == b.flag &&
             a.operandSegmentSizes == b.operandSegmentSizes;
    }
  };

  static constexpr StringRef getOperationName() { return "otest.seg"; }
  // The list has only the main spelling of the segment sizes; the accessors below also accept
  // `operand_segment_sizes`. The array is static because the returned ArrayRef does not own its
  // elements.
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"count", "flag", "operandSegmentSizes"};
    return names;
  }

  // Operands are appended in group order, because the segment sizes identify a group by position
  // alone. Two indices and an offset give four operands and sizes {1, 2, 1}; without the offset it
  // is three operands and {1, 2, 0}.
  static void build(OpBuilder &builder, OperationState &state, Type resultType, Value base,
                    ValueRange indices, Value offset = Value(), IntegerAttr count = {}) {
    state.addOperands(base);
    state.addOperands(indices);
    if (offset)
      state.addOperands(offset);
    Properties &props = state.getOrAddProperties<Properties>();
    props.operandSegmentSizes = {1, int32_t(indices.size()), offset ? 1 : 0};
    // Without a count the property is left alone here; populateDefaultProperties is the method
    // that turns a null count into 7.
    if (count)
      props.count = count;
    state.addTypes(resultType);
    (void)builder;
  }

  ArrayRef<int32_t> getSizes() { return getProperties().operandSegmentSizes; }
  // The indices start right after the base group, so sizes[0] is the start and sizes[1] the
  // length: {1, 2, 1} selects operands 1 and 2. The range also carries the group number 1 and the
  // sizes attribute, so that a change of its length can be recorded in the matching segment entry.
  MutableOperandRange getIndicesMutable() {
    ArrayRef<int32_t> sizes = getSizes();
    PelmoContext *ctx = getContext();
    NamedAttribute segments(StringAttr::get(ctx, "operandSegmentSizes"),
                            DenseI32ArrayAttr::get(ctx, sizes));
    return MutableOperandRange(getOperation(), unsigned(sizes[0]), unsigned(sizes[1]),
                               {MutableOperandRange::OperandSegment(1, segments)});
  }

  // Tests for presence first, since the type check dereferences `count`. Returns at the first
  // failure, so an op gets at most one message from here.
  LogicalResult verifyInvariantsImpl() {
    IntegerAttr count = getProperties().count;
    if (!count)
      return emitOpError("requires attribute 'count'");
    if (!count.getType().isSignlessInteger(32))
      return emitOpError(
          "attribute 'count' failed to satisfy constraint: 32-bit signless integer attribute");
    return success();
  }
  /// Hand-written rule: a flagged op takes no offset.
  LogicalResult verify() {
    // Entry 2 is the offset group, which build sets to 0 or 1.
    if (getProperties().flag && getSizes()[2] != 0)
      return emitOpError("flag forbids an offset");
    return success();
  }

  // Fills in only a null count, so a value given by the caller survives.
  static void populateDefaultProperties(OperationName name, Properties &props) {
    if (!props.count)
      props.count = IntegerAttr::get(IntegerType::get(name.getContext(), 32), 7);
  }
  // Reads the record back from the dictionary form that getPropertiesAsAttr writes. The null test
  // on `dict` must stay first, as the conversions after it use the dictionary. Fields are
  // converted one by one into `props`, so a failure on a later one can leave earlier ones already
  // changed.
  static LogicalResult setPropertiesFromAttr(Properties &props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
    if (!dict || failed(convertPropertyAttr(dict, "count", props.count, emitError)) ||
        failed(convertPropertyAttr(dict, "flag", props.flag, emitError)))
      return failure();
    // The camel-case name wins when both spellings are present; the other is only a fallback. If
    // neither is there, a null attribute goes to the conversion, which decides the outcome.
    Attribute sizes = dict.get("operandSegmentSizes");
    if (!sizes)
      sizes = dict.get("operand_segment_sizes");
    return convertSegmentSizesProperty(props.operandSegmentSizes, sizes, emitError);
  }
  // An unset count or flag has no entry in the result, while the segment sizes are always written.
  static Attribute getPropertiesAsAttr(PelmoContext *ctx, const Properties &props) {
    NamedAttrList attrs;
    populateInherentAttrs(ctx, props, attrs);
    return attrs.getDictionary(ctx);
  }
  // The attributes are hashed by the address of their storage, not by content, and the segment
  // sizes by value.
  static hash_code computePropertiesHash(const Properties &props) {
    return hash_combine(props.count.getAsOpaquePointer(), props.flag.getAsOpaquePointer(),
                        hash_combine_range(props.operandSegmentSizes.begin(),
                                           props.operandSegmentSizes.end()));
  }
  // Keeps two kinds of absence apart: nullopt says the name is not an inherent attribute of this
  // op, while an optional holding a null attribute says that the name is known but unset.
  static std::optional<Attribute> getInherentAttr(PelmoContext *ctx, const Properties &props,
                                                  StringRef name) {
    if (name == "count")
      return Attribute(props.count);
    if (name == "flag")
      return Attribute(props.flag);
    // The sizes are stored as plain integers, so an attribute has to be made for each query.
    if (name == "operandSegmentSizes" || name == "operand_segment_sizes")
      return Attribute(DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes));
    return std::nullopt;
  }
  // For `count` and `flag`, a null value or one of the wrong kind clears the property. The segment
  // sizes have no unset state, so there such a value leaves the old sizes in place. Unknown names
  // are ignored.
  static void setInherentAttr(Properties &props, StringRef name, Attribute value) {
    if (name == "count") {
      props.count = dyn_cast_if_present<IntegerAttr>(value);
    } else if (name == "flag") {
      props.flag = dyn_cast_if_present<UnitAttr>(value);
    } else if (name == "operandSegmentSizes" || name == "operand_segment_sizes") {
      auto sizes = dyn_cast_if_present<DenseI32ArrayAttr>(value);
      // The target is a fixed array of three, so a longer list would be copied past its end and a
      // shorter one would update only part of it.
      if (sizes && size_t(sizes.size()) == props.operandSegmentSizes.size())
        std::copy(sizes.asArrayRef().begin(), sizes.asArrayRef().end(),
                  props.operandSegmentSizes.begin());
    }
  }
  static void populateInherentAttrs(PelmoContext *ctx, const Properties &props,
                                    NamedAttrList &attrs) {
    if (props.count)
      attrs.append(StringAttr::get(ctx, "count"), props.count);
    if (props.flag)
      attrs.append(StringAttr::get(ctx, "flag"), props.flag);
    attrs.append(StringAttr::get(ctx, "operandSegmentSizes"),
                 DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes));
  }
  // Checks attributes still in list form, before they are held as properties. A missing count
  // passes, as presence is left to verifyInvariantsImpl; only a count of the wrong kind or type
  // fails, for example an i64 integer.
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList &attrs,
                                           function_ref<InFlightDiagnostic()> emitError) {
    if (Attribute value = attrs.get("count")) {
      auto count = dyn_cast<IntegerAttr>(value);
      if (!count || !count.getType().isSignlessInteger(32)) {
        // The callback may be null, in which case the failure is returned without a message.
        if (emitError)
          emitError() << "attribute 'count' failed to satisfy constraint: 32-bit signless "
                         "integer attribute";
        return failure();
      }
    }
    return success();
  }
};

//===----------------------------------------------------------------------===//
// Ops without properties
//===----------------------------------------------------------------------===//

/// otest.pair: two operands of one type, one result; its hand-written
/// verifier fails when the discardable attribute "fail" is set.
class PairOp
    : public Op<PairOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::NOperands<2>::Impl, OpTrait::OpInvariants, OpTrait::SameTypeOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.pair"; }
  // The result takes the type of `lhs`. Nothing here compares it with the type of `rhs`; that rule
  // belongs to the SameTypeOperands trait.
  static void build(OpBuilder &, OperationState &state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
  LogicalResult verify() {
    // The attribute lets a test tell from the diagnostics whether verification got as far as this
    // method.
    if (getOperation()->getDiscardableAttr("fail"))
      return emitOpError("hand-written verifier ran");
    return success();
  }
};

/// otest.sink: uses any values, defines none.
class SinkOp
    : public Op<SinkOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, OpTrait::OpInvariants> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.sink"; }
  static void build(OpBuilder &, OperationState &state, ValueRange values) {
    state.addOperands(values);
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
};

/// otest.dseg: two operand groups whose sizes are a discardable attribute.
class DSegOp
    : public Op<DSegOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::ZeroSuccessors,
                OpTrait::VariadicOperands, OpTrait::AttrSizedOperandSegments,
                OpTrait::OpInvariants> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.dseg"; }
  // There is no properties record here whose array length would give the number of groups, as the
  // three entries do in SegOp, so it is stated outright.
  static constexpr unsigned getNumOperandGroups() { return 2; }
  LogicalResult verifyInvariantsImpl() { return success(); }
};

/// otest.infer: the result has the type of the first operand.
class InferOp
    : public Op<InferOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::AtLeastNOperands<1>::Impl, OpTrait::OpInvariants,
                ConditionallySpeculatable::Trait, OpTrait::AlwaysSpeculatableImplTrait,
                MemoryEffectOpInterface::Trait, InferTypeOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.infer"; }
  // Runs the op's own inference on the operands instead of taking a result type from the caller.
  // With no operands the inference fails, and build then reports a fatal error, so callers must
  // pass at least one.
  static void build(OpBuilder &builder, OperationState &state, ValueRange operands) {
    state.addOperands(operands);
    SmallVector<Type, 2> types;
    if (failed(inferReturnTypes(builder.getContext(), state.location, operands,
                                state.attributes.getDictionary(state.getContext()),
                                state.getRawProperties(), state.regions, types)))
      detail::reportFatalInferReturnTypesError(state);
    state.addTypes(types);
  }
  static LogicalResult inferReturnTypes(PelmoContext *, std::optional<Location>,
                                        ValueRange operands, DictionaryAttr, PropertyRef,
                                        RegionRange, SmallVectorImpl<Type> &types) {
    // Guards the access to operands[0]; inference can be called before any verifier has checked
    // the operand count.
    if (operands.empty())
      return failure();
    types.push_back(operands[0].getType());
    return success();
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
  // Adding nothing to the list declares that the op has no memory effects.
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &) {}
};

/// otest.load: reads its operand, then writes to memory at large.
class LoadOp
    : public Op<LoadOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, OpTrait::OpInvariants, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.load"; }
  static void build(OpBuilder &, OperationState &state, Type type, Value source) {
    state.addOperands(source);
    state.addTypes(type);
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance> &effects) {
    // This effect is tied to operand 0, whereas the write below names no value and so cannot be
    // narrowed down to the source.
    effects.emplace_back(MemoryEffects::Read::get(), &getOperation()->getOpOperand(0));
    effects.emplace_back(MemoryEffects::Write::get());
  }
};

/// otest.fold: folds to its constant operand, or in place when the
/// discardable attribute "inplace" is set.
class FoldOp
    : public Op<FoldOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, OpTrait::OpInvariants> {
public:
  using Op::Op;
  // Gives fold named access to the constant operand values. It keeps a reference to the caller's
  // array, which must outlive the adaptor, and ignores the op it is given.
  struct FoldAdaptor {
    FoldAdaptor(ArrayRef<Attribute> operands, FoldOp) : operands(operands) {}
    Attribute getInput() const { return operands[0]; }
    ArrayRef<Attribute> operands;
  };
  static constexpr StringRef getOperationName() { return "otest.fold"; }
  static void build(OpBuilder &, OperationState &state, Value input) {
    state.addOperands(input);
    state.addTypes(input.getType());
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
  // Returning the op's own result is the signal for an in-place fold. Otherwise the operand's
  // constant is returned; when that is null because the operand is not constant, nothing is
  // folded.
  OpFoldResult fold(FoldAdaptor adaptor) {
    if (getOperation()->getDiscardableAttr("inplace"))
      return getOperation()->getResult(0);
    return adaptor.getInput();
  }
};

/// otest.view: a view of its operand whose single result shape is known
/// when the discardable attribute "size" holds it.
class ViewOp
    : public Op<ViewOp, OpTrait::ZeroRegions, OpTrait::OneResult, OpTrait::ZeroSuccessors,
                OpTrait::OneOperand, OpTrait::OpInvariants,
                ReifyRankedShapedTypeOpInterface::Trait, ViewLikeOpInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "otest.view"; }
  static void build(OpBuilder &, OperationState &state, Value source) {
    state.addOperands(source);
    state.addTypes(source.getType());
  }
  LogicalResult verifyInvariantsImpl() { return success(); }
  Value getViewSource() { return getOperation()->getOperand(0); }
  // Adds one shape with one dimension, the "size" attribute itself, so `shapes` ends up as
  // {{size}} if it was empty. Without the attribute it fails before touching `shapes`.
  LogicalResult reifyResultShapes(OpBuilder &, ReifiedRankedShapedTypeDims &shapes) {
    Attribute size = getOperation()->getDiscardableAttr("size");
    if (!size)
      return failure();
    shapes.emplace_back();
    shapes.back().push_back(size);
    return success();
  }
};

// Registers the op classes above under the "otest" prefix. A new op class has to join the list in
// the constructor, unless a test adds it through registerLater.
class OTestDialect : public Dialect {
public:
  explicit OTestDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<OTestDialect>()) {
    addOperations<SegOp, PairOp, SinkOp, DSegOp, InferOp, LoadOp, FoldOp, ViewOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "otest"; }
  /// Registers another op class after loading (for registration tests).
  template <typename OpT> void registerLater() { addOperations<OpT>(); }
};

//===----------------------------------------------------------------------===//
// Fixture
//===----------------------------------------------------------------------===//

/// A context with the test and func dialects, and a function
/// `@f(i32, i32, f32)` whose entry block the builder appends to.
class OpTestBase : public ::testing::Test {
protected:
  // The order matters: the dialects are loaded before any of their ops or types are made, and the
  // location and types are set before the module and function that use them. The builder first
  // points into the module body to place the function, then moves into the entry block, where the
  // tests' ops go.
  OpTestBase() : builder(&ctx) {
    ctx.getOrLoadDialect<OTestDialect>();
    ctx.getOrLoadDialect<func::FuncDialect>();
    loc = builder.getUnknownLoc();
    i32 = builder.getI32Type();
    f32 = builder.getF32Type();
    module = ModuleOp::create(*loc);
    builder.setInsertionPointToEnd(module.getBody());
    function = builder.create<func::FuncOp>(*loc, "f",
                                            builder.getFunctionType({i32, i32, f32}, {}));
    entry = function.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    a = entry->getArgument(0);
    b = entry->getArgument(1);
    x = entry->getArgument(2);
    // Registered last, so `messages` starts out without anything reported during setup. The
    // handler captures `this` and must not outlive the fixture.
    handler = ctx.getDiagEngine().registerHandler(
        [this](Diagnostic &diag) { messages.push_back(diag.str()); });
  }
  // The body runs before the members are destroyed, so the context is still alive when the handler
  // is removed and the module erased. Ops from createGeneric are outside the module and are not
  // freed with it; the test that makes one has to destroy it or insert it somewhere.
  ~OpTestBase() override {
    ctx.getDiagEngine().eraseHandler(handler);
    module->erase();
  }

  // The column is fixed at 1, so locations made here differ only by line.
  Location fileLoc(unsigned line) { return builder.getFileLineColLoc("t.pelmo", line, 1); }

  /// An op built from a generic state, in no block.
  Operation *createGeneric(StringRef name, ArrayRef<Value> operands, ArrayRef<Type> results,
                           unsigned numRegions = 0) {
    // Goes by name and skips the op class's build method, so tests can create ops with operand,
    // result or region counts that the class would not produce.
    OperationState state(*loc, name);
    state.addOperands(operands);
    state.addTypes(results);
    for (unsigned i = 0; i < numRegions; ++i)
      state.addRegion();
    return Operation::create(state);
  }

  // Declared first, so it is constructed before the builder that takes its address and destroyed
  // after the other members.
  PelmoContext ctx;
  OpBuilder builder;
  // Optional because it gets its value only in the constructor body, from the builder; it is
  // dereferenced freely after that.
  std::optional<Location> loc;
  Type i32, f32;
  ModuleOp module;
  func::FuncOp function;
  Block *entry = nullptr;
  // The entry block's arguments: `a` and `b` are i32, `x` is f32.
  Value a, b, x;
  std::vector<std::string> messages;
  DiagnosticEngine::HandlerID handler = 0;
};

} // namespace otest

#endif // PELMO_TEST_UNIT_OPTESTDIALECT_H
