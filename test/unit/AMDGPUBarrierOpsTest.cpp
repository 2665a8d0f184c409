//===- AMDGPUBarrierOpsTest.cpp - The barrier and wait ops from C++ -------===//
//
// What the IR files cannot reach: builders and their result types, result
// inference, memory effects and speculation, the property hooks of ops with
// and without properties, counter and mask accessors, adaptors, bytecode
// records, the patterns' identity and the merged wait's location, the
// registration data, and the operand groups of ops with too few operands.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/BytecodeOpInterface.h"
#include "pelmo/Interfaces/InferTypeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;
using Effects = SmallVector<MemoryEffects::EffectInstance, 4>;

template <typename T> std::string text(T value) {
  std::string result;
  raw_string_ostream os(result);
  os << value;
  return os.str();
}
// Overload resolution prefers this non-template function for an exact Operation *, so the op's IR
// is printed. The template above would stream the pointer itself.
std::string text(Operation *op) {
  std::string result;
  raw_string_ostream os(result);
  os << *op;
  return os.str();
}

// Every test gets its own instance, and with it a new context, builder and diagnostics list. The
// two types kept here come from that context, so they must not be shared across tests.
class BarrierOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  // The base class is constructed first, so context and builder are ready when these initialisers
  // use them.
  BarrierOpsTest() : state(DsBarrierStateType::get(&context)), index(builder.getIndexType()) {}

  Type parse(StringRef typeText) { return parseType(typeText, &context); }
  /// A verification's first message, or "" when it verified.
  std::string verifyMessage(Operation *op) {
    // Drops whatever was reported before, so that the front message below belongs to this
    // verification.
    takeDiagnostics();
    if (succeeded(verify(op)))
      return "";
    // Taking the messages also empties the list for the next caller. A failure without a message
    // gives "<no message>", because "" would read as success to the tests that compare this
    // string.
    std::vector<std::string> messages = takeDiagnostics();
    return messages.empty() ? "<no message>" : messages.front();
  }

  Type state, index;
};

//===----------------------------------------------------------------------===//
// Builders and result types
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, InLDSBuildersFillOperandsAndResults) {
  // Two dimensions, so that a complete index list is i and j and the index group has more than one
  // value.
  Value bar = arg(parse("memref<4x8x!amdgpu.ds_barrier_state, 3>"));
  Value i = arg(index), j = arg(index), n = arg(i32), m = arg(i64);
  Value ijValues[] = {i, j};
  ValueRange ij(ijValues);
  // The operands are listed flat, in the order barrier, indices, count, whichever builder overload
  // made the op.
  struct Case {
    Operation *op;
    std::vector<Value> operands;
    std::vector<Type> results;
  };
  // The checks after the loop pick rows by position (0, 2, 5, 10 and 11), so a row added anywhere
  // but at the end shifts them. All these ops are built before any check runs.
  const Case cases[] = {
      {DsBarrierInitOp::create(builder, loc, bar, ij, n), {bar, i, j, n}, {}},
      {DsBarrierInitOp::create(builder, loc, TypeRange(), bar, ij, n), {bar, i, j, n}, {}},
      {DsBarrierInitOp::create(builder, loc, TypeRange(), ValueRange{bar, i, j, n},
                               ArrayRef<NamedAttribute>{named("note", builder.getUnitAttr())}),
       {bar, i, j, n},
       {}},
      {DsAsyncBarrierArriveOp::create(builder, loc, bar, ij), {bar, i, j}, {}},
      {DsAsyncBarrierArriveOp::create(builder, loc, TypeRange(), ValueRange{bar, i, j},
                                      EmptyProperties(), ArrayRef<NamedAttribute>()),
       {bar, i, j},
       {}},
      // Inferred: exactly one state result.
      {DsBarrierArriveOp::create(builder, loc, bar, ij, m), {bar, i, j, m}, {state}},
      {DsBarrierArriveOp::create(builder, loc, ValueRange{bar, i, j, m},
                                 ArrayRef<NamedAttribute>()),
       {bar, i, j, m},
       {state}},
      {DsBarrierArriveOp::create(builder, loc, ValueRange{bar, i, j, m}, EmptyProperties(),
                                 ArrayRef<NamedAttribute>()),
       {bar, i, j, m},
       {state}},
      {DsBarrierPollStateOp::create(builder, loc, bar, ij), {bar, i, j}, {state}},
      // Given: taken as they are.
      {DsBarrierPollStateOp::create(builder, loc, state, bar, ij), {bar, i, j}, {state}},
      {DsBarrierPollStateOp::create(builder, loc, TypeRange{i32}, bar, ij), {bar, i, j}, {i32}},
      {DsBarrierArriveOp::create(builder, loc, TypeRange{i32, i32}, ValueRange{bar, i, j, m},
                                 ArrayRef<NamedAttribute>()),
       {bar, i, j, m},
       {i32, i32}},
  };
  // Only structure is compared here. Rows 10 and 11 are invalid ops on purpose, and building them
  // must still succeed.
  for (const Case &c : cases) {
    // The trace prints the whole op, so a failure in the loop shows which row it came from.
    SCOPED_TRACE(text(c.op));
    // ASSERT rather than EXPECT: the loop below indexes by the expected count and would run past
    // the end of a shorter operand list.
    ASSERT_EQ(c.op->getNumOperands(), c.operands.size());
    for (unsigned k = 0; k < c.operands.size(); ++k)
      EXPECT_EQ(c.op->getOperand(k), c.operands[k]) << k;
    // Zero is a real expectation for the init and async rows: they pass an empty type list or
    // none, and must get no result.
    ASSERT_EQ(c.op->getNumResults(), c.results.size());
    for (unsigned k = 0; k < c.results.size(); ++k)
      EXPECT_EQ(c.op->getResult(k).getType(), c.results[k]) << k;
  }
  // Row 2 used the flat builder with an attribute list, and the attribute has to end up on the op.
  EXPECT_TRUE(cases[2].op->hasAttr("note"));
  // A builder takes the i32 it was given without a check. It is verification that names the result
  // and the type it wanted.
  EXPECT_EQ(verifyMessage(cases[10].op),
            "'amdgpu.ds_barrier_poll_state' op result #0 must be State of an in-LDS barrier., "
            "but got 'i32'");
  // With two results the count is what gets reported, before anything is said about their types
  // being i32.
  EXPECT_EQ(verifyMessage(cases[11].op), "'amdgpu.ds_barrier_arrive' op requires one result");
  // Rows 0 and 5 are the well-formed counterparts: an init without results, and an arrive whose
  // state result was inferred.
  EXPECT_EQ(verifyMessage(cases[0].op), "");
  EXPECT_EQ(verifyMessage(cases[5].op), "");
}

