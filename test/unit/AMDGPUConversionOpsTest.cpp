//===- AMDGPUConversionOpsTest.cpp - The conversion ops from C++ ----------===//
//
// What the IR files cannot reach: the bit widths the rules stand on, the
// registration records, builders and their fatal stop, the properties
// record and its dictionary form, operand groups and mutable ranges,
// adaptors, bytecode records, effects and speculation, and ops with emptied
// or unverified parts.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Parser/Parser.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;

using pelmo::unittest::text;

// Fixture shared by the tests below, including the death and bytecode suites, which are aliases of
// it. The base supplies the context, builder, location and block arguments, and collects emitted
// diagnostics in a list. A test builds ops or bare property records, runs one operation on them
// and compares the messages it takes from that list. Since most comparisons are with the whole
// list, messages left behind by one step would show up in the next, so an expected failure has to
// be followed by taking its messages.
class ConversionOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  Type parse(StringRef typeText) { return parseType(typeText, &context); }
  // Narrows to 32 bits, so the bad values in the tables below, such as -1, 8 and 64, still arrive
  // as well-formed i32 attributes and fail on their range, not on their type. The wrong-type cases
  // use getI64IntegerAttr or another attribute kind instead.
  IntegerAttr i32Attr(int64_t value) { return builder.getI32IntegerAttr(int32_t(value)); }
  /// The messages of verifying `op`, which must fail.
  std::vector<std::string> verifyFailure(Operation *op) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns the messages. Taking the messages also leaves the list empty for the
    // next check.
    EXPECT_TRUE(failed(verify(op)));
    return takeDiagnostics();
  }
};

//===----------------------------------------------------------------------===//
// Bit widths
//===----------------------------------------------------------------------===//

