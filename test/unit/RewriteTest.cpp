//===- RewriteTest.cpp - Patterns, the rewriter, matchers, fold utilities -===//
//
// The C++ side of rewriting: pattern identity and ordering, what a rewriter
// tells its listener, constant matching, the index-list fold utilities and
// the canonicaliser's limits. The IR-level results of canonicalisation are
// tested through the driver (test/ir/canonicalize).
//
//===----------------------------------------------------------------------===//

#include "rewrite/TestRewriteDialect.h"

#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/FoldUtils.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"
#include "pelmo/Rewrite/Matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmo;

namespace {

// Tries out patterns, rewriters, matchers and fold helpers, mostly by parsing a small module from
// text, picking ops or returned values out of it, and comparing the outcome with a table of cases.
// RecordingListener turns notifications into text so that their order can be compared as a list.
// The patterns that always fail serve the tests of identity and ordering, where nothing is
// applied. Each test has its own context, filled with dialects by the constructor before any
// parsing. Modules refer to that context, so tests hold them as locals that die before the
// fixture.
class RewriteTest : public ::testing::Test {
protected:
  RewriteTest() {
    loadAllDialects(ctx);
    test::loadRewriteTestDialect(ctx);
  }

  OwningOpRef<ModuleOp> parse(StringRef text) {
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &ctx, "input");
    // A fatal assertion cannot be used in a function that returns a value, so after a parse error
    // the failure is recorded and a null module goes back to the caller.
    EXPECT_TRUE(module) << text.str();
    return module;
  }

  /// The first op named `name` under `root`.
  static Operation *find(Operation *root, StringRef name) {
    Operation *found = nullptr;
    // The walk is not cut short; the `!found` test keeps the first hit and ignores later ones. The
    // result is null when no op has the name, and callers that dereference it rely on their own IR
    // text to contain the op.
    root->walk([&](Operation *op) {
      if (!found && op->getName().getStringRef() == name)
        found = op;
    });
    return found;
  }

  /// The value returned by the first func.return under `root`.
  static Value returned(Operation *root, unsigned index = 0) {
    // Tests return the values they want to examine, so an operand index is enough to reach a value
    // without searching for the op that defines it.
    return find(root, "func.return")->getOperand(index);
  }

  PelmoContext ctx;
};

/// Writes down every notification as one line of text.
struct RecordingListener : public RewriterBase::Listener {
  std::vector<std::string> events;

  void notifyOperationInserted(Operation *op, OpBuilder::InsertPoint) override {
    events.push_back("inserted " + op->getName().getStringRef().str());
  }
  void notifyOperationModified(Operation *op) override {
    events.push_back("modified " + op->getName().getStringRef().str());
  }
  void notifyOperationReplaced(Operation *op, ValueRange) override {
    events.push_back("replaced " + op->getName().getStringRef().str());
  }
  void notifyOperationErased(Operation *op) override {
    events.push_back("erased " + op->getName().getStringRef().str());
  }
  void notifyMatchFailure(Location loc, function_ref<void(Diagnostic &)> reason) override {
    // The reason arrives as a callback that writes into a diagnostic. This one is local and never
    // emitted; it only collects the text.
    Diagnostic diag(loc, DiagnosticSeverity::Remark);
    reason(diag);
    auto fileLoc = dyn_cast<FileLineColLoc>(loc);
    events.push_back("failure@" + std::to_string(fileLoc ? fileLoc.getLine() : 0) + ": " +
                     diag.str());
  }
};

//===----------------------------------------------------------------------===//
// Patterns and pattern sets
//===----------------------------------------------------------------------===//

struct UnnamedPattern : public OpRewritePattern<testrw::WaitOp> {
  using OpRewritePattern::OpRewritePattern;
  LogicalResult matchAndRewrite(testrw::WaitOp, PatternRewriter &) const override {
    return failure();
  }
};

