//===- NeighbourDialectsTest.cpp - arith, vector, memref, gpu, rocdl ------===//
//
// The C++ interface of the neighbour dialects: constants and their folding
// and materialisation, the memref size and cast queries, the vector slice
// type inference and op accessors, the rocdl and gpu attributes with their
// short forms, and the promised memref interfaces.
//
//===----------------------------------------------------------------------===//

#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/Dialect/Arith/ArithOps.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Dialect/GPU/GPUDialect.h"
#include "pelmo/Dialect/MemRef/MemRefInterfaces.h"
#include "pelmo/Dialect/MemRef/MemRefOps.h"
#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"
#include "pelmo/Dialect/Utils/IndexingUtils.h"
#include "pelmo/Dialect/Vector/VectorOps.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

std::string toString(Attribute attr) {
  std::string text;
  kesto::raw_string_ostream os(text);
  attr.print(os);
  return text;
}

/// Holds test values: the arguments of a function whose entry block is the
/// builder's insertion point.
class NeighbourDialectsTest : public ::testing::Test {
protected:
  // The dialects are loaded before any test body runs, because the tests parse their types and
  // attributes from text and create their ops straight away.
  NeighbourDialectsTest() : builder(&ctx) { loadAllDialects(ctx); }

  // A text that does not parse is recorded as a test failure, but the null type is still returned
  // and the test goes on with it.
  Type type(StringRef text) {
    Type parsed = parseType(text, &ctx);
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }

  /// A fresh function with one argument per type; returns its arguments.
  std::vector<Value> arguments(ArrayRef<Type> types) {
    // The assignment destroys the function of an earlier call, together with its arguments and the
    // ops in its body. Values taken before a second call must not be used after it, so tests that
    // loop over cases fetch new arguments in each round.
    function = OwningOpRef<func::FuncOp>(
        func::FuncOp::create(builder.getUnknownLoc(), "f", builder.getFunctionType(types, {})));
    Block *entry = function.get().addEntryBlock();
    // The old insertion point went away with the old function, so the builder must be pointed at
    // the new block before it creates another op. bodyOps reads this same block.
    builder.setInsertionPointToEnd(entry);
    std::vector<Value> values;
    for (unsigned i = 0; i < entry->getNumArguments(); ++i)
      values.push_back(entry->getArgument(i));
    return values;
  }
  // This replaces the function too. A test that needs two values at the same time has to ask for
  // both in one call of arguments.
  Value argument(Type argType) { return arguments({argType}).front(); }

  /// Ends the function body and verifies the function.
  LogicalResult verifyFunction() {
    // The terminator is added here and not in arguments, so that a test can first append ops to
    // the block. It returns nothing, which matches the empty result list of the function type.
    // After this call bodyOps lists the return as well.
    builder.create<func::ReturnOp>(builder.getUnknownLoc());
    return verify(function.get());
  }

  // Lists the ops of the entry block in order, without going into nested regions. Tests use it to
  // show that a query which fails, or needs no op, left nothing behind.
  std::vector<Operation *> bodyOps() {
    std::vector<Operation *> ops;
    for (Operation &op : function.get().front())
      ops.push_back(&op);
    return ops;
  }

  // The order of these members matters. The builder is constructed from the address of the
  // context, and the function is destroyed first, while the context that holds its types and
  // attributes is still alive.
  PelmoContext ctx;
  OpBuilder builder;
  OwningOpRef<func::FuncOp> function;
};

//===----------------------------------------------------------------------===//
// arith
//===----------------------------------------------------------------------===//

TEST_F(NeighbourDialectsTest, ConstantFoldsToItsValue) {
  // The texts cover signless integers, index, a boolean, floats down to four bits, and dense
  // vectors both as a splat and as a list of elements.
  const char *values[] = {"-7 : i32", "3 : index", "true", "1.5 : f32", "0.5 : f8E4M3FN",
                          "-2.0 : f4E2M1FN", "dense<0.0> : vector<4xf32>",
                          "dense<[1, 2]> : vector<2xi8>"};
  // The constants take no operands. The call is made for its side effect, the block that the
  // builder inserts into.
  arguments({});
  for (const char *text : values) {
    SCOPED_TRACE(text);
    Attribute value = parseAttribute(text, &ctx);
    ASSERT_TRUE(value);
    auto constant = arith::ConstantOp::create(builder, builder.getUnknownLoc(), value);
    ASSERT_TRUE(constant);
    EXPECT_TRUE(succeeded(verify(constant)));
    // create was given the value alone, so the result type has to come from the attribute. For
    // `dense<[1, 2]> : vector<2xi8>` it is the vector type.
    EXPECT_EQ(constant.getType(), arith::ConstantOp::getValueType(value));
    EXPECT_TRUE(constant->hasTrait<OpTrait::ConstantLike>());
    EXPECT_TRUE(isPure(constant));

    SmallVector<OpFoldResult, 1> results;
    // A constant has no operands, so the list of operand constants is empty and the fold must
    // succeed from the op's own attribute. Attributes are uniqued in the context, so the
    // comparison below asks for the very same attribute, not one that merely prints alike.
    ASSERT_TRUE(succeeded(constant->fold({}, results)));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].dyn_cast<Attribute>(), value);
  }
}