// Covers the four ops that read a field from a state value. Three give i32 and the parity gives
// i1.
TEST_F(BarrierOpsTest, AccessorBuildersInferTheirWidth) {
  Value s = arg(state);
  // The message serves both as verdict and as expected text, compared with what verifyMessage
  // returns.
  struct Case {
    Operation *op;
    Type result;
    const char *message; // "" when the op verifies
  };
  // Row 3 is used again after the loop for the typed accessor, so it has to stay the phase parity
  // op.
  const Case cases[] = {
      {DsBarrierStateInitCountOp::create(builder, loc, s), i32, ""},
      {DsBarrierStatePendingCountOp::create(builder, loc, ValueRange(s),
                                            ArrayRef<NamedAttribute>()),
       i32, ""},
      {DsBarrierStatePhaseOp::create(builder, loc, ValueRange(s), EmptyProperties(),
                                     ArrayRef<NamedAttribute>()),
       i32, ""},
      {DsBarrierStatePhaseParity::create(builder, loc, s), builder.getI1Type(), ""},
      // No operand: the type is still inferred; verification finds the count.
      {DsBarrierStatePhaseOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>()),
       i32, "'amdgpu.ds_barrier_state_phase' op expected 1 operands, but found 0"},
      // A given type is kept, to be refused by verification.
      {DsBarrierStateInitCountOp::create(builder, loc, i64, s), i64,
       "'amdgpu.ds_barrier_state_init_count' op result #0 must be 32-bit signless integer, "
       "but got 'i64'"},
      {DsBarrierStatePhaseParity::create(builder, loc, TypeRange(i32), s), i32,
       "'amdgpu.ds_barrier_state_phase_parity' op result #0 must be 1-bit signless integer, "
       "but got 'i32'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(text(c.op));
    // Guards getResult(0) below. It holds even for the row without operands, since the result type
    // does not depend on them.
    ASSERT_EQ(c.op->getNumResults(), 1u);
    EXPECT_EQ(c.op->getResult(0).getType(), c.result);
    // The left side is a std::string, so this compares characters and not the pointer kept in the
    // row.
    EXPECT_EQ(verifyMessage(c.op), c.message);
  }
  // The typed result accessor.
  IntegerType width = DsBarrierStatePhaseParity(cases[3].op).getResult().getType();
  // The result's type comes back as an IntegerType without a cast, so the width can be asked for
  // directly. One bit is the i1 inferred for row 3.
  EXPECT_EQ(width.getWidth(), 1u);
}

