//===- VerifierTest.cpp - Structural checks, order, dominance -------------===//

#include "OpTestDialect.h"

#include "pelmo/IR/Verifier.h"

using namespace pelmo;
using namespace otest;

namespace {

// Runs verify() on deliberately broken ops and functions and compares the diagnostics word for
// word with the expected texts, so both the wording and the number of messages are pinned. The
// messages gather in `messages`, which outlives a single check and has to be cleared before a
// verification whose output is compared. Detached ops are verified on their own and must be
// destroyed by hand, while ops made through `builder` sit in a function body, where order,
// dominance and terminators can be checked from `module`. Table-driven tests trace the case name,
// so a failure tells which row broke.
class VerifierTest : public OpTestBase {
protected:
  /// Verifies `op` (in no block) and returns the messages; destroys it.
  std::vector<std::string> verifyAndDestroy(Operation *op) {
    // Drops what earlier checks left behind, so the returned list holds this op's messages alone.
    messages.clear();
    // Failure is part of the helper's contract: an op that verifies fails the test here, so valid
    // ops have to be verified and destroyed by the caller.
    EXPECT_EQ(failed(verify(op)), true);
    op->destroy();
    return messages;
  }
  // Builds a detached "otest.dseg" whose group sizes are an ordinary attribute. A null `sizes`
  // leaves the attribute off altogether, which is how the "missing" case is made.
  Operation *dseg(ArrayRef<Value> operands, Attribute sizes) {
    Operation *op = createGeneric("otest.dseg", operands, {});
    if (sizes)
      op->setAttr("operandSegmentSizes", sizes);
    return op;
  }
};

// Every row must give exactly one message, so an op that breaks a structural trait may not draw a
// second complaint from a later check.
TEST_F(VerifierTest, StructuralTraitMessages) {
  struct Case {
    const char *name;
    // A factory rather than a finished op: the op comes into being only when its row runs, and
    // verifyAndDestroy() frees it in the same iteration.
    std::function<Operation *()> make;
    std::string message;
  };
  const Case cases[] = {
      {"regions", [&] { return createGeneric("otest.pair", {a, b}, {i32}, 1); },
       "'otest.pair' op requires zero regions"},
      {"no result", [&] { return createGeneric("otest.pair", {a, b}, {}); },
       "'otest.pair' op requires one result"},
      {"results on a sink", [&] { return createGeneric("otest.sink", {a}, {i32}); },
       "'otest.sink' op requires zero results"},
      {"successors",
       [&] {
         // Successors are not among the arguments createGeneric() is given here, so this op is
         // assembled by hand. Operands and result are as "otest.pair" wants them, which leaves the
         // successor as the only thing to report.
         OperationState state(*loc, "otest.pair");
         state.addOperands({a, b});
         state.addTypes(i32);
         state.addSuccessors(entry);
         return Operation::create(state);
       },
       "'otest.pair' op requires zero successors"},
      {"exact count", [&] { return createGeneric("otest.pair", {a}, {i32}); },
       "'otest.pair' op expected 2 operands, but found 1"},
      {"one operand", [&] { return createGeneric("otest.load", {a, b}, {i32}); },
       "'otest.load' op expected 1 operands, but found 2"},
      {"at least", [&] { return createGeneric("otest.infer", {}, {i32}); },
       "'otest.infer' op expected at least 1 operands, but found 0"},
      {"same type", [&] { return createGeneric("otest.pair", {a, x}, {i32}); },
       "'otest.pair' op requires all operands to have the same type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifyAndDestroy(c.make()), (std::vector<std::string>{c.message}));
  }
}

TEST_F(VerifierTest, OperandSegmentSizesAreRejectedBeforeAnythingCutsOperands) {
  struct Case {
    const char *name;
    std::vector<Value> operands;
    Attribute sizes;
    std::string message;
  };
  // The rows isolate one check each where they can. {2, -1} adds up to 1, the real operand count,
  // so only the sign check can reject it; {1, 0, 0} also adds up to 1, but has three groups where
  // the op has two. {1, 0} would be right if its elements were 32 bits wide.
  const Case cases[] = {
      {"missing", {a}, Attribute(), "'otest.dseg' op requires attribute 'operandSegmentSizes'"},
      {"wrong kind", {a}, builder.getDenseI64ArrayAttr({1, 0}),
       "'otest.dseg' op requires attribute 'operandSegmentSizes' to be a dense array of "
       "32-bit integers"},
      {"negative", {a}, builder.getDenseI32ArrayAttr({2, -1}),
       "'otest.dseg' op 'operandSegmentSizes' attribute cannot have negative elements"},
      {"group count", {a}, builder.getDenseI32ArrayAttr({1, 0, 0}),
       "'otest.dseg' op 'operandSegmentSizes' has 3 elements, but the op has 2 operand groups"},
      {"sum", {a, b}, builder.getDenseI32ArrayAttr({1, 2}),
       "'otest.dseg' op operand count (2) does not match with the total size (3) specified "
       "in attribute 'operandSegmentSizes'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifyAndDestroy(dseg(c.operands, c.sizes)),
              (std::vector<std::string>{c.message}));
  }
  // Counterpart to the failures: 2 + 0 matches the two operands, and an empty group is allowed.
  Operation *ok = dseg({a, b}, builder.getDenseI32ArrayAttr({2, 0}));
  EXPECT_TRUE(succeeded(verify(ok)));
  ok->destroy();
}

TEST_F(VerifierTest, SegmentSizesInThePropertiesRecordAreChecked) {
  // Sizes that do not add up to the operands, and a negative one, set in the
  // record the way a generic-form or bytecode reader would.
  auto op = builder.create<SegOp>(*loc, i32, a, ValueRange{b}, Value());
  // The op was built with groups of 1, 1 and 0 operands. The new sizes add up to 3 while the op
  // still has 2 operands, so the sum check must speak.
  op.getProperties().operandSegmentSizes = {1, 2, 0};
  messages.clear();
  EXPECT_TRUE(failed(verify(op)));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "'otest.seg' op operand count (2) does not match with the total "
                          "size (3) specified in attribute 'operandSegmentSizes'"}));
  // 1 + 3 - 2 is 2, the true operand count, so a check of the sum alone would let this through.
  // The negative element has to be looked for separately.
  op.getProperties().operandSegmentSizes = {1, 3, -2};
  messages.clear();
  EXPECT_TRUE(failed(verify(op)));
  EXPECT_EQ(messages, (std::vector<std::string>{"'otest.seg' op 'operandSegmentSizes' "
                                                "attribute cannot have negative elements"}));
}