TEST_F(NeighbourDialectsTest, MaterializeConstantOnlyForMatchingValues) {
  struct Case {
    const char *value;
    const char *type;
    bool built;
  };
  // A value is accepted when its own type is the requested one: `5 : i32` builds as i32 but is not
  // widened to i64. Matching is not enough by itself, as `5 : si32` is refused even for si32. The
  // string has no numeric type to match at all.
  const Case cases[] = {
      {"5 : i32", "i32", true},
      {"5 : index", "index", true},
      {"2.0 : bf16", "bf16", true},
      {"dense<1.0> : vector<2x2xf16>", "vector<2x2xf16>", true},
      {"5 : i32", "i64", false},
      {"5 : si32", "si32", false},
      {"1.0 : f32", "f64", false},
      {"dense<1.0> : vector<2xf16>", "vector<4xf16>", false},
      {"\"text\"", "i32", false},
  };
  Dialect *arith = ctx.getLoadedDialect<arith::ArithDialect>();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " as " + c.type);
    // A new function for each case keeps the body check below to the ops of this case.
    arguments({});
    Attribute value = parseAttribute(c.value, &ctx);
    Operation *op =
        arith->materializeConstant(builder, value, type(c.type), builder.getUnknownLoc());
    if (!c.built) {
      EXPECT_EQ(op, nullptr);
      // A refusal must also leave the block untouched. A constant that was built and then rejected
      // would still show up here.
      EXPECT_TRUE(bodyOps().empty());
      continue;
    }
    // The cast accepts a null op, so a constant that was not built fails the assertion instead of
    // crashing the test.
    auto constant = dyn_cast_if_present<arith::ConstantOp>(op);
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant.getValue(), value);
    EXPECT_EQ(constant.getType(), type(c.type));
    // Exactly one op was inserted, and it is the one returned.
    EXPECT_EQ(bodyOps(), std::vector<Operation *>{op});
    EXPECT_TRUE(succeeded(verify(op)));
  }
}

//===----------------------------------------------------------------------===//
// memref
//===----------------------------------------------------------------------===//

TEST_F(NeighbourDialectsTest, MixedSizeOfStaticAndDynamicDimensions) {
  // Dimension 0 is known to be 4 and can be answered with an attribute. Dimension 1 is known only
  // at run time and needs ops.
  Value memref = argument(type("memref<4x?xf32>"));

  OpFoldResult staticSize = memref::getMixedSize(builder, builder.getUnknownLoc(), memref, 0);
  EXPECT_EQ(staticSize.dyn_cast<Attribute>(), Attribute(builder.getIndexAttr(4)));
  // This has to be checked before the query for dimension 1, which does add ops to the same block.
  EXPECT_TRUE(bodyOps().empty());

  OpFoldResult dynamicSize = memref::getMixedSize(builder, builder.getUnknownLoc(), memref, 1);
  ASSERT_TRUE(dynamicSize.is<Value>());
  // A block argument has no defining op. The cast turns that null into a null DimOp, which the
  // assertion then reports.
  auto dim = dyn_cast_if_present<memref::DimOp>(dynamicSize.get<Value>().getDefiningOp());
  ASSERT_TRUE(dim);
  EXPECT_EQ(dim.getSource(), memref);
  // The accessor looks through the index operand to the constant that defines it, which is how it
  // can give a number for an SSA operand.
  EXPECT_EQ(dim.getConstantIndex(), std::optional<int64_t>(1));
  auto index = dyn_cast_if_present<arith::ConstantOp>(dim.getIndex().getDefiningOp());
  ASSERT_TRUE(index);
  EXPECT_EQ(index.getValue(), Attribute(builder.getIndexAttr(1)));
  // Both ops went to the insertion point, the index first.
  EXPECT_EQ(bodyOps(), (std::vector<Operation *>{index, dim}));
  // Verification comes last because it appends the return, which would make the body three ops
  // long and break the comparison above.
  EXPECT_TRUE(succeeded(verifyFunction()));
}

