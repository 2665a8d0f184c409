//===- AMDGPUMatrixOpsTest.cpp - amdgpu matrix ops from C++ ---------------===//
//
// What IR files cannot show: the reasons the scale-packing pattern gives
// for not matching and what it reports after a partial rewrite, the
// builders filling defaults and inferring the result, and the MNK parser as
// a function for other op parsers.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/Vector/VectorOps.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

/// Collects the reasons patterns give for not matching.
struct ReasonListener : public RewriterBase::Listener {
  std::vector<std::string> reasons;
  // The callback writes its text into a local diagnostic that is rendered to a string and never
  // emitted, so refusals reach the tests as plain text and no diagnostic handler sees them.
  void notifyMatchFailure(Location loc, function_ref<void(Diagnostic &)> reason) override {
    Diagnostic diag(loc, DiagnosticSeverity::Remark);
    reason(diag);
    reasons.push_back(diag.str());
  }
};

// gtest builds a new fixture for each test, so every test starts with its own context and an empty
// module. Cases looped within one test share both.
class AMDGPUMatrixOpsTest : public ::testing::Test {
protected:
  // The dialects have to be loaded before anything is parsed, because the test functions mix func,
  // vector and amdgpu ops.
  AMDGPUMatrixOpsTest() {
    loadAllDialects(ctx);
    ctx.getOrLoadDialect<AMDGPUDialect>();
  }

  /// Parses `body` as the body of a function over `args` and returns its
  /// scaled MFMA op.
  ScaledMFMAOp parseScaled(const std::string &args, const std::string &body) {
    // The caller's arguments come first and a comma follows them, so `args` must not be empty.
    // `%a` and `%c` are added here and cannot be declared again by the caller; `%s` and `%t` must
    // come from `args` or `body`.
    std::string text = "func.func @f(" + args +
                       ", %a: vector<32xf8E4M3FN>, %c: vector<4xf32>) {\n" + body +
                       "\n  func.return\n}\n";
    // The fixture keeps ownership of the module. The returned op lives inside it and is valid only
    // until the next parse replaces the module.
    module = parseSourceString<ModuleOp>(text, &ctx, "test");
    EXPECT_TRUE(module) << text;
    ScaledMFMAOp found;
    if (module)
      module.get()->walk([&](Operation *op) {
        // The walk keeps the last match, which is unambiguous as long as a body holds one scaled
        // op. After a failed parse the handle stays null, hence the ASSERT_TRUE(op) in the
        // callers.
        if (auto scaled = dyn_cast<ScaledMFMAOp>(op))
          found = scaled;
      });
    return found;
  }

  /// Applies the op's canonicalisation patterns once to `op`.
  LogicalResult applyOnce(ScaledMFMAOp op, ReasonListener &listener) {
    // The pattern is called directly instead of through a rewrite driver. That exposes the result
    // of a single matchAndRewrite, with no repetition or folding to blur which refusal or change
    // came from it.
    RewritePatternSet patterns(&ctx);
    ScaledMFMAOp::getCanonicalizationPatterns(patterns, &ctx);
    EXPECT_EQ(patterns.size(), 1u);
    PatternRewriter rewriter(&ctx, &listener);
    // With no driver to do it, the insertion point is set by hand. Ops the pattern creates then
    // land in front of `op` and dominate their use as its operands.
    rewriter.setInsertionPoint(op.getOperation());
    return patterns.getNativePatterns().front()->matchAndRewrite(op.getOperation(), rewriter);
  }

  // Declared before `module` so that it is destroyed after it; the ops must not outlive their
  // context.
  PelmoContext ctx;
  OwningOpRef<ModuleOp> module;
};

// `%s` feeds operand 3 (scales A) and `%t` operand 4 (scales B). Both start at index 0, so a
// nonzero index afterwards can only come from the rewrite.
constexpr const char *kScaledUse =
    "  %r = amdgpu.scaled_mfma 16x16x128 (%s[0] * %a) * (%t[0] * %a) + %c : vector<4xf8E8M0FNU>, "
    "vector<32xf8E4M3FN>, vector<4xf8E8M0FNU>, vector<32xf8E4M3FN>, vector<4xf32>";

struct RefusalCase {
  const char *name;
  const char *args;
  const char *producers; // defines %s (and %t, which stays an argument otherwise)
  const char *reason;
};