struct NamedPattern : public OpRewritePattern<testrw::WaitOp> {
  // The list in the base constructor call names the ops this pattern may generate, which
  // PatternIdentity sees as a count of 1. Patterns that give no list report 0.
  NamedPattern(PelmoContext *context, unsigned benefit)
      : OpRewritePattern(context, benefit, {"testrw.barrier"}) {
    // A name set here is the one reported later, in place of the class name that UnnamedPattern
    // ends up with.
    setDebugName("named");
  }
  LogicalResult matchAndRewrite(testrw::WaitOp, PatternRewriter &) const override {
    return failure();
  }
};

struct AnyOpPattern : public RewritePattern {
  // With the any-op tag the pattern has no root kind, so a frozen set has to offer it for every op
  // name, merged by benefit with the patterns rooted at that name.
  AnyOpPattern(PelmoContext *context, PatternBenefit benefit)
      : RewritePattern(MatchAnyOpTypeTag(), benefit, context) {}
  LogicalResult matchAndRewrite(Operation *, PatternRewriter &) const override {
    return failure();
  }
};

/// A pattern rooted at every op with memory effects (through the
/// interface); it marks each op it sees.
struct MarkEffectOps : public OpInterfaceRewritePattern<MemoryEffectOpInterface> {
  using OpInterfaceRewritePattern::OpInterfaceRewritePattern;
  LogicalResult matchAndRewrite(MemoryEffectOpInterface op,
                                PatternRewriter &rewriter) const override {
    Operation *operation = op.getOperation();
    // The mark is also what ends the rewriting. Without this check the pattern would succeed on
    // the same op again and again, and the greedy driver would not converge.
    if (operation->hasAttr("seen"))
      return failure();
    // The change is wrapped so that the rewriter can report it; setting the attribute directly
    // would bypass the listener.
    rewriter.modifyOpInPlace(operation,
                             [&] { operation->setAttr("seen", rewriter.getUnitAttr()); });
    return success();
  }
};

// The root op of a function pattern comes from the type of its first parameter, here
// testrw.barrier.
LogicalResult noMatch(testrw::BarrierOp, PatternRewriter &) { return failure(); }

TEST_F(RewriteTest, PatternIdentity) {
  RewritePatternSet set(&ctx);
  set.add<UnnamedPattern>(&ctx);
  set.add<NamedPattern>(&ctx, 3u);
  // A pattern handed over ready-made must end up with the same class-derived debug name as one
  // built by `add<T>`, as the third expected row shows.
  set.add(std::make_unique<UnnamedPattern>(&ctx));
  set.add(noMatch);
  testrw::SubOp::getCanonicalizationPatterns(set, &ctx);
  // The loop below runs to the size of the set and indexes `expected` with it, so a set larger
  // than the five rows must stop the test here.
  ASSERT_EQ(set.size(), 5u);

  struct Expected {
    const char *root;
    unsigned benefit;
    const char *debugName; // exact, or (with a leading '~') contained
    size_t generated;
  } expected[] = {
      {"testrw.wait", 1, "(anonymous namespace)::UnnamedPattern", 0},
      {"testrw.wait", 3, "named", 1},
      {"testrw.wait", 1, "(anonymous namespace)::UnnamedPattern", 0},
      // Function patterns keep no debug name.
      {"testrw.barrier", 1, "", 0},
      {"testrw.sub", 1, "~SubOfConstant", 0},
  };
  for (size_t i = 0; i < set.size(); ++i) {
    const RewritePattern &pattern = *set.getNativePatterns()[i];
    SCOPED_TRACE(i);
    // Fatal because the optional is dereferenced in the next check.
    ASSERT_TRUE(pattern.getRootKind().has_value());
    EXPECT_EQ(pattern.getRootKind()->getStringRef(), expected[i].root);
    EXPECT_EQ(pattern.getBenefit().getBenefit(), expected[i].benefit);
    EXPECT_EQ(pattern.getContext(), &ctx);
    EXPECT_EQ(pattern.getGeneratedOps().size(), expected[i].generated);
    EXPECT_TRUE(pattern.getDebugLabels().empty());
    StringRef name = expected[i].debugName;
    // The marker is dropped before the search, so "~SubOfConstant" passes for any debug name that
    // contains "SubOfConstant", whatever namespace stands before it.
    if (name.startswith("~"))
      EXPECT_NE(pattern.getDebugName().find(name.drop_front()), StringRef::npos)
          << pattern.getDebugName().str();
    else
      EXPECT_EQ(pattern.getDebugName(), name);
  }
}

