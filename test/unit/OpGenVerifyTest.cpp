//===- OpGenVerifyTest.cpp - Generated invariant checks and registration --===//

#include "OpGenTestFixture.h"

#include <functional>

namespace pelmo::opgentest {
namespace {

// Pins down how the generated verifiers of the load and mixed ops behave and what the family
// registers. The helpers build ops, mostly with one or two planted faults, and the table test runs
// the generated checks on them and compares the exact diagnostics, so the message that arrives
// shows which check came first. A second test goes through the full verifier and watches the
// global call counter of the hand-written one. The last looks the ops up by name in the context.
class OpGenVerifyTest : public OpGenTest {
protected:
  /// A load of `resultType` from `operands` with the given segment sizes.
  LoadOp load(Type resultType, ValueRange operands, ArrayRef<int32_t> segments,
              ArrayRef<NamedAttribute> extra = {}) {
    std::vector<NamedAttribute> attrs(extra.begin(), extra.end());
    // The sizes split the operand list by position and must match its length: {1, 2, 0} over three
    // operands makes #0 the first group, #1 and #2 the second, and leaves the third empty.
    attrs.push_back(named("operandSegmentSizes", sizes(segments)));
    return LoadOp::create(builder, loc, TypeRange(resultType), operands, attrs);
  }
  MixedOp mixed(std::function<void(MixedOp::Properties &)> change) {
    MixedOp::Properties props;
    props.m = intAttr(i32, 16);
    props.sizes = DenseI64ArrayAttr::get(&context, {4});
    // Runs after the defaults are in place, so a case states only what it breaks, and can clear
    // `m` or `sizes` by assigning a null attribute.
    change(props);
    return MixedOp::create(builder, loc, TypeRange(f32), ValueRange{arg(f32), arg(f32)}, props,
                           ArrayRef<NamedAttribute>());
  }
};

TEST_F(OpGenVerifyTest, FirstFailingCheckInOrder) {
  struct Case {
    const char *name;
    std::function<Operation *()> build;
    const char *message; // null: passes
  };
  const Case cases[] = {
      {"a valid load",
       [&] { return load(f32, {arg(memref), arg(i32)}, {1, 1, 0}); }, nullptr},
      {"properties before operands",
       [&] {
         // Two faults at once: the i64 `indexOffset` and the f32 operand where a memref belongs.
         // Only the first is expected in the output.
         return load(f32, {arg(f32)}, {1, 0, 0}, {named("indexOffset", intAttr(i64, 1))});
       },
       "'opgentest.load' op attribute 'indexOffset' failed to satisfy constraint: 32-bit "
       "signless integer attribute"},
      {"a memref constraint", [&] { return load(f32, {arg(f32)}, {1, 0, 0}); },
       "'opgentest.load' op operand #0 must be memref of any non-token type values, but got "
       "'f32'"},
      {"positions count across groups",
       [&] { return load(f32, {arg(memref2d), arg(i32), arg(index)}, {1, 2, 0}); },
       "'opgentest.load' op operand #2 must be 32-bit signless integer, but got 'index'"},
      {"an optional group with two values, before their types",
       [&] { return load(f32, {arg(memref), arg(i32), arg(f32), arg(f32)}, {1, 1, 2}); },
       "'opgentest.load' op operand group starting at #2 requires 0 or 1 element, but found "
       "2"},
      {"the result before the rules",
       [&] { return load(TokenType::get(&context), {arg(memref)}, {1, 0, 0}); },
       "'opgentest.load' op result #0 must be any non-token type, but got 'token'"},
      {"a rule", [&] { return load(f16, {arg(memref)}, {1, 0, 0}); },
       "'opgentest.load' op failed to verify that all of {value, memref} have same element "
       "type"},
      {"presence of every required property before any constraint",
       [&] {
         // `blocks` is 4, above its maximum of 3, yet the missing `sizes` must be the one
         // reported.
         return mixed([&](MixedOp::Properties &p) {
           p.blocks = intAttr(i32, 4);
           p.sizes = DenseI64ArrayAttr();
         });
       },
       "'opgentest.mixed' op requires attribute 'sizes'"},
      {"required properties in slot order",
       [&] {
         return mixed([&](MixedOp::Properties &p) {
           p.m = IntegerAttr();
           p.sizes = DenseI64ArrayAttr();
         });
       },
       "'opgentest.mixed' op requires attribute 'm'"},
      {"constraints in declared order",
       [&] {
         return mixed([&](MixedOp::Properties &p) {
           p.payload = StringAttr::get(&context, "x");
           p.blocks = intAttr(i32, 4);
         });
       },
       "'opgentest.mixed' op attribute 'blocks' failed to satisfy constraint: 32-bit signless "
       "integer attribute whose value is non-negative whose maximum value is 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Building is deferred to the loop, so whatever is reported while building counts towards this
    // case alone.
    Operation *op = c.build();
    ASSERT_TRUE(op);
    // An op that is not a LoadOp is cast to MixedOp, so a case with a third op class needs a
    // branch here.
    LogicalResult result = isa<LoadOp>(op) ? cast<LoadOp>(op).verifyInvariantsImpl()
                                           : cast<MixedOp>(op).verifyInvariantsImpl();
    EXPECT_EQ(succeeded(result), c.message == nullptr);
    // Taken for passing cases too. The comparison below expects exactly one message, so a verifier
    // that carried on after its first failure would not pass.
    std::vector<std::string> messages = takeDiagnostics();
    if (c.message)
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty());
  }
}

TEST_F(OpGenVerifyTest, HandWrittenVerifierRunsOnlyAfterTheGeneratedChecks) {
  // The counter is global and other tests may have raised it, so only the difference counts.
  unsigned before = loadVerifyCalls;
  EXPECT_TRUE(failed(load(f32, {arg(f32)}, {1, 0, 0}).verifyInvariants()));
  EXPECT_EQ(loadVerifyCalls, before);
  EXPECT_TRUE(succeeded(load(f32, {arg(memref)}, {1, 0, 0}).verifyInvariants()));
  EXPECT_EQ(loadVerifyCalls, before + 1);
  // The failed load left a message that this test does not examine.
  takeDiagnostics();
}

// The comparison is sensitive to order: `operandSegmentSizes` comes last, after the other names.
TEST_F(OpGenVerifyTest, RegisteredWithTheirInherentNames) {
  struct Case {
    StringRef opName;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"opgentest.load", {"boundsCheck", "indexOffset", "operandSegmentSizes"}},
      {"opgentest.atomic", {"boundsCheck", "indexOffset", "scope", "operandSegmentSizes"}},
      {"opgentest.mixed", {"blocks", "clamp", "elementType", "m", "payload", "sizes"}},
      {"opgentest.empty", {}},
      {"opgentest.pair", {"operandSegmentSizes"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opName.str());
    std::optional<RegisteredOperationName> name =
        RegisteredOperationName::lookup(c.opName, &context);
    // Stops the test on a failed lookup, since `name` is dereferenced next.
    ASSERT_TRUE(name);
    std::vector<std::string> names;
    for (StringAttr attr : name->getAttributeNames())
      names.push_back(attr.getValue().str());
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(RegisteredOperationName::lookup("opgentest.load", &context)->getTypeID(),
            TypeID::get<LoadOp>());
}

} // namespace
} // namespace pelmo::opgentest