// Every reachable refusal, each from operand 3, so that nothing changes.
const RefusalCase kRefusals[] = {
    {"argument", "%s: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>", "",
     "defining op not a vector.insert"},
    {"not_extracted", "%e: f8E8M0FNU, %d: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>",
     "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
     "defining op not a vector.extract"},
    {"three_scales", "%v: vector<3xf8E8M0FNU>, %d: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>",
     "  %e = vector.extract %v[2] : f8E8M0FNU from vector<3xf8E8M0FNU>\n"
     "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
     "do not pack if # of scales less than four"},
    {"scalable_source", "%v: vector<[8]xf8E8M0FNU>, %d: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>",
     "  %e = vector.extract %v[2] : f8E8M0FNU from vector<[8]xf8E8M0FNU>\n"
     "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
     "scalable scale vectors not supported"},
    {"dynamic_position",
     "%v: vector<2x4xf8E8M0FNU>, %i: index, %d: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>",
     "  %e = vector.extract %v[1, %i] : f8E8M0FNU from vector<2x4xf8E8M0FNU>\n"
     "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
     "extract position not static and in bounds"},
};

// In each case `%t` is a plain argument, which would earn a refusal of its own if operand 4 were
// tried. Exactly one reason therefore also shows that the pattern gives up at operand 3.
TEST_F(AMDGPUMatrixOpsTest, PackScalesRefusesWithItsReason) {
  for (const RefusalCase &c : kRefusals) {
    SCOPED_TRACE(c.name);
    ScaledMFMAOp op = parseScaled(c.args, std::string(c.producers) + "\n" + kScaledUse);
    ASSERT_TRUE(op);
    // Taken before the pattern runs, to show below that a refusal leaves the operand as well as
    // its index alone.
    Value before = op.getScalesA();
    ReasonListener listener;
    EXPECT_TRUE(failed(applyOnce(op, listener)));
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(listener.reasons.size(), 1u);
    EXPECT_EQ(listener.reasons[0], c.reason);
    EXPECT_EQ(op.getScalesA(), before);
    EXPECT_EQ(op.getScalesIdxA(), 0u);
  }
}

// The scalar inserted is a vector element already packed: its own
// producer is an insert of a vector, which the pattern leaves alone.
TEST_F(AMDGPUMatrixOpsTest, PackScalesLeavesPackedOperands) {
  // The empty position `[]` makes the insert replace the whole vector, so the inserted value is
  // itself a vector<4xf8E8M0FNU> and not a scalar scale.
  ScaledMFMAOp op = parseScaled(
      "%v: vector<4xf8E8M0FNU>, %d: vector<4xf8E8M0FNU>, %t: vector<4xf8E8M0FNU>",
      std::string("  %s = vector.insert %v, %d[] : vector<4xf8E8M0FNU> into vector<4xf8E8M0FNU>\n") +
          kScaledUse);
  ASSERT_TRUE(op);
  ReasonListener listener;
  EXPECT_TRUE(failed(applyOnce(op, listener)));
  ASSERT_EQ(listener.reasons.size(), 1u);
  EXPECT_EQ(listener.reasons[0], "scaled mfma operand already packed");
}

