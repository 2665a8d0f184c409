//===- BuildersTest.cpp - Builders, insertion points, module and func -----===//

#include "OpTestDialect.h"

#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/Verifier.h"

using namespace pelmo;
using namespace otest;

namespace {

// Exercises the op builder against a live function body: where ops land as the insertion point
// moves, what a listener is told, how results are inferred, and how zero attributes, modules,
// functions and clones come out. The tests share the location, builder and entry block of the base
// fixture and count on the builder appending to the entry block when a test starts. Order is
// checked by turning a block into a list of pointers and comparing it whole, and announcements by
// a listener that keeps them in the order they arrive.
class BuildersTest : public OpTestBase {
protected:
  std::vector<Operation *> opsOf(Block *block) {
    std::vector<Operation *> ops;
    for (Operation &op : *block)
      ops.push_back(&op);
    return ops;
  }
};

/// Records what a builder announces.
struct RecordingListener : public OpBuilder::Listener {
  void notifyOperationInserted(Operation *op, OpBuilder::InsertPoint previous) override {
    inserted.push_back(op);
    // Holds for ops that had no earlier position, so this listener suits tests that create ops,
    // not tests that move them.
    EXPECT_FALSE(previous.isSet());
  }
  void notifyBlockInserted(Block *block, Region *, Region::iterator) override {
    blocks.push_back(block);
  }
  std::vector<Operation *> inserted;
  std::vector<Block *> blocks;
};

TEST_F(BuildersTest, InsertionPointsAndGuards) {
  auto first = builder.create<PairOp>(*loc, a, b);
  auto last = builder.create<PairOp>(*loc, a, b);
  Operation *before, *after, *start;
  {
    // The guard puts the saved insertion point back when the scope closes, so end is appended
    // after last although the point was left at the block's start.
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPoint(last);
    before = builder.create<PairOp>(*loc, a, b);
    // The block holds first, before, last at this moment, so the next op lands between first and
    // before. That is why after precedes before in the expected list.
    builder.setInsertionPointAfter(first);
    after = builder.create<PairOp>(*loc, a, b);
    builder.setInsertionPointToStart(entry);
    start = builder.create<PairOp>(*loc, a, b);
  }
  Operation *end = builder.create<PairOp>(*loc, a, b);
  EXPECT_EQ(opsOf(entry), (std::vector<Operation *>{start, first, after, before, last, end}));

  // The point goes directly behind the op that defines the result, ahead of the ops already
  // following it.
  builder.setInsertionPointAfterValue(first.getResult());
  Operation *afterValue = builder.create<PairOp>(*loc, a, b);
  EXPECT_EQ(first->getNextNode(), afterValue);
  builder.setInsertionPointAfterValue(a);
  EXPECT_EQ(builder.create<PairOp>(*loc, a, b)->getNextNode(), start);
}

TEST_F(BuildersTest, ListenerHearsOfEveryCreation) {
  RecordingListener listener;
  builder.setListener(&listener);
  auto p = builder.create<PairOp>(*loc, a, b);
  OperationState state(*loc, "otest.sink");
  Operation *sink = builder.create(state);
  // Creating a block also moves the insertion point into it, so the op made once the listener is
  // gone lands in the new block.
  Block *block = builder.createBlock(&function.getBody(), function.getBody().end(), {i32},
                                     {*loc});
  // The builder outlives this local listener, so its pointer has to be cleared before the test
  // returns. The op created next must be absent from the recorded list.
  builder.setListener(nullptr);
  builder.create<PairOp>(*loc, a, b);
  EXPECT_EQ(listener.inserted, (std::vector<Operation *>{p, sink}));
  EXPECT_EQ(listener.blocks, (std::vector<Block *>{block}));
  EXPECT_EQ(builder.getInsertionBlock(), block);
  EXPECT_EQ(block->getArgument(0).getType(), i32);
}

TEST_F(BuildersTest, TypedCreateRunsBuildAndReturnsTheClass) {
  auto infer = builder.create<InferOp>(*loc, ValueRange{x, a});
  ASSERT_TRUE(infer);
  // No result type was passed to create, so f32 can come only from the op's own inference.
  EXPECT_EQ(infer->getResultTypes(), TypeRange({f32}));
  EXPECT_TRUE(isa<InferOp>(infer.getOperation()));
  EXPECT_FALSE(isa<PairOp>(infer.getOperation()));
  EXPECT_EQ(infer->getBlock(), entry);

  ImplicitLocOpBuilder implicit(fileLoc(12), builder);
  auto pair = implicit.create<PairOp>(a, b);
  EXPECT_EQ(pair->getLoc(), fileLoc(12));
  EXPECT_EQ(pair->getBlock(), entry);
  EXPECT_EQ(pair->getPrevNode(), infer.getOperation());
}

TEST_F(BuildersTest, FailedInferenceInABuilderStops) {
  // The statement runs in a child process, so the abort does not end this one. The pattern is a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(builder.create<InferOp>(*loc, ValueRange{}),
               "fatal error: Failed to infer result type\\(s\\):\n\"otest.infer\"");
}