TEST_F(RewriteTest, FrozenSetOrdersByBenefitThenInsertion) {
  RewritePatternSet set(&ctx);
  set.add<NamedPattern>(&ctx, 1u);
  set.add<AnyOpPattern>(&ctx, PatternBenefit(2));
  set.add<NamedPattern>(&ctx, 3u);
  set.add<NamedPattern>(&ctx, 2u);
  set.add(std::make_unique<NamedPattern>(&ctx, 5u));
  // `back()` is the pattern with benefit 5 added just above, so this has to come before the next
  // `add`. Its name plays no part in the order checked below.
  set.getNativePatterns().back()->setDebugName("never");
  // Cannot match: dropped.
  set.add<AnyOpPattern>(&ctx, PatternBenefit::impossibleToMatch());
  // The addresses are taken before the set is moved away. They stay valid because the patterns
  // live on the heap and only their ownership passes to the frozen set.
  std::vector<const RewritePattern *> added;
  for (auto &pattern : set.getNativePatterns())
    added.push_back(pattern.get());

  FrozenRewritePatternSet frozen(std::move(set));
  OperationName wait("testrw.wait", &ctx);
  // Begin and end come from two separate calls, which works because `getPatterns` returns a view
  // of a stored list and does not build a new one.
  std::vector<const RewritePattern *> forWait(frozen.getPatterns(wait).begin(),
                                              frozen.getPatterns(wait).end());
  // By benefit the order is 5, 3, 2, 2, 1. The tie at 2 goes to `added[1]`, which was inserted
  // before `added[3]`, even though it has no root of its own. The impossible pattern, `added[5]`,
  // is absent.
  EXPECT_EQ(forWait, (std::vector<const RewritePattern *>{added[4], added[2], added[1],
                                                          added[3], added[0]}));
  // Other ops see only the pattern of any root.
  ArrayRef<const RewritePattern *> forAdd =
      frozen.getPatterns(OperationName("testrw.add", &ctx));
  ASSERT_EQ(forAdd.size(), 1u);
  EXPECT_EQ(forAdd.front(), added[1]);
}

TEST_F(RewriteTest, InterfaceRootedPatternReachesEveryImplementingOp) {
  // The load's result is returned, which keeps it in use, so it cannot be dropped as dead before
  // the test looks for its mark.
  OwningOpRef<ModuleOp> module = parse(
      "func.func @f(%m: memref<4xi32>, %v: i32) -> i32 {\n"
      "  %0 = \"testrw.load\"(%m) : (memref<4xi32>) -> i32\n"
      "  \"testrw.store\"(%v, %m) : (i32, memref<4xi32>) -> ()\n"
      "  \"testrw.barrier\"() : () -> ()\n"
      "  func.return %0 : i32\n"
      "}\n");
  RewritePatternSet set(&ctx);
  set.add<MarkEffectOps>(&ctx);
  ASSERT_TRUE(succeeded(applyPatternsGreedily(module->getOperation(),
                                              FrozenRewritePatternSet(std::move(set)))));
  // The expected marks follow the interface and not the dialect: func.return is reached although
  // it is no testrw op, while testrw.barrier is skipped.
  struct Case {
    const char *op;
    bool seen;
  } cases[] = {{"testrw.load", true},
               {"testrw.store", true},
               {"func.return", true},
               {"testrw.barrier", false},
               {"func.func", false}};
  for (const Case &c : cases)
    EXPECT_EQ(find(module->getOperation(), c.op)->hasAttr("seen"), c.seen) << c.op;
}

//===----------------------------------------------------------------------===//
// What the rewriter tells its listener
//===----------------------------------------------------------------------===//

