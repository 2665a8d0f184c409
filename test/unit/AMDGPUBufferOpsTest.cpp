//===- AMDGPUBufferOpsTest.cpp - The buffer ops from C++ ------------------===//
//
// What the IR files cannot reach: builders and their fatal stops, result
// types given to the builders, shape answers, memory effects, the
// properties record, bytecode records, and the rewrite patterns' identity
// and robustness on ops that did not verify.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/ReifyRankedShapedTypeOpInterface.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Interfaces/ViewLikeInterface.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"
#include "pelmo/Rewrite/PatternMatch.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;
using Effects = SmallVector<MemoryEffects::EffectInstance, 4>;

using pelmo::unittest::text;

// Both helpers parse in the fixture's own context, the one the ops are built in, so a parsed type
// can be compared with == against a type that an op inferred.
class BufferOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  Type parse(StringRef typeText) { return parseType(typeText, &context); }
  // For ranked memref texts only, since cast stops on any other type. Texts such as memref<*xf32>
  // or vector<4xf32> have to go through parse.
  MemRefType memref(StringRef typeText) { return cast<MemRefType>(parse(typeText)); }
};

//===----------------------------------------------------------------------===//
// Result types
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, CastResultTypes) {
  // One row per rule of the inference. Shape and element type carry over, the memory space is
  // replaced, and the layout depends on resetOffset.
  struct Case {
    const char *source;
    bool resetOffset;
    const char *expected; // null: inference fails
  };
  // The identity strides of 4x8 are [8, 1]. With the offset 5 reset, strided<[8, 1]> says nothing
  // beyond the shape, so the layout disappears from the result. Strides [16, 1] differ from [8,
  // 1], so strided<[16, 1]> stays. Without a reset the layout is carried over whole, offset
  // included. In rank 1 the identity stride is 1 whatever the size, which is why ?xf32 loses its
  // layout although its size is dynamic.
  const Case cases[] = {
      {"memref<4x8xf32>", false, "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32>", true, "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      // The source space plays no part.
      {"memref<4xf32, 3>", false, "memref<4xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, strided<[8, 1], offset: 5>>", true,
       "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, strided<[8, 1], offset: 5>>", false,
       "memref<4x8xf32, strided<[8, 1], offset: 5>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, strided<[16, 1], offset: 5>>", true,
       "memref<4x8xf32, strided<[16, 1]>, #amdgpu.address_space<fat_raw_buffer>>"},
      // A dynamic size of rank 2 has no identity strides to compare with.
      {"memref<?x8xf32, strided<[8, 1], offset: 3>>", true,
       "memref<?x8xf32, strided<[8, 1]>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<?xf32, strided<[1], offset: ?>>", true,
       "memref<?xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<f32, strided<[], offset: 3>>", true,
       "memref<f32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, affine_map<(d0, d1) -> (d1, d0)>>", true, nullptr},
      {"memref<*xf32>", false, nullptr},
      {"vector<4xf32>", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.resetOffset ? " resetOffset" : ""));
    Value source = arg(parse(c.source));
    // resetOffset is a unit attribute, so its presence alone means true; for the other rows the
    // record keeps it null.
    FatRawBufferCastOp::Properties props;
    if (c.resetOffset)
      props.resetOffset = builder.getUnitAttr();
    SmallVector<Type, 1> types;
    LogicalResult inferred = FatRawBufferCastOp::inferReturnTypes(
        &context, loc, ValueRange(source), DictionaryAttr(), PropertyRef(&props), {}, types);
    // Rows without an expected type leave the loop here. The code below casts the source type to
    // MemRefType, which would stop on the unranked memref and on the vector.
    if (!c.expected) {
      EXPECT_TRUE(failed(inferred));
      continue;
    }
    // These two are ASSERTs because types[0] is read next; with an empty list that read would be
    // out of bounds.
    ASSERT_TRUE(succeeded(inferred));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(text(types[0]), c.expected);

    // The check of a written result type compares it part by part; it must
    // accept exactly the inferred type, among types that differ in one part.
    auto sourceType = cast<MemRefType>(source.getType());
    auto inferredType = cast<MemRefType>(types[0]);
    Attribute space = inferredType.getMemorySpace();
    // Apart from the first, the candidates differ from the inferred type in space, layout, element
    // type, shape or kind of type, but not in every row. For memref<4x8xf32> the third one, source
    // layout with the new space, is the inferred type again. The expectation below therefore
    // compares types and does not go by position in this list.
    const Type candidates[] = {
        inferredType,
        sourceType,
        MemRefType::get(sourceType.getShape(), sourceType.getElementType(),
                        sourceType.getLayout(), space),
        MemRefType::get(inferredType.getShape(), inferredType.getElementType(),
                        inferredType.getLayout(), Attribute()),
        MemRefType::get(inferredType.getShape(), builder.getF16Type(),
                        inferredType.getLayout(), space),
        MemRefType::get({7}, inferredType.getElementType(), {}, space),
        f32,
    };
    for (Type candidate : candidates) {
      SCOPED_TRACE(text(candidate));
      // Each candidate gets a fresh list, so whatever a call does to its list cannot reach the
      // next candidate.
      SmallVector<Type, 1> returnTypes{candidate};
      EXPECT_EQ(succeeded(FatRawBufferCastOp::refineReturnTypes(
                    &context, std::nullopt, ValueRange(source), DictionaryAttr(),
                    PropertyRef(&props), {}, returnTypes)),
                candidate == inferredType);
    }
  }
  // Without a properties record the offset is kept.
  SmallVector<Type, 1> types;
  // The source has a non-zero offset so that a reset would show: the same source with resetOffset
  // in the table above loses its layout.
  Value strided = arg(parse("memref<4x8xf32, strided<[8, 1], offset: 5>>"));
  ASSERT_TRUE(succeeded(FatRawBufferCastOp::inferReturnTypes(
      &context, loc, ValueRange(strided), DictionaryAttr(), PropertyRef(), {}, types)));
  EXPECT_EQ(text(types[0]),
            "memref<4x8xf32, strided<[8, 1], offset: 5>, #amdgpu.address_space<fat_raw_buffer>>");
}

