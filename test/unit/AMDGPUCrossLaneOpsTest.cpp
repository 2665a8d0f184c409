//===- AMDGPUCrossLaneOpsTest.cpp - The cross-lane ops from C++ -----------===//
//
// What the IR files cannot reach or would need a file per case for: the
// twelve DPP kinds against every kind of argument, the type constraints of
// the four ops, builders and their fatal stops, getters on emptied slots,
// the adaptors, bytecode records and the registration data.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Interfaces/SideEffectInterfaces.h"
#include "pelmo/Parser/Parser.h"

#include "DialectOpTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pelmo;
using namespace pelmo::amdgpu;

namespace {

using Item = BytecodeItem;

// Prints an op through its own printer into a string. The emptied-slot test uses it to show that
// printing still works on ops that no longer verify.
std::string text(Operation *op) {
  std::string result;
  raw_string_ostream os(result);
  op->print(os);
  return os.str();
}

// Shared fixture for the tests below. Context, builder, location and captured diagnostics come
// from the base class; the helpers here build attributes and ops and turn a verification into a
// string that can be compared whole. Building an op does not verify it, so a test can make an
// invalid op first and ask for its verdict afterwards.
class CrossLaneOpsTest : public pelmo::unittest::DialectOpTest<AMDGPUDialect> {
protected:
  // Parses a type from its text. A text that does not parse is recorded as a test failure, and the
  // null type is still returned, so the caller goes on with it.
  Type type(StringRef typeText) {
    Type parsed = parseType(typeText, &context);
    EXPECT_TRUE(parsed) << typeText.str();
    return parsed;
  }
  IntegerAttr intAttr(Type type, int64_t value) { return IntegerAttr::get(type, value); }
  // Narrows to 32 bits before building, so the value keeps only its low bits: i32Attr(-1) is the
  // attribute a stored mask of 4294967295 compares equal to.
  IntegerAttr i32Attr(int64_t value) { return builder.getI32IntegerAttr(int32_t(value)); }
  ArrayAttr array(std::vector<Attribute> elements) { return builder.getArrayAttr(elements); }
  // Builds the array argument of a permutation, one integer attribute per value in the order
  // given. A null element type means i32.
  ArrayAttr lanes(std::vector<int64_t> values, Type elementType = Type()) {
    std::vector<Attribute> elements;
    for (int64_t value : values)
      elements.push_back(IntegerAttr::get(elementType ? elementType : i32, value));
    return array(elements);
  }

  /// The one message of a failed verification, or "" when it passed.
  std::string verdict(Operation *op) {
    // Drops whatever earlier calls left in the diagnostic list, so that the count below covers
    // this verification alone.
    takeDiagnostics();
    LogicalResult result = verify(op);
    std::vector<std::string> messages = takeDiagnostics();
    if (succeeded(result)) {
      // A verification that passes must also be silent; a stray message would otherwise go
      // unnoticed, since the caller only sees the empty string.
      EXPECT_TRUE(messages.empty());
      return "";
    }
    // The verifier is expected to stop at its first finding. A failure without any message comes
    // back as "(no message)", which keeps front() off an empty vector and can match neither a pass
    // nor a real message.
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? "(no message)" : messages.front();
  }

