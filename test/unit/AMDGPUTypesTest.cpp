//===- AMDGPUTypesTest.cpp - amdgpu types ---------------------------------===//
//
// Uniquing, the width rule of the gather base (applied by getChecked, not
// by get), sub-element walk and replace, the memref-element marker, and the
// own printed forms.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "AMDGPUTestSupport.h"

#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;
using amdgpu_test::printFull;
using amdgpu_test::printOwn;

namespace {

// Fixture shared by the tests below. Google Test builds a new instance for each test, so every
// test starts with its own context and its own set of uniqued types. Types come either from text
// through type() or from the static get calls, and because they are uniqued within one context,
// the tests can compare them with plain equality.
class AMDGPUTypesTest : public ::testing::Test {
protected:
  // The dialect is loaded here so that it is in the context before a test body parses or builds an
  // amdgpu type. The initializer uses ctx, which therefore has to be declared before dialect.
  AMDGPUTypesTest() : dialect(ctx.getOrLoadDialect<AMDGPUDialect>()) {}

  // A failed parse is recorded with the offending text but does not stop the test, so the caller
  // then receives a null type.
  Type type(StringRef text) {
    Type parsed = parseType(text, &ctx);
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }

  /// getChecked through an emitter that records the message.
  TDMGatherBaseType getChecked(Type element, Type index, std::string &message) {
    std::vector<std::string> messages;
    // The handler lives only until this function returns. Returning success marks the diagnostic
    // as handled, so it goes no further than the list.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
      return success();
    });
    TDMGatherBaseType result = TDMGatherBaseType::getChecked(
        [&] { return emitError(UnknownLoc::get(&ctx)); }, element, index);
    // A refused pair may report one problem at most, so the first message is the whole report. An
    // empty message means nothing was emitted.
    EXPECT_LE(messages.size(), 1u);
    message = messages.empty() ? "" : messages.front();
    return result;
  }

  PelmoContext ctx;
  AMDGPUDialect *dialect;
};

TEST_F(AMDGPUTypesTest, UniquedByParameters) {
  Type f32 = type("f32"), f16 = type("f16"), i32 = type("i32"), i16 = type("i16");
  // The form without a context must reach the same uniqued type as the form that is given one.
  EXPECT_EQ(TDMBaseType::get(f32), TDMBaseType::get(&ctx, f32));
  EXPECT_NE(TDMBaseType::get(f32), TDMBaseType::get(f16));
  EXPECT_EQ(TDMBaseType::get(f16).getElementType(), f16);

  TDMGatherBaseType gather = TDMGatherBaseType::get(f32, i32);
  EXPECT_EQ(gather, TDMGatherBaseType::get(&ctx, f32, i32));
  EXPECT_NE(gather, TDMGatherBaseType::get(f32, i16));
  // Parameter order is part of the identity: swapping element and index gives another type.
  EXPECT_NE(gather, TDMGatherBaseType::get(i32, f32));
  EXPECT_EQ(gather.getElementType(), f32);
  EXPECT_EQ(gather.getIndexType(), i32);
  // Same parameters in the two parametric classes are still two types.
  EXPECT_NE(Type(TDMBaseType::get(f32)), Type(TDMGatherBaseType::get(f32, f32)));

  EXPECT_EQ(TDMDescriptorType::get(&ctx), TDMDescriptorType::get(&ctx));
  EXPECT_EQ(DsBarrierStateType::get(&ctx), DsBarrierStateType::get(&ctx));
  EXPECT_NE(Type(TDMDescriptorType::get(&ctx)), Type(DsBarrierStateType::get(&ctx)));
  EXPECT_EQ(type("!amdgpu.tdm_descriptor"), TDMDescriptorType::get(&ctx));
}

TEST_F(AMDGPUTypesTest, GatherBaseWidthRule) {
  struct Case {
    const char *element;
    const char *index;
    const char *message; // empty when the pair is valid
  };
  // The byte count in a message is the bit width divided by 8, rounded down: i1 gives 0, i12 gives
  // 1 and i24 gives 3. So i12 is refused although its message says 1 byte, which means the rule
  // cannot rest on the rounded count alone. Signedness matters for the index, where si32 and ui16
  // are refused, but not for the element, where ui64 passes.
  const Case cases[] = {
      {"f32", "i32", ""},
      {"bf16", "i16", ""},
      {"i8", "i32", ""},
      {"f8E4M3FN", "i16", ""},
      {"f64", "i16", ""},
      {"ui64", "i32", ""},
      {"f32", "i64", "index type must be i16 or i32 but index type is 'i64'."},
      {"f32", "si32", "index type must be i16 or i32 but index type is 'si32'."},
      {"f32", "ui16", "index type must be i16 or i32 but index type is 'ui16'."},
      {"f32", "index", "index type must be i16 or i32 but index type is 'index'."},
      {"i1", "i32", "element type must be 1, 2, 4, or 8 bytes wide but type 'i1' is 0 bytes wide."},
      {"i24", "i32", "element type must be 1, 2, 4, or 8 bytes wide but type 'i24' is 3 bytes wide."},
      {"i128", "i32",
       "element type must be 1, 2, 4, or 8 bytes wide but type 'i128' is 16 bytes wide."},
      {"f4E2M1FN", "i32",
       "element type must be 1, 2, 4, or 8 bytes wide but type 'f4E2M1FN' is 0 bytes wide."},
      // The element is examined first: no word about the bad index type.
      {"i12", "i64", "element type must be 1, 2, 4, or 8 bytes wide but type 'i12' is 1 bytes wide."},
      // Types without a bit width are refused by name.
      {"index", "i32",
       "element type must be 1, 2, 4, or 8 bytes wide but type 'index' has no bit width."},
      {"vector<2xf16>", "i32",
       "element type must be 1, 2, 4, or 8 bytes wide but type 'vector<2xf16>' has no bit width."},
      {"!amdgpu.tdm_descriptor", "i16",
       "element type must be 1, 2, 4, or 8 bytes wide but type '!amdgpu.tdm_descriptor' has "
       "no bit width."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.element) + ", " + c.index);
    Type element = type(c.element), index = type(c.index);
    std::string message;
    TDMGatherBaseType checked = getChecked(element, index, message);
    EXPECT_EQ(message, c.message);
    // The result is null exactly when a message is expected.
    EXPECT_EQ(bool(checked), *c.message == '\0');
    // The plain get takes every pair, and a valid pair is the same type.
    TDMGatherBaseType plain = TDMGatherBaseType::get(element, index);
    // A null here ends the whole test, so later rows are not run.
    ASSERT_TRUE(plain);
    // For a refused pair checked is null while plain is not, so the two are compared only for
    // valid pairs.
    if (checked) {
      EXPECT_EQ(checked, plain);
    }
  }
}

