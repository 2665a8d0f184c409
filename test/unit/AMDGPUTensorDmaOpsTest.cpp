//===- AMDGPUTensorDmaOpsTest.cpp - The tensor data mover ops from C++ ----===//
//
// What the IR files cannot reach: the builders and their fatal stops, ops
// whose static lists disagree with their operand groups, single fold calls,
// the properties record and inherent attributes, bytecode records, memory
// effects, traits and the promised interfaces.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Parser/Parser.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;
using Effects = SmallVector<MemoryEffects::EffectInstance, 4>;
// Marks an entry of a static list whose value comes from the matching operand group. The list
// {kDyn, 64} with the one operand `n` stands for the sizes n and 64, so the number of markers has
// to equal the number of operands in the group.
constexpr int64_t kDyn = ShapedType::kDynamic;

// Adds short ways to make the types, values and lists of these ops. The values come in two kinds:
// block arguments, which no fold can see through, and constants, which it can. Several tests rely
// on that difference to decide what a fold moves.
class TensorDmaOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  TensorDmaOpsTest() : index(builder.getIndexType()) {}

  Type parse(StringRef typeText) { return parseType(typeText, &context); }
  // Builds the i64 kind of array, which the static lists require. `sizes` builds the i32 kind,
  // which the segment counts require. Tests swap the two on purpose to get an attribute of the
  // wrong kind.
  DenseI64ArrayAttr list(ArrayRef<int64_t> values) {
    return DenseI64ArrayAttr::get(&context, values);
  }
  // Defined by an arith constant, so a fold can read the number behind it, unlike the value of
  // `arg(index)`.
  Value constantIndex(int64_t value) {
    return arith::ConstantOp::create(builder, loc, index, builder.getIndexAttr(value))
        ->getResult(0);
  }
  Value base() { return arg(TDMBaseType::get(&context, f16)); }
  // The second type is that of the gather indices, so it must agree with the i32 elements of
  // gatherIndices for a descriptor made from both to verify.
  Value gatherBase() { return arg(TDMGatherBaseType::get(&context, f16, i32)); }
  Value gatherIndices() { return arg(VectorType::get({8}, i32)); }
  /// A verified descriptor with the lists given and nothing else.
  MakeDmaDescriptorOp descriptor(Value b, ValueRange sizes, ArrayRef<int64_t> staticSizes,
                                 ValueRange strides, ArrayRef<int64_t> staticStrides,
                                 ValueRange shared, ArrayRef<int64_t> staticShared) {
    // Only the base and the three lists with their groups are given; the other operand groups stay
    // empty and the result type is inferred. The builder does not compare lists with groups, which
    // is why tests can also pass lists that disagree.
    return MakeDmaDescriptorOp::create(builder, loc, b, sizes, staticSizes, strides, staticStrides,
                                       shared, staticShared);
  }
  /// Verifies `op` and returns its messages.
  std::vector<std::string> verifyMessages(Operation *op) {
    (void)verify(op);
    // Taking the messages also clears them, so a test can call this repeatedly and compare with
    // exactly what one verification reported.
    return takeDiagnostics();
  }

  Type index;
};

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

TEST_F(TensorDmaOpsTest, RegisteredNamesAndAttributes) {
  // Each op is checked twice: once through the name registered in the context and once through its
  // static function. Both must give the same names in the same order, as the vectors are compared
  // element by element.
  struct Case {
    StringRef name;
    ArrayRef<StringRef> (*attributeNames)();
    std::vector<std::string> expected;
  };
  const std::vector<std::string> lists = {"global_static_sizes", "global_static_strides",
                                          "shared_static_sizes", "operandSegmentSizes"};
  const Case cases[] = {
      {MakeDmaBaseOp::getOperationName(),
       MakeDmaBaseOp::getAttributeNames,
       {"operandSegmentSizes"}},
      {MakeGatherDmaBaseOp::getOperationName(),
       MakeGatherDmaBaseOp::getAttributeNames,
       {"operandSegmentSizes"}},
      {MakeDmaDescriptorOp::getOperationName(), MakeDmaDescriptorOp::getAttributeNames, lists},
      {MakeGatherDmaDescriptorOp::getOperationName(), MakeGatherDmaDescriptorOp::getAttributeNames,
       lists},
      {TensorLoadToLDSOp::getOperationName(), TensorLoadToLDSOp::getAttributeNames, {}},
      {TensorStoreFromLDSOp::getOperationName(), TensorStoreFromLDSOp::getAttributeNames, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.str());
    std::optional<RegisteredOperationName> name = RegisteredOperationName::lookup(c.name, &context);
    // The optional is dereferenced below, so an op that is not registered has to stop the test
    // here.
    ASSERT_TRUE(name.has_value());
    std::vector<std::string> registered, declared;
    for (StringAttr attr : name->getAttributeNames())
      registered.push_back(attr.getValue().str());
    for (StringRef attr : c.attributeNames())
      declared.push_back(attr.str());
    EXPECT_EQ(registered, c.expected);
    EXPECT_EQ(declared, c.expected);
  }
}