// Calls the static inference hooks through function pointers, without building an op. This allows
// inputs that no valid op would have.
TEST_F(BarrierOpsTest, InferenceGivesExactlyOneType) {
  using InferFn = LogicalResult (*)(PelmoContext *, std::optional<Location>, ValueRange,
                                    DictionaryAttr, PropertyRef, RegionRange,
                                    SmallVectorImpl<Type> &);
  // The hooks share one signature, so a single row type covers ops with different operands and
  // results.
  struct Case {
    const char *name;
    InferFn infer;
    Type expected;
  };
  const Case cases[] = {
      {"poll_state", DsBarrierPollStateOp::inferReturnTypes, state},
      {"arrive", DsBarrierArriveOp::inferReturnTypes, state},
      {"init_count", DsBarrierStateInitCountOp::inferReturnTypes, i32},
      {"pending_count", DsBarrierStatePendingCountOp::inferReturnTypes, i32},
      {"phase", DsBarrierStatePhaseOp::inferReturnTypes, i32},
      {"phase_parity", DsBarrierStatePhaseParity::inferReturnTypes, builder.getI1Type()},
  };
  // An f32 is neither a barrier nor a state, and it is passed twice below. Inference still has to
  // succeed, which shows that it does not look at the operands.
  Value v = arg(f32);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the list held, and whatever the operands: one entry.
    for (size_t held : {0, 1, 3}) {
      // No row expects f16, so an entry left over from before the call cannot pass for the
      // inferred type.
      SmallVector<Type, 4> types(held, f16);
      // Location, dictionary, properties and regions are all absent, so a hook that relied on one
      // of them would show up here.
      ASSERT_TRUE(succeeded(c.infer(&context, std::nullopt, ValueRange{v, v}, DictionaryAttr(),
                                    PropertyRef(), RegionRange(), types)));
      ASSERT_EQ(types.size(), 1u) << held;
      EXPECT_EQ(types[0], c.expected);
    }
  }
  // The written type is compared with the inferred one.
  SmallVector<Type, 1> written{i64};
  // The inferred type of the phase is i32, so a written i64 does not agree and the call fails.
  EXPECT_TRUE(failed(DsBarrierStatePhaseOp::refineReturnTypes(
      &context, std::nullopt, ValueRange(), DictionaryAttr(), PropertyRef(), RegionRange(),
      written)));
  // The list is passed by reference, so it is set anew before the second call instead of relying
  // on what the failed call left in it.
  written = {i32};
  EXPECT_TRUE(succeeded(DsBarrierStatePhaseOp::refineReturnTypes(
      &context, std::nullopt, ValueRange(), DictionaryAttr(), PropertyRef(), RegionRange(),
      written)));
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, InLDSOpsReadThenWriteTheBarrier) {
  Value bar = arg(parse("memref<8x!amdgpu.ds_barrier_state, 3>"));
  Value i = arg(index), n = arg(i32), m = arg(i64);
  // The four ops that take the barrier memref as operand 0. They differ in the operands that
  // follow it and in whether they return a state.
  Operation *ops[] = {
      DsBarrierInitOp::create(builder, loc, bar, ValueRange(i), n),
      DsBarrierPollStateOp::create(builder, loc, bar, ValueRange(i)),
      DsBarrierArriveOp::create(builder, loc, bar, ValueRange(i), m),
      DsAsyncBarrierArriveOp::create(builder, loc, bar, ValueRange(i)),
  };
  for (Operation *op : ops) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    Effects effects;
    MemoryEffectOpInterface(op).getEffects(effects);
    // Guards the two indexed accesses below.
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_TRUE(isa<MemoryEffects::Read>(effects[0].getEffect()));
    EXPECT_TRUE(isa<MemoryEffects::Write>(effects[1].getEffect()));
    for (const MemoryEffects::EffectInstance &effect : effects) {
      // Both effects are tied to the barrier operand itself. The indices and the count carry none,
      // or there would be more than two entries.
      EXPECT_EQ(effect.getOpOperand(), &op->getOpOperand(0));
      EXPECT_EQ(effect.getResource(), SideEffects::DefaultResource::get());
      EXPECT_EQ(effect.getStage(), 0);
      EXPECT_FALSE(effect.getEffectOnFullRegion());
    }
    // Nothing uses the results of these ops, and still none may be dropped. Polling is included:
    // it too is modelled as a write, so a poll with an unused state stays in the program.
    EXPECT_FALSE(isPure(op));
    EXPECT_FALSE(wouldOpBeTriviallyDead(op));
  }
}

// Contrasts two ways of having no listed effects: the accessors implement the interface and report
// an empty list, while the barriers do not implement it at all.
TEST_F(BarrierOpsTest, AccessorsArePureAndTheBarriersHaveUnknownEffects) {
  Value s = arg(state);
  Operation *accessors[] = {
      DsBarrierStateInitCountOp::create(builder, loc, s),
      DsBarrierStatePendingCountOp::create(builder, loc, s),
      DsBarrierStatePhaseOp::create(builder, loc, s),
      DsBarrierStatePhaseParity::create(builder, loc, s),
  };
  for (Operation *op : accessors) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    Effects effects;
    MemoryEffectOpInterface(op).getEffects(effects);
    // An empty list from an op that has the interface is a statement that it touches no memory.
    EXPECT_TRUE(effects.empty());
    // Speculatable means the op may run where it would not have run before. Together with the
    // empty effect list this gives the isPure result checked next.
    EXPECT_EQ(ConditionallySpeculatable(op).getSpeculatability(), Speculation::Speculatable);
    EXPECT_TRUE(isPure(op));
    // The opposite of the in-LDS ops: an accessor whose result is unused can be removed.
    EXPECT_TRUE(wouldOpBeTriviallyDead(op));
  }
  // Without a memory-effect interface an op may do anything: never dead.
  Operation *barriers[] = {
      LDSBarrierOp::create(builder, loc),
      SchedBarrierOp::create(builder, loc, ROCDL::SchedGroupMask::valu),
      MemoryCounterWaitOp::create(builder, loc, IntegerAttr(), IntegerAttr(), IntegerAttr(),
                                  IntegerAttr(), IntegerAttr()),
  };
  // These ops have no results, so being unused says nothing about them. What keeps them alive is
  // that their effects are unknown.
  for (Operation *op : barriers) {
    SCOPED_TRACE(op->getName().getStringRef().str());
    EXPECT_FALSE(isa<MemoryEffectOpInterface>(op));
    EXPECT_FALSE(op->getName().hasInterface<InferTypeOpInterface>());
    EXPECT_FALSE(wouldOpBeTriviallyDead(op));
  }
}

//===----------------------------------------------------------------------===//
// Operand groups
//===----------------------------------------------------------------------===//