// The matrix extension's rules go by the source's element width, and the
// fp8 tests of other families by isFloat(8): every small float must answer.
TEST_F(ConversionOpsTest, SmallFloatWidths) {
  // Each type is paired with its total bit width, sign included. f8E8M0FNU has no sign or mantissa
  // bits, yet it must still answer 8.
  const std::pair<const char *, unsigned> cases[] = {
      {"f8E5M2", 8},     {"f8E4M3", 8},        {"f8E4M3FN", 8}, {"f8E5M2FNUZ", 8},
      {"f8E4M3FNUZ", 8}, {"f8E4M3B11FNUZ", 8}, {"f8E3M4", 8},   {"f8E8M0FNU", 8},
      {"f6E2M3FN", 6},   {"f6E3M2FN", 6},      {"f4E2M1FN", 4},
  };
  for (auto [name, width] : cases) {
    SCOPED_TRACE(name);
    Type type = parse(name);
    // Fatal, because the cast below requires a float type; a name that failed to parse would
    // otherwise take down the whole test and not just this case.
    ASSERT_TRUE(isa<FloatType>(type));
    EXPECT_EQ(cast<FloatType>(type).getWidth(), width);
    EXPECT_EQ(type.getIntOrFloatBitWidth(), width);
    EXPECT_TRUE(type.isFloat(width));
    // The width test has to be exact as well as true for its own width. For f6E2M3FN this asks 4,
    // 8 and 16 and expects no each time; the type's own width is skipped because it was checked
    // above.
    for (unsigned other : {4u, 6u, 8u, 16u}) {
      if (other != width) {
        EXPECT_FALSE(type.isFloat(other)) << other;
      }
    }
  }
}

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, RegistrationRecords) {
  struct Case {
    const char *name;
    TypeID typeID, propertiesTypeID;
    // Compared in order, not as a set. The names are sorted, so firstScaleByte comes before
    // firstScaleLane although the matrix builder takes the lane first. The bytecode and dictionary
    // tests below rely on the same order.
    std::vector<std::string> attributeNames;
  };
  const Case cases[] = {
      {"amdgpu.ext_packed_fp8", TypeID::get<ExtPackedFp8Op>(),
       TypeID::get<ExtPackedFp8Op::Properties>(), {"index"}},
      {"amdgpu.scaled_ext_packed", TypeID::get<ScaledExtPackedOp>(),
       TypeID::get<ScaledExtPackedOp::Properties>(), {"index"}},
      {"amdgpu.scaled_ext_packed_matrix", TypeID::get<ScaledExtPackedMatrixOp>(),
       TypeID::get<ScaledExtPackedMatrixOp::Properties>(),
       {"blockSize", "firstScaleByte", "firstScaleLane"}},
      {"amdgpu.packed_trunc_2xfp8", TypeID::get<PackedTrunc2xFp8Op>(),
       TypeID::get<PackedTrunc2xFp8Op::Properties>(), {"wordIndex", "operandSegmentSizes"}},
      {"amdgpu.packed_stoch_round_fp8", TypeID::get<PackedStochRoundFp8Op>(),
       TypeID::get<PackedStochRoundFp8Op::Properties>(), {"storeIndex"}},
      {"amdgpu.packed_scaled_trunc", TypeID::get<PackedScaledTruncOp>(),
       TypeID::get<PackedScaledTruncOp::Properties>(), {"index"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Looks the op up by its textual name, so a row ties three things together: the name, the C++
    // class and its properties record. An op the dialect did not register gives an empty optional,
    // and the assertion below keeps it from being dereferenced.
    std::optional<RegisteredOperationName> name = RegisteredOperationName::lookup(c.name, &context);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->getTypeID(), c.typeID);
    EXPECT_EQ(name->getImpl()->getPropertiesTypeID(), c.propertiesTypeID);
    std::vector<std::string> names;
    for (StringAttr attr : name->getAttributeNames())
      names.push_back(attr.str());
    EXPECT_EQ(names, c.attributeNames);
    EXPECT_TRUE(name->hasInterface<BytecodeOpInterface>());
    EXPECT_TRUE(name->hasInterface<ConditionallySpeculatable>());
    EXPECT_TRUE(name->hasInterface<MemoryEffectOpInterface>());
    // None of these ops registers a fold hook. Adding one to an op means changing this
    // expectation, for instance by giving the rows a column for it.
    EXPECT_FALSE(name->hasFolder());
  }
}

// Pure ops: no effects, always speculatable, dead when unused.
TEST_F(ConversionOpsTest, PureOps) {
  Value f8 = arg(parse("vector<4xf8E4M3FN>")), a = arg(f32), r = arg(i32);
  Value f4 = arg(parse("vector<8xf4E2M1FN>")), scales = arg(parse("vector<4xf8E8M0FNU>"));
  Type fp8x4 = parse("vector<4xf8E4M3FN>");
  // One valid instance of each of the six ops, with absent optional operands passed as null
  // values. They need to be valid because the loop verifies an op before it asks about its
  // effects.
  Operation *ops[] = {
      ExtPackedFp8Op::create(builder, loc, f32, f8, 0u),
      ScaledExtPackedOp::create(builder, loc, parse("vector<2xf32>"), f8, a, 0u),
      ScaledExtPackedMatrixOp::create(builder, loc, parse("vector<8xf32>"), f4, scales, 32u, 0u,
                                      0u),
      PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, Value(), 0u, Value()),
      PackedStochRoundFp8Op::create(builder, loc, fp8x4, a, r, 0u, Value()),
      PackedScaledTruncOp::create(builder, loc, fp8x4, arg(parse("vector<2xf32>")), a, 0u,
                                  Value()),
  };
  for (Operation *op : ops) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    // The verifier can fail without leaving a message, and back() on an empty list is undefined,
    // hence the test for emptiness before the last message is printed.
    EXPECT_TRUE(succeeded(verify(op))) << (diagnostics.empty() ? "" : diagnostics.back());
    SmallVector<MemoryEffects::EffectInstance, 2> effects;
    // The list starts empty and the op reports its effects into it, so an empty list afterwards
    // means that no effect was reported. The read-only question below is then true for want of any
    // effect that would contradict it.
    MemoryEffectOpInterface(op).getEffects(effects);
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(MemoryEffectOpInterface(op).hasOnlyReadEffects());
    EXPECT_TRUE(isMemoryEffectFree(op));
    EXPECT_TRUE(wouldOpBeTriviallyDead(op));
    EXPECT_EQ(ConditionallySpeculatable(op).getSpeculatability(), Speculation::Speculatable);
  }
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, ExtPackedFp8Builders) {
  Value source = arg(parse("vector<4xf8E4M3FN>"));
  Type pair = parse("vector<2xf32>");
  // The single expected attribute for the six forms. Some take it as an attribute, some take the
  // plain number 2 and have to build an equal i32 attribute from it, and two receive it through a
  // named list or a filled record.
  IntegerAttr two = i32Attr(2);
  ExtPackedFp8Op::Properties props;
  props.index = two;
  // Carries the location itself, so the forms that use it take no location argument. The getLoc()
  // check in the loop shows that the op still ends up with the same one.
  ImplicitLocOpBuilder implicit(loc, builder);
  // Every form gives the same op from the same arguments.
  ExtPackedFp8Op ops[] = {
      ExtPackedFp8Op::create(builder, loc, pair, source, two),
      ExtPackedFp8Op::create(builder, loc, TypeRange(pair), source, two),
      ExtPackedFp8Op::create(builder, loc, pair, source, 2u),
      ExtPackedFp8Op::create(implicit, TypeRange(pair), source, 2u),
      ExtPackedFp8Op::create(builder, loc, TypeRange(pair), ValueRange(source),
                             {named("index", two)}),
      ExtPackedFp8Op::create(implicit, TypeRange(pair), ValueRange(source), props,
                             ArrayRef<NamedAttribute>()),
  };
  for (ExtPackedFp8Op op : ops) {
    // A null handle must stop the test here, since the accessors below would read through it.
    ASSERT_TRUE(op);
    EXPECT_EQ(op.getIndexAttr(), two);
    EXPECT_EQ(op.getIndex(), 2u);
    EXPECT_EQ(op.getSource(), source);
    EXPECT_EQ(op.getRes().getType(), pair);
    EXPECT_EQ(op->getLoc(), loc);
    EXPECT_TRUE(succeeded(verify(op.getOperation())));
  }
  // The record of the last form was copied in: changing it now changes nothing.
  props.index = i32Attr(3);
  // Index 5 is the form built from the record. The op keeps 2 although the caller's record now
  // holds 3, so a record can be reused or changed after the op is created.
  EXPECT_EQ(ops[5].getIndex(), 2u);

  // An attribute is stored as given; verification judges it.
  auto wide = ExtPackedFp8Op::create(builder, loc, pair, source, builder.getI64IntegerAttr(2));
  // The getter reads the number and does not look at the attribute's type, so an i64 attribute
  // holding 2 reads as 2. The verifier does look at the type and rejects the same attribute,
  // although 2 lies within the range 0 to 3.
  EXPECT_EQ(wide.getIndex(), 2u);
  EXPECT_EQ(verifyFailure(wide.getOperation()),
            std::vector<std::string>{"'amdgpu.ext_packed_fp8' op attribute 'index' failed to "
                                     "satisfy constraint: 32-bit signless integer attribute "
                                     "whose value is non-negative whose maximum value is 3"});
  // Nothing given, nothing stored: presence is checked before any type.
  auto bare = ExtPackedFp8Op::create(builder, loc, TypeRange(f16), ValueRange(source),
                                     ArrayRef<NamedAttribute>());
  // The attribute getter shows an empty slot as null. With no property set the dictionary form is
  // null too, not an empty dictionary.
  EXPECT_FALSE(bare.getIndexAttr());
  EXPECT_FALSE(bare->getPropertiesAsAttribute());
  EXPECT_EQ(verifyFailure(bare.getOperation()),
            std::vector<std::string>{"'amdgpu.ext_packed_fp8' op requires attribute 'index'"});
}

