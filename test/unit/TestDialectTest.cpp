//===- TestDialectTest.cpp - Effects and inference of the test ops --------===//
//
// What the IR text cannot show: which test ops are pure, which memory
// effects the others declare and on which operand, and that building an op
// with an inferred result type goes through its interface.
//
//===----------------------------------------------------------------------===//

#include "TestDialect.h"

#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelmo;

namespace {

class TestDialectTest : public ::testing::Test {
protected:
  TestDialectTest() {
    ctx.getOrLoadDialect<func::FuncDialect>();
    test::loadTestDialect(ctx);
  }

  /// The first op named `name` in `module`.
  static Operation *find(ModuleOp module, StringRef name) {
    Operation *found = nullptr;
    module.getOperation()->walk([&](Operation *op) {
      if (!found && op->getName().getStringRef() == name)
        found = op;
    });
    return found;
  }

  PelmoContext ctx;
};

TEST_F(TestDialectTest, EffectsAndPurity) {
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(
      "func.func @f(%m: memref<4xf32>, %i: index, %a: i32, %x: i16) {\n"
      "  %0 = test.add %a, %a : i32\n"
      "  %1 = test.widen %x : i16\n"
      "  %2 = test.access %m[%i] : memref<4xf32>\n"
      "  test.store %2, %m[%i] : memref<4xf32>\n"
      "  func.return\n"
      "}\n",
      &ctx, "effects");
  ASSERT_TRUE(module);

  struct Case {
    const char *op;
    bool pure;
    bool readOnly;
    // The single declared effect, if any: whether it writes, and its operand.
    int effectOperand; // -1: no effect
    bool writes;
  };
  const Case cases[] = {
      {"test.add", true, true, -1, false},
      {"test.widen", true, true, -1, false},
      {"test.access", false, true, 0, false},
      {"test.store", false, false, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    Operation *op = find(module.get(), c.op);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(isPure(op), c.pure);
    EXPECT_EQ(hasOnlyReadEffects(op), c.readOnly);

    auto iface = dyn_cast<MemoryEffectOpInterface>(op);
    ASSERT_TRUE(iface);
    SmallVector<MemoryEffects::EffectInstance, 2> effects;
    iface.getEffects(effects);
    if (c.effectOperand < 0) {
      EXPECT_TRUE(effects.empty());
      continue;
    }
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(isa<MemoryEffects::Write>(effects[0].getEffect()), c.writes);
    EXPECT_EQ(isa<MemoryEffects::Read>(effects[0].getEffect()), !c.writes);
    ASSERT_NE(effects[0].getOpOperand(), nullptr);
    EXPECT_EQ(effects[0].getOpOperand()->getOperandNumber(), unsigned(c.effectOperand));
    EXPECT_EQ(effects[0].getResource(), SideEffects::DefaultResource::get());
  }
}

/// The dead-op check for callers that hold an op's memory model and its
/// terminator answer agrees with the one that looks both up itself.
TEST_F(TestDialectTest, TriviallyDeadWithTheModelAtHand) {
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(
      "func.func @f(%m: memref<4xf32>, %i: index, %a: i32) -> i32 {\n"
      "  %0 = test.add %a, %a : i32\n"
      "  %1 = test.add %0, %a : i32\n"
      "  %2 = test.access %m[%i] : memref<4xf32>\n"
      "  %3 = test.access %m[%i] : memref<4xf32>\n"
      "  test.store %3, %m[%i] : memref<4xf32>\n"
      "  func.return %0 : i32\n"
      "}\n",
      &ctx, "dead");
  ASSERT_TRUE(module);
  int dead = 0, alive = 0;
  module->walk([&](Operation *op) {
    auto *model = op->getName().getInterface<MemoryEffectOpInterface>();
    if (!model)
      return;
    SCOPED_TRACE(op->getName().getStringRef().str());
    bool expected = wouldOpBeTriviallyDead(op);
    EXPECT_EQ(wouldOpBeTriviallyDead(MemoryEffectOpInterface(op, model),
                                     op->mightHaveTrait<OpTrait::IsTerminator>()),
              expected);
    ++(isOpTriviallyDead(op) ? dead : alive);
  });
  // Unused pure and read-only ops on one side; used ones, the store and the
  // return on the other (the used ones would be dead but for their uses).
  EXPECT_EQ(dead, 2);
  EXPECT_EQ(alive, 4);
}

TEST_F(TestDialectTest, BuilderInfersResultType) {
  OpBuilder builder(&ctx);
  Location loc = builder.getUnknownLoc();
  OwningOpRef<ModuleOp> module(ModuleOp::create(loc));
  builder.setInsertionPointToEnd(module.get().getBody());
  auto function = builder.create<func::FuncOp>(
      loc, "f", builder.getFunctionType({builder.getI16Type()}, {}));
  Block *entry = function.addEntryBlock();
  builder.setInsertionPointToEnd(entry);

  auto widen = builder.create<test::WidenOp>(loc, entry->getArgument(0));
  auto twice = builder.create<test::WidenOp>(loc, widen.getResult());
  EXPECT_EQ(twice.getResult().getType(), builder.getI64Type());
  EXPECT_TRUE(dyn_cast<InferTypeOpInterface>(widen.getOperation()));
  EXPECT_FALSE(dyn_cast<InferTypeOpInterface>(
      builder.create<test::AddOp>(loc, widen.getResult(), widen.getResult()).getOperation()));
  builder.create<func::ReturnOp>(loc, ValueRange());
  EXPECT_TRUE(succeeded(verify(module.get().getOperation())));
}

} // namespace