// Fewer operands than the barrier and the count (an op the operand-count
// check refuses): the accessors read groups as missing, not as other
// operands at wrapped positions.
TEST_F(BarrierOpsTest, GroupsOfOpsWithTooFewOperands) {
  // One dimension, so that a single index completes the access when the group is reassigned at the
  // end of the test.
  Value bar = arg(parse("memref<4x!amdgpu.ds_barrier_state, 3>"));
  Value i = arg(index), n = arg(i32);
  // The flat builder accepts any number of operands, which is how an op this short can be made at
  // all.
  auto one = DsBarrierInitOp::create(builder, loc, TypeRange(), ValueRange(bar),
                                     ArrayRef<NamedAttribute>());
  // The lone operand is the barrier. It is also the last operand, yet the count must come back
  // null instead of naming the same value a second time.
  EXPECT_EQ(one.getBarrier(), bar);
  EXPECT_TRUE(one.getIndices().empty());
  EXPECT_EQ(one.getCount(), Value());
  auto none = DsBarrierInitOp::create(builder, loc, TypeRange(), ValueRange(),
                                      ArrayRef<NamedAttribute>());
  // With no operands even the barrier reads as a null Value, so callers on unverified ops have to
  // test for it.
  EXPECT_EQ(none.getBarrier(), Value());
  EXPECT_TRUE(none.getIndices().empty());
  EXPECT_EQ(none.getCount(), Value());
  // The minimum of 2 is the barrier and the count; the indices between them may be empty.
  EXPECT_EQ(verifyMessage(none), "'amdgpu.ds_barrier_init' op expected at least 2 operands, "
                                 "but found 0");

  // With enough operands the count is the last and the indices between.
  auto full = DsBarrierInitOp::create(builder, loc, bar, ValueRange{i, i, i}, n);
  // The count is a different value from the repeated index, so a position that is off by one would
  // be noticed.
  EXPECT_EQ(full.getCount(), n);
  EXPECT_EQ(full.getIndices().size(), 3u);
  // Five operands: barrier at 0, indices at 1 to 3, count at 4. Group 2 is therefore start 4 with
  // length 1, and group 1 is start 1 with length 3.
  EXPECT_EQ(full.getVUKOperandIndexAndLength(2), (std::pair<unsigned, unsigned>(4, 1)));
  EXPECT_EQ(full.getVUKOperandIndexAndLength(1), (std::pair<unsigned, unsigned>(1, 3)));
  // The mutable index group starts at operand 1.
  full.getIndicesMutable().assign(ValueRange(i));
  // Three indices became one, so the op went from 5 operands to 3. The count moved from position 4
  // to 2, and getCount still finds it because the position is derived from the operand count.
  EXPECT_EQ(full->getNumOperands(), 3u);
  EXPECT_EQ(full.getCount(), n);
  EXPECT_EQ(verifyMessage(full), "");
}

// The hand-written verifier called on its own, on ops the generated checks
// refuse, reports instead of reading a barrier that is not there.
TEST_F(BarrierOpsTest, HandWrittenVerifierReportsInsteadOfCrashing) {
  // An unranked memref has no rank to compare the number of indices with, so the verifier has to
  // refuse the type before it asks for one.
  Value unranked = arg(parse("memref<*x!amdgpu.ds_barrier_state, 3>"));
  auto async = DsAsyncBarrierArriveOp::create(builder, loc, unranked, ValueRange());
  auto empty = DsBarrierPollStateOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>());
  // The exact number of messages is checked below, so earlier ones must go.
  takeDiagnostics();
  // This is the op class's own verify(), not the free verify(op) that verifyMessage uses, so the
  // verifier meets operands nothing has checked yet.
  EXPECT_TRUE(failed(async.verify()));
  EXPECT_TRUE(failed(empty.verify()));
  std::vector<std::string> messages = takeDiagnostics();
  // Two messages in all, so the op without operands also reported something. Only the first text
  // is compared.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "'amdgpu.ds_async_barrier_arrive' op operand #0 must be memref of State "
                         "of an in-LDS barrier. values, but got "
                         "'memref<*x!amdgpu.ds_barrier_state, 3>'");
}

//===----------------------------------------------------------------------===//
// Property hooks of the ops without properties
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, OpsWithoutPropertiesAcceptAnyDictionary) {
  // Plain function pointers to the class hooks, which take a properties object directly and need
  // no op.
  struct Case {
    StringRef name;
    LogicalResult (*set)(EmptyProperties &, Attribute, function_ref<InFlightDiagnostic()>);
    hash_code (*hash)(const EmptyProperties &);
  };
  const Case cases[] = {
      {DsBarrierInitOp::getOperationName(), DsBarrierInitOp::setPropertiesFromAttr,
       DsBarrierInitOp::computePropertiesHash},
      {DsBarrierStatePhaseParity::getOperationName(),
       DsBarrierStatePhaseParity::setPropertiesFromAttr,
       DsBarrierStatePhaseParity::computePropertiesHash},
      {LDSBarrierOp::getOperationName(), LDSBarrierOp::setPropertiesFromAttr,
       LDSBarrierOp::computePropertiesHash},
  };
  // The ops below have no attribute named x. It stands for an entry they do not know.
  DictionaryAttr entries = builder.getDictionaryAttr({named("x", builder.getUnitAttr())});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.str());
    EmptyProperties props;
    // The hooks get a callback instead of a location and call it when they have something to
    // report.
    auto report = [&] { return emitError(loc); };
    EXPECT_TRUE(succeeded(c.set(props, builder.getDictionaryAttr({}), report)));
    EXPECT_TRUE(succeeded(c.set(props, entries, report)));
    // Empties the list so that the comparison after the next call sees that call's message and
    // nothing else.
    takeDiagnostics();
    // The contents of a dictionary do not matter to this hook, but an attribute that is not a
    // dictionary is refused.
    EXPECT_TRUE(failed(c.set(props, builder.getI32IntegerAttr(1), report)));
    EXPECT_EQ(takeDiagnostics(),
              std::vector<std::string>{"expected DictionaryAttr to set properties"});
    // The class hashes no values; the registration record says 0.
    EXPECT_EQ(c.hash(props), hash_combine());
    std::optional<RegisteredOperationName> record = RegisteredOperationName::lookup(c.name, &context);
    ASSERT_TRUE(record);
    // The same empty properties, hashed through the registration record instead of the op class.
    EXPECT_EQ(record->hashOpProperties(PropertyRef(&props)), hash_code(0));
    // The record is stricter than the class hook: it refuses the very dictionary that the hook
    // accepted above.
    EXPECT_TRUE(failed(record->setOpPropertiesFromAttribute(PropertyRef(&props), entries,
                                                            report)));
    EXPECT_EQ(takeDiagnostics(),
              std::vector<std::string>{"this operation has empty properties"});
    EXPECT_TRUE(record->getAttributeNames().empty());
    // Without properties there is nothing to write to bytecode, so the interface is absent.
    EXPECT_FALSE(record->hasInterface<BytecodeOpInterface>());
  }
  Operation *op = LDSBarrierOp::create(builder, loc);
  EXPECT_EQ(op->getPropertiesAsAttribute(), Attribute());
  // An empty optional means the name is not an inherent attribute of this op. A known but unset
  // attribute, as with the wait's counters, gives an optional that holds a null Attribute.
  EXPECT_FALSE(op->getInherentAttr("x").has_value());
  // Since x is not inherent it is stored as a discardable attribute, and the adaptor below
  // verifies with it present.
  op->setAttr("x", builder.getUnitAttr());
  EXPECT_TRUE(op->hasAttr("x"));
  EXPECT_TRUE(succeeded(LDSBarrierOpAdaptor(op->getOperands(), op->getDiscardableAttrDictionary())
                            .verify(loc)));
}