// Each op here breaks rules of several stages at once, or only the last one, and the single
// expected message shows which stage runs first. Reordering the stages in the verifier changes
// these texts.
TEST_F(VerifierTest, FirstFailingStageEndsTheChecksOfAnOp) {
  struct Case {
    const char *name;
    std::function<Operation *()> make;
    std::string message;
  };
  const Case cases[] = {
      // Region, operand-count and same-type failures and a failing verify():
      // only the region check speaks.
      {"region first",
       [&] {
         Operation *op = createGeneric("otest.pair", {a, x, b}, {i32}, 1);
         op->setAttr("fail", builder.getUnitAttr());
         return op;
       },
       "'otest.pair' op requires zero regions"},
      {"traits before the hand-written verifier",
       [&] {
         // The operand count is right, but i32 and f32 differ and "fail" is set as well. The
         // trait's message alone shows that the hand-written verifier was not reached.
         Operation *op = createGeneric("otest.pair", {a, x}, {i32});
         op->setAttr("fail", builder.getUnitAttr());
         return op;
       },
       "'otest.pair' op requires all operands to have the same type"},
      {"hand-written verifier last",
       [&] {
         // Nothing structural is wrong this time, so "fail" gets its turn and the hand-written
         // verifier reports.
         Operation *op = createGeneric("otest.pair", {a, b}, {i32});
         op->setAttr("fail", builder.getUnitAttr());
         return op;
       },
       "'otest.pair' op hand-written verifier ran"},
      {"generated checks before the hand-written verifier",
       [&] {
         OperationState state(*loc, "otest.seg");
         state.addOperands({a, b});
         state.addTypes(i32);
         auto &props = state.getOrAddProperties<SegOp::Properties>();
         // 1 + 0 + 1 covers both operands, so the segment check passes and the 64-bit `count` is
         // the first thing to be rejected.
         props.operandSegmentSizes = {1, 0, 1};
         props.count = builder.getI64IntegerAttr(1);
         props.flag = builder.getUnitAttr();
         return Operation::create(state);
       },
       "'otest.seg' op attribute 'count' failed to satisfy constraint: 32-bit signless "
       "integer attribute"},
      {"segment sizes before the generated checks",
       [&] {
         OperationState state(*loc, "otest.seg");
         state.addOperands({a, b});
         state.addTypes(i32);
         auto &props = state.getOrAddProperties<SegOp::Properties>();
         // The sizes add up to 1 for two operands, and `count` has the wrong width here too. Only
         // the sizes are reported, because they are checked before the generated constraints.
         props.operandSegmentSizes = {1, 0, 0};
         props.count = builder.getI64IntegerAttr(1);
         return Operation::create(state);
       },
       "'otest.seg' op operand count (2) does not match with the total size (1) specified in "
       "attribute 'operandSegmentSizes'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifyAndDestroy(c.make()), (std::vector<std::string>{c.message}));
  }
}

// A failing op ends the checks of that op but not the walk over its siblings. The first bad op
// lacks operands as well as a result, yet adds just the result message.
TEST_F(VerifierTest, EveryFailingOpIsReported) {
  // Two bad ops and a good one in the body: both failures come out, the
  // function itself passes.
  Operation *bad1 = builder.create(OperationState(fileLoc(2), "otest.pair"));
  auto good = builder.create<PairOp>(fileLoc(3), a, b);
  auto bad2 = builder.create<PairOp>(fileLoc(4), a, b);
  bad2->setAttr("fail", builder.getUnitAttr());
  // The body needs a terminator, or a message about the block would join the two expected ones.
  builder.create<func::ReturnOp>(*loc);
  (void)bad1, (void)good;
  messages.clear();
  EXPECT_TRUE(failed(verify(module)));
  EXPECT_EQ(messages, (std::vector<std::string>{"'otest.pair' op requires one result",
                                                "'otest.pair' op hand-written verifier ran"}));
  // Verified by itself, the good op passes although the module around it has just failed.
  EXPECT_TRUE(succeeded(verify(good, /*verifyRecursively=*/false)));
}

TEST_F(VerifierTest, UseBeforeDefinitionInABlockIsReported) {
  auto first = builder.create<PairOp>(fileLoc(2), a, b);
  auto second = builder.create<PairOp>(fileLoc(3), a, first.getResult());
  builder.create<func::ReturnOp>(*loc);
  // Baseline: in this order the function is valid, so the failures below come from the moves and
  // the operand change alone.
  EXPECT_TRUE(succeeded(verify(module)));

  // `second` takes the result of `first` as operand 1, so moving `first` behind it puts the use
  // ahead of the definition. The message counts operands from zero.
  first->moveAfter(second);
  messages.clear();
  EXPECT_TRUE(failed(verify(module)));
  EXPECT_EQ(messages, (std::vector<std::string>{"operand #1 does not dominate this use"}));

  // Using an op's own result is no better.
  first->moveBefore(second);
  // `first` is back in front, so operand 1 is fine again. Operand 0 now refers to the op's own
  // result, and an op does not dominate itself.
  second->setOperand(0, second.getResult());
  messages.clear();
  EXPECT_TRUE(failed(verify(module)));
  EXPECT_EQ(messages, (std::vector<std::string>{"operand #0 does not dominate this use"}));
}

// `outer` comes earlier in the module than its use in "g", so position is not the problem: the use
// crosses a function boundary, and the message differs from the plain dominance one.
TEST_F(VerifierTest, FunctionsSeeNoValuesFromOutside) {
  auto outer = builder.create<PairOp>(*loc, a, b);
  builder.create<func::ReturnOp>(*loc);
  // Leaves the first function's body, so that "g" becomes its sibling in the module and not an op
  // nested in it.
  builder.setInsertionPointToEnd(module.getBody());
  auto inner = builder.create<func::FuncOp>(*loc, "g", builder.getFunctionType({}, {}));
  builder.setInsertionPointToEnd(inner.addEntryBlock());
  builder.create<SinkOp>(fileLoc(9), ValueRange{outer.getResult()});
  builder.create<func::ReturnOp>(*loc);
  messages.clear();
  EXPECT_TRUE(failed(verify(module)));
  EXPECT_EQ(messages, (std::vector<std::string>{"using value defined outside the region"}));
}

TEST_F(VerifierTest, FunctionBodiesAndReturnsAreChecked) {
  struct Case {
    const char *name;
    std::function<void()> fill;
    std::string message;
  };
  // The rows all fill the same entry block of @f, which is declared without results. Returning `a`
  // therefore gives 1 operand against 0, and with two returns it is the first that is not last.
  const Case cases[] = {
      {"no terminator", [&] { builder.create<PairOp>(fileLoc(2), a, b); },
       "block with no terminator, has 'otest.pair' last"},
      {"return count",
       [&] { builder.create<func::ReturnOp>(*loc, ValueRange{a}); },
       "'func.return' op has 1 operands, but enclosing function (@f) returns 0"},
      {"return not last",
       [&] {
         builder.create<func::ReturnOp>(*loc);
         builder.create<func::ReturnOp>(*loc);
       },
       "'func.return' op must be the last operation in the parent block"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row left in the shared block. Going from the back erases a user
    // before the op that defines its operand.
    while (!entry->empty())
      entry->back().erase();
    c.fill();
    messages.clear();
    EXPECT_TRUE(failed(verify(module)));
    EXPECT_EQ(messages, (std::vector<std::string>{c.message}));
  }

  // The entry block must match the signature.
  while (!entry->empty())
    entry->back().erase();
  builder.create<func::ReturnOp>(*loc);
  // Only the signature changes; the block keeps its argument types. Argument 0 is still i32 on
  // both sides, so argument 1, i32 in the block and f32 in the signature, is the first to differ.
  function.setFunctionType(builder.getFunctionType({i32, f32, f32}, {}));
  messages.clear();
  EXPECT_TRUE(failed(verify(module)));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "'func.func' op type of entry block argument #1('i32') must match "
                          "the type of the corresponding argument in function signature('f32')"}));
}