// A null value passed for an optional operand adds nothing to the operand list. The trunc op has
// two optional groups, so it must record which one is present; the other two ops have a single
// optional operand at the end, and there the operand count is enough.
TEST_F(ConversionOpsTest, OptionalOperandBuilders) {
  Value a = arg(f32), b = arg(f32), r = arg(i32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  Value e = arg(fp8x4), v = arg(parse("vector<2xf16>"));

  // One built op with the operands it should hold, in order, and the sizes of its three groups.
  // For example, sourceA plus existing without sourceB gives the operands {a, e} and the sizes {1,
  // 0, 1}: sourceB takes no place in the list but keeps its 0 in the sizes.
  struct Case {
    Operation *op;
    std::vector<Value> operands;
    std::vector<int32_t> sizes; // empty: no segment sizes
  };
  const Case cases[] = {
      {PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, Value(), 1u, Value()), {a}, {1, 0, 0}},
      {PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, b, i32Attr(1), Value()),
       {a, b},
       {1, 1, 0}},
      {PackedTrunc2xFp8Op::create(builder, loc, TypeRange(fp8x4), a, Value(), 0u, e),
       {a, e},
       {1, 0, 1}},
      {PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, b, 0u, e), {a, b, e}, {1, 1, 1}},
      {PackedStochRoundFp8Op::create(builder, loc, fp8x4, a, r, 3u, Value()), {a, r}, {}},
      {PackedStochRoundFp8Op::create(builder, loc, fp8x4, a, r, i32Attr(3), e), {a, r, e}, {}},
      {PackedScaledTruncOp::create(builder, loc, fp8x4, v, a, 7u, Value()), {v, a}, {}},
      {PackedScaledTruncOp::create(builder, loc, TypeRange(fp8x4), v, a, i32Attr(7), e),
       {v, a, e},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(text(c.op));
    // Copied into a vector because the expected operands are one, and comparing two vectors checks
    // both length and order.
    std::vector<Value> operands(c.op->getOperands().begin(), c.op->getOperands().end());
    EXPECT_EQ(operands, c.operands);
    // Asked just for the trunc rows. The stochastic and scaled ops have no segment sizes to read.
    if (!c.sizes.empty()) {
      EXPECT_EQ(segments(c.op), c.sizes);
    }
    EXPECT_TRUE(succeeded(verify(c.op))) << (diagnostics.empty() ? "" : diagnostics.back());
  }
  // Row 3 has every optional operand present, so each getter must find its own value: a at 0, b at
  // 1 and e at 2. Row 0 has neither, and there both getters must return null and not a
  // neighbouring operand.
  auto trunc = cast<PackedTrunc2xFp8Op>(cases[3].op);
  EXPECT_EQ(trunc.getSourceA(), a);
  EXPECT_EQ(trunc.getSourceB(), b);
  EXPECT_EQ(trunc.getExisting(), e);
  EXPECT_FALSE(cast<PackedTrunc2xFp8Op>(cases[0].op).getSourceB());
  EXPECT_FALSE(cast<PackedTrunc2xFp8Op>(cases[0].op).getExisting());
  EXPECT_EQ(cast<PackedStochRoundFp8Op>(cases[5].op).getExisting(), e);
  EXPECT_FALSE(cast<PackedScaledTruncOp>(cases[6].op).getExisting());
  // The vector-typed results are read as vectors.
  VectorType result = trunc.getRes().getType();
  // Compiles because the result's getType() already yields a VectorType, with no cast at the call.
  // Changing the declared result type of the op would break this at build time.
  EXPECT_EQ(result.getNumElements(), 4);

  // The flat form takes the sizes from the list, under either name.
  for (StringRef name : {"operandSegmentSizes", "operand_segment_sizes"}) {
    // A flat operand list cannot say whether its second value is sourceB or existing. The sizes
    // {1, 0, 1} settle it: sourceB is empty, so e at position 1 belongs to existing.
    auto flat = PackedTrunc2xFp8Op::create(
        builder, loc, TypeRange(fp8x4), ValueRange{a, e},
        {named("wordIndex", i32Attr(0)), named(name, sizes({1, 0, 1}))});
    EXPECT_EQ(segments(flat), (std::vector<int32_t>{1, 0, 1})) << name.str();
    EXPECT_EQ(flat.getExisting(), e);
    EXPECT_TRUE(succeeded(verify(flat.getOperation())));
  }
}

using ConversionOpsDeathTest = ConversionOpsTest;

// The forms that take a flat attribute list return an op and have no way to report a failed
// conversion, so they end the process. EXPECT_DEATH runs the statement in a child process, which
// is why the second case can still run after the first. GoogleTest runs suites whose names end in
// DeathTest before the others.
TEST_F(ConversionOpsDeathTest, PropertyConversionFailureStops) {
  Value a = arg(f32), r = arg(i32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  // A unit attribute is not an integer attribute, so it cannot fill the slot. Compare the i64
  // index in the builder test above: that one has the right kind, is stored, and is refused later
  // by the verifier.
  EXPECT_DEATH(PackedStochRoundFp8Op::create(builder, loc, TypeRange(fp8x4), ValueRange{a, r},
                                             {named("storeIndex", builder.getUnitAttr())}),
               "Property conversion failed\\.");
  // Two sizes for an op with three operand groups. The conversion wants exactly one size per group
  // and does not fill in the missing one.
  EXPECT_DEATH(PackedTrunc2xFp8Op::create(builder, loc, TypeRange(fp8x4), ValueRange{a},
                                          {named("operandSegmentSizes", sizes({1, 0}))}),
               "Property conversion failed\\.");
}

//===----------------------------------------------------------------------===//
// Properties record
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, DictionaryForm) {
  // Covers both directions: the record written as a dictionary, then a dictionary read back into a
  // record with its failure messages.
  Value a = arg(f32), e = arg(parse("vector<4xf8E5M2>"));
  Type fp8x4 = parse("vector<4xf8E5M2>");
  auto trunc = PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, Value(), 1u, e);
  EXPECT_EQ(text(trunc->getPropertiesAsAttribute()),
            "{operandSegmentSizes = array<i32: 1, 0, 1>, wordIndex = 1 : i32}");
  // Without wordIndex the sizes are still there.
  trunc->setInherentAttr(StringAttr::get(&context, "wordIndex"), Attribute());
  // The sizes are an array of numbers and not an attribute slot, so they have no empty state. This
  // op's dictionary therefore exists even with no wordIndex, unlike that of the matrix op below,
  // which starts out null.
  EXPECT_EQ(text(trunc->getPropertiesAsAttribute()), "{operandSegmentSizes = array<i32: 1, 0, 1>}");

  // Has no operands and no attributes and is never verified; it serves as a holder for an empty
  // record. The two setters then run in the opposite order to the printed keys, which shows that
  // the dictionary sorts by name and leaves out the slot that was not set.
  auto matrix = ScaledExtPackedMatrixOp::create(
      builder, loc, TypeRange(parse("vector<8xf32>")), ValueRange(), ArrayRef<NamedAttribute>());
  EXPECT_FALSE(matrix->getPropertiesAsAttribute());
  matrix.setFirstScaleLane(16);
  matrix.setBlockSize(32);
  EXPECT_EQ(text(matrix->getPropertiesAsAttribute()),
            "{blockSize = 32 : i32, firstScaleLane = 16 : i32}");

  struct Case {
    Attribute dictionary;
    const char *message; // null: converts
  };
  // Uses the older spelling of the sizes key on purpose. It has to convert just like the current
  // one, and the end of this test checks the values it produced.
  DictionaryAttr good = builder.getDictionaryAttr(
      {named("wordIndex", i32Attr(0)), named("operand_segment_sizes", sizes({1, 1, 0}))});
  const Case cases[] = {
      {good, nullptr},
      // A missing key leaves the property as it was.
      {builder.getDictionaryAttr({}), nullptr},
      {builder.getUnitAttr(), "expected DictionaryAttr to set properties"},
      {builder.getDictionaryAttr({named("wordIndex", builder.getStringAttr("x"))}),
       "Invalid attribute `wordIndex` in property conversion: \"x\""},
      {builder.getDictionaryAttr({named("operandSegmentSizes", sizes({1, 1}))}),
       "for `operandSegmentSizes`: expected 3 elements, but got 2"},
      {builder.getDictionaryAttr({named("operandSegmentSizes", i32Attr(1))}),
       "for `operandSegmentSizes`: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(text(c.dictionary));
    PackedTrunc2xFp8Op::Properties props;
    // Valid, nonzero starting values, set afresh for each case so that one conversion cannot
    // affect the next.
    props.wordIndex = i32Attr(1);
    props.operandSegmentSizes = {1, 0, 1};
    // The callback makes the diagnostic when the conversion has something to report. Passing one
    // that emits at a known location sends the message to the fixture's list, where the next line
    // takes it.
    LogicalResult converted = PackedTrunc2xFp8Op::setPropertiesFromAttr(
        props, c.dictionary, [&] { return emitError(loc); });
    std::vector<std::string> messages = takeDiagnostics();
    if (!c.message) {
      EXPECT_TRUE(succeeded(converted));
      EXPECT_TRUE(messages.empty());
      continue;
    }
    EXPECT_TRUE(failed(converted));
    ASSERT_EQ(messages.size(), 1u);
    // A prefix match: rfind with start position 0 can match at the very beginning or not at all.
    // The last case uses this to pin the property name in its message and leave the wording that
    // follows open.
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
  }
  PackedTrunc2xFp8Op::Properties props;
  // An empty callback is enough here, as a conversion that succeeds has no error to emit. Both
  // values differ from the defaults or from the earlier cases, so a key that was skipped would be
  // noticed below.
  ASSERT_TRUE(succeeded(PackedTrunc2xFp8Op::setPropertiesFromAttr(props, good, {})));
  EXPECT_EQ(props.wordIndex, i32Attr(0));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 3>{1, 1, 0}));
}