TEST_F(AMDGPUTypesTest, SubElementWalkAndReplace) {
  Type f32 = type("f32"), f16 = type("f16"), i32 = type("i32"), i16 = type("i16");
  // Replacements are matched by position to the walked types: for a gather base the first becomes
  // the element and the second the index.
  struct Case {
    Type type;
    std::vector<Type> walked;
    std::vector<Type> replacements;
    Type replaced;
  };
  const Case cases[] = {
      {TDMBaseType::get(f32), {f32}, {f16}, TDMBaseType::get(f16)},
      {TDMGatherBaseType::get(f32, i32), {f32, i32}, {f16, i16}, TDMGatherBaseType::get(f16, i16)},
      // Replacement rebuilds with the plain get: no width check.
      {TDMGatherBaseType::get(f32, i32), {f32, i32}, {i32, f32}, TDMGatherBaseType::get(i32, f32)},
      {TDMDescriptorType::get(&ctx), {}, {}, TDMDescriptorType::get(&ctx)},
      {DsBarrierStateType::get(&ctx), {}, {}, DsBarrierStateType::get(&ctx)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(printFull(c.type));
    std::vector<Type> walked;
    // Parameters are types only, so the attribute callback must not fire.
    unsigned attrs = 0;
    c.type.walkImmediateSubElements([&](Attribute) { ++attrs; },
                                    [&](Type sub) { walked.push_back(sub); });
    EXPECT_EQ(attrs, 0u);
    EXPECT_EQ(walked, c.walked);
    // The attribute list is empty to match the walk. Types without parameters take two empty lists
    // and must come back as themselves.
    EXPECT_EQ(c.type.replaceImmediateSubElements({}, c.replacements), c.replaced);
  }
}

TEST_F(AMDGPUTypesTest, OnlyTheBarrierStateIsAMemRefElement) {
  Type candidates[] = {TDMBaseType::get(type("f32")), TDMGatherBaseType::get(type("f32"), type("i32")),
                       TDMDescriptorType::get(&ctx), DsBarrierStateType::get(&ctx)};
  for (Type candidate : candidates) {
    SCOPED_TRACE(printFull(candidate));
    // This one flag is the expected answer for the interface cast, the trait query and the memref
    // element check, so the three must agree for each candidate.
    bool isBarrier = isa<DsBarrierStateType>(candidate);
    EXPECT_EQ(isa<MemRefElementTypeInterface>(candidate), isBarrier);
    EXPECT_EQ(candidate.hasTrait<MemRefElementTypeInterface::Trait>(), isBarrier);
    EXPECT_FALSE(candidate.hasTrait<ShapedType::Trait>());
    EXPECT_EQ(MemRefType::isValidElementType(candidate), isBarrier);
  }
  MemRefType barriers = MemRefType::get({4}, DsBarrierStateType::get(&ctx));
  // Parsing the text must accept the element type and arrive at the same uniqued memref as the
  // direct get.
  EXPECT_EQ(type("memref<4x!amdgpu.ds_barrier_state>"), barriers);
}

TEST_F(AMDGPUTypesTest, PrintedForms) {
  Type i8 = type("i8"), i16 = type("i16");
  EXPECT_EQ(printFull(TDMBaseType::get(type("vector<4xf32>"))), "!amdgpu.tdm_base<vector<4xf32>>");
  // The own form is only the parameter list, without the dialect prefix and type name that the
  // full form puts before it.
  EXPECT_EQ(printOwn(TDMBaseType::get(type("index"))), "<index>");
  EXPECT_EQ(printFull(TDMGatherBaseType::get(i8, i16)), "!amdgpu.tdm_gather_base<i8, i16>");
  EXPECT_EQ(printOwn(TDMGatherBaseType::get(i8, i16)), "<i8, i16>");
  EXPECT_EQ(printFull(TDMDescriptorType::get(&ctx)), "!amdgpu.tdm_descriptor");
  EXPECT_EQ(printFull(DsBarrierStateType::get(&ctx)), "!amdgpu.ds_barrier_state");

  // Given a type from outside the dialect, printType must write nothing. A new printer for each
  // type keeps output from one out of the check on the next.
  for (Type foreign : {type("i32"), type("memref<4xf32>")}) {
    amdgpu_test::StringPrinter printer;
    dialect->printType(foreign, printer);
    EXPECT_EQ(printer.str(), "");
  }
}

} // namespace