TEST_F(VerifierTest, InferredResultTypesAreComparedInRegionInvariants) {
  // The type inferred for these operands is f32, that of `x`, while the op claims i32.
  Operation *op = createGeneric("otest.infer", {x, a}, {i32});
  messages.clear();
  EXPECT_TRUE(failed(verify(op)));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "'otest.infer' op inferred type(s) 'f32' are incompatible with "
                          "return type(s) of operation 'i32'"}));
  op->destroy();

  // Lists of different lengths are incompatible (the one-result trait keeps
  // such an op from getting here, so ask the refinement directly).
  SmallVector<Type, 2> two{f32, f32};
  messages.clear();
  EXPECT_TRUE(failed(InferOp::refineReturnTypes(&ctx, fileLoc(5), ValueRange{x},
                                                DictionaryAttr(), PropertyRef(), {}, two)));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "'otest.infer' op inferred type(s) 'f32' are incompatible with "
                          "return type(s) of operation 'f32', 'f32'"}));

  // Without a location the refinement fails silently.
  SmallVector<Type, 2> given{i32};
  messages.clear();
  EXPECT_TRUE(failed(InferOp::refineReturnTypes(&ctx, std::nullopt, ValueRange{x},
                                                DictionaryAttr(), PropertyRef(), {}, given)));
  EXPECT_TRUE(messages.empty());
}