// The tensor loads and stores keep no properties: their own conversion takes
// any dictionary and nothing else; the record refuses every attribute.
TEST_F(TensorDmaOpsTest, TransfersHaveEmptyProperties) {
  EmptyProperties props;
  // The error is only created when the callee asks for it. The accepted dictionary below therefore
  // leaves no diagnostic, and the single message expected afterwards stems from the unit
  // attribute.
  auto emit = [&] { return emitError(loc); };
  EXPECT_TRUE(succeeded(TensorLoadToLDSOp::setPropertiesFromAttr(
      props, builder.getDictionaryAttr({named("x", builder.getUnitAttr())}), emit)));
  EXPECT_TRUE(
      failed(TensorStoreFromLDSOp::setPropertiesFromAttr(props, builder.getUnitAttr(), emit)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"expected DictionaryAttr to set properties"});
  // An op without properties has nothing to write, which shows as a null attribute and not as an
  // empty dictionary.
  EXPECT_FALSE(TensorLoadToLDSOp::getPropertiesAsAttr(&context, props));

  Value d = arg(TDMDescriptorType::get(&context));
  auto load = TensorLoadToLDSOp::create(builder, loc, d);
  EXPECT_FALSE(load->getPropertiesAsAttribute());
  // Even an empty dictionary is refused on this path, although the op's own conversion above
  // accepts one with an unknown entry.
  EXPECT_TRUE(failed(load->setPropertiesFromAttribute(builder.getDictionaryAttr({}), emit)));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{"this operation has empty properties"});
}

// A promise says that an implementation of the interface will be attached from elsewhere; it can
// be asked about without that implementation being loaded. The two base ops promise the copy
// interface, the two descriptor ops the access interface, and the transfers neither.
TEST_F(TensorDmaOpsTest, PromisedInterfaces) {
  auto *dialect = context.getLoadedDialect<AMDGPUDialect>();
  TypeID access = memref::IndexedAccessOpInterface::getInterfaceID();
  TypeID memCopy = memref::IndexedMemCopyOpInterface::getInterfaceID();
  struct Case {
    TypeID op;
    bool access, memCopy;
  };
  const Case cases[] = {
      {TypeID::get<MakeDmaBaseOp>(), false, true},
      {TypeID::get<MakeGatherDmaBaseOp>(), false, true},
      {TypeID::get<MakeDmaDescriptorOp>(), true, false},
      {TypeID::get<MakeGatherDmaDescriptorOp>(), true, false},
      {TypeID::get<TensorLoadToLDSOp>(), false, false},
      {TypeID::get<TensorStoreFromLDSOp>(), false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dialect->hasPromisedInterface(c.op, access), c.access);
    EXPECT_EQ(dialect->hasPromisedInterface(c.op, memCopy), c.memCopy);
  }
}