//===----------------------------------------------------------------------===//
// amdgpu.memory_counter_wait
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, WaitCountersReadAsUnsigned32Bits) {
  IntegerAttr minusOne = builder.getI32IntegerAttr(-1), three = builder.getI32IntegerAttr(3);
  // The builder takes the counters in the order load, store, ds, exp, tensor. This differs from
  // the alphabetical order of the attribute names, so swapped arguments are an easy mistake.
  auto wait = MemoryCounterWaitOp::create(builder, loc, minusOne, IntegerAttr(), three,
                                          IntegerAttr(), IntegerAttr());
  // The i32 -1 has all 32 bits set, and read as unsigned that is 4294967295. A sign-extending read
  // would not fit the accessor's uint32_t.
  EXPECT_EQ(wait.getLoad(), std::optional<uint32_t>(4294967295u));
  EXPECT_EQ(wait.getStore(), std::nullopt);
  EXPECT_EQ(wait.getDs(), std::optional<uint32_t>(3u));
  EXPECT_EQ(wait.getExp(), std::nullopt);
  EXPECT_EQ(wait.getTensor(), std::nullopt);
  // An adaptor built from the op must read the counters by the same unsigned rule.
  MemoryCounterWaitOpAdaptor adaptor(wait);
  EXPECT_EQ(adaptor.getLoad(), std::optional<uint32_t>(4294967295u));
  EXPECT_EQ(adaptor.getDs(), std::optional<uint32_t>(3u));

  // A value is stored with its bit pattern as a signless i32; none clears.
  wait.setTensor(4294967295u);
  // The reverse of the read above: 4294967295 goes in and the attribute is equal to the i32 -1.
  EXPECT_EQ(wait.getTensorAttr(), minusOne);
  // Clearing differs from storing 0, which would still be a counter that is present.
  wait.setLoad(std::nullopt);
  EXPECT_FALSE(wait.getLoadAttr());
  EXPECT_EQ(wait->getInherentAttr("load"), std::optional<Attribute>(Attribute()));
  // Unset counters are left out of the dictionary. Load was just cleared, and store and exp were
  // never given, so ds and tensor remain.
  EXPECT_EQ(wait->getPropertiesAsAttribute(),
            builder.getDictionaryAttr({named("ds", three), named("tensor", minusOne)}));
  EXPECT_EQ(verifyMessage(wait), "");

  // Result types given to the builder are kept, for verification to refuse.
  auto typed = MemoryCounterWaitOp::create(builder, loc, TypeRange(i32), IntegerAttr(),
                                           IntegerAttr(), IntegerAttr(), IntegerAttr(), three);
  // The surplus result type does not shift the counters: the last argument is still tensor.
  EXPECT_EQ(typed.getTensor(), std::optional<uint32_t>(3u));
  EXPECT_EQ(verifyMessage(typed), "'amdgpu.memory_counter_wait' op requires zero results");

  // The flat builder gets exp as a named attribute and has to move it into the properties, where
  // getExp reads it.
  auto generic = MemoryCounterWaitOp::create(builder, loc, TypeRange(), ValueRange(),
                                             {named("exp", three)});
  EXPECT_EQ(generic.getExp(), std::optional<uint32_t>(3u));
  // Alphabetical, the same order in which the bytecode record stores the counters.
  EXPECT_EQ(MemoryCounterWaitOp::getAttributeNames(),
            (ArrayRef<StringRef>{"ds", "exp", "load", "store", "tensor"}));
}