// A null operand is reported before any check could read its type (the
// same-type trait here), at the root and nested, registered or not; the
// op then prints in the generic form with the null marked.
TEST_F(VerifierTest, NullOperandsAreReportedFirst) {
  // Without this, "test.mystery" would also be open to rejection for its unknown dialect, which is
  // not what its row is about.
  ctx.allowUnregisteredDialects();
  // Nested ops are inserted in front of the return, which keeps the terminator last in its block.
  builder.setInsertionPoint(builder.create<func::ReturnOp>(*loc));
  struct Case {
    const char *name;
    std::vector<Value> operands;
    bool nested;
    const char *message;
    const char *printed;
  };
  const Case cases[] = {
      {"root, registered", {Value(), Value()}, false, "'otest.pair' op operand #0 is null",
       "%0 = \"otest.pair\"(<<NULL VALUE>>, <<NULL VALUE>>) : (<<NULL TYPE>>, <<NULL TYPE>>) "
       "-> i32"},
      {"nested, registered", {a, Value()}, true, "'otest.pair' op operand #1 is null",
       "%0 = \"otest.pair\"(%arg0, <<NULL VALUE>>) : (i32, <<NULL TYPE>>) -> i32"},
      {"unregistered", {Value()}, true, "'test.mystery' op operand #0 is null",
       "%0 = \"test.mystery\"(<<NULL VALUE>>) : (<<NULL TYPE>>) -> i32"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The operand count picks the op: rows with two operands use the registered "otest.pair", the
    // row with one uses the unregistered name.
    StringRef name = c.operands.size() == 2 ? "otest.pair" : "test.mystery";
    Operation *op = createGeneric(name, c.operands, {i32});
    if (c.nested)
      builder.insert(op);
    messages.clear();
    // A nested op is reached by walking down from the module, a root op is verified directly. Both
    // ways must give the same kind of message.
    EXPECT_TRUE(failed(verify(c.nested ? module.getOperation() : op)));
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    // Claiming that the op is verified must not change the text: the printer has to cope with null
    // operands under either setting.
    for (bool trusted : {false, true}) {
      std::string text;
      kesto::raw_string_ostream os(text);
      op->print(os, OpPrintingFlags().assumeVerified(trusted));
      EXPECT_EQ(os.str(), c.printed);
    }
    // An op in a block has to be unlinked as well as freed, which erase() does; destroy() is for
    // one that is in no block.
    if (c.nested)
      op->erase();
    else
      op->destroy();
  }
}

/// Registers no op; loaded on demand only.
class LateDialect : public Dialect {
public:
  explicit LateDialect(PelmoContext *context)
      : Dialect(getDialectNamespace(), context, TypeID::get<LateDialect>()) {}
  static constexpr StringRef getDialectNamespace() { return "late"; }
};

/// Registers no op and accepts any name of its namespace.
class LaxDialect : public Dialect {
public:
  explicit LaxDialect(PelmoContext *context)
      : Dialect(getDialectNamespace(), context, TypeID::get<LaxDialect>()) {
    // This is the one difference from LateDialect, and it is why "lax.mystery" verifies whatever
    // the context's flag says.
    allowUnknownOperations();
  }
  static constexpr StringRef getDialectNamespace() { return "lax"; }
};

TEST_F(VerifierTest, UnregisteredOpsNeedPermission) {
  // One dialect is loaded right away and the other merely registered, so that the "late" row meets
  // a dialect the context knows by name but has not loaded.
  ctx.getOrLoadDialect<LaxDialect>();
  ctx.registerDialect<LateDialect>();
  const std::string unknownDialect =
      "operation 'test.mystery' of unregistered dialect ('test') is not allowed; allow "
      "unregistered dialects to accept it";
  // Builds the message for an unknown name in a known dialect: "late" gives operation
  // 'late.mystery' found in dialect ('late').
  auto typo = [](StringRef ns) {
    return "unregistered operation '" + ns.str() + ".mystery' found in dialect ('" +
           ns.str() + "') that does not allow unknown operations";
  };
  struct Case {
    const char *name;
    bool allowUnregistered;
    std::string message; // empty: verifies
  };
  const Case cases[] = {
      {"test.mystery", false, unknownDialect},
      {"test.mystery", true, ""},
      // The flag is about unknown dialects, not unknown names of known ones,
      // also of a dialect that is registered and not loaded yet.
      {"otest.mystery", false, typo("otest")},
      {"otest.mystery", true, typo("otest")},
      {"late.mystery", true, typo("late")},
      {"lax.mystery", false, ""},
      {"lax.mystery", true, ""},
  };
  for (const Case &c : cases) {
    // Names occur twice in the table, so the trace adds the flag to tell the rows apart.
    SCOPED_TRACE(std::string(c.name) + (c.allowUnregistered ? " allowed" : ""));
    // Set for every row, since the context is shared and a permission granted by one row would
    // otherwise carry over to the next.
    ctx.allowUnregisteredDialects(c.allowUnregistered);
    Operation *op = createGeneric(c.name, {a}, {});
    // verifyAndDestroy() insists on a failure, so rows that verify are checked here and destroy
    // their op themselves.
    if (c.message.empty()) {
      messages.clear();
      EXPECT_TRUE(succeeded(verify(op)));
      EXPECT_TRUE(messages.empty());
      op->destroy();
    } else {
      EXPECT_EQ(verifyAndDestroy(op), (std::vector<std::string>{c.message}));
    }
  }
}

} // namespace