TEST_F(TensorDmaOpsTest, PurityAndEffects) {
  Value d = arg(TDMDescriptorType::get(&context));
  Value g = arg(parse("memref<4xf16, 1>")), l = arg(parse("memref<4xf16, 3>")), i = arg(index);
  // Both base ops and both descriptor ops only compute a value that describes a transfer, so they
  // should count as pure; the transfer itself happens in the load and store ops tested further
  // down.
  Operation *pure[] = {
      MakeDmaBaseOp::create(builder, loc, TDMBaseType::get(&context, f16), g, ValueRange(i), l,
                            ValueRange(i)),
      MakeGatherDmaBaseOp::create(builder, loc, TDMGatherBaseType::get(&context, f16, i32), g,
                                  ValueRange(i), l, ValueRange(i)),
      descriptor(base(), {}, {8}, {}, {1}, {}, {8}),
      MakeGatherDmaDescriptorOp::create(builder, loc, gatherBase(), gatherIndices(), {}, {8}, {},
                                        {1}, {}, {8}),
  };
  for (Operation *op : pure) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    Effects effects;
    MemoryEffectOpInterface(op).getEffects(effects);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(ConditionallySpeculatable(op).getSpeculatability(), Speculation::Speculatable);
    EXPECT_TRUE(op->hasTrait<OpTrait::AlwaysSpeculatableImplTrait>());
    // None of these results has a user, so the answer depends on the effects alone: without any,
    // the op may be removed.
    EXPECT_TRUE(wouldOpBeTriviallyDead(op));
  }

  // One write, then one read, of the op itself.
  Operation *transfers[] = {TensorLoadToLDSOp::create(builder, loc, d),
                            TensorStoreFromLDSOp::create(builder, loc, d)};
  for (Operation *op : transfers) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    EXPECT_FALSE(isa<ConditionallySpeculatable>(op));
    // There are no properties to write, so the transfers have no need of a bytecode record of
    // their own.
    EXPECT_FALSE(isa<BytecodeOpInterface>(op));
    Effects effects;
    MemoryEffectOpInterface(op).getEffects(effects);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_TRUE(isa<MemoryEffects::Write>(effects[0].getEffect()));
    EXPECT_TRUE(isa<MemoryEffects::Read>(effects[1].getEffect()));
    for (const MemoryEffects::EffectInstance &effect : effects) {
      // The effects name no value and use the default resource, so they cannot be narrowed down to
      // one memref.
      EXPECT_FALSE(effect.getValue());
      EXPECT_EQ(effect.getResource(), SideEffects::DefaultResource::get());
      EXPECT_EQ(effect.getStage(), 0);
      EXPECT_FALSE(effect.getEffectOnFullRegion());
    }
    // These ops have no results, so nothing uses them; it is the write effect that keeps them from
    // being removed as dead.
    EXPECT_FALSE(wouldOpBeTriviallyDead(op));
  }
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(TensorDmaOpsTest, SeparateArgumentBuildersSetTheSegments) {
  Value b = base(), n = arg(index), m = arg(VectorType::get({16}, builder.getI1Type()));
  Value p = arg(i32), bar = arg(parse("memref<2x!amdgpu.ds_barrier_state, 3>"));
  Value cnt = arg(index);
  // The inferred form with plain lists and some optional operands.
  auto full = MakeDmaDescriptorOp::create(builder, loc, b, ValueRange(n), {kDyn, 64}, ValueRange(),
                                          {64, 1}, ValueRange{n, n}, {kDyn, kDyn}, m, Value(), p,
                                          Value(), bar, ValueRange(n), Value(), Value(), cnt);
  // The 13 groups are the base, the dynamic sizes, strides and shared sizes, the mask, the
  // timeout, the pad amount and interval, the barrier address and its indices, and three iteration
  // operands. Here they add up to 1+1+2+1+1+1+1+1 = 9 operands, and an absent optional operand
  // counts 0.
  EXPECT_EQ(segments(full), (std::vector<int32_t>{1, 1, 0, 2, 1, 0, 1, 0, 1, 1, 0, 0, 1}));
  EXPECT_EQ(full->getNumOperands(), 9u);
  EXPECT_EQ(full.getResult().getType(), TDMDescriptorType::get(&context));
  EXPECT_EQ(full.getPadAmount(), p);
  // An absent optional operand reads as a null value, even though the pad amount just before it is
  // present.
  EXPECT_FALSE(full.getPadInterval());
  EXPECT_EQ(full.getAtomicBarrierAddress(), bar);
  EXPECT_EQ(full.getIterationCount(), cnt);
  EXPECT_TRUE(verifyMessages(full).empty());

  // The attribute forms store the lists as given; the result-list form adds
  // every type.
  auto typed = MakeGatherDmaDescriptorOp::create(
      builder, loc, TypeRange{i32, i32}, gatherBase(), gatherIndices(), ValueRange(), list({8}),
      ValueRange(), list({1}), ValueRange(), list({8}), Value(), Value(), Value(), Value(), Value(),
      ValueRange(), Value(), Value(), Value());
  // The result-list form takes the types as they come, so two i32 results are built although the
  // op defines a single descriptor. The op is not verified here.
  EXPECT_EQ(typed->getNumResults(), 2u);
  EXPECT_EQ(typed.getGlobalStaticSizesAttr(), list({8}));
  // The gather form has 14 groups: its indices come second, which moves each later group one place
  // up compared with the plain descriptor.
  EXPECT_EQ(segments(typed), (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The base builders count the index groups.
  Value g = arg(parse("memref<4x4xf16, 1>")), l = arg(parse("memref<16xf16, 3>"));
  auto pair = MakeDmaBaseOp::create(builder, loc, TDMBaseType::get(&context, f16), g,
                                    ValueRange{n, n}, l, ValueRange(n));
  // One global memref with two indices, then one shared memref with one index, in operand order.
  EXPECT_EQ(segments(pair), (std::vector<int32_t>{1, 2, 1, 1}));
  EXPECT_TRUE(verifyMessages(pair).empty());
}

TEST_F(TensorDmaOpsTest, FlatBuilders) {
  Value b = base(), n = arg(index);
  // The counts add up to 2, one for the base and one for the dynamic size, which matches both the
  // operands {b, n} and the single marker in the sizes list.
  NamedAttribute lists[] = {
      named("global_static_sizes", list({kDyn})), named("global_static_strides", list({1})),
      named("shared_static_sizes", list({8})),
      named("operand_segment_sizes", sizes({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))};
  // Inferred from the attribute list, the legacy segment name included.
  auto fromAttrs = MakeDmaDescriptorOp::create(builder, loc, ValueRange{b, n}, lists);
  EXPECT_EQ(fromAttrs.getResult().getType(), TDMDescriptorType::get(&context));
  EXPECT_EQ(fromAttrs.getGlobalDynamicSizes().size(), 1u);
  EXPECT_TRUE(verifyMessages(fromAttrs).empty());

  // Without any attribute there is no record: the lists are missing.
  auto bare = MakeDmaDescriptorOp::create(builder, loc, ValueRange(b), ArrayRef<NamedAttribute>());
  // The segment counts all stay 0, so the one operand belongs to no group. That mismatch is the
  // only message reported; the missing lists are not mentioned.
  EXPECT_EQ(verifyMessages(bare),
            std::vector<std::string>{"'amdgpu.make_dma_descriptor' op operand count (1) does not "
                                     "match with the total size (0) specified in attribute "
                                     "'operandSegmentSizes'"});

  // The properties-record form copies the record.
  MakeDmaDescriptorOp::Properties props;
  props.global_static_sizes = list({8});
  props.global_static_strides = list({1});
  props.shared_static_sizes = list({8});
  // The counts start at zero, so setting the first one is enough for an op whose only operand is
  // its base.
  props.operandSegmentSizes[0] = 1;
  auto fromProps =
      MakeDmaDescriptorOp::create(builder, loc, ValueRange(b), props, ArrayRef<NamedAttribute>());
  // Changing the caller's record after the op is built must not reach the op, which still has to
  // read 8.
  props.global_static_sizes = list({16});
  EXPECT_EQ(fromProps.getGlobalStaticSizes(), ArrayRef<int64_t>({8}));
  EXPECT_TRUE(verifyMessages(fromProps).empty());

  // "note" is not a property of the op, so it is kept as a discardable attribute and does not
  // disturb verification.
  auto load =
      TensorLoadToLDSOp::create(builder, loc, TypeRange(), ValueRange(fromProps),
                                ArrayRef<NamedAttribute>{named("note", builder.getUnitAttr())});
  EXPECT_TRUE(load->hasAttr("note"));
  EXPECT_TRUE(verifyMessages(load).empty());
}

using TensorDmaOpsDeathTest = TensorDmaOpsTest;

// Each death statement runs in a child process, so the builder and the context of the test itself
// are left unchanged and the next statement can use them. The suite has its own name because
// GoogleTest runs suites ending in DeathTest before the others.
TEST_F(TensorDmaOpsDeathTest, AttributeThatIsNoPropertyStops) {
  Value b = base();
  // The name is right but the array holds i32 elements where the list needs i64, so the conversion
  // into the record fails.
  NamedAttribute bad[] = {named("global_static_sizes", sizes({8}))};
  EXPECT_DEATH(MakeDmaDescriptorOp::create(builder, loc, ValueRange(b), bad),
               "Property conversion failed.");
  EXPECT_DEATH(MakeGatherDmaDescriptorOp::create(builder, loc, TypeRange(), ValueRange(b), bad),
               "Property conversion failed.");
  // Four entries are the right number for a base op; it is the i64 element kind that the segment
  // counts cannot take.
  NamedAttribute badSizes[] = {named("operandSegmentSizes", list({1, 0, 1, 0}))};
  EXPECT_DEATH(MakeDmaBaseOp::create(builder, loc, TypeRange(), ValueRange(b), badSizes),
               "Property conversion failed.");
}

//===----------------------------------------------------------------------===//
// Lists that disagree with their groups
//===----------------------------------------------------------------------===//

// The builders take the lists as they are. Such ops fail verification with a
// message of their own, and no accessor or fold reads past a group.
TEST_F(TensorDmaOpsTest, MismatchedDynamicEntries) {
  Value b = base(), n = arg(index), c8 = constantIndex(8);
  struct Case {
    std::vector<Value> sizes;
    std::vector<int64_t> staticSizes;
    std::vector<Value> shared;
    std::vector<int64_t> staticShared;
    const char *message;
  };
  // The cases cover both directions: two markers with one operand, one marker with two operands,
  // and, for the shared sizes, no marker with one operand. The global sizes have two entries in
  // each case, as many as the strides {8, 1}, so the count is the only thing to complain about.
  const Case cases[] = {
      {{c8},
       {kDyn, kDyn},
       {},
       {8, 8},
       "'amdgpu.make_dma_descriptor' op global_static_sizes has 2 dynamic entries but "
       "global_dynamic_sizes has 1 operands"},
      {{c8, n},
       {kDyn, 8},
       {},
       {8, 8},
       "'amdgpu.make_dma_descriptor' op global_static_sizes has 1 dynamic entries but "
       "global_dynamic_sizes has 2 operands"},
      {{},
       {8, 8},
       {n},
       {8, 8},
       "'amdgpu.make_dma_descriptor' op shared_static_sizes has 0 dynamic entries but "
       "shared_dynamic_sizes has 1 operands"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    auto op = descriptor(b, c.sizes, c.staticSizes, {}, {8, 1}, c.shared, c.staticShared);
    EXPECT_EQ(verifyMessages(op), std::vector<std::string>{c.message});

    // A marker without a value stays a marker; surplus values are not read.
    SmallVector<OpFoldResult, 4> mixed = op.getMixedGlobalSizes();
    ASSERT_EQ(mixed.size(), c.staticSizes.size());
    for (size_t k = 0; k < mixed.size(); ++k) {
      if (mixed[k].is<Value>()) {
        EXPECT_LT(k, c.sizes.size());
      }
    }
    EXPECT_EQ(op.getMixedSharedSizes().size(), c.staticShared.size());

    // The fold leaves such an op alone, even with a constant to move.
    MakeDmaDescriptorOp::Properties before = op.getProperties();
    SmallVector<OpFoldResult, 1> results;
    EXPECT_TRUE(failed(op->fold({}, results)));
    EXPECT_TRUE(op.getProperties() == before);
  }
}

//===----------------------------------------------------------------------===//
// One fold call at a time
//===----------------------------------------------------------------------===//

TEST_F(TensorDmaOpsTest, OneListPerFold) {
  // The op starts with the sizes {c128, n}, the stride {c64} and the shared sizes {c0, cm1, c64}.
  // A fold call moves constants of only one list into its static form, so it takes three calls to
  // use up what can be moved.
  Value b = base(), n = arg(index);
  Value c64 = constantIndex(64), c128 = constantIndex(128), c0 = constantIndex(0);
  Value cm1 = constantIndex(-1);
  auto op = descriptor(b, ValueRange{c128, n}, {kDyn, kDyn}, ValueRange(c64), {kDyn, 1},
                       ValueRange{c0, cm1, c64}, {kDyn, kDyn, kDyn});
  // Each successful fold is in place: no replacement value.
  struct Step {
    std::vector<int64_t> sizes, strides, shared;
    std::vector<int32_t> segments;
  };
  // The first four counts start as 1, 2, 1, 3. Moving 128 lowers the sizes to 1, moving the stride
  // 64 lowers the strides to 0, and moving the shared 64 lowers the shared sizes to 2.
  const Step steps[] = {
      {{128, kDyn}, {kDyn, 1}, {kDyn, kDyn, kDyn}, {1, 1, 1, 3}},
      {{128, kDyn}, {64, 1}, {kDyn, kDyn, kDyn}, {1, 1, 0, 3}},
      // Zero and negative constants stay values.
      {{128, kDyn}, {64, 1}, {kDyn, kDyn, 64}, {1, 1, 0, 2}},
  };
  for (const Step &step : steps) {
    SmallVector<OpFoldResult, 1> results;
    // No operand constants are handed in, so the fold has to find them through the operands
    // themselves. The steps build on each other, so a failed one ends the test.
    ASSERT_TRUE(succeeded(op->fold({}, results)));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(op.getGlobalStaticSizes(), ArrayRef<int64_t>(step.sizes));
    EXPECT_EQ(op.getGlobalStaticStrides(), ArrayRef<int64_t>(step.strides));
    EXPECT_EQ(op.getSharedStaticSizes(), ArrayRef<int64_t>(step.shared));
    std::vector<int32_t> now = segments(op);
    // Only the base and the three list groups are compared, as the op has no other operands.
    EXPECT_EQ(std::vector<int32_t>(now.begin(), now.begin() + 4), step.segments);
  }
  // The operand c128 is gone from the group, so `n` has moved up to position 0. It must still
  // belong to the marker that is left in entry 1.
  EXPECT_EQ(op.getGlobalDynamicSizes()[0], n);
  EXPECT_EQ(op.getSharedDynamicSizes()[0], c0);
  EXPECT_EQ(op.getSharedDynamicSizes()[1], cm1);
  // Nothing left to move: the fold fails and changes nothing.
  MakeDmaDescriptorOp::Properties before = op.getProperties();
  SmallVector<OpFoldResult, 1> results;
  // The values that remain are a block argument, 0 and -1, none of which may be moved into a
  // static list.
  EXPECT_TRUE(failed(op->fold({}, results)));
  EXPECT_TRUE(op.getProperties() == before);
}

TEST_F(TensorDmaOpsTest, GatherFoldsAtItsPositions) {
  Value b = gatherBase(), idx = gatherIndices(), c64 = constantIndex(64), li = arg(i32);
  // The constant sits between the gather indices and the increment in the operand list. Removing
  // it with the positions of the plain descriptor, which are one lower, would hit the wrong
  // operand or count.
  auto op = MakeGatherDmaDescriptorOp::create(
      builder, loc, b, idx, ValueRange(c64), {kDyn, 64}, ValueRange(), {64, 1}, ValueRange(),
      {16, 64}, Value(), Value(), Value(), Value(), Value(), ValueRange(), Value(), li, Value());
  SmallVector<OpFoldResult, 1> results;
  ASSERT_TRUE(succeeded(op->fold({}, results)));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(op.getGlobalStaticSizes(), ArrayRef<int64_t>({64, 64}));
  // Moving c64 lowers the count at position 2 from 1 to 0, while the increment keeps its count at
  // position 12.
  EXPECT_EQ(segments(op), (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(op.getIndices(), idx);
  // The increment moved one operand forward when the constant was removed, so this getter only
  // finds it if the counts were updated together with the operands.
  EXPECT_EQ(op.getLdsIncrement(), li);
  EXPECT_TRUE(verifyMessages(op).empty());
  EXPECT_TRUE(failed(op->fold({}, results)));
}

//===----------------------------------------------------------------------===//
// The properties record
//===----------------------------------------------------------------------===//

TEST_F(TensorDmaOpsTest, InherentAttributes) {
  auto op = descriptor(base(), {}, {8}, {}, {1}, {}, {8});
  StringAttr sizesName = StringAttr::get(&context, "global_static_sizes");
  StringAttr segmentsName = StringAttr::get(&context, "operandSegmentSizes");
  EXPECT_EQ(op->getInherentAttr("shared_static_sizes"), std::optional<Attribute>(list({8})));

  // A segment array is taken only with exactly 13 entries.
  op->setInherentAttr(segmentsName, sizes({1, 0, 0}));
  EXPECT_EQ(segments(op).size(), 13u);
  // The number of entries is right this time, but they are i64 and not i32.
  op->setInherentAttr(segmentsName, list({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(segments(op)[0], 1);

  // A list of another kind empties the slot; the getter then reads empty and
  // the verifier reports the missing list instead of failing.
  op->setInherentAttr(sizesName, sizes({8}));
  EXPECT_FALSE(op.getGlobalStaticSizesAttr());
  EXPECT_TRUE(op.getGlobalStaticSizes().empty());
  EXPECT_TRUE(op.getMixedGlobalSizes().empty());
  EXPECT_EQ(verifyMessages(op), std::vector<std::string>{"'amdgpu.make_dma_descriptor' op "
                                                         "requires attribute "
                                                         "'global_static_sizes'"});
  SmallVector<OpFoldResult, 1> results;
  EXPECT_TRUE(failed(op->fold({}, results)));
  // Called directly, without the generated checks before it, the op's own verifier still has to
  // cope with the empty slot, and it reports exactly one message.
  EXPECT_TRUE(failed(op.verify()));
  EXPECT_EQ(takeDiagnostics().size(), 1u);

  // The setter takes plain numbers and builds the i64 array itself, so it fills the slot that was
  // emptied above.
  op.setGlobalStaticSizes({4});
  EXPECT_EQ(op.getGlobalStaticSizesAttr(), list({4}));

  // The parser's dictionary check and the registered one agree.
  NamedAttrList attrs;
  // This check works on a list of names and attributes before they become a record, so it can name
  // the wrong kind outright instead of leaving an empty slot behind.
  attrs.append("global_static_strides", sizes({1}));
  EXPECT_TRUE(failed(MakeGatherDmaDescriptorOp::verifyInherentAttrs(
      op->getName(), attrs, [&] { return emitError(loc); })));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{
                "attribute 'global_static_strides' failed to satisfy constraint: i64 dense array "
                "attribute"});
}

TEST_F(TensorDmaOpsTest, AdaptorChecksThePresenceOfTheLists) {
  struct Case {
    bool sizes, strides, shared;
    const char *message; // null: passes
  };
  // The lists are checked in a fixed order and the first missing one ends the check: with all
  // three absent only global_static_sizes is reported. A present list may be empty, as list({})
  // shows.
  const Case cases[] = {
      {true, true, true, nullptr},
      {false, false, false,
       "'amdgpu.make_gather_dma_descriptor' op requires attribute "
       "'global_static_sizes'"},
      {true, false, false,
       "'amdgpu.make_gather_dma_descriptor' op requires attribute "
       "'global_static_strides'"},
      {true, true, false,
       "'amdgpu.make_gather_dma_descriptor' op requires attribute "
       "'shared_static_sizes'"},
  };
  for (const Case &c : cases) {
    MakeGatherDmaDescriptorOp::Properties props;
    if (c.sizes)
      props.global_static_sizes = list({});
    if (c.strides)
      props.global_static_strides = list({});
    if (c.shared)
      props.shared_static_sizes = list({});
    // Neither operands nor a dictionary are given, so the outcome can only depend on the record.
    MakeGatherDmaDescriptorOpAdaptor adaptor(ValueRange(), DictionaryAttr(), props);
    LogicalResult result = adaptor.verify(loc);
    std::vector<std::string> messages = takeDiagnostics();
    EXPECT_EQ(succeeded(result), c.message == nullptr);
    EXPECT_EQ(messages,
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

TEST_F(TensorDmaOpsTest, MutableGroupsKeepTheSegmentsInStep) {
  Value b = gatherBase(), idx = gatherIndices(), n = arg(index), t = arg(builder.getI1Type());
  auto op = MakeGatherDmaDescriptorOp::create(builder, loc, b, idx, ValueRange{n, n}, {kDyn, kDyn},
                                              ValueRange(), {8, 1}, ValueRange(), {8, 8});
  // The groups are changed from the back of the operand list to the front, and each change must
  // update its own count as well as the operands. The getters below would otherwise read from
  // shifted positions.
  op.getAtomicBarrierIndicesMutable().append(ValueRange{n, n});
  op.getEarlyTimeoutMutable().assign(t);
  op.getGlobalDynamicSizesMutable().erase(0);
  // The op starts with 1, 1, 2 and then zeros. Appending two barrier indices sets position 10 to
  // 2, assigning the timeout sets position 6 to 1, and erasing one dynamic size lowers position 2
  // from 2 to 1.
  EXPECT_EQ(segments(op), (std::vector<int32_t>{1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(op.getEarlyTimeout(), t);
  EXPECT_EQ(op.getAtomicBarrierIndices().size(), 2u);
}

//===----------------------------------------------------------------------===//
// Verification the text cannot reach
//===----------------------------------------------------------------------===//

TEST_F(TensorDmaOpsTest, GatherBaseWidthsOfUncheckedTypes) {
  Value idx = gatherIndices();
  struct Case {
    Type element;
    const char *message;
  };
  // An i1 has a width, but it is not a whole number of bytes, so the message gives the bits. The
  // index and barrier state types have no width to give, so the message names the type instead.
  const Case cases[] = {
      {builder.getI1Type(), "'amdgpu.make_gather_dma_descriptor' op element type width must be "
                            "1, 2, 4 or 8 bytes, but was 1 bits long"},
      {index, "'amdgpu.make_gather_dma_descriptor' op element type width must be 1, 2, 4 or 8 "
              "bytes, but 'index' has no bit width"},
      {DsBarrierStateType::get(&context),
       "'amdgpu.make_gather_dma_descriptor' op element type width must be 1, 2, 4 or 8 bytes, "
       "but '!amdgpu.ds_barrier_state' has no bit width"},
  };
  for (const Case &c : cases) {
    // The type is built directly from C++ and accepts these elements, which leaves it to the op's
    // verifier to judge the width.
    Value b = arg(TDMGatherBaseType::get(&context, c.element, i32));
    auto op = MakeGatherDmaDescriptorOp::create(builder, loc, b, idx, ValueRange(), {8},
                                                ValueRange(), {1}, ValueRange(), {8});
    EXPECT_EQ(verifyMessages(op), std::vector<std::string>{c.message});
  }
}

// Called directly on ops the generated checks refuse, the hand-written
// verifiers report instead of misreading a type.
TEST_F(TensorDmaOpsTest, HandWrittenVerifiersOnUncheckedOps) {
  Value x = arg(i32);
  // The operands and results are i32 where a memref, a base or a descriptor belongs, and the
  // second op has no operands at all. Without attributes the segment counts are all zero as well,
  // so the verifiers cannot rely on any group being filled.
  Operation *ops[] = {
      MakeDmaBaseOp::create(builder, loc, TypeRange(i32), ValueRange{x, x},
                            ArrayRef<NamedAttribute>()),
      MakeGatherDmaBaseOp::create(builder, loc, TypeRange(i32), ValueRange(),
                                  ArrayRef<NamedAttribute>()),
      MakeDmaDescriptorOp::create(builder, loc, TypeRange(i32), ValueRange(x),
                                  ArrayRef<NamedAttribute>()),
      MakeGatherDmaDescriptorOp::create(builder, loc, TypeRange(i32), ValueRange{x, x},
                                        ArrayRef<NamedAttribute>()),
  };
  // These calls go straight to the verifier of each op class and bypass the checks that would
  // normally reject such an op first.
  EXPECT_TRUE(failed(MakeDmaBaseOp(ops[0]).verify()));
  EXPECT_TRUE(failed(MakeGatherDmaBaseOp(ops[1]).verify()));
  EXPECT_TRUE(failed(MakeDmaDescriptorOp(ops[2]).verify()));
  EXPECT_TRUE(failed(MakeGatherDmaDescriptorOp(ops[3]).verify()));
  // One message from each of the four verifiers, so none of them goes on after its first
  // complaint.
  EXPECT_EQ(takeDiagnostics().size(), 4u);
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

using TensorDmaBytecodeTest = TensorDmaOpsTest;

TEST_F(TensorDmaBytecodeTest, DescriptorRecords) {
  Value n = arg(index), p = arg(i32);
  // The filled groups are the base at position 0, one dynamic size at position 1 and the pad
  // amount at position 6, which gives the segment counts both a gap and a long run of zeros.
  auto op =
      MakeDmaDescriptorOp::create(builder, loc, base(), ValueRange(n), {kDyn, 64}, ValueRange(),
                                  {64, 1}, ValueRange(), {16, 64}, Value(), Value(), p);
  DenseI64ArrayAttr sizesAttr = list({kDyn, 64}), stridesAttr = list({64, 1}),
                    sharedAttr = list({16, 64});
  // Sizes, strides, [old-form segments], shared sizes, [native segments].
  EXPECT_EQ(
      write(op, 5),
      (std::vector<Item>{Item::optionalAttribute(sizesAttr), Item::optionalAttribute(stridesAttr),
                         Item::attribute(sizes({1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})),
                         Item::optionalAttribute(sharedAttr)}));
  std::vector<Item> v6 = write(op, 6);
  // The segment counts follow the three lists as plain integers in version 6, so only the lists
  // are compared item by item here; the integers are checked below.
  ASSERT_GE(v6.size(), 3u);
  EXPECT_EQ(v6[0], Item::optionalAttribute(sizesAttr));
  EXPECT_EQ(v6[1], Item::optionalAttribute(stridesAttr));
  EXPECT_EQ(v6[2], Item::optionalAttribute(sharedAttr));
  // Three non-zero sizes of 13, the last at index 6: sparse, 3 index bits.
  BytecodeItemWriter writer(6);
  op.writeProperties(writer);
  // The first number is 3 non-zero counts shifted left by one, plus 1 for sparse: 7. The second is
  // the number of index bits. Each entry is then the count shifted by 3 bits with its position
  // added, which gives 8, 9 and 14 for the positions 0, 1 and 6.
  EXPECT_EQ(writer.getVarInts(), (std::vector<uint64_t>{7, 3, 1 << 3, (1 << 3) | 1, (1 << 3) | 6}));
  // Both layouts must lead back to the same record, so each is read with the version it was
  // written for, into a new record that holds nothing from the other round.
  for (auto [items, version] : {std::pair(write(op, 5), 5), std::pair(v6, 6)}) {
    MakeDmaDescriptorOp::Properties props;
    ASSERT_TRUE(succeeded(read<MakeDmaDescriptorOp>(items, version, props))) << version;
    EXPECT_TRUE(props == op.getProperties()) << version;
  }

  auto gather =
      MakeGatherDmaDescriptorOp::create(builder, loc, gatherBase(), gatherIndices(), ValueRange(),
                                        {8}, ValueRange(), {1}, ValueRange(), {8});
  for (int64_t version : {5, 6}) {
    MakeGatherDmaDescriptorOp::Properties props;
    ASSERT_TRUE(succeeded(read<MakeGatherDmaDescriptorOp>(write(gather, version), version, props)))
        << version;
    EXPECT_TRUE(props == gather.getProperties()) << version;
  }
}

TEST_F(TensorDmaBytecodeTest, BaseRecords) {
  Value g = arg(parse("memref<4x4xf16, 1>")), l = arg(parse("memref<16xf16, 3>")), i = arg(index);
  auto op = MakeGatherDmaBaseOp::create(builder, loc, TDMGatherBaseType::get(&context, f16, i32), g,
                                        ValueRange{i, i}, l, ValueRange(i));
  // A base op has no static lists, so its record in version 5 consists of the segment counts
  // alone.
  EXPECT_EQ(write(op, 5), (std::vector<Item>{Item::attribute(sizes({1, 2, 1, 1}))}));
  BytecodeItemWriter writer(6);
  op.writeProperties(writer);
  // With all four counts non-zero the dense form is used: the length 4 shifted left by one with
  // the sparse bit clear gives 8, and the counts 1, 2, 1, 1 follow unchanged.
  EXPECT_EQ(writer.getVarInts(), (std::vector<uint64_t>{8, 1, 2, 1, 1}));
  for (auto [items, version] : {std::pair(write(op, 5), 5), std::pair(write(op, 6), 6)}) {
    MakeGatherDmaBaseOp::Properties props;
    ASSERT_TRUE(succeeded(read<MakeGatherDmaBaseOp>(items, version, props))) << version;
    EXPECT_TRUE(props == op.getProperties()) << version;
  }
}

TEST_F(TensorDmaBytecodeTest, ReadErrors) {
  Attribute a = list({8}), b = list({1});
  // Each is one entry longer than its op has groups: 14 for the plain descriptor with 13, and 15
  // for the gather descriptor with 14.
  std::vector<int32_t> fourteen(14, 0), fifteen(15, 0);
  struct Case {
    std::vector<Item> items;
    uint64_t version;
    bool gather;
    const char *message;
  };
  // Two records have too many segment counts, and two hold an array of the wrong element kind: i32
  // in place of a static list and i64 in place of the counts. The items end at the bad one, as
  // reading is expected to fail there.
  const Case cases[] = {
      {{Item::optionalAttribute(a), Item::optionalAttribute(b), Item::attribute(sizes(fourteen))},
       5,
       false,
       "size mismatch for operand/result_segment_size"},
      {{Item::optionalAttribute(a), Item::optionalAttribute(b), Item::attribute(sizes(fifteen))},
       5,
       true,
       "size mismatch for operand/result_segment_size"},
      {{Item::optionalAttribute(sizes({8}))},
       6,
       false,
       "expected pelmo::detail::DenseArrayAttrImpl<int64_t>, but got: array<i32: 8>"},
      {{Item::optionalAttribute(a), Item::optionalAttribute(b), Item::attribute(a)},
       5,
       true,
       "expected pelmo::detail::DenseArrayAttrImpl<int32_t>, but got: array<i64: 8>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    LogicalResult result = failure();
    // The two ops have record types of their own, so the choice has to be made before the record
    // is declared.
    if (c.gather) {
      MakeGatherDmaDescriptorOp::Properties props;
      result = read<MakeGatherDmaDescriptorOp>(c.items, c.version, props);
    } else {
      MakeDmaDescriptorOp::Properties props;
      result = read<MakeDmaDescriptorOp>(c.items, c.version, props);
    }
    EXPECT_TRUE(failed(result));
    std::vector<std::string> messages = takeDiagnostics();
    ASSERT_FALSE(messages.empty());
    // Only the first message is compared, so a reader further out may add its own without breaking
    // the test.
    EXPECT_EQ(messages.front(), c.message);
  }
}

} // namespace