TEST_F(RewriteTest, MatchFailureReasonsReachTheListener) {
  struct Case {
    const char *body;
    const char *reason;
  } cases[] = {
      {"%r = testrw.sub %x, %x : i32", "failure@2: subtrahend is not a constant integer"},
      {"%r = testrw.negate %x : i32", "failure@2: operand not defined by a testrw.negate"},
      {"%v = arith.constant dense<1> : vector<2xi32>\n"
       "  %r = testrw.sub %w, %v : vector<2xi32>",
       "failure@3: no scalar constant of type 'vector<2xi32>'"},
      {"\"testrw.barrier\"() : () -> ()\n  %r = testrw.add %x, %x : i32",
       "failure@2: not followed by a testrw.barrier"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    OwningOpRef<ModuleOp> module =
        parse("func.func @f(%x: i32, %w: vector<2xi32>) {\n  " + std::string(c.body) +
              "\n  func.return\n}\n");
    RecordingListener listener;
    GreedyRewriteConfig config;
    config.listener = &listener;
    // The result %r has no users in these bodies, so with dead-op removal on, the op could vanish
    // before a pattern is tried on it.
    config.removeDeadOps = false;
    // A pattern that does not match is no error for the canonicaliser: the run still converges and
    // succeeds.
    ASSERT_TRUE(succeeded(canonicalize(module->getOperation(), config)));
    std::vector<std::string> failures;
    for (const std::string &event : listener.events)
      if (StringRef(event).startswith("failure@"))
        failures.push_back(event);
    ASSERT_FALSE(failures.empty());
    // Only the first reason is compared, because further patterns or later visits may add more
    // failures after it.
    EXPECT_EQ(failures.front(), c.reason);
  }
}

TEST_F(RewriteTest, RewriterNotifications) {
  const char *ir = "func.func @f(%x: i32) -> i32 {\n"
                   "  %0 = testrw.negate %x : i32\n"
                   "  %1 = testrw.negate %0 : i32\n"
                   "  %2 = testrw.add %1, %1 : i32\n"
                   "  func.return %2 : i32\n"
                   "}\n";
  using Events = std::vector<std::string>;
  struct Case {
    const char *name;
    // A plain function pointer is enough because the lambdas capture nothing; everything they need
    // comes from the rewriter and the root.
    void (*change)(IRRewriter &, Operation *root);
    Events events;
  } cases[] = {
      {"modifyOpInPlace",
       [](IRRewriter &rewriter, Operation *root) {
         Operation *add = find(root, "testrw.add");
         rewriter.modifyOpInPlace(add, [&] { add->setAttr("tag", rewriter.getUnitAttr()); });
       },
       Events{"modified testrw.add"}},
      {"replaceOp by values: the users, then the op",
       [](IRRewriter &rewriter, Operation *root) {
         // The first operand of the add is %1, the outer negate, and `inner` is %0. It must be
         // read now, since the outer negate is gone after the replacement.
         Operation *second = find(root, "testrw.add")->getOperand(0).getDefiningOp();
         Value inner = second->getOperand(0);
         // The add uses %1 for both operands, and each replaced use is reported, hence two
         // "modified testrw.add" events. The erasure comes last, when no use is left.
         rewriter.replaceOp(second, ValueRange(inner));
       },
       Events{"replaced testrw.negate", "modified testrw.add", "modified testrw.add",
              "erased testrw.negate"}},
      {"replaceOpWithNewOp",
       [](IRRewriter &rewriter, Operation *root) {
         Operation *add = find(root, "testrw.add");
         // The new op is created at the current insertion point, so this must be set first. Placed
         // before the add, the testrw.sub also comes before the func.return that takes over its
         // result.
         rewriter.setInsertionPoint(add);
         rewriter.replaceOpWithNewOp<testrw::SubOp>(add, add->getOperand(0), add->getOperand(1));
       },
       Events{"inserted testrw.sub", "replaced testrw.add", "modified func.return",
              "erased testrw.add"}},
      {"eraseOp of a function: nested ops first",
       [](IRRewriter &rewriter, Operation *root) {
         // The ops of the body are reported in block order and the function itself after them, so
         // a listener can drop its record of a nested op while the parent still exists.
         rewriter.eraseOp(find(root, "func.func"));
       },
       Events{"erased testrw.negate", "erased testrw.negate", "erased testrw.add",
              "erased func.return", "erased func.func"}},
      {"start and cancel: nothing to report",
       [](IRRewriter &rewriter, Operation *root) {
         Operation *add = find(root, "testrw.add");
         // Starting a modification reports nothing by itself. The event belongs to its completion,
         // so a cancelled one leaves the list empty.
         rewriter.startOpModification(add);
         rewriter.cancelOpModification(add);
       },
       Events{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each case because the changes are destructive: one of them erases the whole
    // function.
    OwningOpRef<ModuleOp> module = parse(ir);
    RecordingListener listener;
    IRRewriter rewriter(&ctx, &listener);
    c.change(rewriter, module->getOperation());
    EXPECT_EQ(listener.events, c.events);
  }
}

TEST_F(RewriteTest, NotifyMatchFailureWithoutRewriteListenerIsSilent) {
  OwningOpRef<ModuleOp> module = parse("func.func @f() {\n  func.return\n}\n");
  // A plain builder listener is not told, and failure is returned anyway.
  struct Plain : OpBuilder::Listener {
  } plain;
  // A rewriter accepts a listener of the plain builder kind, but only the rewriter kind has a hook
  // for match failures. The call must therefore work without one.
  IRRewriter rewriter(&ctx, &plain);
  EXPECT_TRUE(failed(rewriter.notifyMatchFailure(module->getLoc(), "ignored")));
  // The second rewriter has no listener at all, and this call passes an op where the one above
  // passes a location.
  IRRewriter silent(&ctx);
  EXPECT_TRUE(failed(silent.notifyMatchFailure(module->getOperation(), "ignored")));
  // The cast to the builder's listener type comes first because that is the type the check starts
  // from. A null result is how a plain listener is told from a rewriter's.
  EXPECT_EQ(dyn_cast<RewriterBase::Listener>(static_cast<OpBuilder::Listener *>(&plain)),
            nullptr);
}

//===----------------------------------------------------------------------===//
// Constant matching
//===----------------------------------------------------------------------===//

TEST_F(RewriteTest, ConstantIntMatching) {
  OwningOpRef<ModuleOp> module = parse(
      "func.func @f(%arg: i32) -> (i32, index, vector<4xi32>, vector<2xi32>, f32, i32, "
      "vector<4xf32>, i1, i32) {\n"
      "  %0 = testrw.constant -7 : i32\n"
      "  %1 = arith.constant 12 : index\n"
      "  %2 = arith.constant dense<5> : vector<4xi32>\n"
      "  %3 = arith.constant dense<[1, 2]> : vector<2xi32>\n"
      "  %4 = arith.constant 1.5 : f32\n"
      "  %5 = testrw.add %arg, %arg : i32\n"
      "  %6 = arith.constant dense<0.0> : vector<4xf32>\n"
      "  %7 = arith.constant true\n"
      "  func.return %0, %1, %2, %3, %4, %5, %6, %7, %arg : i32, index, vector<4xi32>, "
      "vector<2xi32>, f32, i32, vector<4xf32>, i1, i32\n"
      "}\n");
  ASSERT_TRUE(module);
  struct Case {
    // Value and width are compared only for integer matches; elsewhere the zeros are filler. A
    // splat counts as its single element, so operand 2 binds 5 with 32 bits, while [1, 2] has no
    // single value and matches only as a constant. The index constant binds 64 bits. The i1 true
    // is one set bit, which reads as -1 when sign-extended.
    unsigned operand;
    bool isConstant;    // m_Constant()
    bool isConstantInt; // m_ConstantInt()
    int64_t value;      // bound APInt, sign-extended
    unsigned width;
  } cases[] = {
      {0, true, true, -7, 32},  {1, true, true, 12, 64},  {2, true, true, 5, 32},
      {3, true, false, 0, 0},   {4, true, false, 0, 0},   {5, false, false, 0, 0},
      {6, true, false, 0, 0},   {7, true, true, -1, 1},   {8, false, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operand);
    Value value = returned(module->getOperation(), c.operand);
    Attribute attr;
    EXPECT_EQ(matchPattern(value, m_Constant(&attr)), c.isConstant);
    // The attribute must be bound exactly when the match succeeds, so a caller may test it for
    // null after a failed match.
    EXPECT_EQ(bool(attr), c.isConstant);
    EXPECT_EQ(matchPattern(value, m_ConstantInt()), c.isConstantInt);
    APInt bound;
    // Matching with and without a place to bind has to agree. This check is fatal because the
    // lines below read `bound`.
    ASSERT_EQ(matchPattern(value, m_ConstantInt(&bound)), c.isConstantInt);
    if (c.isConstantInt) {
      EXPECT_EQ(bound.getSExtValue(), c.value);
      EXPECT_EQ(bound.getBitWidth(), c.width);
    }
  }
  // The zero and one matchers look through splats too.
  EXPECT_FALSE(matchPattern(returned(module->getOperation(), 2), m_Zero()));
  EXPECT_TRUE(matchPattern(returned(module->getOperation(), 2), m_NonZero()));
}

//===----------------------------------------------------------------------===//
// Fold utilities
//===----------------------------------------------------------------------===//

TEST_F(RewriteTest, FoldDynamicIndexList) {
  OwningOpRef<ModuleOp> module = parse(
      "func.func @f(%a: index) -> (index, index, index, index) {\n"
      "  %0 = testrw.constant 8 : index\n"
      "  %1 = testrw.constant 0 : index\n"
      "  %2 = testrw.constant -3 : index\n"
      "  func.return %0, %1, %2, %a : index, index, index, index\n"
      "}\n");
  // The return fixes the order of the values: 8, 0, -3 and the function argument, which is no
  // constant and so can never fold.
  Operation *ret = find(module->getOperation(), "func.return");
  Value c8 = ret->getOperand(0), c0 = ret->getOperand(1), cm3 = ret->getOperand(2),
        a = ret->getOperand(3);
  constexpr int64_t D = ShapedType::kDynamic;

  // Static list [D, 2, D, D, D] with values c8, c0, cm3, a.
  const int64_t staticList[] = {D, 2, D, D, D};
  // Each D takes the next value in order, so positions 0, 2, 3 and 4 belong to c8, c0, cm3 and a.
  // Position 1 is the static 2 and takes none.
  SmallVector<Value, 4> values = {c8, c0, cm3, a};
  struct Case {
    // The flags hold back constants that would break a rule of the list. With `onlyNonNegative`
    // the -3 stays a value and with `onlyNonZero` the 0 does, so with both set only the 8 folds:
    // [8, 2, D, D, D] with three values left.
    bool onlyNonNegative, onlyNonZero;
    bool changed;
    std::vector<int64_t> staticAfter;
    unsigned valuesAfter;
  } cases[] = {
      {false, false, true, {8, 2, 0, -3, D}, 1},
      {true, false, true, {8, 2, 0, D, D}, 2},
      {false, true, true, {8, 2, D, -3, D}, 2},
      {true, true, true, {8, 2, D, D, D}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.onlyNonNegative) + std::to_string(c.onlyNonZero));
    // Rebuilt for each case because the fold below rewrites the list in place.
    SmallVector<OpFoldResult, 4> mixed = getMixedValues(staticList, values, &ctx);
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_TRUE(mixed[1].is<IntegerAttr>());
    EXPECT_TRUE(mixed[1].get<IntegerAttr>().getType().isIndex());
    // Position 3 holds the third marker, so it must carry the third value even though the static
    // entry at position 1 lies before it.
    EXPECT_EQ(mixed[3].get<Value>(), cm3);

    EXPECT_EQ(succeeded(foldDynamicIndexList(mixed, c.onlyNonNegative, c.onlyNonZero)),
              c.changed);
    SmallVector<Value, 4> dynamicAfter;
    SmallVector<int64_t, 4> staticAfter;
    // This is the reverse of `getMixedValues`: a constant entry goes to the static list, and a
    // value leaves a D there and is appended to the dynamic list. Both lists must be empty
    // beforehand, since results are added at the end.
    dispatchIndexOpFoldResults(mixed, dynamicAfter, staticAfter);
    EXPECT_EQ(std::vector<int64_t>(staticAfter.begin(), staticAfter.end()), c.staticAfter);
    ASSERT_EQ(dynamicAfter.size(), c.valuesAfter);
    // The argument stands last in every case because splitting keeps the order of the values.
    EXPECT_EQ(dynamicAfter.back(), a);
    // What is left folds no further.
    EXPECT_TRUE(failed(foldDynamicIndexList(mixed, c.onlyNonNegative, c.onlyNonZero)));
  }

  // Lists that disagree never read past either: a marker without a value
  // stays a marker, a value without a marker is not read.
  const int64_t twoMarkers[] = {D, 4, D};
  SmallVector<Value, 1> one = {a};
  // The first marker takes the only value. The last finds none left and comes back as D from the
  // split, so the static list is unchanged while the dynamic one has a single entry.
  SmallVector<OpFoldResult, 4> shortMixed = getMixedValues(twoMarkers, one, &ctx);
  SmallVector<Value, 4> dyn;
  SmallVector<int64_t, 4> sta;
  dispatchIndexOpFoldResults(shortMixed, dyn, sta);
  EXPECT_EQ(std::vector<int64_t>(sta.begin(), sta.end()), (std::vector<int64_t>{D, 4, D}));
  EXPECT_EQ(dyn.size(), 1u);
  const int64_t noMarkers[] = {4};
  // The list has no marker, so the four values are ignored and only the static 4 produces an
  // entry.
  EXPECT_EQ(getMixedValues(noMarkers, values, &ctx).size(), 1u);

  // Either form of constant gives its number: a value defined by a constant op, or an integer
  // attribute. A function argument, a string attribute and an empty result all give no value
  // instead of failing.
  struct Constant {
    OpFoldResult ofr;
    std::optional<int64_t> value;
  } constants[] = {{c8, 8},
                   {a, std::nullopt},
                   {IntegerAttr::get(IndexType::get(&ctx), 5), 5},
                   {StringAttr::get(&ctx, "x"), std::nullopt},
                   {OpFoldResult(), std::nullopt}};
  for (const Constant &c : constants) {
    EXPECT_EQ(getConstantIntValue(c.ofr), c.value);
    // Of these entries only `c8` equals 8. Those without a value must answer false, which the
    // comparison with a filled optional also yields.
    EXPECT_EQ(isConstantIntValue(c.ofr, 8), c.value == std::optional<int64_t>(8));
  }
  // A value defined by a constant turns into its attribute, while one with no known constant is
  // passed through unchanged.
  EXPECT_TRUE(getAsOpFoldResult(c0).is<IntegerAttr>());
  EXPECT_EQ(getAsOpFoldResult(a).get<Value>(), a);
}

//===----------------------------------------------------------------------===//
// The canonicaliser's limits
//===----------------------------------------------------------------------===//

TEST_F(RewriteTest, NonConvergenceIsReportedWithTheLimit) {
  struct Case {
    // Each case switches one of the two limits off, so the message shows which one stopped the
    // run: "after" counts iterations, "within" counts rewrites.
    int64_t maxIterations, maxNumRewrites;
    const char *message;
  } cases[] = {
      {10, GreedyRewriteConfig::kNoLimit, "canonicalization did not converge after 10 iterations"},
      {3, GreedyRewriteConfig::kNoLimit, "canonicalization did not converge after 3 iterations"},
      {GreedyRewriteConfig::kNoLimit, 50, "canonicalization did not converge within 50 rewrites"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    OwningOpRef<ModuleOp> module =
        parse("module {\n  func.func @f() {\n    \"testrw.flip\"() : () -> ()\n"
              "    func.return\n  }\n}\n");
    std::vector<std::string> errors;
    // Returning success marks the diagnostic as handled. The handler writes to `errors`, which is
    // declared before it and so outlives it.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      errors.push_back(diag.str());
      return success();
    });
    GreedyRewriteConfig config;
    config.maxIterations = c.maxIterations;
    config.maxNumRewrites = c.maxNumRewrites;
    bool changed = false;
    EXPECT_TRUE(failed(canonicalize(module->getOperation(), config, &changed)));
    // The changes made before the limit was reached stay in the module, so a failed run still has
    // to report them.
    EXPECT_TRUE(changed);
    // Comparing the whole list also checks that the failure is reported once and not again for
    // each iteration.
    EXPECT_EQ(errors, std::vector<std::string>{c.message});
  }
}

TEST_F(RewriteTest, OneIterationFinishesWhatItsChangesStart) {
  // Each change puts the ops it affects back on the worklist, so every case
  // is done within the first iteration and the second only confirms it.
  struct Case {
    const char *what;
    const char *function;
    // In the dead chain, removing the unused add takes the last use of %2, and the removal runs
    // back in the same way to %0. In the last case both uses of %c have to fold before the
    // constant can go, so testrw.sizes is left without it.
    std::vector<std::string> left; // the ops of the body afterwards
  } cases[] = {
      {"a dead chain goes at once",
       "func.func @f(%x: i32) {\n"
       "  %0 = testrw.negate %x : i32\n  %1 = testrw.negate %0 : i32\n"
       "  %2 = testrw.negate %1 : i32\n  %3 = testrw.add %2, %2 : i32\n"
       "  func.return\n}\n",
       {"func.return"}},
      {"a run of waits collapses at once",
       "func.func @f() {\n"
       "  \"testrw.wait\"() {count = 5 : i32} : () -> ()\n"
       "  \"testrw.wait\"() {count = 4 : i32} : () -> ()\n"
       "  \"testrw.wait\"() {count = 3 : i32} : () -> ()\n"
       "  \"testrw.wait\"() {count = 2 : i32} : () -> ()\n"
       "  func.return\n}\n",
       {"testrw.wait", "func.return"}},
      {"in-place folds repeat until the op is done",
       "func.func @f() -> index {\n"
       "  %c = testrw.constant 3 : index\n"
       "  %s = testrw.sizes [%c] strides [%c]\n"
       "  func.return %s : index\n}\n",
       {"testrw.sizes", "func.return"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OwningOpRef<ModuleOp> module = parse(c.function);
    GreedyRewriteConfig config;
    // Two is the tightest limit that can pass: one iteration for the work and one that finds
    // nothing to do. If a change failed to requeue its neighbours, the second would still find
    // work and the run would fail.
    config.maxIterations = 2;
    ASSERT_TRUE(succeeded(canonicalize(module->getOperation(), config)));
    std::vector<std::string> left;
    // Only the ops of the function's first block are listed, in order. The function itself and ops
    // nested deeper do not appear.
    for (Operation &op : cast<func::FuncOp>(find(module->getOperation(), "func.func"))
                             .getOperation()
                             ->getRegion(0)
                             .front())
      left.push_back(op.getName().getStringRef().str());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(RewriteTest, ConvergedRunReportsWhetherAnythingChanged) {
  struct Case {
    const char *body;
    // In the second body the two negates cancel out and %x is returned directly. The first holds
    // nothing to simplify, so the run converges without touching it.
    bool changed;
  } cases[] = {
      {"%0 = testrw.add %x, %x : i32\n  func.return %0 : i32", false},
      {"%0 = testrw.negate %x : i32\n  %1 = testrw.negate %0 : i32\n  func.return %1 : i32",
       true},
  };
  for (const Case &c : cases) {
    OwningOpRef<ModuleOp> module =
        parse("func.func @f(%x: i32) -> i32 {\n  " + std::string(c.body) + "\n}\n");
    // Starts as the opposite of the expected answer, so the test passes only if `canonicalize`
    // writes the flag in both cases, including false when nothing changed.
    bool changed = !c.changed;
    EXPECT_TRUE(succeeded(canonicalize(module->getOperation(), {}, &changed)));
    EXPECT_EQ(changed, c.changed) << c.body;
  }
}

} // namespace