TEST_F(NeighbourDialectsTest, MixedSizeFailsWithoutCreatingAnything) {
  struct Case {
    const char *type;
    int64_t dim;
  };
  // The first two cases sit just outside the range 0 to 1 of a memref of rank 2. A memref of rank
  // 0 has no dimension to ask for, an unranked one does not tell its rank, and a vector is no
  // memref.
  const Case cases[] = {{"memref<4x?xf32>", 2}, {"memref<4x?xf32>", -1},
                        {"memref<f32>", 0},     {"memref<*xf32>", 0},
                        {"vector<4xf32>", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " dim " + std::to_string(c.dim));
    Value value = argument(type(c.type));
    // Failure is the null OpFoldResult, neither an attribute nor a value. The empty body shows
    // that the dimension is checked before the index constant is created, since a later check
    // would leave that constant behind.
    EXPECT_TRUE(memref::getMixedSize(builder, builder.getUnknownLoc(), value, c.dim).isNull());
    EXPECT_TRUE(bodyOps().empty());
  }
}

// This test stays away from the fixture, whose constructor loads all the dialects and would make
// the checks at the end pass by themselves.
TEST(NeighbourDialectsLoadingTest, MixedSizeLoadsTheDialectsItBuilds) {
  PelmoContext ctx;
  ctx.getOrLoadDialect<func::FuncDialect>();
  OpBuilder builder(&ctx);
  // The dimension is dynamic on purpose: a static one would be answered with an attribute, and no
  // op of another dialect would be needed.
  Type memrefType = parseType("memref<?xf32>", &ctx);
  OwningOpRef<func::FuncOp> function(func::FuncOp::create(
      builder.getUnknownLoc(), "f", builder.getFunctionType({memrefType}, {})));
  Block *entry = function.get().addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  // Memref types are builtin, so parsing one must not have loaded the memref dialect. Without this
  // precondition the check after the call would prove nothing.
  ASSERT_EQ(ctx.getLoadedDialect("memref"), nullptr);

  OpFoldResult size =
      memref::getMixedSize(builder, builder.getUnknownLoc(), entry->getArgument(0), 0);
  EXPECT_TRUE(size.is<Value>());
  EXPECT_NE(ctx.getLoadedDialect("memref"), nullptr);
  EXPECT_NE(ctx.getLoadedDialect("arith"), nullptr);
}

TEST_F(NeighbourDialectsTest, CastFoldsIntoConsumerOnlyWhenItForgetsInformation) {
  struct Case {
    const char *source;
    const char *result;
    bool folds;
  };
  // Each extent, stride and offset may stay as it is or go from known to `?`. In the strided pair
  // the extent 4, the stride 8 and the offset 2 all become `?`, while the stride 1 stays, so the
  // cast folds. `memref<4x?xf32>` to `memref<?x4xf32>` forgets one extent but claims another, and
  // that one claim is enough to refuse. Changes of rank, element type, memory space or layout map
  // are refused too.
  const Case cases[] = {
      {"memref<4xf32>", "memref<?xf32>", true},
      {"memref<4xf32>", "memref<4xf32>", true},
      {"memref<4x?xf32>", "memref<?x?xf32>", true},
      {"memref<4x4xf32, strided<[8, 1], offset: 2>>",
       "memref<?x4xf32, strided<[?, 1], offset: ?>>", true},
      // The identity layout has strides too: [4, 1] and offset 0.
      {"memref<4x4xf32>", "memref<4x4xf32, strided<[?, 1], offset: ?>>", true},
      {"memref<4x4xf32, affine_map<(d0, d1) -> (d1, d0)>>",
       "memref<?x?xf32, affine_map<(d0, d1) -> (d1, d0)>>", true},
      {"memref<?xf32>", "memref<4xf32>", false},
      {"memref<4x?xf32>", "memref<?x4xf32>", false},
      {"memref<4xf32, strided<[1], offset: ?>>", "memref<4xf32, strided<[1], offset: 2>>",
       false},
      {"memref<4x4xf32, strided<[?, 1]>>", "memref<4x4xf32>", false},
      {"memref<4x4xf32, affine_map<(d0, d1) -> (d1, d0)>>", "memref<4x4xf32>", false},
      {"memref<4xf32>", "memref<*xf32>", false},
      {"memref<*xf32>", "memref<4xf32>", false},
      {"memref<4xf32, 1>", "memref<?xf32>", false},
      {"memref<4xf32>", "memref<?xi32>", false},
      {"memref<4xf32>", "memref<?x?xf32>", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.result);
    Value source = argument(type(c.source));
    // The cast is deliberately not verified, because the question is also put for pairs that
    // differ in element type or rank.
    auto cast = memref::CastOp::create(builder, builder.getUnknownLoc(), type(c.result), source);
    EXPECT_EQ(memref::CastOp::canFoldIntoConsumerOp(cast), c.folds);
    // A cast that folds is also a valid cast.
    if (c.folds) {
      // The check runs in this direction alone. A case that does not fold makes no statement about
      // whether its cast is valid.
      EXPECT_TRUE(memref::CastOp::areCastCompatible(type(c.source), type(c.result)));
    }
  }
  // A null cast gives false, so a caller can pass on the result of a failed dyn_cast without
  // testing it first.
  EXPECT_FALSE(memref::CastOp::canFoldIntoConsumerOp(memref::CastOp()));
}