  // Passes one value as both old and src, so the same-type rule holds by construction and only the
  // kind, the argument or the value type can make the op fail. The masks and bound_ctrl are left
  // to the builder, and a null value type means f32.
  DPPOp dpp(DPPPerm kind, Attribute argument, Type valueType = Type()) {
    Value value = arg(valueType ? valueType : f32);
    return DPPOp::create(builder, loc, value, value, kind, argument);
  }
};

//===----------------------------------------------------------------------===//
// DPP: every kind against every kind of argument
//===----------------------------------------------------------------------===//

constexpr const char *kQuadLength = "'amdgpu.dpp' op quad_perm attribute must have exactly 4 elements";
// Reported for a lane outside the range and also for a lane that is not an integer at all, such as
// a string or a nested array.
constexpr const char *kQuadLane = "'amdgpu.dpp' op Each element of quad_perm must be in the range [0, 3]";
// These texts are compared in full with the verifier's output, op name included, so a change of
// wording there has to be repeated here.
constexpr const char *kRowRange = "'amdgpu.dpp' op Attribute value must be between 1 and 15";
constexpr const char *kRowMissing = "missing"; // stands for "Attribute '<kind>' value not specified"
constexpr const char *kNonTrivial =
    "'amdgpu.dpp' op Expected unit attribute for permArgument, but found non-trivial argument";
constexpr const char *kArgumentKind =
    "'amdgpu.dpp' op attribute 'permArgument' failed to satisfy constraint: 32-bit signless "
    "integer attribute or array attribute or unit attribute";

// Runs 17 arguments against 12 kinds, 204 verifications in all. Kinds that share a rule share a
// column, so the table states each rule once while each kind is still tried by itself.
TEST_F(CrossLaneOpsTest, EveryKindAgainstEveryArgument) {
  struct Case {
    const char *name;
    Attribute argument;
    // The verdicts for quad_perm, for the row shifts and rotation (kinds 1
    // to 3) and for the other eight kinds; "" passes.
    const char *quad, *row, *other;
  };
  // Rows with the same text in all three columns show that the type of the argument is judged
  // before any rule of the kind. For quad_perm, an absent, unit or integer argument is reported as
  // a wrong length, just like an array of three. The range 1 to 15 is tried at both ends and one
  // step beyond each.
  const Case cases[] = {
      {"none", Attribute(), kQuadLength, kRowMissing, ""},
      {"unit", builder.getUnitAttr(), kQuadLength, "", ""},
      {"1", i32Attr(1), kQuadLength, "", kNonTrivial},
      {"15", i32Attr(15), kQuadLength, "", kNonTrivial},
      {"0", i32Attr(0), kQuadLength, kRowRange, kNonTrivial},
      {"16", i32Attr(16), kQuadLength, kRowRange, kNonTrivial},
      // Read unsigned: -1 is 4294967295.
      {"-1", i32Attr(-1), kQuadLength, kRowRange, kNonTrivial},
      // Untyped in the text: an i64, refused before the kind is looked at.
      {"1 : i64", builder.getI64IntegerAttr(1), kArgumentKind, kArgumentKind, kArgumentKind},
      {"true", builder.getBoolAttr(true), kArgumentKind, kArgumentKind, kArgumentKind},
      {"string", builder.getStringAttr("1"), kArgumentKind, kArgumentKind, kArgumentKind},
      {"[0, 1, 2, 3]", lanes({0, 1, 2, 3}), "", "", kNonTrivial},
      {"[3, 3, 3, 3]", lanes({3, 3, 3, 3}), "", "", kNonTrivial},
      {"[]", array({}), kQuadLength, "", kNonTrivial},
      {"[0, 1, 2]", lanes({0, 1, 2}), kQuadLength, "", kNonTrivial},
      {"[0, 1, 2, 3, 0]", lanes({0, 1, 2, 3, 0}), kQuadLength, "", kNonTrivial},
      {"[0, 4, 2, 3]", lanes({0, 4, 2, 3}), kQuadLane, "", kNonTrivial},
      {"[0, 1, 2, -1]", lanes({0, 1, 2, -1}), kQuadLane, "", kNonTrivial},
  };
  // Relies on the kinds being numbered from 0 without gaps and on row_bcast_31 being the last. A
  // kind added after it would not be covered until this bound is moved.
  for (uint32_t k = 0; k <= uint32_t(DPPPerm::row_bcast_31); ++k) {
    DPPPerm kind = DPPPerm(k);
    for (const Case &c : cases) {
      // Names the failing pair, for example "row_shl(16)"; without it a failure would not tell
      // which of the combinations was at fault.
      SCOPED_TRACE(stringifyDPPPerm(kind).str() + "(" + c.name + ")");
      // Picks the column by number: 0 is quad_perm, 1 to 3 take the row column, and 4 to 11 are
      // the remaining eight. Renumbering the kinds would silently pair them with the wrong
      // verdicts.
      const char *expected = k == 0 ? c.quad : k <= 3 ? c.row : c.other;
      std::string message = expected;
      // Compares pointers, not characters. This works because the table entry copies the
      // constant's own address; a literal "missing" written into the table is not guaranteed to
      // match. The text has to be built here because it contains the keyword of the current kind.
      if (expected == kRowMissing)
        message = "'amdgpu.dpp' op Attribute '" + stringifyDPPPerm(kind).str() +
                  "' value not specified";
      EXPECT_EQ(verdict(dpp(kind, c.argument)), message);
    }
  }
}

// Each lane of quad_perm is judged on its whole value, at any width.
TEST_F(CrossLaneOpsTest, QuadPermLanes) {
  // The two widths sit on either side of the usual ones: in i2 the value 3 already uses the sign
  // bit, and i128 holds values that do not fit in 64 bits.
  Type i2 = builder.getIntegerType(2), i128 = builder.getIntegerType(128);
  APInt wide(128, 2);
  wide.setBit(64); // 2^64 + 2: its low 64 bits are lane 2
  struct Case {
    const char *name;
    Attribute lane;
    bool valid;
  };
  // The large values look valid once they are cut short: 4294967298 is 2^32 + 2, whose low 32 bits
  // are 2, and -4294967296 has low 32 bits of 0. Both must be refused, so the range check has to
  // come before any narrowing. The si16 and bool rows show that neither signedness nor width is
  // held against a lane whose value fits.
  const Case cases[] = {
      {"i64 2", builder.getI64IntegerAttr(2), true},
      {"i64 4294967298", builder.getI64IntegerAttr(4294967298), false},
      {"i64 -4294967296", builder.getI64IntegerAttr(-4294967296), false},
      {"i128 3", IntegerAttr::get(i128, APInt(128, 3)), true},
      {"i128 2^64 + 2", IntegerAttr::get(i128, wide), false},
      {"i128 -1", IntegerAttr::get(i128, APInt::getAllOnes(128)), false},
      // i2 holds 3 as its sign bit set: read signed, it is -1.
      {"i2 3", IntegerAttr::get(i2, APInt(2, 3)), false},
      {"i2 1", IntegerAttr::get(i2, APInt(2, 1)), true},
      {"si16 3", IntegerAttr::get(builder.getIntegerType(16, true), 3), true},
      {"false", builder.getBoolAttr(false), true},
      {"float", builder.getF32FloatAttr(1.0f), false},
      {"string", builder.getStringAttr("1"), false},
      {"nested array", lanes({1}), false},
      {"unit", builder.getUnitAttr(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The lane under test sits between plain i32 lanes that are in range, and the array has its
    // four elements, so the length rule is met and the verdict depends on this lane alone.
    ArrayAttr argument = array({i32Attr(0), c.lane, i32Attr(1), i32Attr(2)});
    EXPECT_EQ(verdict(dpp(DPPPerm::quad_perm, argument)), c.valid ? "" : kQuadLane);
  }
}

// A kind past the last keyword can only come from C++; it has no text that
// reads back, so it is refused.
TEST_F(CrossLaneOpsTest, KindWithoutKeywordIsRefused) {
  // No DPPPermAttr holds a kind without a keyword (it would print as an empty
  // keyword), so neither the builder nor the setter makes such an op.
  for (uint32_t k : {12u, 13u, 4294967295u}) {
    // 12 is the first number after row_bcast_31, and 4294967295 is the largest that the underlying
    // 32 bits can hold.
    SCOPED_TRACE(k);
    // The statement runs in a child process, so the stop does not end the test, and nothing it
    // built there is visible afterwards. The expected text is a regular expression searched for in
    // the child's error output.
    EXPECT_DEATH(dpp(DPPPerm(k), Attribute()),
                 "value " + std::to_string(k) +
                     " is not valid for enum attribute 'amdgpu.dpp_perm'");
  }
  // The last kind that has a keyword serves as the counterpart: it is built and verifies, so the
  // stop that follows comes from the setter and not from the op it is called on.
  DPPOp op = dpp(DPPPerm::row_bcast_31, Attribute());
  EXPECT_EQ(verdict(op), "");
  EXPECT_DEATH(op.setKind(DPPPerm(12)),
               "value 12 is not valid for enum attribute 'amdgpu.dpp_perm'");
}

//===----------------------------------------------------------------------===//
// Type constraints
//===----------------------------------------------------------------------===//

constexpr const char *kCrossLaneTypes =
    " must be Integer or Float or fixed-length vector of Integer or Float values of ranks 1, "
    "but got ";
// Both constants start after the operand or result number and end before the quoted type, so one
// text serves operands and results alike.
constexpr const char *kDPPTypes =
    " must be integer or float with element bitwidth <= 64 or fixed-length vector of integer or "
    "float with element bitwidth <= 64 values of ranks 1, but got ";

// Tries each type on all four ops. Two differences separate the columns: dpp takes signed and
// unsigned integers, which the other three refuse, and it limits the element width to 64 bits,
// which the others do not.
TEST_F(CrossLaneOpsTest, ValueTypes) {
  struct Case {
    const char *type;
    bool crossLane; // permlane swap, permlane var, swizzle bitmode
    bool dpp;
  };
  // The width limit applies to the element and not to the whole value: vector<16xf16> holds 256
  // bits and passes for dpp, while vector<2xi128> fails. Scalable vectors, vectors of rank 0 or 2
  // and vectors of index are refused by every op here.
  const Case cases[] = {
      {"i1", true, true},
      {"i32", true, true},
      {"i64", true, true},
      {"i128", true, false},
      {"f16", true, true},
      {"bf16", true, true},
      {"f32", true, true},
      {"f64", true, true},
      {"f128", true, false},
      {"f8E4M3FN", true, true},
      {"f4E2M1FN", true, true},
      {"si32", false, true},
      {"ui8", false, true},
      {"vector<1xi8>", true, true},
      {"vector<16xf16>", true, true},
      {"vector<4xsi8>", false, true},
      {"vector<2xi128>", true, false},
      {"index", false, false},
      {"vector<f32>", false, false},
      {"vector<2x2xf32>", false, false},
      {"vector<[4]xf32>", false, false},
      {"vector<4xindex>", false, false},
      {"memref<4xf32>", false, false},
      {"none", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Type t = type(c.type);
    // The same text is both parsed and expected back in the message, so a new row must spell its
    // type exactly as the printer does.
    std::string printed = "'" + std::string(c.type) + "'";
    Value v = arg(t), sel = arg(i32);
    // The operand is reported before the result, which has the same type.
    std::string crossLane =
        c.crossLane ? "" : std::string("op operand #0") + kCrossLaneTypes + printed;
    // The row length, the selector and the masks are valid in each of these ops, which leaves the
    // type of the value as the one thing the verifier can object to.
    Operation *ops[] = {PermlaneSwapOp::create(builder, loc, v, 16),
                        PermlaneVarOp::create(builder, loc, v, sel),
                        SwizzleBitModeOp::create(builder, loc, v, 1, 2, 3)};
    // The messages differ only in the op name at the front. For si32 the first op is expected to
    // answer "'amdgpu.permlane_swap' op operand #0 must be", followed by the shared text and
    // 'si32'.
    for (Operation *op : ops) {
      std::string expected =
          crossLane.empty() ? "" : "'" + op->getName().getStringRef().str() + "' " + crossLane;
      EXPECT_EQ(verdict(op), expected) << op->getName().getStringRef().str();
    }
    // row_mirror is one of the kinds that pass without a permArgument, so a refusal here can only
    // be about the type.
    DPPOp dppOp = DPPOp::create(builder, loc, v, v, DPPPerm::row_mirror);
    EXPECT_EQ(verdict(dppOp),
              c.dpp ? "" : std::string("'amdgpu.dpp' op operand #0") + kDPPTypes + printed);
  }
}

// The result is checked after the operands and before the same-type rule;
// a builder can make a mismatch the syntax cannot.
TEST_F(CrossLaneOpsTest, ResultTypesAndTheSameTypeRule) {
  // f and h supply two valid but different types for the mismatches; w is an i64, valid as a value
  // but not as a selector.
  Value f = arg(f32), h = arg(f16), sel = arg(i32), w = arg(i64);
  Type token = type("token");
  struct Case {
    Operation *op;
    std::string message;
  };
  // The token and index rows break two rules at once, since the result also differs from the
  // operands; that only the result message appears fixes the order of the checks. In the first dpp
  // row result and src agree on f16, and old alone is the odd one out. The row with the i64
  // selector has its result type inferred from f, so the selector is its single fault.
  const Case cases[] = {
      {DPPOp::create(builder, loc, f16, f, h, DPPPerm::wave_shl),
       "'amdgpu.dpp' op failed to verify that all of {result, old, src} have same type"},
      {DPPOp::create(builder, loc, token, f, f, DPPPerm::wave_shl),
       "'amdgpu.dpp' op result #0 must be any non-token type, but got 'token'"},
      {PermlaneSwapOp::create(builder, loc, f16, f, 16),
       "'amdgpu.permlane_swap' op failed to verify that all of {result, src} have same type"},
      {PermlaneSwapOp::create(builder, loc, type("index"), f, 16),
       std::string("'amdgpu.permlane_swap' op result #0") + kCrossLaneTypes + "'index'"},
      {PermlaneVarOp::create(builder, loc, f16, f, sel),
       "'amdgpu.permlane_var' op failed to verify that all of {result, src} have same type"},
      {PermlaneVarOp::create(builder, loc, f, w),
       "'amdgpu.permlane_var' op operand #1 must be 32-bit signless integer, but got 'i64'"},
      {SwizzleBitModeOp::create(builder, loc, f16, f, 1, 2, 3),
       "'amdgpu.swizzle_bitmode' op failed to verify that all of {result, src} have same type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(verdict(c.op), c.message);
  }
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(CrossLaneOpsTest, DPPBuilders) {
  // old and src get different types on purpose: with equal ones the test could not tell which of
  // the two the result type was taken from. The op would not verify, but building it is enough
  // here.
  Value f = arg(f32), h = arg(f16);
  // Attribute objects: null masks and bound_ctrl take their defaults at
  // creation; the result is typed like src.
  auto a = DPPOp::create(builder, loc, f, h, DPPPermAttr::get(&context, DPPPerm::row_shl),
                         i32Attr(3), IntegerAttr(), IntegerAttr(), BoolAttr());
  EXPECT_EQ(a.getResult().getType(), f16);
  // Compares attributes and not numbers, so the width counts too: a default stored as an i64 15
  // would fail this line, although the plain getter might read the same.
  EXPECT_EQ(a.getRowMaskAttr(), i32Attr(15));
  EXPECT_EQ(a.getBankMaskAttr(), i32Attr(15));
  EXPECT_EQ(a.getBoundCtrlAttr(), builder.getBoolAttr(false));
  // The plain getter wraps this attribute in an optional because it has no default; a further op
  // below, built without one, returns an empty optional.
  EXPECT_EQ(a.getPermArgument(), std::optional<Attribute>(i32Attr(3)));

  // Plain values, every one stored.
  auto b = DPPOp::create(builder, loc, f32, f, f, DPPPerm::row_ror, i32Attr(2), 1u, 4294967295u,
                         true);
  EXPECT_EQ(b.getKind(), DPPPerm::row_ror);
  EXPECT_EQ(b.getRowMask(), 1u);
  // The largest unsigned mask is stored as an i32 with all bits set, which compares equal to -1.
  // The plain getter on the next line turns the same bits back into 4294967295.
  EXPECT_EQ(b.getBankMaskAttr(), i32Attr(-1));
  EXPECT_EQ(b.getBankMask(), 4294967295u);
  EXPECT_TRUE(b.getBoundCtrl());
  EXPECT_EQ(verdict(b), "");
  b.setBoundCtrl(false);
  // Setting the flag to false stores a false attribute; it does not empty the slot.
  EXPECT_EQ(b.getBoundCtrlAttr(), builder.getBoolAttr(false));

  // The result-list form takes the types it is given.
  auto c = DPPOp::create(builder, loc, TypeRange{f32, f32}, f, f, DPPPerm::wave_ror);
  // Nothing is inferred or counted in this form, so an op with two results can be built. Its
  // result count is first questioned by the verifier.
  EXPECT_EQ(c->getNumResults(), 2u);
  EXPECT_EQ(verdict(c), "'amdgpu.dpp' op requires one result");
  EXPECT_FALSE(c.getPermArgument());

  // Flat forms: the attribute list is converted into the record.
  auto d = DPPOp::create(builder, loc, ValueRange{f, f},
                         {named("kind", DPPPermAttr::get(&context, DPPPerm::row_mirror)),
                          named("row_mask", i32Attr(7)), named("tag", builder.getUnitAttr())});
  // Entries named after a property go into the record, and the rest stay on the op: "tag" is found
  // again as a discardable attribute. bank_mask was not in the list and gets its default of 15.
  EXPECT_EQ(d.getKind(), DPPPerm::row_mirror);
  EXPECT_EQ(d.getRowMask(), 7u);
  EXPECT_EQ(d.getBankMask(), 15u);
  EXPECT_TRUE(d->getDiscardableAttr("tag"));
  EXPECT_EQ(d.getResult().getType(), f32);

  // The record is changed after the op has been created, and the op still has to answer wave_shr.
  // This pins down that creation copies the record and keeps no reference to the caller's.
  DPPOp::Properties props;
  props.kind = DPPPermAttr::get(&context, DPPPerm::wave_shr);
  auto e = DPPOp::create(builder, loc, ValueRange{f, h}, props, {});
  props.kind = DPPPermAttr::get(&context, DPPPerm::wave_shl);
  EXPECT_EQ(e.getKind(), DPPPerm::wave_shr);
  EXPECT_EQ(e.getResult().getType(), f16);
  // Slots left null in a record that is handed over whole are filled with their defaults as well,
  // just as with null attribute arguments.
  EXPECT_EQ(e.getRowMask(), 15u);
}

TEST_F(CrossLaneOpsTest, PermlaneAndSwizzleBuilders) {
  // The selector stays a scalar i32 even though the value is a vector; only the value's type
  // carries over to the result.
  Value v = arg(type("vector<4xf32>")), sel = arg(i32);
  auto swap = PermlaneSwapOp::create(builder, loc, v, i32Attr(32), BoolAttr(), BoolAttr());
  EXPECT_EQ(swap.getResult().getType(), v.getType());
  EXPECT_EQ(swap.getFetchInactiveAttr(), builder.getBoolAttr(false));
  EXPECT_EQ(swap.getBoundCtrlAttr(), builder.getBoolAttr(false));
  EXPECT_EQ(swap.getRowLength(), 32u);
  auto swapPlain = PermlaneSwapOp::create(builder, loc, v, 16, true, false);
  EXPECT_TRUE(swapPlain.getFetchInactive());
  EXPECT_FALSE(swapPlain.getBoundCtrl());
  // row_length has no default to fall back on. The builder accepts the null and leaves the slot
  // empty, and the verifier is the one to refuse it.
  auto swapNull = PermlaneSwapOp::create(builder, loc, v, IntegerAttr(), BoolAttr(), BoolAttr());
  EXPECT_EQ(verdict(swapNull), "'amdgpu.permlane_swap' op requires attribute 'row_length'");

  // The three flags are passed in the order cross, fetch_inactive, bound_ctrl, which differs from
  // the name order used in the bytecode records further down.
  auto var = PermlaneVarOp::create(builder, loc, v, sel, builder.getBoolAttr(true), BoolAttr(),
                                   BoolAttr());
  EXPECT_TRUE(var.getCross());
  EXPECT_EQ(var.getFetchInactiveAttr(), builder.getBoolAttr(false));
  EXPECT_EQ(var.getResult().getType(), v.getType());
  auto varPlain = PermlaneVarOp::create(builder, loc, v.getType(), v, sel, false, true, true);
  EXPECT_FALSE(varPlain.getCross());
  EXPECT_TRUE(varPlain.getFetchInactive());
  EXPECT_TRUE(varPlain.getBoundCtrl());

  // A null mask stays absent; the first missing one in the order and, or,
  // xor is reported.
  auto swizzle = SwizzleBitModeOp::create(builder, loc, v, IntegerAttr(), i32Attr(1), IntegerAttr());
  EXPECT_FALSE(swizzle.getAndMaskAttr());
  // Both and_mask and xor_mask are absent here, yet a single message is expected, for the one that
  // comes first.
  EXPECT_EQ(verdict(swizzle), "'amdgpu.swizzle_bitmode' op requires attribute 'and_mask'");
  auto fromDict = SwizzleBitModeOp::create(builder, loc, ValueRange(v),
                                           {named("and_mask", i32Attr(1)),
                                            named("xor_mask", i32Attr(2))});
  EXPECT_EQ(verdict(fromDict), "'amdgpu.swizzle_bitmode' op requires attribute 'or_mask'");
  auto plain = SwizzleBitModeOp::create(builder, loc, v, 31u, 0u, 4294967295u);
  // Same rule as for the dpp masks: the unsigned argument is stored by its bits, so 4294967295
  // becomes an i32 of -1.
  EXPECT_EQ(plain.getXorMaskAttr(), i32Attr(-1));
  EXPECT_EQ(plain.getAndMask(), 31u);
  plain.setOrMask(7);
  EXPECT_EQ(plain.getOrMaskAttr(), i32Attr(7));
  EXPECT_EQ(verdict(plain), "");
}

using CrossLaneOpsDeathTest = CrossLaneOpsTest;

// Covers the stops inside the builders. The suite name ends in DeathTest, which makes GoogleTest
// run it ahead of ordinary suites. The parentheses and the full stop are escaped because the
// patterns are regular expressions.
TEST_F(CrossLaneOpsDeathTest, FatalStops) {
  Value f = arg(f32);
  // One operand is too few for dpp: the result takes its type from src, which is the second. The
  // other three ops infer from their first operand and are therefore given none.
  EXPECT_DEATH(DPPOp::create(builder, loc, ValueRange(f), ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  EXPECT_DEATH(PermlaneSwapOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  // Goes through the overload that takes a finished record, while the neighbouring cases use the
  // attribute list; both have to stop in the same way.
  EXPECT_DEATH(PermlaneVarOp::create(builder, loc, ValueRange(), PermlaneVarOp::Properties(),
                                     ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  EXPECT_DEATH(SwizzleBitModeOp::create(builder, loc, ValueRange(), ArrayRef<NamedAttribute>()),
               "Failed to infer result type\\(s\\)\\.");
  // Both operands are present, so the result type can be inferred and the stop is due to kind,
  // which is given as a plain integer where the enum attribute is required.
  EXPECT_DEATH(DPPOp::create(builder, loc, ValueRange{f, f},
                             {named("kind", builder.getI32IntegerAttr(1))}),
               "Property conversion failed\\.");
  // Names the result type outright, which takes inference out of the picture; the unit attribute
  // for a boolean flag is what fails to convert.
  EXPECT_DEATH(PermlaneSwapOp::create(builder, loc, TypeRange(f32), ValueRange(f),
                                      {named("fetch_inactive", builder.getUnitAttr())}),
               "Property conversion failed\\.");
}

//===----------------------------------------------------------------------===//
// Properties record
//===----------------------------------------------------------------------===//

// An inherent attribute of the wrong kind empties its slot; every getter
// still answers, and the op neither crashes nor verifies.
TEST_F(CrossLaneOpsTest, GettersOfEmptiedSlots) {
  Value f = arg(f32), sel = arg(i32);
  Attribute wrong = builder.getStringAttr("x");
  // Stores a string in a slot that wants another class, then checks the outcome. The expected
  // value is an optional that holds a null attribute: the name is known to the op, but its slot is
  // empty. An empty optional would instead mean that the name is not inherent.
  auto setWrong = [&](Operation *op, StringRef name) {
    op->setInherentAttr(StringAttr::get(&context, name), wrong);
    EXPECT_EQ(op->getInherentAttr(name), std::optional<Attribute>(Attribute())) << name.str();
  };

  // Every slot starts with a value other than its fallback (3 and 5 against 15, true against
  // false), so the answers below can only come from emptied slots.
  auto dppOp = DPPOp::create(builder, loc, f, f, DPPPerm::row_shl, i32Attr(2), 3u, 5u, true);
  for (StringRef name : {"kind", "row_mask", "bank_mask", "bound_ctrl"})
    setWrong(dppOp, name);
  // kind has no default, so the getter falls back to the enum's zero value, which is quad_perm.
  // The masks do have defaults and answer 15.
  EXPECT_EQ(dppOp.getKind(), DPPPerm::quad_perm);
  EXPECT_EQ(dppOp.getRowMask(), 15u);
  EXPECT_EQ(dppOp.getBankMask(), 15u);
  EXPECT_FALSE(dppOp.getBoundCtrl());
  // Any attribute is a permArgument; verification judges it.
  dppOp->setInherentAttr(StringAttr::get(&context, "permArgument"), wrong);
  EXPECT_EQ(dppOp.getPermArgument(), std::optional<Attribute>(wrong));
  // The string in permArgument is invalid as well, but a missing kind is reported first.
  EXPECT_EQ(verdict(dppOp), "'amdgpu.dpp' op requires attribute 'kind'");
  // The quotes are part of the search: they belong to the generic form, so an op without a kind is
  // expected to print that way and not in its own syntax.
  EXPECT_NE(text(dppOp).find("\"amdgpu.dpp\""), std::string::npos);

  auto swap = PermlaneSwapOp::create(builder, loc, f, 16, true, true);
  for (StringRef name : {"row_length", "fetch_inactive", "bound_ctrl"})
    setWrong(swap, name);
  // Unlike the dpp masks, row_length has no default, so its empty slot reads as 0.
  EXPECT_EQ(swap.getRowLength(), 0u);
  EXPECT_FALSE(swap.getFetchInactive());
  EXPECT_FALSE(swap.getBoundCtrl());
  EXPECT_EQ(verdict(swap), "'amdgpu.permlane_swap' op requires attribute 'row_length'");
  // Absent flags pass their constraint; only row_length is needed.
  swap.setRowLength(32);
  // The two flags are still empty at this point; setting row_length alone is enough to make the op
  // verify and print in its own syntax.
  EXPECT_EQ(verdict(swap), "");
  EXPECT_NE(text(swap).find("amdgpu.permlane_swap"), std::string::npos);
  EXPECT_NE(text(swap).find(" 32 : f32"), std::string::npos);

  auto var = PermlaneVarOp::create(builder, loc, f, sel, true, true, true);
  for (StringRef name : {"cross", "fetch_inactive", "bound_ctrl"})
    setWrong(var, name);
  EXPECT_FALSE(var.getCross());
  EXPECT_FALSE(var.getFetchInactive());
  EXPECT_FALSE(var.getBoundCtrl());
  // None of the three slots of this op is required, so it verifies with all of them empty.
  EXPECT_EQ(verdict(var), "");

  auto swizzle = SwizzleBitModeOp::create(builder, loc, f, 1u, 2u, 3u);
  // Any integer width is stored; verification refuses a wide one.
  swizzle->setInherentAttr(StringAttr::get(&context, "or_mask"), builder.getI64IntegerAttr(2));
  // The getter reads the value whatever its width, so an i64 2 answers 2 although the verifier
  // refuses the attribute right after.
  EXPECT_EQ(swizzle.getOrMask(), 2u);
  EXPECT_EQ(verdict(swizzle), "'amdgpu.swizzle_bitmode' op attribute 'or_mask' failed to "
                              "satisfy constraint: 32-bit signless integer attribute");
  for (StringRef name : {"and_mask", "or_mask", "xor_mask"})
    setWrong(swizzle, name);
  // The swizzle masks have no default either and read as 0 once emptied; the verifier then names
  // and_mask, the first of the three.
  EXPECT_EQ(swizzle.getAndMask(), 0u);
  EXPECT_EQ(swizzle.getXorMask(), 0u);
  EXPECT_EQ(verdict(swizzle), "'amdgpu.swizzle_bitmode' op requires attribute 'and_mask'");
}

TEST_F(CrossLaneOpsTest, MasksReadBackUnsigned) {
  // The source uses func ops around the amdgpu ones, so their dialect has to be loaded before
  // parsing.
  loadAllDialects(context);
  auto module = parseSourceString<ModuleOp>(
      "func.func @f(%v: f32) {\n"
      "  %0 = amdgpu.swizzle_bitmode %v -1 2147483648 4294967295 : f32\n"
      "  %1 = amdgpu.dpp %v %v row_mirror {row_mask = -1 : i32} : f32\n"
      "  func.return\n}\n",
      &context, "masks");
  // Stops here with the parser's first message, if there is one; the walk below needs a module.
  ASSERT_TRUE(module) << (diagnostics.empty() ? "" : diagnostics.front());
  // Both handles start out null and are filled by the walk, so the assertion after it proves that
  // each op was found before a getter is called on it.
  SwizzleBitModeOp swizzle;
  DPPOp dppOp;
  module.get()->walk([&](Operation *op) {
    if (auto s = dyn_cast<SwizzleBitModeOp>(op))
      swizzle = s;
    if (auto d = dyn_cast<DPPOp>(op))
      dppOp = d;
  });
  ASSERT_TRUE(swizzle && dppOp);
  // -1 and 4294967295 are two spellings of the same 32 bits and must read back alike. 2147483648
  // is 2^31, the sign bit alone, which would come out negative if it were widened as a signed
  // number.
  EXPECT_EQ(swizzle.getAndMask(), 4294967295u);
  EXPECT_EQ(swizzle.getOrMask(), 2147483648u);
  EXPECT_EQ(swizzle.getXorMask(), 4294967295u);
  // The mask takes another way in, through the attribute dictionary of the text, and follows the
  // same unsigned reading.
  EXPECT_EQ(dppOp.getRowMask(), 4294967295u);
}

TEST_F(CrossLaneOpsTest, PropertyConversion) {
  struct Case {
    Attribute dict;
    const char *message; // null: converts
  };
  auto dict = [&](std::vector<NamedAttribute> entries) -> Attribute {
    return builder.getDictionaryAttr(entries);
  };
  // Conversion looks at the class of each entry and no further: an i64 row_mask converts although
  // the verifier wants 32 bits, and permArgument takes any attribute. Something other than a
  // dictionary is refused as a whole.
  const Case cases[] = {
      {dict({named("kind", DPPPermAttr::get(&context, DPPPerm::row_shl)),
             named("permArgument", builder.getStringAttr("any")),
             named("row_mask", builder.getI64IntegerAttr(3))}),
       nullptr},
      {dict({named("bank_mask", builder.getUnitAttr())}),
       "Invalid attribute `bank_mask` in property conversion: unit"},
      {dict({named("bound_ctrl", i32Attr(1))}),
       "Invalid attribute `bound_ctrl` in property conversion: 1 : i32"},
      {dict({named("kind", i32Attr(1))}),
       "Invalid attribute `kind` in property conversion: 1 : i32"},
      {dict({named("row_mask", builder.getF32FloatAttr(1.0f))}),
       "Invalid attribute `row_mask` in property conversion: 1.0 : f32"},
      {builder.getUnitAttr(), "expected DictionaryAttr to set properties"},
  };
  for (const Case &c : cases) {
    // A fresh record for each case, so that no slot filled by an earlier conversion can hide a
    // failure.
    DPPOp::Properties props;
    LogicalResult result =
        DPPOp::setPropertiesFromAttr(props, c.dict, [&] { return emitError(loc); });
    std::vector<std::string> messages = takeDiagnostics();
    if (!c.message) {
      // The values checked here belong to the one case that converts. A second converting case
      // would need its own expectations.
      EXPECT_TRUE(succeeded(result));
      EXPECT_EQ(props.row_mask, builder.getI64IntegerAttr(3));
      EXPECT_EQ(props.permArgument, builder.getStringAttr("any"));
      continue;
    }
    EXPECT_TRUE(failed(result)) << c.message;
    // Compares the whole list, so a conversion that reports more than one message fails the test
    // too.
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
}

//===----------------------------------------------------------------------===//
// Adaptors
//===----------------------------------------------------------------------===//

TEST_F(CrossLaneOpsTest, AdaptorsCheckTheProperties) {
  // Works for any adaptor type and returns the first message, or an empty string on success. No op
  // is involved: the adaptors get empty operand lists, so only the attributes in the record can be
  // judged.
  auto check = [&](auto adaptor) -> std::string {
    takeDiagnostics();
    LogicalResult result = adaptor.verify(loc);
    std::vector<std::string> messages = takeDiagnostics();
    if (succeeded(result))
      return "";
    return messages.empty() ? "(no message)" : messages.front();
  };
  // Takes the record by value, so each call judges the state it has at that moment.
  auto dppAdaptor = [&](DPPOp::Properties props) { return DPPOpAdaptor(ValueRange(), {}, props); };
  DPPOp::Properties dppProps;
  EXPECT_EQ(check(dppAdaptor(dppProps)), "'amdgpu.dpp' op requires attribute 'kind'");
  dppProps.kind = DPPPermAttr::get(&context, DPPPerm::row_shl);
  // Three slots are made wrong at once and then repaired one at a time. Each repair uncovers the
  // next message, which fixes the order: kind, permArgument, row_mask, bank_mask.
  dppProps.bank_mask = builder.getI64IntegerAttr(1);
  dppProps.row_mask = builder.getI64IntegerAttr(1);
  dppProps.permArgument = builder.getStringAttr("x");
  EXPECT_EQ(check(dppAdaptor(dppProps)), kArgumentKind);
  dppProps.permArgument = builder.getUnitAttr();
  EXPECT_EQ(check(dppAdaptor(dppProps)), "'amdgpu.dpp' op attribute 'row_mask' failed to satisfy "
                                         "constraint: 32-bit signless integer attribute");
  dppProps.row_mask = i32Attr(1);
  EXPECT_EQ(check(dppAdaptor(dppProps)), "'amdgpu.dpp' op attribute 'bank_mask' failed to "
                                         "satisfy constraint: 32-bit signless integer attribute");
  dppProps.bank_mask = i32Attr(1);
  EXPECT_EQ(check(dppAdaptor(dppProps)), "");
  EXPECT_EQ(dppAdaptor(dppProps).getRowMask(), 1u);

  PermlaneSwapOp::Properties swapProps;
  // Captures the record by reference, so a change to swapProps between two calls is seen by the
  // next one.
  auto swapAdaptor = [&] { return PermlaneSwapOpAdaptor(ValueRange(), {}, swapProps); };
  EXPECT_EQ(check(swapAdaptor()), "'amdgpu.permlane_swap' op requires attribute 'row_length'");
  swapProps.row_length = builder.getI64IntegerAttr(16);
  EXPECT_EQ(check(swapAdaptor()), "'amdgpu.permlane_swap' op attribute 'row_length' failed to "
                                  "satisfy constraint: 32-bit signless integer attribute");
  // The row-length rule belongs to the op's verifier, not to the adaptor.
  swapProps.row_length = i32Attr(8);
  EXPECT_EQ(check(swapAdaptor()), "");

  // An entirely empty record passes, because this op has no required attribute.
  EXPECT_EQ(check(PermlaneVarOpAdaptor(ValueRange(), {}, PermlaneVarOp::Properties())), "");

  SwizzleBitModeOp::Properties swizzleProps;
  auto swizzleAdaptor = [&] { return SwizzleBitModeOpAdaptor(ValueRange(), {}, swizzleProps); };
  const char *prefix = "'amdgpu.swizzle_bitmode' op ";
  swizzleProps.and_mask = builder.getI64IntegerAttr(1);
  // and_mask is already present with a wrong width, but the missing or_mask is what gets reported:
  // the presence of all three masks is checked before the width of any.
  EXPECT_EQ(check(swizzleAdaptor()), std::string(prefix) + "requires attribute 'or_mask'");
  swizzleProps.or_mask = builder.getI64IntegerAttr(1);
  EXPECT_EQ(check(swizzleAdaptor()), std::string(prefix) + "requires attribute 'xor_mask'");
  swizzleProps.xor_mask = builder.getI64IntegerAttr(1);
  // Starts with three i64 masks and turns the reported one into an i32 on each pass, so the names
  // have to come up in exactly this order. After the last pass the record is valid.
  for (const char *name : {"and_mask", "or_mask", "xor_mask"}) {
    EXPECT_EQ(check(swizzleAdaptor()), std::string(prefix) + "attribute '" + name +
                                           "' failed to satisfy constraint: 32-bit signless "
                                           "integer attribute");
    IntegerAttr fixed = i32Attr(1);
    if (std::string(name) == "and_mask")
      swizzleProps.and_mask = fixed;
    else if (std::string(name) == "or_mask")
      swizzleProps.or_mask = fixed;
    else
      swizzleProps.xor_mask = fixed;
  }
  EXPECT_EQ(check(swizzleAdaptor()), "");
  swizzleProps.and_mask = IntegerAttr();
  EXPECT_EQ(check(swizzleAdaptor()), std::string(prefix) + "requires attribute 'and_mask'");
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

class CrossLaneOpsBytecodeTest : public CrossLaneOpsTest {
protected:
  // Lets the op write its properties into a list of items instead of an encoded byte stream, so a
  // test can compare the record entry by entry. The version is handed to the writer as the one to
  // write for.
  template <typename OpT> std::vector<Item> write(OpT op, int64_t version) {
    BytecodeItemWriter writer(version);
    op.writeProperties(writer);
    return writer.getItems();
  }
  /// Reads `items` into a state for OpT and, when that works, creates the op
  /// over `operands` with the result typed like the first.
  template <typename OpT>
  OpT read(ArrayRef<Item> items, ValueRange operands, uint64_t version = 6) {
    OperationState state(loc, OpT::getOperationName());
    BytecodeItemReader reader(loc, items, version);
    // A record that cannot be read gives back a null op, which the callers test as false. The
    // reason is left in the diagnostics.
    if (failed(OpT::readProperties(reader, state)))
      return OpT();
    state.addOperands(operands);
    // Needs at least one operand. For dpp this takes the type of old and not of src, which makes
    // no difference here because the tests pass the same value for both.
    state.addTypes(operands.front().getType());
    return cast<OpT>(builder.create(state));
  }
};

TEST_F(CrossLaneOpsBytecodeTest, RecordsInNameOrder) {
  Value f = arg(f32), sel = arg(i32);
  Attribute argument = lanes({1, 0, 3, 2});
  // The two masks differ, 3 for row_mask and 5 for bank_mask, so swapped entries would show up in
  // the comparison.
  auto dppOp = DPPOp::create(builder, loc, f, f, DPPPerm::quad_perm, argument, 3u, 5u, true);
  auto swap = PermlaneSwapOp::create(builder, loc, f, 32, true, false);
  auto var = PermlaneVarOp::create(builder, loc, f, sel, true, false, true);
  auto swizzle = SwizzleBitModeOp::create(builder, loc, f, 31u, 0u, 4294967295u);
  Attribute yes = builder.getBoolAttr(true), no = builder.getBoolAttr(false);
  // The form does not depend on the version.
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE(version);
    std::vector<Item> dppItems = write(dppOp, version);
    // The entries stand in the order of their names: bank_mask, bound_ctrl, kind, permArgument,
    // row_mask. That is not the order of the builder's arguments. Even the required kind is
    // written as an optional attribute.
    EXPECT_EQ(dppItems,
              (std::vector<Item>{Item::optionalAttribute(i32Attr(5)), Item::optionalAttribute(yes),
                                 Item::optionalAttribute(dppOp.getKindAttr()),
                                 Item::optionalAttribute(argument),
                                 Item::optionalAttribute(i32Attr(3))}));
    std::vector<Item> swapItems = write(swap, version);
    // Here the name order is bound_ctrl, fetch_inactive, row_length, which puts the row length
    // last although the builder takes it first.
    EXPECT_EQ(swapItems,
              (std::vector<Item>{Item::optionalAttribute(no), Item::optionalAttribute(yes),
                                 Item::optionalAttribute(i32Attr(32))}));
    std::vector<Item> varItems = write(var, version);
    // In name order: bound_ctrl, cross, fetch_inactive. The false passed as the second flag
    // therefore ends up as the last entry.
    EXPECT_EQ(varItems, (std::vector<Item>{Item::optionalAttribute(yes),
                                           Item::optionalAttribute(yes),
                                           Item::optionalAttribute(no)}));
    std::vector<Item> swizzleItems = write(swizzle, version);
    EXPECT_EQ(swizzleItems, (std::vector<Item>{Item::optionalAttribute(i32Attr(31)),
                                               Item::optionalAttribute(i32Attr(0)),
                                               Item::optionalAttribute(i32Attr(-1))}));
    // Reads back what was just written and compares the complete records, so writer and reader
    // must agree on the order as well as on the values.
    EXPECT_TRUE(read<DPPOp>(dppItems, {f, f}, version).getProperties() == dppOp.getProperties());
    EXPECT_TRUE(read<PermlaneSwapOp>(swapItems, f, version).getProperties() ==
                swap.getProperties());
    EXPECT_TRUE(read<PermlaneVarOp>(varItems, {f, sel}, version).getProperties() ==
                var.getProperties());
    EXPECT_TRUE(read<SwizzleBitModeOp>(swizzleItems, f, version).getProperties() ==
                swizzle.getProperties());
  }
}

// Absent optional entries read back as their defaults once the op exists;
// permArgument takes any kind of attribute.
TEST_F(CrossLaneOpsBytecodeTest, AbsentEntriesTakeTheirDefaults) {
  Value f = arg(f32), sel = arg(i32);
  // A null attribute wrapped as an optional item stands for an absent entry. It still takes up its
  // position, because entries are told apart by position alone.
  Attribute none;
  auto swap = read<PermlaneSwapOp>({Item::optionalAttribute(none), Item::optionalAttribute(none),
                                    Item::optionalAttribute(i32Attr(16))},
                                   f);
  // An assertion and not an expectation, since the getters below would otherwise be called on a
  // null op.
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap.getFetchInactiveAttr(), builder.getBoolAttr(false));
  EXPECT_EQ(swap.getBoundCtrlAttr(), builder.getBoolAttr(false));
  auto var = read<PermlaneVarOp>(
      {Item::optionalAttribute(none), Item::optionalAttribute(none), Item::optionalAttribute(none)},
      {f, sel});
  ASSERT_TRUE(var);
  EXPECT_EQ(var.getCrossAttr(), builder.getBoolAttr(false));
  Attribute text = builder.getStringAttr("any");
  auto dppOp = read<DPPOp>({Item::optionalAttribute(none), Item::optionalAttribute(none),
                            Item::optionalAttribute(DPPPermAttr::get(&context, DPPPerm::row_shl)),
                            Item::optionalAttribute(text), Item::optionalAttribute(none)},
                           {f, f});
  ASSERT_TRUE(dppOp);
  // The string is accepted on reading although the verifier would refuse it as a permArgument.
  EXPECT_EQ(dppOp.getPermArgumentAttr(), text);
  // Two of the three absent dpp entries checked with their type: the defaults are filled in as i32
  // attributes.
  EXPECT_EQ(dppOp.getRowMaskAttr(), i32Attr(15));
  EXPECT_EQ(dppOp.getBankMaskAttr(), i32Attr(15));
}

TEST_F(CrossLaneOpsBytecodeTest, ReadsCheckTheAttributeClass) {
  Value f = arg(f32), sel = arg(i32);
  Attribute none, unit = builder.getUnitAttr();
  Attribute kind = DPPPermAttr::get(&context, DPPPerm::row_shl);
  struct Case {
    const char *name;
    // Held as a function so that the read happens inside the loop, after the old diagnostics have
    // been dropped. Done while the table is being built, all the messages would run together.
    std::function<bool()> read;
    const char *message;
  };
  const Case cases[] = {
      {"dpp bank_mask",
       [&] {
         // The list ends at the entry under test. Reading stops at the first entry of the wrong
         // class, so the later ones are not needed.
         return bool(read<DPPOp>({Item::optionalAttribute(unit)}, {f, f}));
       },
       "expected pelmo::IntegerAttr, but got: unit"},
      {"dpp bound_ctrl",
       [&] {
         return bool(read<DPPOp>({Item::optionalAttribute(none), Item::optionalAttribute(i32Attr(0))},
                                 {f, f}));
       },
       "expected pelmo::BoolAttr, but got: 0 : i32"},
      {"dpp kind",
       [&] {
         return bool(read<DPPOp>({Item::optionalAttribute(none), Item::optionalAttribute(none),
                                  Item::optionalAttribute(i32Attr(1))},
                                 {f, f}));
       },
       "expected pelmo::amdgpu::DPPPermAttr, but got: 1 : i32"},
      {"dpp row_mask",
       [&] {
         // Here the tested entry is the last, so the four before it have to be readable: null
         // where absence is allowed and a real kind in third place. That same kind then serves as
         // the wrong class for the mask.
         return bool(read<DPPOp>({Item::optionalAttribute(none), Item::optionalAttribute(none),
                                  Item::optionalAttribute(kind), Item::optionalAttribute(none),
                                  Item::optionalAttribute(kind)},
                                 {f, f}));
       },
       "expected pelmo::IntegerAttr, but got: #amdgpu<dpp_perm row_shl>"},
      {"swap row_length",
       [&] {
         return bool(
             read<PermlaneSwapOp>({Item::optionalAttribute(none), Item::optionalAttribute(none),
                                   Item::optionalAttribute(unit)},
                                  f));
       },
       "expected pelmo::IntegerAttr, but got: unit"},
      {"var cross",
       [&] {
         // cross is the second entry in name order, so an absent bound_ctrl goes in front of it.
         return bool(read<PermlaneVarOp>(
             {Item::optionalAttribute(none), Item::optionalAttribute(unit)}, {f, sel}));
       },
       "expected pelmo::BoolAttr, but got: unit"},
      {"swizzle xor_mask",
       [&] {
         return bool(read<SwizzleBitModeOp>({Item::optionalAttribute(i32Attr(1)),
                                             Item::optionalAttribute(i32Attr(2)),
                                             Item::optionalAttribute(builder.getBoolAttr(true))},
                                            f));
       },
       nullptr},
      {"swizzle or_mask",
       [&] {
         return bool(read<SwizzleBitModeOp>({Item::optionalAttribute(i32Attr(1)),
                                             Item::optionalAttribute(unit),
                                             Item::optionalAttribute(i32Attr(3))},
                                            f));
       },
       "expected pelmo::IntegerAttr, but got: unit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    takeDiagnostics();
    bool created = c.read();
    std::vector<std::string> messages = takeDiagnostics();
    // A bool is an integer attribute: the reader takes it as a mask, and
    // verification refuses its width.
    if (!c.message) {
      EXPECT_TRUE(created);
      continue;
    }
    EXPECT_FALSE(created);
    // Guards the front() call that follows. Only the first message is compared.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), c.message);
  }
}

//===----------------------------------------------------------------------===//
// Registration data and interfaces
//===----------------------------------------------------------------------===//

TEST_F(CrossLaneOpsTest, RegistrationAndInterfaces) {
  // Checks what the dialect registers for each op and what generic code learns through traits and
  // interfaces, without looking at the printed form.
  Value f = arg(f32), sel = arg(i32);
  struct Case {
    Operation *op;
    std::vector<std::string> names;
    bool sameTypeOperands;
  };
  const Case cases[] = {
      {DPPOp::create(builder, loc, f, f, DPPPerm::wave_shl),
       {"bank_mask", "bound_ctrl", "kind", "permArgument", "row_mask"},
       true},
      {PermlaneSwapOp::create(builder, loc, f, 16), {"bound_ctrl", "fetch_inactive", "row_length"},
       false},
      {PermlaneVarOp::create(builder, loc, f, sel), {"bound_ctrl", "cross", "fetch_inactive"},
       false},
      {SwizzleBitModeOp::create(builder, loc, f, 1u, 2u, 3u), {"and_mask", "or_mask", "xor_mask"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op->getName().getStringRef().str());
    std::vector<std::string> names;
    for (StringAttr name : c.op->getName().getAttributeNames())
      names.push_back(name.getValue().str());
    // The registered names come in the same sorted order that the bytecode records use.
    EXPECT_EQ(names, c.names);
    // Only dpp ties its operands to one type, old to src. permlane_var also has two operands, but
    // its selector is an i32 whatever the value is.
    EXPECT_EQ(c.op->hasTrait<OpTrait::SameTypeOperands>(), c.sameTypeOperands);
    EXPECT_TRUE(isPure(c.op));
    EXPECT_TRUE(isSpeculatable(c.op));
    SmallVector<MemoryEffects::EffectInstance, 2> effects;
    // Asks the interface directly as well: an op without memory effects must return an empty list,
    // not merely be classed as pure.
    MemoryEffectOpInterface(c.op).getEffects(effects);
    EXPECT_TRUE(effects.empty());
    // The ops have no users here and no effects, so generic cleanup may remove them.
    EXPECT_TRUE(wouldOpBeTriviallyDead(c.op));
    EXPECT_TRUE(isa<InferTypeOpInterface>(c.op));
  }
}

} // namespace