// A pattern that changed the op reports success, even when operand 4 is
// refused afterwards; the refusal is still heard.
TEST_F(AMDGPUMatrixOpsTest, PackScalesSucceedsOnceTheOpChanged) {
  struct Case {
    const char *name;
    const char *producers;
    // Expected indices after the rewrite. A row of `%v` holds four scales, so the index is the
    // last coordinate of the extract: [1, 3] gives 3 and [0, 2] gives 2. A refused operand keeps
    // its original 0.
    uint32_t indexA, indexB;
    std::vector<std::string> reasons;
  } cases[] = {
      {"both",
       "  %e = vector.extract %v[1, 1] : f8E8M0FNU from vector<2x4xf8E8M0FNU>\n"
       "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>\n"
       "  %f = vector.extract %v[1, 3] : f8E8M0FNU from vector<2x4xf8E8M0FNU>\n"
       "  %t = vector.insert %f, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
       1, 3, {}},
      {"second_refused",
       "  %e = vector.extract %v[0, 2] : f8E8M0FNU from vector<2x4xf8E8M0FNU>\n"
       "  %s = vector.insert %e, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>\n"
       "  %t = vector.insert %x, %d[0] : f8E8M0FNU into vector<4xf8E8M0FNU>",
       2, 0, {"defining op not a vector.extract"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // `%x` is a scalar argument with no defining op, which is what makes operand 4 fail in the
    // second case. The first case leaves it unused.
    ScaledMFMAOp op =
        parseScaled("%v: vector<2x4xf8E8M0FNU>, %d: vector<4xf8E8M0FNU>, %x: f8E8M0FNU",
                    std::string(c.producers) + "\n" + kScaledUse);
    ASSERT_TRUE(op);
    ReasonListener listener;
    EXPECT_TRUE(succeeded(applyOnce(op, listener)));
    EXPECT_EQ(listener.reasons, c.reasons);
    // Operand 3 is rewritten in both cases, so its new producer can be checked without looking at
    // the case; operand 4 is covered by its index alone.
    EXPECT_TRUE(isa_and_nonnull<vector::ExtractStridedSliceOp>(op.getScalesA().getDefiningOp()));
    EXPECT_EQ(op.getScalesIdxA(), c.indexA);
    EXPECT_EQ(op.getScalesIdxB(), c.indexB);
    EXPECT_TRUE(succeeded(verify(module.get())));
  }
}

TEST_F(AMDGPUMatrixOpsTest, PackScalesIsOnePatternOnTheOp) {
  RewritePatternSet patterns(&ctx);
  ScaledMFMAOp::getCanonicalizationPatterns(patterns, &ctx);
  ASSERT_EQ(patterns.size(), 1u);
  const RewritePattern &pattern = *patterns.getNativePatterns().front();
  // An ASSERT, since the optional is dereferenced on the next line.
  ASSERT_TRUE(pattern.getRootKind().has_value());
  EXPECT_EQ(pattern.getRootKind()->getStringRef(), "amdgpu.scaled_mfma");
  EXPECT_EQ(pattern.getBenefit().getBenefit(), 1u);
  // Searching for a substring leaves open whatever qualifiers surround the pattern's name.
  EXPECT_NE(pattern.getDebugName().find("PackScales"), std::string::npos);
}

// Builders store what they are given; creation fills the defaults and the
// result takes the accumulator's type.
TEST_F(AMDGPUMatrixOpsTest, BuildersFillDefaultsAndInferTheResult) {
  OpBuilder builder(&ctx);
  // Four source values and sixteen result values are what a 32x32x8 op with one block requires, as
  // the messages in the next test spell out. Other lengths would fail the verify call below.
  Type f16x4 = VectorType::get({4}, Float16Type::get(&ctx));
  Type f32x16 = VectorType::get({16}, Float32Type::get(&ctx));
  // The function belongs to no module, so the owning reference is what frees it, together with the
  // ops built in its body.
  auto function = OwningOpRef<func::FuncOp>(func::FuncOp::create(
      builder.getUnknownLoc(), "f", builder.getFunctionType({f16x4, f32x16}, {})));
  Block *entry = function.get().addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  Value a = entry->getArgument(0), c = entry->getArgument(1);

  // No result type is passed here, so the type checked next has to come from `c`.
  MFMAOp mfma = MFMAOp::create(builder, builder.getUnknownLoc(), 32, 32, 8, 1, a, a, c);
  ASSERT_TRUE(mfma);
  EXPECT_EQ(mfma.getDestD().getType(), f32x16);
  EXPECT_EQ(mfma.getCbsz(), 0u);
  EXPECT_EQ(mfma.getAbid(), 0u);
  EXPECT_EQ(mfma.getBlgp(), ROCDL::MFMAPermB::none);
  EXPECT_FALSE(mfma.getNegateA());
  EXPECT_TRUE(succeeded(verify(mfma.getOperation())));

  // The attribute form leaves defaulted slots empty until creation.
  MFMAOp fromAttrs = MFMAOp::create(builder, builder.getUnknownLoc(),
                                    builder.getI32IntegerAttr(32), builder.getI32IntegerAttr(32),
                                    builder.getI32IntegerAttr(8), IntegerAttr(), a, a, c,
                                    IntegerAttr(), IntegerAttr(), ROCDL::MFMAPermBAttr(),
                                    UnitAttr(), UnitAttr(), UnitAttr(), UnitAttr());
  ASSERT_TRUE(fromAttrs);
  EXPECT_EQ(fromAttrs.getBlocksAttr(), builder.getI32IntegerAttr(1));
  EXPECT_EQ(fromAttrs.getBlgpAttr(), ROCDL::MFMAPermBAttr::get(&ctx, ROCDL::MFMAPermB::none));
  // Comparing whole dictionaries also covers the slots not checked one by one, so a default that
  // differs between the two builder forms shows up here.
  EXPECT_EQ(fromAttrs.getOperation()->getAttrDictionary(),
            mfma.getOperation()->getAttrDictionary());
}

// The hand-written verifiers count elements in 64 bits. The operand
// constraints turn such vectors away first; each case here would pass the
// verifier itself with its counts narrowed to 32 bits.
TEST_F(AMDGPUMatrixOpsTest, HandWrittenVerifiersCountElementsIn64Bits) {
  struct Case {
    const char *name;
    const char *a, *b, *c;
    const char *message;
  };
  // The lengths are chosen to wrap onto valid counts. 4294967300 is 2^32 + 4 and narrows to the
  // expected 4; 4294967312 is 2^32 + 16 and narrows to 16. The packed case counts four values per
  // i32: 4 * (2^62 + 1) = 2^64 + 4, which would wrap to 4 even in 64 bits. In the sparse cases
  // 2^32 + 4 narrows to 4, and the dense 8 is exactly its double.
  const Case cases[] = {
      {"mfma sources", "vector<4294967300xf16>", "vector<4294967300xf16>", "vector<16xf32>",
       "'amdgpu.mfma' op expected 4 source values for this operation but got 4294967300"},
      {"mfma packed sources past 64 bits", "vector<4611686018427387905xi32>",
       "vector<4611686018427387905xi32>", "vector<16xf32>",
       "'amdgpu.mfma' op expected 4 source values for this operation but got "
       "18446744073709551620"},
      {"mfma result", "vector<4xf16>", "vector<4xf16>", "vector<4294967312xf32>",
       "'amdgpu.mfma' op expected 16 result values for this operation but got 4294967312"},
      {"sparse_mfma sources", "vector<4294967300xf16>", "vector<8xf16>", "vector<4xf32>",
       "'amdgpu.sparse_mfma' op expected dense source operand to have exactly double the "
       "number of elements of the sparse source operand"},
      {"sparse_wmma sources", "vector<4294967300xf16>", "vector<8xf16>", "vector<4xf32>",
       "'amdgpu.sparse_wmma' op expected dense source operand to have exactly double the "
       "number of elements of the sparse source operand"},
  };
  OpBuilder builder(&ctx);
  Location loc = builder.getUnknownLoc();
  // Only the sparse ops take this operand; the mfma cases leave the argument unused.
  Type index = parseType("vector<4xi8>", &ctx);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Type types[] = {parseType(c.a, &ctx), parseType(c.b, &ctx), parseType(c.c, &ctx), index};
    auto function = OwningOpRef<func::FuncOp>(
        func::FuncOp::create(loc, "f", builder.getFunctionType(ArrayRef<Type>(types), {})));
    Block *entry = function.get().addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    Value a = entry->getArgument(0), b = entry->getArgument(1), acc = entry->getArgument(2);
    Value sparseIdx = entry->getArgument(3);
    std::vector<std::string> messages;
    // Returning success marks the diagnostic as handled, so it goes no further. The handler is
    // declared after `messages` and is therefore removed before the vector it writes to.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    LogicalResult result = success();
    StringRef name(c.name);
    // The case name's prefix selects the op, so a new case must follow the naming; any other
    // prefix ends up as sparse_wmma. Calling the op's own verify() bypasses the operand
    // constraints, which would otherwise report first.
    if (name.starts_with("mfma"))
      result = MFMAOp::create(builder, loc, types[2], 32, 32, 8, 1, a, b, acc).verify();
    else if (name.starts_with("sparse_mfma"))
      result = SparseMFMAOp::create(builder, loc, types[2], 16, 16, 32, a, b, acc, sparseIdx)
                   .verify();
    else
      result = SparseWMMAOp::create(builder, loc, types[2], 16, 16, 32, a, b, acc, sparseIdx)
                   .verify();
    EXPECT_TRUE(failed(result));
    // Comparing the full list also rules out a second diagnostic.
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
}

} // namespace

namespace {
// Inference needs the accumulator: building from a shorter operand list is
// a programming error and stops the program.
TEST(AMDGPUMatrixOpsDeathTest, InferringFromTooFewOperandsStops) {
  // This test has no fixture, so it sets up its own context and dialects.
  PelmoContext ctx;
  loadAllDialects(ctx);
  ctx.getOrLoadDialect<AMDGPUDialect>();
  OpBuilder builder(&ctx);
  Type f16x2 = VectorType::get({2}, Float16Type::get(&ctx));
  auto function = OwningOpRef<func::FuncOp>(func::FuncOp::create(
      builder.getUnknownLoc(), "f", builder.getFunctionType({f16x2}, {})));
  Block *entry = function.get().addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  Value a = entry->getArgument(0);
  // The two values stand for the sources and leave out the accumulator. The statement runs in a
  // child process, and its error output must contain "infer", so an unrelated crash does not pass.
  EXPECT_DEATH(DotOp::create(builder, builder.getUnknownLoc(), ValueRange{a, a},
                             ArrayRef<NamedAttribute>{}),
               "infer");
}
} // namespace