TEST_F(NeighbourDialectsTest, DimIsSpeculatableOnlyWithAKnownIndexInRange) {
  struct Case {
    const char *type;
    int64_t constantIndex; // -100: the index is a function argument
    Speculation::Speculatability expected;
  };
  // Rank 2 allows the indices 0 and 1, so 2 and -1 are out. With an unranked memref not even 0 can
  // be shown to be in range, and an index that comes in as an argument has no known value.
  const Case cases[] = {
      {"memref<4x?xf32>", 1, Speculation::Speculatable},
      {"memref<4x?xf32>", 2, Speculation::NotSpeculatable},
      {"memref<4x?xf32>", -1, Speculation::NotSpeculatable},
      {"memref<*xf32>", 0, Speculation::NotSpeculatable},
      {"memref<4x?xf32>", -100, Speculation::NotSpeculatable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " index " + std::to_string(c.constantIndex));
    std::vector<Value> args = arguments({type(c.type), builder.getIndexType()});
    Value index = args[1];
    // The marker is -100 and not -1, because -1 is itself one of the tested indices. In the marker
    // case the index stays the function argument.
    if (c.constantIndex != -100)
      index = arith::ConstantOp::create(builder, builder.getUnknownLoc(),
                                        builder.getIndexAttr(c.constantIndex))
                  ->getResult(0);
    auto dim = memref::DimOp::create(builder, builder.getUnknownLoc(), args[0], index);
    EXPECT_EQ(cast<ConditionallySpeculatable>(dim.getOperation()).getSpeculatability(),
              c.expected);
    // This holds for the cases that are not speculatable as well. An op may touch no memory and
    // still be wrong to execute earlier than written, so the two answers must stay separate.
    EXPECT_TRUE(isMemoryEffectFree(dim));
  }
}

TEST_F(NeighbourDialectsTest, AllocAllocatesItsResult) {
  Value size = argument(builder.getIndexType());
  // The single size operand belongs to the one `?` of the type. The static extent 4 takes no
  // operand.
  auto alloc = memref::AllocOp::create(builder, builder.getUnknownLoc(),
                                       cast<MemRefType>(type("memref<?x4xf32>")), size);
  ASSERT_TRUE(succeeded(verify(alloc)));
  SmallVector<MemoryEffects::EffectInstance, 1> effects;
  cast<MemoryEffectOpInterface>(alloc.getOperation()).getEffects(effects);
  // There must be one effect, and it must name the result. An allocation without a value attached
  // would not tell a pass which buffer is new.
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_TRUE(isa<MemoryEffects::Allocate>(effects[0].getEffect()));
  EXPECT_EQ(effects[0].getValue(), alloc->getResult(0));
}

//===----------------------------------------------------------------------===//
// vector
//===----------------------------------------------------------------------===//

TEST_F(NeighbourDialectsTest, StridedSliceInfersItsResultType) {
  struct Case {
    const char *source;
    std::vector<int64_t> offsets, sizes, strides;
    const char *result;
  };
  // The sizes replace the leading dimensions and the remaining ones are copied from the source, so
  // `8x4` with the one size 4 becomes `4x4`. Strides choose the elements but do not change the
  // shape: offset 0, size 2 and stride 3 pick the elements 0 and 3 of four. The scalable `[8]`
  // passes through untouched, and empty lists give back the source type.
  const Case cases[] = {
      {"vector<4xf32>", {1}, {2}, {1}, "vector<2xf32>"},
      {"vector<4xf32>", {0}, {2}, {3}, "vector<2xf32>"},
      {"vector<8x4xf32>", {0}, {4}, {2}, "vector<4x4xf32>"},
      {"vector<4x4xi8>", {1, 2}, {2, 1}, {1, 1}, "vector<2x1xi8>"},
      {"vector<4x[8]xf16>", {1}, {2}, {1}, "vector<2x[8]xf16>"},
      {"vector<4xf32>", {}, {}, {}, "vector<4xf32>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.result);
    Value source = argument(type(c.source));
    auto slice = vector::ExtractStridedSliceOp::create(builder, builder.getUnknownLoc(), source,
                                                       c.offsets, c.sizes, c.strides);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice.getType(), type(c.result));
    // The lists are stored in the op as array attributes, so reading them back checks the
    // conversion both ways, for empty lists too.
    SmallVector<int64_t, 4> offsets = slice.getOffsets(), strides = slice.getStrides();
    EXPECT_EQ(std::vector<int64_t>(offsets.begin(), offsets.end()), c.offsets);
    EXPECT_EQ(std::vector<int64_t>(strides.begin(), strides.end()), c.strides);
    EXPECT_TRUE(succeeded(verify(slice)));
  }
}