// Covers three ways to answer the same question: inferReturnTypes, refineReturnTypes on a written
// list, and hasInferredResultTypes on a built op. The first is checked against literal types, the
// second against the first, and the third against the second.
TEST_F(BufferOpsTest, AtomicResultTypes) {
  Value f = arg(f32), h = arg(parse("vector<2xf16>")), n = arg(i32), w = arg(i64);
  Value buffer = arg(memref("memref<4xf32>"));
  // The op argument is a default-constructed handle that only carries its type into the generic
  // lambda. OpT's static functions are called and the handle itself is never used, so it does not
  // matter that it refers to no operation.
  auto infer = [&](auto opTag, ValueRange operands) -> std::optional<std::string> {
    using OpT = decltype(opTag);
    SmallVector<Type, 1> types;
    if (failed(OpT::inferReturnTypes(&context, loc, operands, DictionaryAttr(), PropertyRef(),
                                     {}, types)))
      return std::nullopt;
    EXPECT_EQ(types.size(), 1u);
    return text(types[0]);
  };
  // fadd and fmax take the type of operand 0, the value. Inference does not judge it: i64 comes
  // back for fmax although the buffer holds f32.
  EXPECT_EQ(infer(RawBufferAtomicFaddOp(), {f, buffer}), "f32");
  EXPECT_EQ(infer(RawBufferAtomicFaddOp(), {h, buffer}), "vector<2xf16>");
  EXPECT_EQ(infer(RawBufferAtomicFmaxOp(), {w, buffer}), "i64");
  // With no operand 0 there is no type to copy, so inference has to fail and not read past the end
  // of the list.
  EXPECT_EQ(infer(RawBufferAtomicFaddOp(), {}), std::nullopt);
  EXPECT_EQ(infer(RawBufferAtomicFmaxOp(), {}), std::nullopt);
  // cmpswap takes the compared value's type, also when the source differs.
  EXPECT_EQ(infer(RawBufferAtomicCmpswapOp(), {n, w, buffer}), "i64");
  // The compared value is operand 1, so a list of one operand is already too short for cmpswap.
  EXPECT_EQ(infer(RawBufferAtomicCmpswapOp(), {n}), std::nullopt);
  // smax and umin give i32 whatever they are given.
  EXPECT_EQ(infer(RawBufferAtomicSmaxOp(), {f, buffer}), "i32");
  // The result type does not depend on the operands here, so even an empty list infers
  // successfully, unlike for fadd and fmax.
  EXPECT_EQ(infer(RawBufferAtomicUminOp(), {}), "i32");

  // The refinement of written result types accepts exactly the one inferred
  // type, and nothing when there is none to infer.
  auto refineAgrees = [&](auto opTag, ValueRange operands) {
    using OpT = decltype(opTag);
    SmallVector<Type, 1> inferred;
    bool infers = succeeded(OpT::inferReturnTypes(&context, loc, operands, DictionaryAttr(),
                                                  PropertyRef(), {}, inferred));
    // Besides single types the list holds wrong counts. A list of two equal types such as {i32,
    // i32} catches a check that compares the first entry and forgets the length.
    const SmallVector<Type, 2> candidates[] = {
        {f32}, {h.getType()}, {i32}, {i64}, {}, {i32, i32}, {f32, f32}};
    for (const SmallVector<Type, 2> &candidate : candidates) {
      SmallVector<Type, 2> returnTypes = candidate;
      bool refined = succeeded(OpT::refineReturnTypes(&context, std::nullopt, operands,
                                                      DictionaryAttr(), PropertyRef(), {},
                                                      returnTypes));
      // infers has to be part of the expectation because of the empty candidate. When inference
      // fails with nothing in inferred, {} would compare equal to it, yet the refinement must
      // still refuse.
      EXPECT_EQ(refined, infers && ArrayRef<Type>(candidate) == ArrayRef<Type>(inferred))
          << OpT::getOperationName().str() << " with " << candidate.size() << " type(s)";
    }
  };
  refineAgrees(RawBufferAtomicFaddOp(), {f, buffer});
  refineAgrees(RawBufferAtomicFaddOp(), {h, buffer});
  refineAgrees(RawBufferAtomicFaddOp(), {});
  refineAgrees(RawBufferAtomicFmaxOp(), {w, buffer});
  refineAgrees(RawBufferAtomicFmaxOp(), {});
  refineAgrees(RawBufferAtomicCmpswapOp(), {n, w, buffer});
  // With one operand there is nothing to infer, so each candidate must be refused, including i32,
  // the type of the operand that is there.
  refineAgrees(RawBufferAtomicCmpswapOp(), {n});
  refineAgrees(RawBufferAtomicSmaxOp(), {f, buffer});
  refineAgrees(RawBufferAtomicUminOp(), {});

  // The verifier's quick check of an op's one written result type says yes
  // exactly when the refinement accepts that type.
  auto quickCheckAgrees = [&](auto opTag, ValueRange operands) {
    using OpT = decltype(opTag);
    // Each op is built with its result type written out, so creation does not depend on inference
    // and also works for operand lists that have no inferable type.
    for (Type written : {f32, h.getType(), i32, i64}) {
      auto op = OpT::create(builder, loc, TypeRange(written), operands,
                            ArrayRef<NamedAttribute>());
      SmallVector<Type, 1> returnTypes = {written};
      bool refined = succeeded(OpT::refineReturnTypes(&context, std::nullopt, operands,
                                                      DictionaryAttr(), PropertyRef(), {},
                                                      returnTypes));
      EXPECT_EQ(op.hasInferredResultTypes(), refined)
          << OpT::getOperationName().str() << " giving " << text(written);
      // Many of these ops are malformed on purpose, for example an fadd without operands. They are
      // erased at once so that they do not pile up in the fixture's block.
      op->erase();
    }
  };
  quickCheckAgrees(RawBufferAtomicFaddOp(), {f, buffer});
  quickCheckAgrees(RawBufferAtomicFaddOp(), {});
  quickCheckAgrees(RawBufferAtomicFmaxOp(), {w, buffer});
  quickCheckAgrees(RawBufferAtomicCmpswapOp(), {n, w, buffer});
  quickCheckAgrees(RawBufferAtomicCmpswapOp(), {n});
  quickCheckAgrees(RawBufferAtomicSmaxOp(), {f, buffer});
  quickCheckAgrees(RawBufferAtomicUminOp(), {});
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, CastBuilders) {
  // The row stride 16 is wider than the 8 columns, so the layout cannot fold into the identity.
  // Resetting the offset then changes only the offset, and the kept and reset result types stay
  // easy to tell apart.
  Value source = arg(memref("memref<4x8xf32, strided<[16, 1], offset: 5>>"));
  // The stride is an i14 value, a type with which the last cast in this test passes verification.
  Value validBytes = arg(i64), stride = arg(builder.getIntegerType(14));
  Type reset = parse("memref<4x8xf32, strided<[16, 1]>, #amdgpu.address_space<fat_raw_buffer>>");

  // Inferred, attribute objects: a null boundsCheck becomes true at creation.
  auto a = FatRawBufferCastOp::create(builder, loc, source, validBytes, Value(), BoolAttr(),
                                      builder.getUnitAttr());
  EXPECT_EQ(a.getResult().getType(), reset);
  // The groups are source, validBytes and cacheSwizzleStride, in that order. An optional operand
  // passed as a null Value counts 0.
  EXPECT_EQ(segments(a), (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(a.getBoundsCheckAttr(), builder.getBoolAttr(true));
  EXPECT_EQ(a.getValidBytes(), validBytes);
  EXPECT_FALSE(a.getCacheSwizzleStride());

  // Plain values with their defaults: no operands, no reset.
  auto b = FatRawBufferCastOp::create(builder, loc, source);
  // Leaving the optional arguments out gives the same groups as passing null for them, and the
  // offset 5 survives in the result type below.
  EXPECT_EQ(segments(b), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_FALSE(b.getResetOffset());
  EXPECT_TRUE(b.getBoundsCheck());
  EXPECT_EQ(text(b.getResult().getType()),
            "memref<4x8xf32, strided<[16, 1], offset: 5>, #amdgpu.address_space<fat_raw_buffer>>");

  // A typed result is taken as given; verification is what compares it.
  auto c = FatRawBufferCastOp::create(builder, loc, reset, source, Value(), stride, false, false);
  // The last two arguments above are boundsCheck and resetOffset. With resetOffset false the
  // inferred type keeps offset 5, while the written type has dropped it, and this mismatch is what
  // verification reports.
  EXPECT_EQ(segments(c), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_FALSE(c.getBoundsCheck());
  EXPECT_TRUE(failed(c.verifyInvariants()));
  EXPECT_EQ(takeDiagnostics().back(),
            "'amdgpu.fat_raw_buffer_cast' op expected result type to be "
            "'memref<4x8xf32, strided<[16, 1], offset: 5>, "
            "#amdgpu.address_space<fat_raw_buffer>>' but got 'memref<4x8xf32, strided<[16, "
            "1]>, #amdgpu.address_space<fat_raw_buffer>>'");

  // Flat forms: the attribute list is converted, sizes are not computed.
  auto d = FatRawBufferCastOp::create(
      builder, loc, ValueRange{source, stride},
      {named("resetOffset", builder.getUnitAttr()), named("operandSegmentSizes", sizes({1, 0, 1}))});
  // The offset is gone from the inferred type, so resetOffset was taken out of the attribute list
  // before the inference ran. Converting the list afterwards would have given the type with offset
  // 5.
  EXPECT_EQ(d.getResult().getType(), reset);
  // Only the sizes {1, 0, 1} say that the second of the two operands is the stride. With {1, 1, 0}
  // the same operand would be read as validBytes.
  EXPECT_EQ(d.getCacheSwizzleStride(), stride);
  EXPECT_TRUE(succeeded(d.verifyInvariants()));
}

TEST_F(BufferOpsTest, CastVerificationMakesNoObjects) {
  // The result type is compared with the inferred one part by part: a
  // verifier that built layouts, maps or types would take the uniquer's
  // lock for every op, however many threads verify at once.
  struct Case {
    const char *source;
    bool resetOffset;
    const char *result;
  };
  // Each result is the type inference would give, so all rows pass. In memref<8xf32, strided<[1]>>
  // the offset is already 0 and the reset has nothing to change, so the layout stays written out.
  // With an unknown offset on the same strides, as in the ?xf32 row, the reset does change it and
  // the layout is dropped. A comparison that simply normalised both sides would blur the two.
  const Case cases[] = {
      {"memref<4x8xf32, strided<[8, 1], offset: 5>>", true,
       "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, strided<[16, 1], offset: 5>>", true,
       "memref<4x8xf32, strided<[16, 1]>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<?x8xf32, strided<[?, 1], offset: ?>>", true,
       "memref<?x8xf32, strided<[?, 1]>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<?xf32, strided<[1], offset: ?>>", true,
       "memref<?xf32, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<8xf32, strided<[1]>>", true,
       "memref<8xf32, strided<[1]>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32, strided<[16, 1], offset: 5>>", false,
       "memref<4x8xf32, strided<[16, 1], offset: 5>, #amdgpu.address_space<fat_raw_buffer>>"},
      {"memref<4x8xf32>", true, "memref<4x8xf32, #amdgpu.address_space<fat_raw_buffer>>"},
  };
  // Layouts are attributes and affine maps have a uniquer of their own, so all three counts are
  // needed to notice whatever a verifier might build.
  auto countObjects = [&] {
    return context.getTypeUniquer().getNumParametricObjects() +
           context.getAttributeUniquer().getNumParametricObjects() +
           context.getAffineUniquer().getNumParametricObjects();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.resetOffset ? " resetOffset" : ""));
    Value source = arg(memref(c.source));
    // The source type, the result type and the op are all made before the first count. Anything
    // created between the two counts can then only come from verify.
    auto op = FatRawBufferCastOp::create(builder, loc, memref(c.result), source, Value(), Value(),
                                         true, c.resetOffset);
    size_t before = countObjects();
    EXPECT_TRUE(succeeded(op.verify()));
    EXPECT_EQ(countObjects(), before);
  }
  // Neither building nor verifying any of the rows may report anything.
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
}

using BufferOpsDeathTest = BufferOpsTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, and the alias gives that
// name without a second fixture. Each statement runs in a child process, so the ops these builders
// would create never appear in this test's block.
TEST_F(BufferOpsDeathTest, FatalStops) {
  Value unranked = arg(parse("memref<*xf32>"));
  Value n = arg(i32);
  Value buffer = arg(memref("memref<4xi32>"));
  // An empty operand list has no source to infer the cast's type from, and
  // must not be read as if it had one.
  EXPECT_DEATH(FatRawBufferCastOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  EXPECT_DEATH(FatRawBufferCastOp::create(builder, loc, unranked), "Failed to infer result type");
  // cmpswap infers its result from operand 1, and this list ends after operand 0.
  EXPECT_DEATH(RawBufferAtomicCmpswapOp::create(builder, loc, ValueRange(n),
                                                ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  EXPECT_DEATH(RawBufferAtomicFmaxOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  // The operands {n, n, buffer} are enough to infer i32, so the stop must come from the attribute
  // list: indexOffset is given as a string where an integer attribute is needed.
  EXPECT_DEATH(RawBufferAtomicCmpswapOp::create(
                   builder, loc, ValueRange{n, n, buffer},
                   {named("indexOffset", builder.getStringAttr("x"))}),
               "Property conversion failed\\.");
  // The result type is written here and no inference is involved. A unit attribute is not accepted
  // as boundsCheck, even though resetOffset on the cast is one.
  EXPECT_DEATH(RawBufferLoadOp::create(builder, loc, TypeRange(i32), ValueRange{buffer, n},
                                       {named("boundsCheck", builder.getUnitAttr())}),
               "Property conversion failed\\.");
  // A null operand stops the builder, before the inference would read it.
  EXPECT_DEATH(RawBufferLoadOp::create(builder, loc, f32, Value(), ValueRange{}),
               "'amdgpu.raw_buffer_load' builder: operand 'memref' is null");
  // Both value and memref are null. The message names value, which comes first in the operand
  // order.
  EXPECT_DEATH(RawBufferAtomicFaddOp::create(builder, loc, Value(), Value(), ValueRange{}),
               "'amdgpu.raw_buffer_atomic_fadd' builder: operand 'value' is null");
}

TEST_F(BufferOpsTest, RawBufferBuilders) {
  Value buffer2d = arg(memref("memref<4x8xf32>")), buffer = arg(memref("memref<4xi32>"));
  Value i = arg(i32), j = arg(i32), s = arg(i32), f = arg(f32), n = arg(i32), w = arg(i64);

  // After the indices come boundsCheck, indexOffset and sgprOffset. A null IntegerAttr or Value
  // leaves the last two unset.
  auto load = RawBufferLoadOp::create(builder, loc, f32, buffer2d, ValueRange{i, j}, false,
                                      IntegerAttr(), Value());
  EXPECT_FALSE(load.getBoundsCheck());
  EXPECT_FALSE(load.getIndexOffset());
  // memref, two indices, no sgprOffset. The index group is the only one here that can hold more
  // than one operand, so its size follows the rank.
  EXPECT_EQ(segments(load), (std::vector<int32_t>{1, 2, 0}));

  auto store = RawBufferStoreOp::create(builder, loc, f, buffer2d, ValueRange{i, j}, BoolAttr(),
                                        IntegerAttr(), s);
  EXPECT_EQ(store->getNumResults(), 0u);
  EXPECT_EQ(store.getBoundsCheckAttr(), builder.getBoolAttr(true));
  // The stored value takes a group ahead of the memref, so each later group sits one place further
  // along than in the load.
  EXPECT_EQ(segments(store), (std::vector<int32_t>{1, 1, 2, 1}));

  // indexOffset is stored as given, in every form; verification judges it.
  IntegerAttr wide = builder.getI64IntegerAttr(3);
  auto fadd = RawBufferAtomicFaddOp::create(builder, loc, f, buffer2d, ValueRange{i, j}, true,
                                            wide, Value());
  EXPECT_EQ(fadd.getOldValue().getType(), f32);
  EXPECT_EQ(fadd.getIndexOffsetAttr(), wide);
  // The offset is a 64-bit attribute and the op accepts only a 32-bit one. The builder keeps the
  // very same attribute, so the error shows up here and not at creation.
  EXPECT_TRUE(failed(fadd.verifyInvariants()));

  // src is i32 and cmp is i64 on purpose. The result follows cmp, which leaves src as the odd one
  // out for the verifier.
  auto cmpswap = RawBufferAtomicCmpswapOp::create(builder, loc, n, w, buffer, ValueRange(i),
                                                  BoolAttr(), IntegerAttr(), Value());
  EXPECT_EQ(cmpswap.getValue().getType(), i64);
  EXPECT_EQ(cmpswap.getSrc(), n);
  EXPECT_EQ(cmpswap.getCmp(), w);
  EXPECT_EQ(segments(cmpswap), (std::vector<int32_t>{1, 1, 1, 1, 0}));
  EXPECT_TRUE(failed(cmpswap.verifyInvariants()));
  // Only the last message is compared, because the failed fadd verification above may have left
  // its own message in the list.
  EXPECT_EQ(takeDiagnostics().back(), "'amdgpu.raw_buffer_atomic_cmpswap' op failed to verify "
                                      "that all of {src, cmp, value} have same type");

  // smax with no operands builds (its type needs none) and fails verification.
  auto smax = RawBufferAtomicSmaxOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>());
  EXPECT_EQ(smax.getOldValue().getType(), i32);
  EXPECT_TRUE(failed(verify(smax.getOperation())));

  // The flat form needs the sizes in the attribute list: src, cmp, memref, one index and no
  // sgprOffset, adding up to the four operands given. boundsCheck is not in the list and the op
  // still verifies.
  auto cmpswapFlat = RawBufferAtomicCmpswapOp::create(
      builder, loc, ValueRange{n, n, buffer, i},
      {named("operandSegmentSizes", sizes({1, 1, 1, 1, 0}))});
  EXPECT_EQ(cmpswapFlat.getIndices().size(), 1u);
  EXPECT_TRUE(succeeded(cmpswapFlat.verifyInvariants()));
}

//===----------------------------------------------------------------------===//
// Properties record and operand groups
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, PropertiesPlumbing) {
  // The checks here change ops in place and read them back. Several of these states would not
  // verify, such as one index on a rank-2 memref, so verification is not called.
  Value buffer = arg(memref("memref<4x8xf32>")), i = arg(i32), s = arg(i32);
  auto load = RawBufferLoadOp::create(builder, loc, f32, buffer, ValueRange{i, i}, BoolAttr(),
                                      IntegerAttr(), Value());
  EXPECT_FALSE(load.getSgprOffset());
  // The null boundsCheck was filled in as true, while an unset indexOffset has no default and is
  // left out of the dictionary.
  EXPECT_EQ(text(load->getPropertiesAsAttribute()),
            "{boundsCheck = true, operandSegmentSizes = array<i32: 1, 2, 0>}");

  // Groups are ranges over one flat operand list, so appending or erasing through a mutable range
  // must also adjust the matching segment size. Here sgprOffset goes from 0 to 1; otherwise the
  // new operand would belong to no group.
  load.getSgprOffsetMutable().append(ValueRange(s));
  EXPECT_EQ(load.getSgprOffset(), s);
  EXPECT_EQ(segments(load), (std::vector<int32_t>{1, 2, 1}));
  load.getSgprOffsetMutable().clear();
  EXPECT_EQ(segments(load), (std::vector<int32_t>{1, 2, 0}));
  // Erasing position 0 of the index group removes operand 1 of the op. The group shrinks from 2 to
  // 1 and the memref keeps its place.
  load.getIndicesMutable().erase(0);
  EXPECT_EQ(segments(load), (std::vector<int32_t>{1, 1, 0}));

  load.setBoundsCheck(false);
  // The accessor is unsigned but the attribute is a 32-bit signless integer that prints as signed.
  // 4294967295 is 2^32 - 1 with all 32 bits set, so it prints as -1 and reads back as 4294967295.
  load.setIndexOffset(4294967295u);
  EXPECT_EQ(text(load->getPropertiesAsAttribute()),
            "{boundsCheck = false, indexOffset = -1 : i32, operandSegmentSizes = array<i32: 1, 1, "
            "0>}");
  EXPECT_EQ(load.getIndexOffset(), std::optional<uint32_t>(4294967295u));
  // nullopt removes the attribute altogether, which is not the same as storing an offset of 0.
  load.setIndexOffset(std::nullopt);
  EXPECT_FALSE(load.getIndexOffsetAttr());

  // The segment sizes under both names; a wrong length changes nothing.
  Value n = arg(i32);
  auto cmpswap = RawBufferAtomicCmpswapOp::create(builder, loc, n, n, arg(memref("memref<4xi32>")),
                                                  ValueRange(i), true, IntegerAttr(), s);
  EXPECT_EQ(cmpswap->getInherentAttr("operand_segment_sizes"),
            std::optional<Attribute>(sizes({1, 1, 1, 1, 1})));
  // Four sizes are given for an op with five operand groups. The call is ignored and not applied
  // in part, so the groups still cover all operands.
  cmpswap->setInherentAttr(StringAttr::get(&context, "operandSegmentSizes"), sizes({1, 1, 1, 1}));
  EXPECT_EQ(segments(cmpswap), (std::vector<int32_t>{1, 1, 1, 1, 1}));
  // A group starts at the sum of the sizes before it. Group 3, the indices, starts at 1 + 1 + 1 =
  // 3, and group 4 starts one later because there is one index.
  EXPECT_EQ(cmpswap.getVUKOperandIndexAndLength(3), (std::pair<unsigned, unsigned>(3, 1)));
  EXPECT_EQ(cmpswap.getVUKOperandIndexAndLength(4), (std::pair<unsigned, unsigned>(4, 1)));

  // The cast's view source is its source operand, seen through the interface.
  Value source = arg(memref("memref<4xf32>"));
  // From here to the end of the scope the variable hides the cast<> template, so a type cast has
  // to come before it.
  auto cast = FatRawBufferCastOp::create(builder, loc, source);
  EXPECT_EQ(ViewLikeOpInterface(cast.getOperation()).getViewSource(), source);
  EXPECT_EQ(ViewLikeOpInterface(cast.getOperation()).getViewDest(), cast.getResult());
}

TEST_F(BufferOpsTest, InherentAttributeChecks) {
  struct Case {
    std::vector<NamedAttribute> attrs;
    const char *message; // null: passes
  };
  // Both attributes may be absent. A negative offset such as -3 passes, because the constraint
  // looks at the width and signlessness of the type and not at the value.
  const Case cases[] = {
      {{}, nullptr},
      {{named("boundsCheck", builder.getBoolAttr(false)),
        named("indexOffset", builder.getI32IntegerAttr(-3))},
       nullptr},
      {{named("boundsCheck", builder.getUnitAttr())},
       "attribute 'boundsCheck' failed to satisfy constraint: bool attribute"},
      {{named("indexOffset", builder.getI64IntegerAttr(1))},
       "attribute 'indexOffset' failed to satisfy constraint: 32-bit signless integer attribute"},
  };
  OperationName name(RawBufferStoreOp::getOperationName(), &context);
  for (const Case &c : cases) {
    NamedAttrList attrs(c.attrs);
    // The check runs on a bare attribute list before any op exists. Errors go through the callback
    // at a plain location, so the messages carry no "'...' op" prefix as they would when reported
    // on an op.
    LogicalResult result = RawBufferStoreOp::verifyInherentAttrs(
        name, attrs, [&] { return emitError(loc); });
    // Messages are taken in every round, also when the case passes, so that one case cannot leave
    // a message behind for the next.
    std::vector<std::string> messages = takeDiagnostics();
    if (!c.message) {
      EXPECT_TRUE(succeeded(result));
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_TRUE(failed(result));
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
  }
}

//===----------------------------------------------------------------------===//
// Verification called directly on ops the generated checks would refuse
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, HandWrittenVerifiersReportInsteadOfCrashing) {
  // Builders do not verify, which makes it possible to build an op whose operand types or operand
  // count its own verify would normally never meet. Calling verify directly skips the checks that
  // otherwise come first.
  Value unranked = arg(parse("memref<*xf32>")), i = arg(i32);
  auto load = RawBufferLoadOp::create(builder, loc, f32, unranked, ValueRange(i), true,
                                      IntegerAttr(), Value());
  EXPECT_TRUE(failed(load.verify()));
  // This cast has no source and a result that is not a memref. With the result type written out,
  // the flat builder does not need to infer anything and accepts it.
  auto cast = FatRawBufferCastOp::create(builder, loc, TypeRange(f32), ValueRange(),
                                         ArrayRef<NamedAttribute>());
  EXPECT_TRUE(failed(cast.verify()));
  // Each of the two calls reported one message, and nothing came from building the ops. Taking the
  // messages here also empties the list for the exact comparison below.
  EXPECT_EQ(takeDiagnostics().size(), 2u);

  // The verifier reports a null operand instead of checking its type.
  load->setOperand(0, Value());
  // This is the full verification and not the op's own verify. The memref operand is now null, and
  // the single expected message shows that checking ends there without looking at the types.
  EXPECT_TRUE(failed(verify(load)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"'amdgpu.raw_buffer_load' op operand #0 is null"});
}

//===----------------------------------------------------------------------===//
// Shape answers of the cast
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, ReifyDimOfResult) {
  // One static and one dynamic dimension, since the two are answered in different ways: a constant
  // attribute for the first and a created op for the second.
  Value source = arg(memref("memref<4x?xf32>"));
  auto cast = FatRawBufferCastOp::create(builder, loc, source);
  ReifyRankedShapedTypeOpInterface shapes(cast.getOperation());
  OpBuilder at(&context);
  // Whatever is created for an answer goes in front of the cast.
  at.setInsertionPoint(cast);

  FailureOr<OpFoldResult> size0 = shapes.reifyDimOfResult(at, 0, 0);
  ASSERT_TRUE(succeeded(size0));
  // An answer is either an attribute or a value. The static size 4 must arrive as an index
  // attribute, with no op needed to compute it.
  EXPECT_EQ(text(dyn_cast_if_present<IntegerAttr>(size0->dyn_cast<Attribute>())), "4 : index");

  FailureOr<OpFoldResult> size1 = shapes.reifyDimOfResult(at, 0, 1);
  ASSERT_TRUE(succeeded(size1));
  Value dim = size1->dyn_cast<Value>();
  ASSERT_TRUE(dim);
  // The size ? is known only at run time, so the value has to come from a memref.dim op.
  EXPECT_TRUE(isa<memref::DimOp>(dim.getDefiningOp()));

  // Out of range: a clean failure that creates nothing.
  size_t numOps = block.getOperations().size();
  // 2 is the first index past the end of this rank-2 result, and -1 would turn into a huge index
  // if it were treated as unsigned. The op count was taken after the dim op above, so only these
  // failed queries are measured.
  for (int bad : {-1, 2, 1000})
    EXPECT_TRUE(failed(shapes.reifyDimOfResult(at, 0, bad))) << bad;
  EXPECT_EQ(block.getOperations().size(), numOps);
  // The whole-shape query is not answered.
  ReifiedRankedShapedTypeDims all;
  EXPECT_TRUE(failed(shapes.reifyResultShapes(at, all)));
}

//===----------------------------------------------------------------------===//
// Memory effects
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, MemoryEffectsOnTheMemrefOperand) {
  // Each op must tie its effects to the memref operand itself. An effect without an operand would
  // have to be assumed to touch any memory.
  Value buffer = arg(memref("memref<4xi32>")), i = arg(i32), n = arg(i32), f = arg(f32);
  Value fbuffer = arg(memref("memref<4xf32>"));
  enum Kind { R, W };
  // memrefOperand is a position in the flat operand list: 0 for the load and the cast, 1 where a
  // value comes first, 2 for cmpswap after src and cmp. kinds is the expected list in order, so
  // the atomics must give the read before the write.
  struct Case {
    Operation *op;
    unsigned memrefOperand;
    std::vector<Kind> kinds;
  };
  // Some rows pass an sgprOffset and some do not, because operands behind the memref must not
  // shift the answer. The cast touches no memory and expects an empty list.
  const Case cases[] = {
      {RawBufferLoadOp::create(builder, loc, i32, buffer, ValueRange(i), true, IntegerAttr(), n),
       0, {R}},
      {RawBufferStoreOp::create(builder, loc, n, buffer, ValueRange(i), true, IntegerAttr(), n),
       1, {W}},
      {RawBufferAtomicFaddOp::create(builder, loc, f, fbuffer, ValueRange(i), true, IntegerAttr(),
                                     Value()),
       1, {R, W}},
      {RawBufferAtomicFmaxOp::create(builder, loc, f, fbuffer, ValueRange(i), true, IntegerAttr(),
                                     Value()),
       1, {R, W}},
      {RawBufferAtomicSmaxOp::create(builder, loc, n, buffer, ValueRange(i), true, IntegerAttr(),
                                     Value()),
       1, {R, W}},
      {RawBufferAtomicUminOp::create(builder, loc, n, buffer, ValueRange(i), true, IntegerAttr(),
                                     Value()),
       1, {R, W}},
      {RawBufferAtomicCmpswapOp::create(builder, loc, n, n, buffer, ValueRange(i), true,
                                        IntegerAttr(), n),
       2, {R, W}},
      {FatRawBufferCastOp::create(builder, loc, buffer), 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op->getName().getStringRef().str());
    // Effects are appended to what the list holds.
    Effects effects;
    effects.emplace_back(MemoryEffects::Allocate::get());
    MemoryEffectOpInterface(c.op).getEffects(effects);
    // The entry put in beforehand must still be there, so the op's own effects start at index 1
    // and the load gives 1 + 1 = 2 in total.
    ASSERT_EQ(effects.size(), 1 + c.kinds.size());
    for (size_t k = 0; k < c.kinds.size(); ++k) {
      const MemoryEffects::EffectInstance &effect = effects[1 + k];
      if (c.kinds[k] == R)
        EXPECT_TRUE(isa<MemoryEffects::Read>(effect.getEffect()));
      else
        EXPECT_TRUE(isa<MemoryEffects::Write>(effect.getEffect()));
      // The address is compared, so the effect must refer to this very operand slot and not merely
      // to one holding the same value.
      EXPECT_EQ(effect.getOpOperand(), &c.op->getOpOperand(c.memrefOperand));
      EXPECT_EQ(effect.getResource(), SideEffects::DefaultResource::get());
      EXPECT_EQ(effect.getStage(), 0);
      EXPECT_FALSE(effect.getEffectOnFullRegion());
    }
    // The dead-op test's answer, which the raw buffer ops give without
    // listing their effects, agrees with the list.
    bool onlyReads = std::count(c.kinds.begin(), c.kinds.end(), W) == 0;
    EXPECT_EQ(MemoryEffectOpInterface(c.op).hasOnlyReadEffects(), onlyReads);
    EXPECT_EQ(hasOnlyReadEffects(c.op), onlyReads);
    EXPECT_EQ(wouldOpBeTriviallyDead(c.op), onlyReads);
  }
}

// With its memref group emptied (an op the verifier would refuse), a raw
// buffer op lists no effects and so only reads.
TEST_F(BufferOpsTest, NoEffectsWithoutAMemref) {
  Value buffer = arg(memref("memref<4xi32>")), i = arg(i32), n = arg(i32);
  // sizes is the op's own group array with the memref entry set to 0. The operands stay in place,
  // so the sizes no longer add up: the store keeps 3 operands while {1, 0, 1, 0} covers 2.
  struct Case {
    Operation *op;
    std::vector<int32_t> sizes;
  };
  const Case cases[] = {
      {RawBufferLoadOp::create(builder, loc, i32, buffer, ValueRange(i), true, IntegerAttr(),
                               Value()),
       {0, 1, 0}},
      {RawBufferStoreOp::create(builder, loc, n, buffer, ValueRange(i), true, IntegerAttr(),
                                Value()),
       {1, 0, 1, 0}},
      {RawBufferAtomicSmaxOp::create(builder, loc, n, buffer, ValueRange(i), true, IntegerAttr(),
                                     Value()),
       {1, 0, 1, 0}},
      {RawBufferAtomicCmpswapOp::create(builder, loc, n, n, buffer, ValueRange(i), true,
                                        IntegerAttr(), Value()),
       {1, 1, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op->getName().getStringRef().str());
    // The array has the right length for the op and is therefore taken over, although its sum is
    // wrong. Only the length decides whether the sizes are accepted.
    c.op->setInherentAttr(StringAttr::get(&context, "operandSegmentSizes"),
                          builder.getDenseI32ArrayAttr(c.sizes));
    // If the sizes had been refused, the memref group would still be filled and the expectations
    // below would test the wrong thing.
    ASSERT_EQ(segments(c.op), c.sizes);
    Effects effects;
    MemoryEffectOpInterface(c.op).getEffects(effects);
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(MemoryEffectOpInterface(c.op).hasOnlyReadEffects());
    // The store and the atomics count as removable too in this state, which follows from the empty
    // effect list alone.
    EXPECT_TRUE(wouldOpBeTriviallyDead(c.op));
  }
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

class BufferOpsBytecodeTest : public BufferOpsTest {
protected:
  Attribute boolean(bool value) { return builder.getBoolAttr(value); }
};

TEST_F(BufferOpsBytecodeTest, StoreRecords) {
  Value v = arg(f32), buffer = arg(memref("memref<4x8xf32>")), i = arg(i32);
  IntegerAttr offset = builder.getI32IntegerAttr(4);
  auto store = RawBufferStoreOp::create(builder, loc, v, buffer, ValueRange{i, i}, false, offset,
                                        Value());
  // Sizes (1, 1, 2, 0): three of four non-zero, so the dense form.
  std::vector<Item> v6 = write(store, 6);
  // Version 6 writes the sizes as plain varints after the attributes. In the dense form every size
  // is listed, including the trailing 0 of the missing sgprOffset.
  EXPECT_EQ(v6, (std::vector<Item>{Item::optionalAttribute(boolean(false)),
                                   Item::optionalAttribute(offset), Item::varInt(8),
                                   Item::varInt(1), Item::varInt(1), Item::varInt(2),
                                   Item::varInt(0)}));
  std::vector<Item> v5 = write(store, 5);
  // Version 5 holds the sizes as one array attribute instead of varints. The two attributes in
  // front are the same in both versions.
  EXPECT_EQ(v5, (std::vector<Item>{Item::optionalAttribute(boolean(false)),
                                   Item::optionalAttribute(offset),
                                   Item::attribute(sizes({1, 1, 2, 0}))}));
  // Each record is read back with the version it was written in, because the items alone do not
  // tell the reader which form the sizes have. Comparing the whole properties record also covers
  // the sizes, not only the attributes.
  for (auto [items, version] : {std::pair(v5, 5), std::pair(v6, 6)}) {
    RawBufferStoreOp::Properties props;
    ASSERT_TRUE(succeeded(read<RawBufferStoreOp>(items, version, props))) << version;
    EXPECT_TRUE(props == store.getProperties()) << version;
  }

  // Sizes (1, 1, 0, 0): the sparse form.
  auto scalar = RawBufferStoreOp::create(builder, loc, v, arg(memref("memref<f32>")),
                                         ValueRange(), true, IntegerAttr(), Value());
  BytecodeItemWriter writer(6);
  scalar.writeProperties(writer);
  // Only the varints are compared; the two attributes in front of the sizes are already covered by
  // the records above.
  EXPECT_EQ(writer.getVarInts(), (std::vector<uint64_t>{5, 1, 2, 3}));
}

TEST_F(BufferOpsBytecodeTest, CastRecordOrder) {
  Value source = arg(memref("memref<4xf32>")), validBytes = arg(i64);
  auto cast = FatRawBufferCastOp::create(builder, loc, source, validBytes, Value(), true, true);
  // The cast shows an order that the store cannot. In version 5 the sizes stand between
  // boundsCheck and resetOffset, while in version 6 they come last. In the store they come last in
  // both versions, so a reader that always expected them at the end would still pass there.
  Attribute unit = builder.getUnitAttr();
  // boundsCheck, [old-form sizes], resetOffset, [native sizes].
  EXPECT_EQ(write(cast, 5), (std::vector<Item>{Item::optionalAttribute(boolean(true)),
                                               Item::attribute(sizes({1, 1, 0})),
                                               Item::optionalAttribute(unit)}));
  std::vector<Item> v6 = write(cast, 6);
  // Two attributes are followed by four items for the sizes. The count is an ASSERT because the
  // entries are indexed next.
  ASSERT_EQ(v6.size(), 6u);
  EXPECT_EQ(v6[0], Item::optionalAttribute(boolean(true)));
  EXPECT_EQ(v6[1], Item::optionalAttribute(unit));
  for (auto [items, version] : {std::pair(write(cast, 5), 5), std::pair(v6, 6)}) {
    FatRawBufferCastOp::Properties props;
    ASSERT_TRUE(succeeded(read<FatRawBufferCastOp>(items, version, props))) << version;
    EXPECT_TRUE(props == cast.getProperties()) << version;
  }
}

TEST_F(BufferOpsBytecodeTest, ReadErrors) {
  struct Case {
    std::vector<Item> items;
    const char *message;
  };
  // Each record ends with the item that is wrong, so the reader has to stop there and not ask for
  // more. The last one gives four sizes to the load, which has three operand groups.
  const Case cases[] = {
      {{Item::optionalAttribute(builder.getI32IntegerAttr(1))},
       "expected pelmo::BoolAttr, but got: 1 : i32"},
      {{Item::optionalAttribute(boolean(true)), Item::optionalAttribute(builder.getUnitAttr())},
       "expected pelmo::IntegerAttr, but got: unit"},
      {{Item::optionalAttribute(boolean(true)), Item::optionalAttribute(Attribute()),
        Item::attribute(sizes({1, 1, 0, 0}))},
       "size mismatch for operand/result_segment_size"},
  };
  for (const Case &c : cases) {
    RawBufferLoadOp::Properties props;
    EXPECT_TRUE(failed(read<RawBufferLoadOp>(c.items, 5, props)));
    std::vector<std::string> messages = takeDiagnostics();
    // front() on an empty vector is undefined, hence the ASSERT. Only the first message is
    // compared, as a failed read may add others after it.
    ASSERT_FALSE(messages.empty()) << c.message;
    EXPECT_EQ(messages.front(), c.message);
  }
  // A shorter old-form array leaves the remaining sizes at 0.
  RawBufferLoadOp::Properties props;
  ASSERT_TRUE(succeeded(read<RawBufferLoadOp>(
      {Item::optionalAttribute(boolean(true)), Item::optionalAttribute(Attribute()),
       Item::attribute(sizes({1, 2}))},
      5, props)));
  // The reader is more lenient than setInherentAttr, which ignores an array that is too short.
  // Here {1, 2} fills the first two groups and leaves sgprOffset at 0.
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 0}));
}

//===----------------------------------------------------------------------===//
// Out-of-bounds patterns
//===----------------------------------------------------------------------===//

TEST_F(BufferOpsTest, OnePatternPerOpNamedAfterItsClass) {
  struct Case {
    // Points to the op's static getCanonicalizationPatterns, which lets one loop run over
    // unrelated op classes.
    void (*add)(RewritePatternSet &, PelmoContext *);
    StringRef opName;
    const char *pattern;
  };
  // The store is the only op here without a result and the only one with the write pattern. The
  // atomics also write, but they share the load pattern with the other ops that have a result to
  // replace.
  const Case cases[] = {
      {RawBufferLoadOp::getCanonicalizationPatterns, RawBufferLoadOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferLoadOp>"},
      {RawBufferStoreOp::getCanonicalizationPatterns, RawBufferStoreOp::getOperationName(),
       "RemoveStaticallyOobBufferWrites<pelmo::amdgpu::RawBufferStoreOp>"},
      {RawBufferAtomicFaddOp::getCanonicalizationPatterns,
       RawBufferAtomicFaddOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferAtomicFaddOp>"},
      {RawBufferAtomicFmaxOp::getCanonicalizationPatterns,
       RawBufferAtomicFmaxOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferAtomicFmaxOp>"},
      {RawBufferAtomicSmaxOp::getCanonicalizationPatterns,
       RawBufferAtomicSmaxOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferAtomicSmaxOp>"},
      {RawBufferAtomicUminOp::getCanonicalizationPatterns,
       RawBufferAtomicUminOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferAtomicUminOp>"},
      {RawBufferAtomicCmpswapOp::getCanonicalizationPatterns,
       RawBufferAtomicCmpswapOp::getOperationName(),
       "RemoveStaticallyOobBufferLoads<pelmo::amdgpu::RawBufferAtomicCmpswapOp>"},
  };
  for (const Case &c : cases) {
    // A fresh set for every op, so the size of 1 below counts only what this op added.
    RewritePatternSet patterns(&context);
    c.add(patterns, &context);
    ASSERT_EQ(patterns.size(), 1u) << c.opName.str();
    const RewritePattern &pattern = *patterns.getNativePatterns().front();
    EXPECT_EQ(pattern.getRootKind()->getStringRef(), c.opName);
    EXPECT_EQ(pattern.getBenefit(), PatternBenefit(1));
    EXPECT_TRUE(pattern.getGeneratedOps().empty());
    // The name is searched for and not compared whole, so a namespace or other prefix in front of
    // the template name does no harm.
    EXPECT_NE(pattern.getDebugName().find(c.pattern), StringRef::npos)
        << pattern.getDebugName().str();
  }
}

// Ops the verifier would refuse must not trip the patterns, and an emptied
// boundsCheck reads as its default.
TEST_F(BufferOpsTest, PatternsOnUnverifiedOps) {
  // The module text uses func.func and func.return, so the dialect has to be loaded before
  // parsing.
  context.getOrLoadDialect<func::FuncDialect>();
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"(
    func.func @f(%m: memref<4x8xf32>, %v: memref<4xf32>) -> (f32, f32) {
      %c100 = arith.constant 100 : i32
      %a = amdgpu.raw_buffer_load %m[%c100] : memref<4x8xf32>, i32 -> f32
      %b = amdgpu.raw_buffer_load %v[%c100] : memref<4xf32>, i32 -> f32
      func.return %a, %b : f32, f32
    }
  )",
                                                             &context);
  ASSERT_TRUE(module) << (diagnostics.empty() ? "" : diagnostics.front());
  SmallVector<RawBufferLoadOp, 2> loads;
  module->getOperation()->walk([&](Operation *op) {
    if (auto load = dyn_cast<RawBufferLoadOp>(op))
      loads.push_back(load);
  });
  // The walk meets the ops in program order: loads[0] is the load from %m and loads[1] the one
  // from %v. The ASSERT guards the indexing below.
  ASSERT_EQ(loads.size(), 2u);
  // A unit attribute is not a BoolAttr, so setting it empties boundsCheck. The next line confirms
  // this; otherwise the test would run with the ordinary true value and prove nothing about the
  // default.
  loads[1]->setInherentAttr(StringAttr::get(&context, "boundsCheck"), builder.getUnitAttr());
  ASSERT_FALSE(loads[1].getBoundsCheckAttr());

  // Index 100 lies outside the 4 elements of %v, and the empty boundsCheck counts as true, so that
  // load is removed and its result becomes 0.0. The load from %m uses the same constant but has
  // one index for two dimensions, so the pattern must not draw any conclusion from it.
  ASSERT_TRUE(succeeded(canonicalize(module->getOperation())));
  std::string printed = text(module->getOperation());
  // One index on a rank-2 memref: left as it is. (The module does not
  // verify, so it prints in the generic form.)
  EXPECT_NE(printed.find("\"amdgpu.raw_buffer_load\"(%arg0"), std::string::npos) << printed;
  // %arg1 is %v in the generic print. Its load must be gone, and the next line looks for the zero
  // constant that took over its result.
  EXPECT_EQ(printed.find("\"amdgpu.raw_buffer_load\"(%arg1"), std::string::npos) << printed;
  EXPECT_NE(printed.find("<{value = 0.0 : f32}>"), std::string::npos) << printed;
}

} // namespace