// Inherent attributes are reached by name here, and the sizes answer to two names. Steps build on
// one another: the changes made to this op's sizes and wordIndex decide what the populate check
// further down should find.
TEST_F(ConversionOpsTest, InherentAttributes) {
  Value a = arg(f32), b = arg(f32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  auto trunc = PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, b, 1u, Value());
  for (StringRef name : {"operandSegmentSizes", "operand_segment_sizes"})
    EXPECT_EQ(trunc->getInherentAttr(name), std::optional<Attribute>(sizes({1, 1, 0})));
  EXPECT_EQ(trunc->getInherentAttr("wordIndex"), std::optional<Attribute>(i32Attr(1)));
  // This name belongs to sibling ops, not to this one, so the lookup has no answer.
  EXPECT_FALSE(trunc->getInherentAttr("index"));
  // Sizes of another length or kind are ignored; a value of another kind
  // empties the slot, whose getter then reads 0.
  trunc->setInherentAttr(StringAttr::get(&context, "operandSegmentSizes"), sizes({1, 2}));
  // Neither a two-element array nor a plain integer can describe three groups. Setting them
  // reports nothing, so the unchanged sizes below are the evidence that they were dropped.
  trunc->setInherentAttr(StringAttr::get(&context, "operandSegmentSizes"), i32Attr(3));
  EXPECT_EQ(segments(trunc), (std::vector<int32_t>{1, 1, 0}));
  // The total stays 2, so the operand list is still a, b, but the grouping moves: b was sourceB
  // and now reads as existing. The setter does not compare types, so an f32 value can sit in a
  // group meant for a vector until the verifier runs.
  trunc->setInherentAttr(StringAttr::get(&context, "operand_segment_sizes"), sizes({1, 0, 1}));
  EXPECT_EQ(segments(trunc), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(trunc.getExisting(), b);
  trunc->setInherentAttr(StringAttr::get(&context, "wordIndex"), builder.getUnitAttr());
  EXPECT_FALSE(trunc.getWordIndexAttr());
  EXPECT_EQ(trunc.getWordIndex(), 0u);

  auto stoch = PackedStochRoundFp8Op::create(builder, loc, fp8x4, a, arg(i32), 2u, Value());
  EXPECT_EQ(stoch->getInherentAttr("storeIndex"), std::optional<Attribute>(i32Attr(2)));
  EXPECT_FALSE(stoch->getInherentAttr("operandSegmentSizes"));
  NamedAttrList populated;
  // The result has one entry because wordIndex was emptied above and an empty slot is left out,
  // while the sizes are added regardless.
  PackedTrunc2xFp8Op::populateInherentAttrs(&context, trunc.getProperties(), populated);
  ASSERT_EQ(populated.size(), 1u);
  EXPECT_EQ(populated.begin()->getName().str(), "operandSegmentSizes");

  // The dictionary checks, through the caller's emitter.
  struct Case {
    OperationName name;
    std::vector<NamedAttribute> attrs;
    const char *message; // null: passes
  };
  // These checks judge the attributes that are present. The first row passes with no sizes given
  // and with a name the op does not know. The last row has two bad values, lane 8 and block size
  // 64, and reports just the block size, since checking stops at the first failure.
  const Case cases[] = {
      {OperationName(PackedTrunc2xFp8Op::getOperationName(), &context),
       {named("wordIndex", i32Attr(1)), named("other", builder.getUnitAttr())},
       nullptr},
      {OperationName(PackedTrunc2xFp8Op::getOperationName(), &context),
       {named("wordIndex", i32Attr(2))},
       "attribute 'wordIndex' failed to satisfy constraint: 32-bit signless integer attribute "
       "whose value is non-negative whose maximum value is 1"},
      {OperationName(ScaledExtPackedOp::getOperationName(), &context),
       {named("index", builder.getI64IntegerAttr(1))},
       "attribute 'index' failed to satisfy constraint: 32-bit signless integer attribute whose "
       "value is non-negative whose maximum value is 7"},
      {OperationName(ScaledExtPackedMatrixOp::getOperationName(), &context),
       {named("firstScaleLane", i32Attr(8)), named("blockSize", i32Attr(64))},
       "attribute 'blockSize' failed to satisfy constraint: 32-bit signless integer attribute "
       "whose value is one of {16, 32}"},
  };
  for (const Case &c : cases) {
    NamedAttrList attrs(c.attrs);
    // Picks the static verifier that belongs to the row's op. The last branch stands for the
    // matrix op, so a row for a fourth op needs its own branch here or it would be checked by the
    // wrong rules.
    auto verifyAttrs = c.name.getStringRef() == PackedTrunc2xFp8Op::getOperationName()
                           ? &PackedTrunc2xFp8Op::verifyInherentAttrs
                       : c.name.getStringRef() == ScaledExtPackedOp::getOperationName()
                           ? &ScaledExtPackedOp::verifyInherentAttrs
                           : &ScaledExtPackedMatrixOp::verifyInherentAttrs;
    // The messages lack the usual op-name prefix because the text goes out through the caller's
    // emitter, which knows a location but no op.
    LogicalResult result = verifyAttrs(c.name, attrs, [&] { return emitError(loc); });
    std::vector<std::string> messages = takeDiagnostics();
    EXPECT_EQ(succeeded(result), c.message == nullptr);
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message}
                                  : std::vector<std::string>{});
  }
}