TEST_F(NeighbourDialectsTest, StridedSliceInferenceWithoutLocationIsQuiet) {
  Value source = argument(type("vector<4xf32>"));
  // The op is first built with valid bounds, because the builder aborts on bad ones, as the next
  // test shows. Its stored properties are then overwritten in place, which lets the inference be
  // called on bounds that create would not let through.
  auto slice = vector::ExtractStridedSliceOp::create(builder, builder.getUnknownLoc(), source,
                                                     {0}, {2}, {1});
  // Bounds past the end: the inference fails, and says so only when given
  // a location.
  slice.getProperties().slots[1] = builder.getI64ArrayAttr({8});
  auto inference = cast<InferTypeOpInterface>(slice.getOperation());
  std::vector<std::string> messages;
  // Returning success marks a diagnostic as handled, so it is collected here and goes no further.
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
    messages.push_back(diag.str());
    return success();
  });
  // Both rounds must fail in the same way and differ only in the report. The quiet round comes
  // first, and the count of one message after the loop covers both.
  for (bool withLocation : {false, true}) {
    SmallVector<Type, 1> types;
    std::optional<Location> loc;
    if (withLocation)
      loc = slice.getLoc();
    EXPECT_TRUE(failed(inference.inferReturnTypes(
        &ctx, loc, slice->getOperands(), DictionaryAttr(), slice->getPropertiesStorage(),
        slice->getRegions(), types)));
    // A failed inference must not leave a partial result in the caller's vector.
    EXPECT_TRUE(types.empty());
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("'vector.extract_strided_slice' op slice of dimension 0"),
            std::string::npos)
      << messages[0];
}

TEST_F(NeighbourDialectsTest, StridedSliceBuilderStopsOnBadBounds) {
  Value source = argument(type("vector<4xf32>"));
  // Offset 3 and size 2 would take the elements 3 and 4, one past the end of a vector of four. The
  // builder has no way to return a failure and aborts, so the call runs in a child process. The
  // parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH(vector::ExtractStridedSliceOp::create(builder, builder.getUnknownLoc(), source,
                                                     {3}, {2}, {1}),
               "Failed to infer result type\\(s\\)");
}

TEST_F(NeighbourDialectsTest, ExtractAndInsertPositions) {
  std::vector<Value> args =
      arguments({type("vector<2x4xf32>"), builder.getIndexType(), builder.getF32Type()});
  Value vec = args[0], index = args[1], scalar = args[2];
  // In a static position this marks a place whose index comes from the operand list. `{dyn, 3}`
  // with one operand therefore means element `[index][3]`, and the operands are used up in the
  // order of the markers.
  const int64_t dyn = ShapedType::kDynamic;

  auto extract = vector::ExtractOp::create(builder, builder.getUnknownLoc(), vec, {dyn, 3},
                                           ValueRange{index});
  EXPECT_EQ(extract.getType(), Type(builder.getF32Type()));
  EXPECT_EQ(extract.getStaticPosition(), ArrayRef<int64_t>({dyn, 3}));
  EXPECT_EQ(extract.getSource(), vec);
  EXPECT_EQ(extract->getOperand(0), vec);
  // With fewer positions than the rank, the result is the remaining inner vector, here one row of
  // four elements.
  auto row = vector::ExtractOp::create(builder, builder.getUnknownLoc(), vec, {1});
  EXPECT_EQ(row.getType(), type("vector<4xf32>"));

  // An insertion yields the whole updated vector, so the result type follows the destination and
  // not the scalar.
  auto insert = vector::InsertOp::create(builder, builder.getUnknownLoc(), scalar, vec,
                                         {dyn, dyn}, ValueRange{index, index});
  EXPECT_EQ(insert.getType(), vec.getType());
  using Group = std::pair<unsigned, unsigned>;
  // Each pair holds the first operand and the number of operands of a group. The operands are
  // scalar, vec, index, index, so the scalar is (0, 1), the destination (1, 1), and the dynamic
  // positions start at 2 and are two long.
  EXPECT_EQ(insert.getVUKOperandIndexAndLength(0), Group(0, 1));
  EXPECT_EQ(insert.getVUKOperandIndexAndLength(1), Group(1, 1));
  EXPECT_EQ(insert.getVUKOperandIndexAndLength(2), Group(2, 2));
  EXPECT_EQ(insert.getVUKOperands(0)[0], scalar);
  EXPECT_EQ(insert.getDynamicPosition().size(), 2u);

  // The cast keeps the number of elements: 2 times 4 is 8.
  auto flat = vector::ShapeCastOp::create(builder, builder.getUnknownLoc(),
                                          type("vector<8xf32>"), vec);
  EXPECT_EQ(flat.getSource(), vec);
  EXPECT_TRUE(succeeded(verifyFunction()));
  EXPECT_TRUE(isa<vector::InsertOp>(insert.getOperation()));
  EXPECT_FALSE(isa<vector::InsertOp>(extract.getOperation()));
}