TEST_F(BuildersTest, BuildingAnOpOfAnUnloadedDialectStops) {
  // The fixture's context has the test dialect loaded, so a second, bare context is needed to
  // reach this error.
  PelmoContext bare;
  OpBuilder other(&bare);
  EXPECT_DEATH(other.create<PairOp>(other.getUnknownLoc(), Value(), Value()),
               "building op 'otest.pair' but it is not registered in this context");
}

TEST_F(BuildersTest, ZeroAttributes) {
  VectorType vector = VectorType::get({4}, f32);
  VectorType intVector = VectorType::get({2}, i32);
  EXPECT_EQ(builder.getZeroAttr(i32), builder.getI32IntegerAttr(0));
  EXPECT_EQ(builder.getZeroAttr(builder.getIndexType()), builder.getIndexAttr(0));
  EXPECT_EQ(builder.getZeroAttr(f32), builder.getF32FloatAttr(0.0f));
  // Tolerates a null result, so a missing zero ends in a failed assertion instead of a crash.
  auto splat = dyn_cast_if_present<DenseElementsAttr>(builder.getZeroAttr(vector));
  ASSERT_TRUE(splat);
  EXPECT_TRUE(splat.isSplat());
  EXPECT_EQ(splat.getSplatValue<Attribute>(), builder.getF32FloatAttr(0.0f));
  auto intSplat = dyn_cast_if_present<DenseElementsAttr>(builder.getZeroAttr(intVector));
  ASSERT_TRUE(intSplat);
  EXPECT_EQ(intSplat.getSplatValue<Attribute>(), builder.getI32IntegerAttr(0));
  EXPECT_FALSE(builder.getZeroAttr(MemRefType::get({4}, f32)));
  EXPECT_FALSE(builder.getZeroAttr(builder.getFunctionType({}, {})));
  // f128 holds no values, so it has no zero or one, alone or in a vector.
  Type f128 = Float128Type::get(&ctx);
  EXPECT_FALSE(builder.getZeroAttr(f128));
  EXPECT_FALSE(builder.getOneAttr(f128));
  EXPECT_FALSE(builder.getZeroAttr(VectorType::get({2}, f128)));
}

TEST_F(BuildersTest, ModuleAndFunctionCreation) {
  ModuleOp fresh = ModuleOp::create(*loc, StringRef("m"));
  ASSERT_TRUE(fresh.getBody());
  EXPECT_TRUE(fresh.getBody()->empty());
  EXPECT_EQ(fresh.getName(), std::optional<StringRef>("m"));
  EXPECT_TRUE(succeeded(verify(fresh)));

  auto fn = func::FuncOp::create(*loc, "g", builder.getFunctionType({i32, f32}, {f32}));
  fresh.push_back(fn);
  EXPECT_TRUE(fn.isDeclaration());
  EXPECT_TRUE(succeeded(verify(fresh)));
  // The function stops being a declaration here, so it needs a terminator before the next verify.
  Block *body = fn.addEntryBlock();
  EXPECT_EQ(body->getArgumentTypes(), TypeRange({i32, f32}));
  OpBuilder inside = OpBuilder::atBlockEnd(body);
  inside.create<func::ReturnOp>(*loc, ValueRange{body->getArgument(1)});
  EXPECT_TRUE(succeeded(verify(fresh)));
  EXPECT_EQ(fn->getAttr("sym_name"), builder.getStringAttr("g"));
  // The name is an inherent attribute: getAttr finds it, the discardable dictionary does not hold
  // it.
  EXPECT_FALSE(fn->getDiscardableAttr("sym_name"));
  // Nothing owns this module, so it is freed by hand, and the function inside goes with it.
  fresh->erase();
}

TEST_F(BuildersTest, CloneThroughTheBuilderInsertsTheCopy) {
  auto p = builder.create<PairOp>(*loc, a, b);
  IRMapping mapper;
  // Seeding the mapper makes the clone read b where the original reads a. Cloning then adds the
  // original's result to the same mapper.
  mapper.map(a, b);
  Operation *copy = builder.clone(*p, mapper);
  EXPECT_EQ(copy->getPrevNode(), p.getOperation());
  EXPECT_EQ(copy->getOperand(0), b);
  EXPECT_EQ(mapper.lookup(p.getResult()), copy->getResult(0));
}

} // namespace