TEST_F(BarrierOpsTest, WaitAdaptorChecksEachCounterInOrder) {
  IntegerAttr good = builder.getI32IntegerAttr(1), wide = builder.getI64IntegerAttr(1);
  // For a failing row the message holds just the attribute's name; the full text is put together
  // in the loop.
  struct Case {
    std::vector<std::pair<const char *, IntegerAttr>> counters;
    const char *message; // "" when it verifies
  };
  // The first failing counter is reported, whatever order the row lists them in: with tensor and
  // load both wide, load is named. The store and ds row tells the check order from the
  // alphabetical one, which would name ds. The last row has the right width but is not signless.
  const Case cases[] = {
      {{}, ""},
      {{{"load", good}, {"store", good}, {"ds", good}, {"exp", good}, {"tensor", good}}, ""},
      {{{"tensor", wide}, {"load", wide}}, "load"},
      {{{"store", wide}, {"ds", wide}}, "store"},
      {{{"ds", wide}}, "ds"},
      {{{"exp", wide}, {"tensor", wide}}, "exp"},
      {{{"tensor", builder.getIntegerAttr(builder.getIntegerType(32, false), 1)}}, "tensor"},
  };
  for (const Case &c : cases) {
    // The slots are plain IntegerAttr fields, so a 64-bit attribute can be stored. The width is
    // checked by the adaptor's verify.
    MemoryCounterWaitOp::Properties props;
    for (auto [name, value] : c.counters) {
      // Any name other than the first four falls through to tensor, so a misspelt name in a row
      // would set that counter without notice.
      IntegerAttr *slot = StringRef(name) == "load"    ? &props.load
                          : StringRef(name) == "store" ? &props.store
                          : StringRef(name) == "ds"    ? &props.ds
                          : StringRef(name) == "exp"   ? &props.exp
                                                       : &props.tensor;
      *slot = value;
    }
    takeDiagnostics();
    // No op is created: the adaptor is made from empty operands, a null dictionary and the
    // properties alone.
    LogicalResult verified = MemoryCounterWaitOpAdaptor(ValueRange(), DictionaryAttr(), props)
                                 .verify(loc);
    // An empty message has the terminator as its first character, which tests as false and gives
    // the empty expected text.
    std::string expected = *c.message ? "'amdgpu.memory_counter_wait' op attribute '" +
                                            std::string(c.message) +
                                            "' failed to satisfy constraint: 32-bit signless "
                                            "integer attribute"
                                      : "";
    std::vector<std::string> messages = takeDiagnostics();
    // Result and message are checked separately, so a failure that reports nothing and a success
    // that reports something both show up.
    EXPECT_EQ(succeeded(verified), expected.empty()) << expected;
    EXPECT_EQ(messages.empty() ? std::string() : messages.front(), expected);
  }
}

using BarrierOpsDeathTest = BarrierOpsTest;

// The suite name ends in DeathTest, which makes GoogleTest run it ahead of the other suites. Each
// statement runs in a child process, so the stop does not end the test program.
TEST_F(BarrierOpsDeathTest, WaitPropertyConversionStops) {
  // A unit attribute cannot become a counter. The flat builder has no way to return a failure, so
  // it stops the program. The expected text is a regular expression, hence the escaped full stop.
  EXPECT_DEATH(MemoryCounterWaitOp::create(builder, loc, TypeRange(), ValueRange(),
                                           {named("load", builder.getUnitAttr())}),
               "Property conversion failed\\.");
  // An integer is not accepted as a mask here either, even though the mask is a set of bits.
  EXPECT_DEATH(SchedBarrierOp::create(builder, loc, TypeRange(), ValueRange(),
                                      {named("opts", builder.getI32IntegerAttr(1))}),
               "Property conversion failed\\.");
}