// Equal records must hash alike, or lookups that combine both would miss matches. The unequal
// pairs are chosen to differ in a single field, so that each such field is shown to count.
TEST_F(ConversionOpsTest, RecordsCompareAndHashByContents) {
  PackedTrunc2xFp8Op::Properties a, b;
  a.wordIndex = b.wordIndex = i32Attr(1);
  a.operandSegmentSizes = b.operandSegmentSizes = {1, 1, 0};
  EXPECT_TRUE(a == b);
  EXPECT_EQ(PackedTrunc2xFp8Op::computePropertiesHash(a),
            PackedTrunc2xFp8Op::computePropertiesHash(b));
  // Has the same total and the same number of ones as {1, 1, 0}, so a hash that added the sizes up
  // or ignored their order would not tell the two apart.
  b.operandSegmentSizes = {1, 0, 1};
  EXPECT_TRUE(a != b);
  EXPECT_NE(PackedTrunc2xFp8Op::computePropertiesHash(a),
            PackedTrunc2xFp8Op::computePropertiesHash(b));
  ScaledExtPackedMatrixOp::Properties m, n;
  m.blockSize = n.blockSize = i32Attr(16);
  m.firstScaleLane = i32Attr(0);
  // The block sizes agree and firstScaleByte is empty in both records, which leaves the lane, 0
  // against 16, as the sole difference.
  n.firstScaleLane = i32Attr(16);
  EXPECT_TRUE(m != n);
  EXPECT_NE(ScaledExtPackedMatrixOp::computePropertiesHash(m),
            ScaledExtPackedMatrixOp::computePropertiesHash(n));
}