TEST(LinearizeTest, SumsOffsetsTimesStrides) {
  struct Case {
    std::vector<int64_t> offsets, basis;
    int64_t expected;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The second case computes 1 * 12 + 2 * 4 + 3 * 1 = 23, and a negative stride gives 2 * -3 + 5 *
  // 1 = -1. When the lists differ in length the surplus entries are ignored: `{1, 2}` with `{5}`
  // is just 1 * 5.
  const Case cases[] = {
      {{}, {}, 0},
      {{1, 2, 3}, {12, 4, 1}, 23},
      {{0, 0}, {4, 1}, 0},
      {{2, 5}, {-3, 1}, -1},
      {{1, 2}, {5}, 5},
      // Wraps instead of overflowing.
      {{max, 1}, {1, 1}, std::numeric_limits<int64_t>::min()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(linearize(c.offsets, c.basis), c.expected);
}

//===----------------------------------------------------------------------===//
// rocdl and gpu attributes
//===----------------------------------------------------------------------===//

/// Writes short forms into a string; nested types and attributes print in
/// full.
class StringAsmPrinter : public AsmPrinter {
public:
  StringAsmPrinter() : os(text) {}
  raw_ostream &getStream() const override { return os; }
  void printType(Type type) override { type.print(os); }
  void printAttribute(Attribute attr) override { attr.print(os); }
  void printAttributeWithoutType(Attribute attr) override { attr.print(os); }
  // The stream is flushed first, so that text holds everything written before it is copied.
  std::string str() {
    os.flush();
    return text;
  }

private:
  std::string text;
  // The stream writes into text, which therefore has to be declared before it. It is mutable
  // because getStream is const but hands out a reference that can be written to.
  mutable kesto::raw_string_ostream os;
};

// The argument must have its concrete attribute class, since it is the print of that class which
// takes an AsmPrinter and writes the bare keywords.
template <typename AttrT> std::string shortForm(AttrT attr) {
  StringAsmPrinter printer;
  attr.print(printer);
  return printer.str();
}

/// A dialect whose attribute hook reads the rocdl short forms as an op
/// parser would embed them: `#short<perm bcast_first_32>`, `#short<mask
/// valu|salu>`.
class ShortFormDialect : public Dialect {
public:
  explicit ShortFormDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<ShortFormDialect>()) {}
  static constexpr StringRef getDialectNamespace() { return "shortform"; }

  // The first keyword selects the attribute class, whose own parse function reads the rest. This
  // puts the static parse functions under test without an op that embeds them.
  Attribute parseAttribute(DialectAsmParser &parser, Type type) const override {
    StringRef which;
    if (failed(parser.parseKeyword(&which)))
      return Attribute();
    if (which == "perm")
      return ROCDL::MFMAPermBAttr::parse(parser, type);
    if (which == "mask")
      return ROCDL::SchedGroupMaskAttr::parse(parser, type);
    return Attribute();
  }
};

class ShortFormTest : public ::testing::Test {
protected:
  ShortFormTest() {
    loadAllDialects(ctx);
    ctx.getOrLoadDialect<ShortFormDialect>();
    // Parse errors are collected here, and returning success stops them from being passed on.
    // Tests then check either that the list is empty or what its first entry says.
    handler = std::make_unique<ScopedDiagnosticHandler>(&ctx, [this](Diagnostic &diag) {
      errors.push_back(diag.str());
      return success();
    });
  }

  PelmoContext ctx;
  std::vector<std::string> errors;
  // Declared last so that it is destroyed first: it refers to the context and writes into errors,
  // and both must outlive it.
  std::unique_ptr<ScopedDiagnosticHandler> handler;
};

TEST_F(ShortFormTest, MFMAPermBReadsAndWritesTheBareKeyword) {
  // The position in this array is the numeric value of the enumerator, as the loop casts the index
  // to the enum. Reordering the entries would change what is tested; `rotate_16_right`, for
  // example, has to be 3.
  const char *keywords[] = {"none",           "bcast_first_32",  "bcast_second_32",
                            "rotate_16_right", "bcast_first_16", "bcast_second_16",
                            "bcast_third_16",  "bcast_fourth_16"};
  for (uint32_t value = 0; value < 8; ++value) {
    SCOPED_TRACE(keywords[value]);
    auto attr = ROCDL::MFMAPermBAttr::get(&ctx, ROCDL::MFMAPermB(value));
    EXPECT_EQ(shortForm(attr), keywords[value]);
    EXPECT_EQ(toString(attr), std::string("#rocdl.mfma_perm_b<") + keywords[value] + ">");
    Attribute parsed =
        parseAttribute(std::string("#shortform<perm ") + keywords[value] + ">", &ctx);
    // Parsing has to lead back to the same uniqued attribute, which closes the round trip from
    // number to keyword and back.
    EXPECT_EQ(parsed, Attribute(attr));
    EXPECT_EQ(uint32_t(cast<ROCDL::MFMAPermBAttr>(parsed).getValue()), value);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ShortFormTest, SchedGroupMaskReadsAndWritesBitSets) {
  using ROCDL::SchedGroupMask;
  struct Case {
    const char *written;
    SchedGroupMask value;
    const char *printed;
  };
  // Keywords are combined as bits, so their order and repetition do not matter and `none` adds
  // nothing. Printing uses a fixed order: `salu|valu` comes back as `valu|salu`. The `all_` masks
  // are bits of their own and do not absorb the narrower ones, which is why the last case prints
  // all six names again.
  const Case cases[] = {
      {"none", SchedGroupMask::none, "none"},
      {"valu", SchedGroupMask::valu, "valu"},
      {"salu|valu", SchedGroupMask::valu | SchedGroupMask::salu, "valu|salu"},
      {"transcendental | non_mem_non_side_effect",
       SchedGroupMask::transcendental | SchedGroupMask::non_mem_non_side_effect,
       "non_mem_non_side_effect|transcendental"},
      {"none|mfma|mfma", SchedGroupMask::mfma, "mfma"},
      {"all_vmem|vmem_read|vmem_write|all_ds|ds_read|ds_write",
       SchedGroupMask::all_vmem | SchedGroupMask::vmem_read | SchedGroupMask::vmem_write |
           SchedGroupMask::all_ds | SchedGroupMask::ds_read | SchedGroupMask::ds_write,
       "all_vmem|vmem_read|vmem_write|all_ds|ds_read|ds_write"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    Attribute parsed = parseAttribute(std::string("#shortform<mask ") + c.written + ">", &ctx);
    auto mask = dyn_cast_if_present<ROCDL::SchedGroupMaskAttr>(parsed);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask.getValue(), c.value);
    EXPECT_EQ(mask, ROCDL::SchedGroupMaskAttr::get(&ctx, c.value));
    EXPECT_EQ(shortForm(mask), c.printed);
    EXPECT_EQ(toString(mask), std::string("#rocdl.sched_group_mask<") + c.printed + ">");
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ShortFormTest, ShortFormsReportTheirOwnErrors) {
  struct Case {
    const char *text;
    const char *error;
  };
  // The number 1 is refused although it is the value of an enumerator, since the short form
  // accepts keywords alone. After a `|` another keyword is required, so a trailing bar is an error
  // of its own.
  const Case cases[] = {
      {"#shortform<perm bcast_first_64>",
       "expected one of [none, bcast_first_32, bcast_second_32, rotate_16_right, "
       "bcast_first_16, bcast_second_16, bcast_third_16, bcast_fourth_16] for the MFMA "
       "permutation of B, got: bcast_first_64"},
      {"#shortform<perm 1>", "expected keyword for the MFMA permutation of B"},
      {"#shortform<mask valu|alu>", "for a scheduling group mask, got: alu"},
      {"#shortform<mask valu|>", "expected keyword for a scheduling group mask"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Without this, the first entry could be left over from the case before.
    errors.clear();
    EXPECT_FALSE(parseAttribute(c.text, &ctx));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find(c.error), std::string::npos) << errors.front();
  }
}

TEST_F(ShortFormTest, AttributeClassIdentities) {
  EXPECT_EQ(ROCDL::MFMAPermBAttr::getQualifiedClassName(), "pelmo::ROCDL::MFMAPermBAttr");
  EXPECT_EQ(ROCDL::SchedGroupMaskAttr::getQualifiedClassName(),
            "pelmo::ROCDL::SchedGroupMaskAttr");
  auto perm = ROCDL::MFMAPermBAttr::get(&ctx, ROCDL::MFMAPermB::bcast_first_32);
  // The raw value 1 is chosen to equal that of `bcast_first_32`. If uniquing looked at the number
  // without the class, the two attributes would become one.
  auto mask = ROCDL::SchedGroupMaskAttr::get(&ctx, ROCDL::SchedGroupMask(1));
  // Equal raw values, different classes.
  EXPECT_NE(Attribute(perm), Attribute(mask));
  EXPECT_FALSE(isa<ROCDL::SchedGroupMaskAttr>(perm));
  EXPECT_EQ(perm.getAbstractAttribute().getName(), "rocdl.mfma_perm_b");
  EXPECT_EQ(perm.getDialect().getNamespace(), "rocdl");
}

TEST_F(ShortFormTest, GPUAddressSpacesAsMemorySpaces) {
  struct Case {
    const char *keyword;
    gpu::AddressSpace value;
    uint32_t number;
  };
  // The numbers are spelled out because they start at 1, and a reordering of the enum would
  // otherwise go unnoticed.
  const Case cases[] = {{"global", gpu::AddressSpace::Global, 1},
                        {"workgroup", gpu::AddressSpace::Workgroup, 2},
                        {"private", gpu::AddressSpace::Private, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(uint32_t(c.value), c.number);
    auto space = gpu::AddressSpaceAttr::get(&ctx, c.value);
    EXPECT_EQ(space.getValue(), c.value);
    EXPECT_EQ(gpu::symbolizeAddressSpace(c.keyword), std::optional<gpu::AddressSpace>(c.value));
    // getChecked reports a bad type through the callback and returns null instead of asserting, so
    // a failure would end up in errors and stop at the assertion below.
    auto memref = MemRefType::getChecked([&] { return emitError(UnknownLoc::get(&ctx)); }, {4},
                                         Float32Type::get(&ctx), {}, space);
    ASSERT_TRUE(memref);
    EXPECT_EQ(memref.getMemorySpace(), Attribute(space));
    // Equality with the type built above also shows that a layout left out of the text is the same
    // as the empty one passed to getChecked.
    Type parsed = parseType(std::string("memref<4xf32, #gpu.address_space<") + c.keyword + ">>",
                            &ctx);
    EXPECT_EQ(parsed, Type(memref));
  }
  EXPECT_TRUE(errors.empty());
}

//===----------------------------------------------------------------------===//
// Promised interfaces and registration
//===----------------------------------------------------------------------===//

/// An op of another dialect that promises the indexed-access interface and
/// never gets it attached.
class PromisingOp : public Op<PromisingOp, OpTrait::ZeroRegions, OpTrait::ZeroResults> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "promising.op"; }
  static void build(OpBuilder &, OperationState &) {}
};

class PromisingDialect : public Dialect {
public:
  explicit PromisingDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<PromisingDialect>()) {
    addOperations<PromisingOp>();
    // This records a promise and attaches no implementation, which is the state the test below
    // depends on.
    declarePromisedInterfaces<memref::IndexedAccessOpInterface, PromisingOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "promising"; }
};

TEST(PromisedInterfacesTest, UsingAnUnattachedPromiseIsFatal) {
  PelmoContext ctx;
  loadAllDialects(ctx);
  auto *dialect = ctx.getOrLoadDialect<PromisingDialect>();
  // Promises are looked up by interface ID. If the two IDs were equal, the promise for one
  // interface would answer for the other as well.
  EXPECT_NE(memref::IndexedAccessOpInterface::getInterfaceID(),
            memref::IndexedMemCopyOpInterface::getInterfaceID());
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((dialect->hasPromisedInterface<PromisingOp, memref::IndexedAccessOpInterface>()));
  EXPECT_FALSE(
      (dialect->hasPromisedInterface<PromisingOp, memref::IndexedMemCopyOpInterface>()));

  OpBuilder builder(&ctx);
  // The builder has no insertion point, so the ops belong to no block and need an owner that
  // destroys them.
  OwningOpRef<Operation *> op(builder.create<PromisingOp>(builder.getUnknownLoc()));
  OwningOpRef<Operation *> constant(
      arith::ConstantOp::create(builder, builder.getUnknownLoc(), builder.getI32IntegerAttr(1)));
  // Not promised: a plain no.
  EXPECT_FALSE(isa<memref::IndexedMemCopyOpInterface>(op.get()));
  EXPECT_FALSE(isa<memref::IndexedAccessOpInterface>(constant.get()));
  // For a promised interface a plain false would hide a forgotten registration, so the query
  // aborts and names the dialect. It must therefore run in the child process of a death test.
  EXPECT_DEATH((void)isa<memref::IndexedAccessOpInterface>(op.get()),
               "IndexedAccessOpInterface.*promised by dialect 'promising' but never "
               "implemented");
}

TEST(AllDialectsTest, RegisteringLoadsNothingUntilAsked) {
  const char *namespaces[] = {"func", "arith", "vector", "memref", "gpu", "rocdl"};
  // Separate contexts are used because loading is a state of the context and would otherwise carry
  // over from one check to the next.
  PelmoContext registered;
  registerAllDialects(registered);
  PelmoContext loaded;
  loadAllDialects(loaded);
  for (const char *ns : namespaces) {
    SCOPED_TRACE(ns);
    // This must come before the on-demand load below. Because one context serves the whole loop,
    // it also requires that loading an earlier name has not pulled in a later one, so the order of
    // the list matters.
    EXPECT_EQ(registered.getLoadedDialect(ns), nullptr);
    EXPECT_NE(loaded.getLoadedDialect(ns), nullptr);
    Dialect *onDemand = registered.getOrLoadDialect(StringRef(ns));
    ASSERT_NE(onDemand, nullptr);
    EXPECT_EQ(onDemand->getNamespace(), ns);
  }
  // The parser loads a registered dialect when its attribute shows up.
  PelmoContext lazy;
  registerAllDialects(lazy);
  EXPECT_TRUE(parseAttribute("#gpu.address_space<private>", &lazy));
}

} // namespace