//===----------------------------------------------------------------------===//
// amdgpu.sched_barrier
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, SchedBarrierMask) {
  using ROCDL::SchedGroupMask;
  using ROCDL::SchedGroupMaskAttr;
  // Two groups are combined, so that the printed form has to show a separator.
  SchedGroupMask mask = SchedGroupMask::valu | SchedGroupMask::ds_read;
  auto fromValue = SchedBarrierOp::create(builder, loc, mask);
  EXPECT_EQ(fromValue.getOpts(), mask);
  EXPECT_EQ(fromValue.getOptsAttr(), SchedGroupMaskAttr::get(&context, mask));
  // The text overload needs the Operation pointer, hence getOperation(). The set groups are
  // printed by name and joined with a bar.
  EXPECT_EQ(text(fromValue.getOperation()), "amdgpu.sched_barrier allow = valu|ds_read");
  EXPECT_EQ(SchedBarrierOpAdaptor(fromValue).getOpts(), mask);

  // An empty mask is a value like the others: the attribute stays set afterwards, unlike a null
  // attribute, which leaves the property unset.
  fromValue.setOpts(SchedGroupMask::none);
  EXPECT_EQ(fromValue.getOpts(), SchedGroupMask::none);
  EXPECT_TRUE(fromValue.getOptsAttr());

  auto fromAttr = SchedBarrierOp::create(builder, loc, SchedGroupMaskAttr::get(&context, mask));
  EXPECT_EQ(fromAttr.getOpts(), mask);
  auto withTypes = SchedBarrierOp::create(builder, loc, TypeRange(i32), mask);
  EXPECT_EQ(verifyMessage(withTypes), "'amdgpu.sched_barrier' op requires zero results");

  // A null mask, or one of another class set as inherent attribute, leaves
  // the property unset.
  auto unset = SchedBarrierOp::create(builder, loc, SchedGroupMaskAttr());
  // The builder accepts the null mask, and the missing attribute comes to light in verification.
  EXPECT_EQ(verifyMessage(unset), "'amdgpu.sched_barrier' op requires attribute 'opts'");
  // The op held a valid mask until now. An attribute of the wrong class replaces it with nothing
  // instead of being refused or ignored.
  fromAttr->setInherentAttr(StringAttr::get(&context, "opts"), builder.getI32IntegerAttr(2));
  EXPECT_FALSE(fromAttr.getOptsAttr());
  // With its one property unset the op gives a null attribute here, not an empty dictionary.
  EXPECT_EQ(fromAttr->getPropertiesAsAttribute(), Attribute());
  takeDiagnostics();
  // The adaptor reports the missing mask with the same text as the verifier run on an op.
  EXPECT_TRUE(failed(SchedBarrierOpAdaptor(fromAttr).verify(loc)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"'amdgpu.sched_barrier' op requires attribute 'opts'"});
  EXPECT_EQ(SchedBarrierOp::getAttributeNames(), (ArrayRef<StringRef>{"opts"}));
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

class BarrierOpsBytecodeTest : public BarrierOpsTest {
protected:
  // Runs just the op's property writer and returns the items by value, so they outlive the local
  // writer. A test can compare them or change one before reading them back.
  template <typename OpT> std::vector<Item> write(OpT op) {
    BytecodeItemWriter writer;
    op.writeProperties(writer);
    return writer.getItems();
  }
  template <typename OpT>
  LogicalResult read(ArrayRef<Item> items, typename OpT::Properties &result) {
    // Properties are read into an operation state, before any op exists.
    OperationState opState(loc, OpT::getOperationName());
    BytecodeItemReader reader(loc, items);
    LogicalResult status = OpT::readProperties(reader, opState);
    // The properties are copied out whether or not the read succeeded, so after a failure result
    // no longer holds what the caller had in it.
    result = opState.getOrAddProperties<typename OpT::Properties>();
    return status;
  }
};

TEST_F(BarrierOpsBytecodeTest, WaitRecord) {
  IntegerAttr one = builder.getI32IntegerAttr(1), two = builder.getI32IntegerAttr(2);
  auto wait = MemoryCounterWaitOp::create(builder, loc, one, IntegerAttr(), two, IntegerAttr(),
                                          one);
  // ds, exp, load, store, tensor.
  std::vector<Item> items = write(wait);
  // The builder got load 1, ds 2 and tensor 1. In record order that is 2, none, 1, none, 1. An
  // unset counter still takes up an item, because readers go by position.
  EXPECT_EQ(items, (std::vector<Item>{Item::optionalAttribute(two),
                                      Item::optionalAttribute(Attribute()),
                                      Item::optionalAttribute(one),
                                      Item::optionalAttribute(Attribute()),
                                      Item::optionalAttribute(one)}));
  // Starts with all counters unset, so equality with the op's properties means that they came from
  // the record.
  MemoryCounterWaitOp::Properties props;
  ASSERT_TRUE(succeeded(read<MemoryCounterWaitOp>(items, props)));
  EXPECT_TRUE(props == wait.getProperties());

  // A counter that is not an integer attribute stops the read there.
  items[2] = Item::optionalAttribute(builder.getUnitAttr());
  takeDiagnostics();
  EXPECT_TRUE(failed(read<MemoryCounterWaitOp>(items, props)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"expected pelmo::IntegerAttr, but got: unit"});
}

TEST_F(BarrierOpsBytecodeTest, SchedBarrierRecord) {
  auto mask = ROCDL::SchedGroupMaskAttr::get(&context, ROCDL::SchedGroupMask::all_vmem);
  auto op = SchedBarrierOp::create(builder, loc, mask);
  std::vector<Item> items = write(op);
  // One property gives one item. It is written in the optional form even though verification
  // requires the mask.
  EXPECT_EQ(items, (std::vector<Item>{Item::optionalAttribute(mask)}));
  SchedBarrierOp::Properties props;
  ASSERT_TRUE(succeeded(read<SchedBarrierOp>(items, props)));
  EXPECT_EQ(props.opts, mask);

  takeDiagnostics();
  // The item is well formed but holds an integer attribute. The reader wants the mask's own
  // attribute class and does not convert the number.
  EXPECT_TRUE(
      failed(read<SchedBarrierOp>({Item::optionalAttribute(builder.getI32IntegerAttr(5))}, props)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{
                "expected pelmo::ROCDL::SchedGroupMaskAttr, but got: 5 : i32"});
}

//===----------------------------------------------------------------------===//
// Patterns
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, PatternIdentities) {
  // In debugName, null and "" mean different things: null marks an op without patterns, while ""
  // expects a pattern whose name is empty.
  struct Case {
    void (*add)(RewritePatternSet &, PelmoContext *);
    StringRef opName;
    size_t count;
    const char *debugName; // null: no pattern
  };
  const Case cases[] = {
      {MemoryCounterWaitOp::getCanonicalizationPatterns, MemoryCounterWaitOp::getOperationName(),
       1, "pelmo::amdgpu::FuseMemoryCounterWaitOp"},
      // A plain-function pattern has no debug name.
      {LDSBarrierOp::getCanonicalizationPatterns, LDSBarrierOp::getOperationName(), 1, ""},
      {SchedBarrierOp::getCanonicalizationPatterns, SchedBarrierOp::getOperationName(), 0,
       nullptr},
      {DsBarrierArriveOp::getCanonicalizationPatterns, DsBarrierArriveOp::getOperationName(), 0,
       nullptr},
      {DsBarrierStatePhaseOp::getCanonicalizationPatterns,
       DsBarrierStatePhaseOp::getOperationName(), 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opName.str());
    RewritePatternSet patterns(&context);
    c.add(patterns, &context);
    // Must stop the test on a mismatch, since front() below needs at least one pattern.
    ASSERT_EQ(patterns.getNativePatterns().size(), c.count);
    // Rows with count 0 end here. The lds_barrier row goes on, because its "" is not a null
    // pointer.
    if (!c.debugName)
      continue;
    const RewritePattern &pattern = *patterns.getNativePatterns().front();
    // The pattern is tied to its own op's name, so the driver tries it on that op and not on
    // others.
    EXPECT_EQ(pattern.getRootKind()->getStringRef(), c.opName);
    EXPECT_EQ(pattern.getBenefit(), PatternBenefit(1));
    EXPECT_TRUE(pattern.getGeneratedOps().empty());
    EXPECT_EQ(pattern.getDebugName(), c.debugName);
  }
}

// The merged wait is the first, with its location and attributes; the
// barrier kept is the last, with its own.
TEST_F(BarrierOpsTest, MergedOpsKeepTheirLocations) {
  context.getOrLoadDialect<func::FuncDialect>();
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"(
    amdgpu.memory_counter_wait load(3) ds(1) {first}
    amdgpu.memory_counter_wait load(5) exp(2) {second}
    amdgpu.lds_barrier {a}
    amdgpu.lds_barrier {b}
  )",
                                                             &context, "merge.pelmo");
  // If parsing failed, the first diagnostic is added to the failure text.
  ASSERT_TRUE(module) << (diagnostics.empty() ? "" : diagnostics.front());
  ASSERT_TRUE(succeeded(canonicalize(module->getOperation())));
  Block &body = module->getOperation()->getRegion(0).front();
  std::vector<Operation *> ops;
  for (Operation &op : body)
    ops.push_back(&op);
  // Two waits and two barriers became one of each. The wait still comes first, which the indexing
  // below relies on.
  ASSERT_EQ(ops.size(), 2u);
  auto wait = cast<MemoryCounterWaitOp>(ops[0]);
  // Load was on both waits, as 3 and 5, and 3 remains. Ds came from the first wait alone and exp
  // from the second alone, and both are carried over.
  EXPECT_EQ(wait.getLoad(), std::optional<uint32_t>(3u));
  EXPECT_EQ(wait.getDs(), std::optional<uint32_t>(1u));
  EXPECT_EQ(wait.getExp(), std::optional<uint32_t>(2u));
  EXPECT_TRUE(wait->hasAttr("first"));
  // Discardable attributes are not combined: the second wait's marker goes away with it.
  EXPECT_FALSE(wait->hasAttr("second"));
  // Requires a plain file location. A location fused from both waits would make the cast give null
  // and stop the test.
  auto waitLoc = dyn_cast<FileLineColLoc>(wait->getLoc());
  ASSERT_TRUE(waitLoc);
  EXPECT_EQ(waitLoc.getLine(), 2u);
  auto barrierLoc = dyn_cast<FileLineColLoc>(ops[1]->getLoc());
  ASSERT_TRUE(barrierLoc);
  EXPECT_EQ(barrierLoc.getLine(), 5u);
  EXPECT_TRUE(ops[1]->hasAttr("b"));
}

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