//===----------------------------------------------------------------------===//
// Operand groups
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, MutableRanges) {
  Value a = arg(f32), b = arg(f32), r = arg(i32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  Value e = arg(fp8x4);
  // Tied to the sizes: the group's size follows each change.
  auto trunc = PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, Value(), 0u, Value());
  // The sizes go from {1, 0, 0} to {1, 0, 1}, and the operands from a to a, e. Without the update
  // to the sizes, the getter would not find the new operand.
  trunc.getExistingMutable().append(ValueRange(e));
  EXPECT_EQ(segments(trunc), (std::vector<int32_t>{1, 0, 1}));
  // Inserts in the middle: sourceB is empty and starts at position 1, so b goes in front of e and
  // the operands become a, b, e. The existing group now starts at 2, and its getter must still
  // return e.
  trunc.getSourceBMutable().append(ValueRange(b));
  EXPECT_EQ(segments(trunc), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(trunc.getSourceB(), b);
  EXPECT_EQ(trunc.getExisting(), e);
  EXPECT_TRUE(succeeded(verify(trunc.getOperation())));
  // The reverse of the insertion: b leaves position 1 and e moves back into it, so existing has to
  // be found at its new place.
  trunc.getSourceBMutable().clear();
  EXPECT_EQ(segments(trunc), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(trunc.getExisting(), e);

  // Without segments the range runs from operand 2 to the end.
  auto stoch = PackedStochRoundFp8Op::create(builder, loc, fp8x4, a, r, 0u, Value());
  stoch.getExistingMutable().append(ValueRange(e));
  EXPECT_EQ(stoch.getExisting(), e);
  // The pair is the group's first operand and its length. Here there are three operands, two of
  // them fixed, so the optional group starts at 2 and has length 1.
  EXPECT_EQ(stoch.getVUKOperandIndexAndLength(2), (std::pair<unsigned, unsigned>(2, 1)));
  stoch.getExistingMutable().clear();
  EXPECT_EQ(stoch->getNumOperands(), 2u);
  EXPECT_FALSE(stoch.getExisting());

  // The flat form accepts two values for an operand that may appear at most once, as it does not
  // check counts. This gives a trailing group longer than one, which the typed builders cannot
  // produce; the op is never verified here.
  auto scaled = PackedScaledTruncOp::create(builder, loc, TypeRange(fp8x4),
                                            ValueRange{arg(parse("vector<2xf32>")), a, e, e},
                                            {named("index", i32Attr(0))});
  EXPECT_EQ(scaled.getVUKOperandIndexAndLength(0), (std::pair<unsigned, unsigned>(0, 1)));
  EXPECT_EQ(scaled.getVUKOperandIndexAndLength(1), (std::pair<unsigned, unsigned>(1, 1)));
  // Four operands less the two fixed ones leave a length of 2. The op, its mutable range and the
  // adaptor built from it must agree on this.
  EXPECT_EQ(scaled.getVUKOperandIndexAndLength(2), (std::pair<unsigned, unsigned>(2, 2)));
  EXPECT_EQ(scaled.getExistingMutable().size(), 2u);
  PackedScaledTruncOp::Adaptor adaptor(scaled);
  EXPECT_EQ(adaptor.getVUKOperandIndexAndLength(2), (std::pair<unsigned, unsigned>(2, 2)));
  // The base answers for any operand count.
  const amdgpu::detail::PackedScaledTruncOpGenericAdaptorBase &base = adaptor;
  // Here the caller supplies the operand count, so the answer does not depend on the op's real
  // operands: with 3 in place of 4, the length is 3 - 2 = 1.
  EXPECT_EQ(base.getVUKOperandIndexAndLength(2, 3), (std::pair<unsigned, unsigned>(2, 1)));
  EXPECT_EQ(adaptor.getExisting(), e);
  EXPECT_EQ(adaptor.getIndex(), 0u);
}

// Segment sizes that disagree with the operands (possible before
// verification) leave the accessors within the operand list.
TEST_F(ConversionOpsTest, AccessorsOfUnverifiedGroups) {
  // The op keeps its two operands, a and b, throughout, and just the sizes change. A getter adds
  // up the sizes before its group to find the start and returns the first value of the group, or
  // null if the group is empty.
  Value a = arg(f32), b = arg(f32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  auto trunc = PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, b, 0u, Value());
  struct Case {
    std::vector<int32_t> sizes;
    Value sourceA, sourceB, existing;
    const char *message;
  };
  // With {0, 1, 0}, sourceB starts at 0 and so returns a. With {1, 0, 4}, existing starts at 1 and
  // claims four values where one is left; it returns b. The verifier compares the total with the
  // operand count first, so {0, 2, 0}, whose total of 2 matches, gets as far as the check on the
  // size of the first group.
  const Case cases[] = {
      {{0, 1, 0}, Value(), a, Value(),
       "'amdgpu.packed_trunc_2xfp8' op operand count (2) does not match with the total size (1) "
       "specified in attribute 'operandSegmentSizes'"},
      {{0, 2, 0}, Value(), a, Value(),
       "'amdgpu.packed_trunc_2xfp8' op operand group starting at #0 requires 1 element, but "
       "found 0"},
      {{2, 0, 0}, a, Value(), Value(),
       "'amdgpu.packed_trunc_2xfp8' op operand group starting at #0 requires 1 element, but "
       "found 2"},
      {{1, 0, 4}, a, Value(), b,
       "'amdgpu.packed_trunc_2xfp8' op operand count (2) does not match with the total size (5) "
       "specified in attribute 'operandSegmentSizes'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Overwrites the sizes from the previous row. The setter takes any three numbers, whatever
    // they add up to, which is how these states can be reached at all.
    trunc->setInherentAttr(StringAttr::get(&context, "operandSegmentSizes"), sizes(c.sizes));
    EXPECT_EQ(trunc.getSourceA(), c.sourceA);
    EXPECT_EQ(trunc.getSourceB(), c.sourceB);
    EXPECT_EQ(trunc.getExisting(), c.existing);
    EXPECT_EQ(verifyFailure(trunc.getOperation()), std::vector<std::string>{c.message});
    // An op that fails verification prints generically.
    EXPECT_NE(text(trunc.getOperation()).find("\"amdgpu.packed_trunc_2xfp8\"("), std::string::npos);
  }
}

//===----------------------------------------------------------------------===//
// Adaptors
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, AdaptorVerify) {
  struct Case {
    // Type-erased, because the helpers below return lambdas of different types that have to share
    // one table. Building a row does not verify anything; that happens when the loop calls it.
    std::function<LogicalResult()> verifyAdaptor;
    const char *message; // null: passes
  };
  // Takes the lane before the byte, as the op's builder does, so the arguments in the table are
  // block size, lane, byte.
  auto matrix = [&](IntegerAttr blockSize, IntegerAttr lane, IntegerAttr byte) {
    ScaledExtPackedMatrixOp::Properties props;
    props.blockSize = blockSize;
    props.firstScaleLane = lane;
    props.firstScaleByte = byte;
    // The record is captured by value: it is a local of this helper and is gone by the time the
    // loop runs the check.
    return [this, props] {
      // Neither operands nor a dictionary are passed. The adaptor's check works from the
      // properties alone, so it can pass where verifying a whole op would fail.
      return ScaledExtPackedMatrixOp::Adaptor(ValueRange(), DictionaryAttr(), props).verify(loc);
    };
  };
  auto trunc = [&](IntegerAttr word, std::array<int32_t, 3> segmentSizes) {
    PackedTrunc2xFp8Op::Properties props;
    props.wordIndex = word;
    props.operandSegmentSizes = segmentSizes;
    return [this, props] {
      return PackedTrunc2xFp8Op::Adaptor(ValueRange(), DictionaryAttr(), props).verify(loc);
    };
  };
  // The first argument is there for its type alone. A default-constructed op handle names the op
  // class, and the lambda never touches its value, so no op has to be created.
  auto index = [&](auto opTag, IntegerAttr value) {
    using OpT = decltype(opTag);
    typename OpT::Properties props;
    props.index = value;
    return [this, props] { return typename OpT::Adaptor(ValueRange(), DictionaryAttr(), props).verify(loc); };
  };
  PackedStochRoundFp8Op::Properties stochProps;
  stochProps.storeIndex = i32Attr(4);
  // The matrix rows fix the order of the checks. Presence comes before values and goes by name:
  // with 64 given and the other two missing, firstScaleByte is reported and not the bad 64. Values
  // then go block size, lane, byte: 32, 8, 4 has two bad values and reports the lane. Reordering
  // the checks changes which message a user sees.
  const Case cases[] = {
      {matrix(i32Attr(16), i32Attr(16), i32Attr(3)), nullptr},
      {matrix(IntegerAttr(), IntegerAttr(), i32Attr(9)),
       "'amdgpu.scaled_ext_packed_matrix' op requires attribute 'blockSize'"},
      {matrix(i32Attr(64), IntegerAttr(), IntegerAttr()),
       "'amdgpu.scaled_ext_packed_matrix' op requires attribute 'firstScaleByte'"},
      {matrix(i32Attr(64), IntegerAttr(), i32Attr(0)),
       "'amdgpu.scaled_ext_packed_matrix' op requires attribute 'firstScaleLane'"},
      {matrix(i32Attr(64), i32Attr(8), i32Attr(4)),
       "'amdgpu.scaled_ext_packed_matrix' op attribute 'blockSize' failed to satisfy constraint: "
       "32-bit signless integer attribute whose value is one of {16, 32}"},
      {matrix(i32Attr(32), i32Attr(8), i32Attr(4)),
       "'amdgpu.scaled_ext_packed_matrix' op attribute 'firstScaleLane' failed to satisfy "
       "constraint: 32-bit signless integer attribute whose value is one of {0, 16}"},
      {matrix(i32Attr(32), i32Attr(0), i32Attr(4)),
       "'amdgpu.scaled_ext_packed_matrix' op attribute 'firstScaleByte' failed to satisfy "
       "constraint: 32-bit signless integer attribute whose minimum value is 0 whose maximum "
       "value is 3"},
      // The sizes are not the adaptor's to check.
      {trunc(i32Attr(1), {-1, 7, 0}), nullptr},
      {trunc(IntegerAttr(), {1, 0, 0}),
       "'amdgpu.packed_trunc_2xfp8' op requires attribute 'wordIndex'"},
      {trunc(i32Attr(2), {1, 0, 0}),
       "'amdgpu.packed_trunc_2xfp8' op attribute 'wordIndex' failed to satisfy constraint: 32-bit "
       "signless integer attribute whose value is non-negative whose maximum value is 1"},
      {[&] {
         // Written out because this op's property is storeIndex, while the helper above sets a
         // field named index. The record is captured by reference, which holds since it lives
         // until the end of the test.
         return PackedStochRoundFp8Op::Adaptor(ValueRange(), DictionaryAttr(), stochProps)
             .verify(loc);
       },
       "'amdgpu.packed_stoch_round_fp8' op attribute 'storeIndex' failed to satisfy constraint: "
       "32-bit signless integer attribute whose value is non-negative whose maximum value is 3"},
      {index(ExtPackedFp8Op(), IntegerAttr()),
       "'amdgpu.ext_packed_fp8' op requires attribute 'index'"},
      {index(ExtPackedFp8Op(), i32Attr(-1)),
       "'amdgpu.ext_packed_fp8' op attribute 'index' failed to satisfy constraint: 32-bit "
       "signless integer attribute whose value is non-negative whose maximum value is 3"},
      {index(ScaledExtPackedOp(), i32Attr(7)), nullptr},
      {index(ScaledExtPackedOp(), builder.getI64IntegerAttr(7)),
       "'amdgpu.scaled_ext_packed' op attribute 'index' failed to satisfy constraint: 32-bit "
       "signless integer attribute whose value is non-negative whose maximum value is 7"},
      {index(PackedScaledTruncOp(), IntegerAttr()),
       "'amdgpu.packed_scaled_trunc' op requires attribute 'index'"},
      {index(PackedScaledTruncOp(), i32Attr(8)),
       "'amdgpu.packed_scaled_trunc' op attribute 'index' failed to satisfy constraint: 32-bit "
       "signless integer attribute whose value is non-negative whose maximum value is 7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message ? c.message : "passes");
    // Runs the check, so it must come before the messages are taken below. For a passing row the
    // expected list is empty, which also catches a check that succeeds but still emits something.
    EXPECT_EQ(succeeded(c.verifyAdaptor()), c.message == nullptr);
    EXPECT_EQ(takeDiagnostics(),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

using ConversionOpsBytecodeTest = ConversionOpsTest;

TEST_F(ConversionOpsBytecodeTest, OnePropertyRecords) {
  // The fixture's write gives the op's properties as a list of items, and read turns such a list
  // into a record, so the layout can be compared item by item and hand-made bad records can be fed
  // in.
  Value source = arg(parse("vector<4xf8E4M3FN>"));
  auto ext = ExtPackedFp8Op::create(builder, loc, f32, source, 3u);
  // The same at every version: the one attribute, required.
  for (int64_t version : {5, 6}) {
    std::vector<Item> items = write(ext, version);
    EXPECT_EQ(items, std::vector<Item>{Item::optionalAttribute(i32Attr(3))}) << version;
    ExtPackedFp8Op::Properties props;
    ASSERT_TRUE(succeeded(read<ExtPackedFp8Op>(items, version, props)));
    // Compares whole records, so the round trip must restore the full contents and not just the
    // value that the getter shows.
    EXPECT_TRUE(props == ext.getProperties());
  }
  ExtPackedFp8Op::Properties props;
  EXPECT_TRUE(
      failed(read<ExtPackedFp8Op>({Item::optionalAttribute(builder.getUnitAttr())}, 6, props)));
  // The message names the attribute class that was wanted and prints the one found. It also has to
  // be taken here, before the next failing read adds its own.
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{"expected pelmo::IntegerAttr, but got: unit"});
  PackedStochRoundFp8Op::Properties stoch;
  EXPECT_TRUE(failed(read<PackedStochRoundFp8Op>(
      {Item::optionalAttribute(builder.getStringAttr("x"))}, 5, stoch)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"expected pelmo::IntegerAttr, but got: \"x\""});
}

TEST_F(ConversionOpsBytecodeTest, MatrixRecordInNameOrder) {
  Value f4 = arg(parse("vector<8xf4E2M1FN>")), scales = arg(parse("vector<4xf8E8M0FNU>"));
  auto matrix =
      ScaledExtPackedMatrixOp::create(builder, loc, parse("vector<8xf32>"), f4, scales, 16u, 0u, 1u);
  std::vector<Item> items = write(matrix, 6);
  // The builder received 16, 0, 1 as block size, lane, byte. The items come out as 16, 1, 0
  // because the record goes by name, with the byte before the lane. Distinct values make a swap
  // visible.
  EXPECT_EQ(items, (std::vector<Item>{Item::optionalAttribute(i32Attr(16)),
                                      Item::optionalAttribute(i32Attr(1)),
                                      Item::optionalAttribute(i32Attr(0))}));
  ScaledExtPackedMatrixOp::Properties props;
  // Written at version 6 and read at version 5. This works because the matrix op has no segment
  // sizes, the part whose place differs between the two versions in the trunc test below.
  ASSERT_TRUE(succeeded(read<ScaledExtPackedMatrixOp>(items, 5, props)));
  EXPECT_TRUE(props == matrix.getProperties());
  // A wrong kind stops the read at that slot.
  EXPECT_TRUE(failed(read<ScaledExtPackedMatrixOp>({Item::optionalAttribute(i32Attr(16)),
                                                    Item::optionalAttribute(builder.getUnitAttr()),
                                                    Item::optionalAttribute(i32Attr(0))},
                                                   6, props)));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{"expected pelmo::IntegerAttr, but got: unit"});
}

// The trunc op is the one here whose record depends on the version, because of its segment sizes.
// A reader must be told the version the record was written with, since nothing in the items
// themselves says which layout they follow.
TEST_F(ConversionOpsBytecodeTest, TruncRecordsByVersion) {
  Value a = arg(f32), b = arg(f32);
  Type fp8x4 = parse("vector<4xf8E5M2>");
  auto trunc = PackedTrunc2xFp8Op::create(builder, loc, fp8x4, a, b, 1u, Value());
  // Below 6 the sizes come first, at their place in name order.
  std::vector<Item> v5 = write(trunc, 5);
  EXPECT_EQ(v5, (std::vector<Item>{Item::attribute(sizes({1, 1, 0})),
                                   Item::optionalAttribute(i32Attr(1))}));
  std::vector<Item> v6 = write(trunc, 6);
  // The newer layout is pinned loosely: wordIndex must come first, and the form of what follows is
  // left open. The round trip below shows that the sizes are carried in it. The assertion is fatal
  // so that the access to the first item is valid.
  ASSERT_GE(v6.size(), 2u);
  EXPECT_EQ(v6[0], Item::optionalAttribute(i32Attr(1)));
  for (auto [items, version] : {std::pair(v5, 5), std::pair(v6, 6)}) {
    PackedTrunc2xFp8Op::Properties props;
    ASSERT_TRUE(succeeded(read<PackedTrunc2xFp8Op>(items, version, props))) << version;
    EXPECT_TRUE(props == trunc.getProperties()) << version;
  }

  struct Case {
    std::vector<Item> items;
    const char *message;
  };
  // All three are old-form records. Four sizes are too many for three groups, an integer is not an
  // array, and in the last row the sizes are good but the slot after them is not, so the read
  // fails one item later.
  const Case cases[] = {
      {{Item::attribute(sizes({1, 1, 0, 0})), Item::optionalAttribute(i32Attr(1))},
       "size mismatch for operand/result_segment_size"},
      {{Item::attribute(i32Attr(1)), Item::optionalAttribute(i32Attr(1))},
       "expected pelmo::detail::DenseArrayAttrImpl<int32_t>, but got: 1 : i32"},
      {{Item::attribute(sizes({1, 0, 0})), Item::optionalAttribute(builder.getUnitAttr())},
       "expected pelmo::IntegerAttr, but got: unit"},
  };
  for (const Case &c : cases) {
    PackedTrunc2xFp8Op::Properties props;
    EXPECT_TRUE(failed(read<PackedTrunc2xFp8Op>(c.items, 5, props)));
    std::vector<std::string> messages = takeDiagnostics();
    ASSERT_FALSE(messages.empty()) << c.message;
    // Looks at the first message and ignores later ones, so a read that adds further notes to the
    // failure still passes.
    EXPECT_EQ(messages.front(), c.message);
  }
  // A shorter old-form array leaves the sizes it does not reach at 0.
  PackedTrunc2xFp8Op::Properties props;
  // Bytecode is laxer here than the dictionary form, which insists on exactly three sizes. One
  // size of 1 is accepted and reads as {1, 0, 0}, meaning sourceA alone.
  ASSERT_TRUE(succeeded(read<PackedTrunc2xFp8Op>(
      {Item::attribute(sizes({1})), Item::optionalAttribute(i32Attr(0))}, 5, props)));
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 3>{1, 0, 0}));
}

//===----------------------------------------------------------------------===//
// Hand-written members on ops the generated checks would refuse
//===----------------------------------------------------------------------===//

TEST_F(ConversionOpsTest, HandWrittenVerifiersOnBareOps) {
  // No operands, no properties: each verifier answers without reading
  // past what the op has.
  Operation *bare[] = {
      ScaledExtPackedMatrixOp::create(builder, loc, TypeRange(f32), ValueRange(),
                                      ArrayRef<NamedAttribute>()),
      PackedTrunc2xFp8Op::create(builder, loc, TypeRange(), ValueRange(),
                                 ArrayRef<NamedAttribute>()),
      PackedStochRoundFp8Op::create(builder, loc, TypeRange(), ValueRange(arg(f32)),
                                    ArrayRef<NamedAttribute>()),
      PackedScaledTruncOp::create(builder, loc, TypeRange(), ValueRange(),
                                  ArrayRef<NamedAttribute>()),
  };
  // With blockSize and byte read as 0, the matrix rule for f4 and f6 holds.
  EXPECT_TRUE(succeeded(cast<ScaledExtPackedMatrixOp>(bare[0]).verify()));
  // Calls the op's own member, which on a normal run comes after the generated checks on counts
  // and attributes. Called directly, it cannot rely on them and must cope with missing operands
  // and results. It passes because judging those is left to the generated checks.
  EXPECT_TRUE(succeeded(cast<PackedTrunc2xFp8Op>(bare[1]).verify()));
  EXPECT_TRUE(succeeded(cast<PackedStochRoundFp8Op>(bare[2]).verify()));
  EXPECT_TRUE(succeeded(cast<PackedScaledTruncOp>(bare[3]).verify()));
  // The free verify function runs the full sequence, and there the same ops fail. One message per
  // op shows that verification stops at the first problem, although these ops lack several things
  // at once.
  for (Operation *op : bare) {
    EXPECT_TRUE(failed(verify(op)));
    EXPECT_EQ(takeDiagnostics().size(), 1u) << op->getName().getStringRef().str();
  }
}

// Emptied property slots read as 0. A printer told to trust such an op
// writes it wholly in the generic form instead of writing an empty bracket.
TEST_F(ConversionOpsTest, EmptiedSlots) {
  // The order of these calls fixes the argument numbers in the expected text: f8 is %arg0, a is
  // %arg1, f4 is %arg2 and scales is %arg3. Likewise the matrix op is created first and prints as
  // %0.
  Value f8 = arg(parse("vector<4xf8E4M3FN>")), a = arg(f32);
  Value f4 = arg(parse("vector<8xf4E2M1FN>")), scales = arg(parse("vector<4xf8E8M0FNU>"));
  auto matrix = ScaledExtPackedMatrixOp::create(builder, loc, parse("vector<8xf32>"), f4, scales,
                                                32u, 16u, 2u);
  auto ext = ScaledExtPackedOp::create(builder, loc, parse("vector<2xf32>"), f8, a, 5u);
  // Two ways to empty a slot: setting a null attribute, and setting one of the wrong kind. Both
  // leave a slot that reads as 0, while the other slots keep their values, as the block size of 32
  // shows.
  matrix->setInherentAttr(StringAttr::get(&context, "firstScaleLane"), Attribute());
  ext->setInherentAttr(StringAttr::get(&context, "index"), builder.getStringAttr("x"));
  EXPECT_EQ(matrix.getFirstScaleLane(), 0u);
  EXPECT_EQ(matrix.getBlockSize(), 32u);
  EXPECT_EQ(ext.getIndex(), 0u);
  // The lane was 16 and is now missing from the matrix op's property list, not printed as 0, so
  // the text does not claim a value that the op lacks. The second op has lost its one property,
  // and its whole property list disappears.
  const std::pair<Operation *, const char *> cases[] = {
      {matrix.getOperation(),
       "%0 = \"amdgpu.scaled_ext_packed_matrix\"(%arg2, %arg3) <{blockSize = 32 : i32, "
       "firstScaleByte = 2 : i32}> : (vector<8xf4E2M1FN>, vector<4xf8E8M0FNU>) -> vector<8xf32>"},
      {ext.getOperation(),
       "%1 = \"amdgpu.scaled_ext_packed\"(%arg0, %arg1) : (vector<4xf8E4M3FN>, f32) -> "
       "vector<2xf32>"},
  };
  for (auto [op, expected] : cases) {
    std::string printed;
    raw_string_ostream os(printed);
    // The flag makes the printer skip verification, which would otherwise fail on these ops and
    // choose the generic form by itself. The choice must therefore come from the op's own printer
    // noticing the empty slot.
    op->print(os, OpPrintingFlags().assumeVerified());
    EXPECT_EQ(os.str(), expected);
  }
}

} // namespace