TEST_F(BarrierOpsTest, RegistrationData) {
  struct Case {
    StringRef name;
    TypeID typeID;
    std::vector<StringRef> attributeNames;
    bool promisesIndexedAccess;
  };
  // Attribute names are in alphabetical order, since they are compared as a list and not as a set.
  // The rows that promise indexed access are the four ops that take a barrier memref with indices.
  const Case cases[] = {
      {"amdgpu.ds_async_barrier_arrive", TypeID::get<DsAsyncBarrierArriveOp>(), {}, true},
      {"amdgpu.ds_barrier_arrive", TypeID::get<DsBarrierArriveOp>(), {}, true},
      {"amdgpu.ds_barrier_init", TypeID::get<DsBarrierInitOp>(), {}, true},
      {"amdgpu.ds_barrier_poll_state", TypeID::get<DsBarrierPollStateOp>(), {}, true},
      {"amdgpu.ds_barrier_state_init_count", TypeID::get<DsBarrierStateInitCountOp>(), {}, false},
      {"amdgpu.ds_barrier_state_pending_count", TypeID::get<DsBarrierStatePendingCountOp>(), {},
       false},
      {"amdgpu.ds_barrier_state_phase", TypeID::get<DsBarrierStatePhaseOp>(), {}, false},
      {"amdgpu.ds_barrier_state_phase_parity", TypeID::get<DsBarrierStatePhaseParity>(), {},
       false},
      {"amdgpu.lds_barrier", TypeID::get<LDSBarrierOp>(), {}, false},
      {"amdgpu.memory_counter_wait", TypeID::get<MemoryCounterWaitOp>(),
       {"ds", "exp", "load", "store", "tensor"}, false},
      {"amdgpu.sched_barrier", TypeID::get<SchedBarrierOp>(), {"opts"}, false},
  };
  // Interface promises are kept by the dialect and not by the operation record, so both are needed
  // here.
  Dialect *dialect = context.getLoadedDialect("amdgpu");
  ASSERT_TRUE(dialect);
  TypeID access = TypeID::get<memref::IndexedAccessOpInterface>();
  TypeID memCopy = TypeID::get<memref::IndexedMemCopyOpInterface>();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.str());
    // Looking an op up by its text and then comparing the type ID shows that the name belongs to
    // the expected C++ class.
    std::optional<RegisteredOperationName> record = RegisteredOperationName::lookup(c.name, &context);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getTypeID(), c.typeID);
    std::vector<StringRef> names;
    for (StringAttr name : record->getAttributeNames())
      names.push_back(name.getValue());
    EXPECT_EQ(names, c.attributeNames);
    // A promise is asked for by type ID and is separate from the interfaces the record itself has,
    // which hasInterface answers.
    EXPECT_EQ(dialect->hasPromisedInterface(c.typeID, access), c.promisesIndexedAccess);
    EXPECT_FALSE(dialect->hasPromisedInterface(c.typeID, memCopy));
    // The bytecode interface goes together with having attribute names: memory_counter_wait and
    // sched_barrier have both, and the other rows have neither.
    EXPECT_EQ(record->hasInterface<BytecodeOpInterface>(), !c.attributeNames.empty());
  }
}

} // namespace
