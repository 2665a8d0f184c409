//===- NestingLimitsTest.cpp - Nesting depth of values and ops ------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/NestingLimits.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

// Provides a context with the dialects loaded and a handler that collects diagnostics in messages.
// Tests compare a measured depth with a hand-counted one, or build values on both sides of
// kMaxValueDepth and check which are refused and with what message. Tests that look at messages in
// a loop clear it first.
class NestingLimitsTest : public ::testing::Test {
protected:
  NestingLimitsTest()
      : handler(&ctx, [this](Diagnostic &diag) {
          messages.push_back(diag.str());
          return success();
        }) {
    loadAllDialects(ctx);
    ctx.getOrLoadDialect<amdgpu::AMDGPUDialect>();
    // Some tests use ops such as `t.op` that no dialect defines, which keeps the checks free of
    // rules from a particular op.
    ctx.allowUnregisteredDialects();
  }

  /// A function type `levels` deep around i32.
  Type functionTypes(unsigned levels) {
    Type type = b.getI32Type();
    // The count includes i32 itself, so the loop starts at 1: one level is plain i32, and three
    // levels are `((i32) -> ()) -> ()`.
    for (unsigned i = 1; i < levels; ++i)
      type = FunctionType::get(&ctx, {type}, {});
    return type;
  }

  PelmoContext ctx;
  Builder b{&ctx};
  std::vector<std::string> messages;
  // Declared last so that it is removed first, while the context and the messages it writes to
  // still exist.
  ScopedDiagnosticHandler handler;
};

TEST_F(NestingLimitsTest, ValuesMeasureOneLevelAboveWhatTheyHold) {
  struct Case {
    const char *text;
    bool isType;
    unsigned depth;
  };
  // The depth is one more than that of the deepest part. In `[[1 : i8], unit]` the type i8 is 1,
  // the number 2, the inner array 3 and the outer one 4. For a dense list the deeper of type and
  // list counts: a vector type of depth 2 against four dimensions gives 1 + 4 = 5, while with one
  // dimension the type wins and gives 1 + 2 = 3.
  const Case cases[] = {
      {"i32", true, 1},
      {"vector<2x3xf32>", true, 2},
      {"(i32, vector<2xf32>) -> index", true, 3},
      {"((i32) -> ()) -> ()", true, 3},
      // The layout holds nothing, the memory space its type.
      {"memref<4xf32, strided<[1]>, 3>", true, 3},
      {"!amdgpu.tdm_base<vector<2xf32>>", true, 3},
      {"unit", false, 1},
      {"\"text\"", false, 1},
      {"#amdgpu<dpp_perm row_shl>", false, 1},
      // Numbers and booleans hold their type, written or not.
      {"7", false, 2},
      {"true", false, 2},
      {"1.5 : f32", false, 2},
      {"array<i32: 1, 2>", false, 2},
      {"vector<4xi8>", false, 3},
      {"[]", false, 1},
      {"[[1 : i8], unit]", false, 4},
      // Names are no level of their own.
      {"{a, b = [unit]}", false, 3},
      // A splat holds its type; a list one level per dimension as well.
      {"dense<1> : vector<1x1x1x1xi32>", false, 3},
      {"dense<[1, 2]> : vector<2xi32>", false, 3},
      {"dense<[[[[1, 2]]]]> : vector<1x1x1x2xi32>", false, 5},
  };
  for (const Case &c : cases) {
    messages.clear();
    unsigned depth = c.isType ? parseType(c.text, &ctx).getNestingDepth()
                              : parseAttribute(c.text, &ctx).getNestingDepth();
    EXPECT_EQ(depth, c.depth) << c.text;
    // The streamed text is evaluated only when the expectation fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << c.text << ": " << messages.front();
  }

  // A named location holds its child, unknown when not spelled.
  StringAttr name = b.getStringAttr("n");
  Location file = FileLineColLoc::get(&ctx, "f.pelmo", 1, 2);
  EXPECT_EQ(UnknownLoc::get(&ctx).getNestingDepth(), 1u);
  EXPECT_EQ(Attribute(file).getNestingDepth(), 1u);
  EXPECT_EQ(NameLoc::get(name).getNestingDepth(), 2u);
  EXPECT_EQ(NameLoc::get(name, NameLoc::get(name, file)).getNestingDepth(), 3u);
}

TEST_F(NestingLimitsTest, ContextKeepsTheDeepestValueMade) {
  // The maximum is kept for the whole context, so a new one is needed that no other code has made
  // deep values in.
  PelmoContext fresh;
  Builder fb(&fresh);
  // Whatever the context creates for itself must be shallower than the values made below, or it
  // would hide them.
  unsigned before = fresh.getDeepestValueNestingDepth();
  EXPECT_LT(before, 10u);
  Type deep = fb.getI32Type();
  // i32 is the first level and the loop adds 39 more, which makes 40.
  for (int i = 1; i < 40; ++i)
    deep = FunctionType::get(&fresh, {deep}, {});
  EXPECT_EQ(deep.getNestingDepth(), 40u);
  EXPECT_EQ(fresh.getDeepestValueNestingDepth(), 40u);
  // Values looked up again, or made shallower, leave it alone.
  (void)FunctionType::get(&fresh, {fb.getI32Type()}, {});
  (void)ArrayAttr::get(&fresh, {fb.getUnitAttr()});
  EXPECT_EQ(fresh.getDeepestValueNestingDepth(), 40u);
}

TEST_F(NestingLimitsTest, PropertiesMeasureAsTheDictionaryTheyPrintAs) {
  // Records measured slot by slot (generated ops with and without segment
  // sizes, slot records), through their dictionary (func.func) and as an
  // attribute (unregistered ops) agree with the dictionary itself.
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(R"(
    func.func @f(%x: f32, %s: memref<4xf32>, %d: memref<4xf32, 3>, %i: index,
                 %v: vector<4xf32>) {
      %0 = amdgpu.dpp %x %x row_shl([[[[1 : i32]]]]) : f32
      %1 = amdgpu.dpp %x %x quad_perm([0 : i32, 1 : i32, 2 : i32, 3 : i32]) {bound_ctrl = true} : f32
      amdgpu.gather_to_lds %s[%i], %d[%i] : f32, memref<4xf32>, memref<4xf32, 3>
      %2 = arith.constant dense<[[1, 2]]> : vector<1x2xi32>
      %3 = vector.extract %v[1] : f32 from vector<4xf32>
      "t.props"() <{p = [[[unit]]]}> : () -> ()
      "t.none"() : () -> ()
      amdgpu.lds_barrier
      func.return
    }
  )",
                                                             &ctx);
  ASSERT_TRUE(module.get()) << (messages.empty() ? "" : messages.front());
  unsigned measured = 0;
  module.get()->walk([&](Operation *op) {
    Attribute dict = op->getPropertiesAsAttribute();
    // An op without properties has no dictionary and must measure 0, not the 1 of an empty one.
    EXPECT_EQ(op->getPropertiesNestingDepth(), dict ? dict.getNestingDepth() : 0u)
        << op->getName().getStringRef().str();
    measured += dict ? 1 : 0;
  });
  // Ops without properties compare 0 with 0. The count makes sure that enough ops with a real
  // record were visited for the walk to mean something.
  EXPECT_GE(measured, 7u);
}

TEST_F(NestingLimitsTest, GenericFormWrapsWhatAnOpHolds) {
  // Values `levels` deep in each place an op holds them, and the depth its
  // generic form nests them at: the verifier refuses beyond the limit.
  OperationName name("t.op", &ctx);
  Location loc = FileLineColLoc::get(&ctx, "f.pelmo", 1, 1);
  // Levels are counted as in functionTypes: the innermost unit is the first, and each array around
  // it adds one.
  auto arrays = [&](unsigned levels) {
    Attribute attr = b.getUnitAttr();
    for (unsigned i = 1; i < levels; ++i)
      attr = ArrayAttr::get(&ctx, {attr});
    return attr;
  };
  // The op is created outside any block, so whoever calls this has to place it. The loop below
  // hands it to a module.
  auto make = [&](Location at, TypeRange results, NamedAttrList attrs, unsigned regions) {
    return Operation::create(at, name, results, {}, std::move(attrs), PropertyRef(), {},
                             regions);
  };
  struct Case {
    const char *name;
    unsigned extraLevels;
    std::function<Operation *(unsigned)> make;
  };
  // The extra level is what the generic form wraps around the value. A location is printed on its
  // own and gets none, while attributes, properties and types sit inside a dictionary or a
  // function type and get one.
  const Case cases[] = {
      {"a location", 0,
       [&](unsigned levels) {
         Location at = UnknownLoc::get(&ctx);
         for (unsigned i = 1; i < levels; ++i)
           at = NameLoc::get(b.getStringAttr("n"), at);
         return make(at, {}, {}, 0);
       }},
      {"an attribute, in the attribute dictionary", 1,
       [&](unsigned levels) {
         NamedAttrList attrs;
         attrs.append("a", arrays(levels));
         return make(loc, {}, std::move(attrs), 0);
       }},
      {"a property, in the property dictionary", 1,
       [&](unsigned levels) {
         Operation *op = make(loc, {}, {}, 0);
         NamedAttrList props;
         props.append("p", arrays(levels));
         EXPECT_TRUE(succeeded(
             op->setPropertiesFromAttribute(props.getDictionary(&ctx), nullptr)));
         return op;
       }},
      {"a result type, in the function type", 1,
       [&](unsigned levels) { return make(loc, functionTypes(levels), {}, 0); }},
      {"a block argument type, in the function type of its users", 1,
       [&](unsigned levels) {
         Operation *op = make(loc, {}, {}, 1);
         // The region takes ownership of the block when it is pushed.
         Block *block = new Block();
         op->getRegion(0).push_back(block);
         block->addArgument(functionTypes(levels), loc);
         return op;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The range lies on both sides of the limit of 60 with or without the extra level. An
    // attribute of 59 levels is accepted at depth 60, and one of 60 levels is refused at 61.
    for (unsigned levels = 50; levels < 70; ++levels) {
      OwningOpRef<ModuleOp> module = ModuleOp::create(loc);
      Operation *op = c.make(levels);
      // From here on the module owns the op and destroys it at the end of the round, whether or
      // not it verified.
      module.get().getBody()->push_back(op);
      unsigned depth = levels + c.extraLevels;
      EXPECT_EQ(getGenericFormNestingDepth(op), depth) << levels;
      EXPECT_EQ(exceedsNestingLimit(op), depth > kMaxValueDepth) << levels;
      messages.clear();
      bool verified = succeeded(verify(module.get().getOperation()));
      EXPECT_EQ(verified, depth <= kMaxValueDepth) << levels;
      if (!verified) {
        // The op is reported once, and the module around it adds no second message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "'t.op' op nests values " + std::to_string(depth) +
                                   " levels deep in its generic form, more than the 60 that "
                                   "text and bytecode read");
      }
    }
  }
}

TEST_F(NestingLimitsTest, ParsingMeasuresWhatItBuilds) {
  // What the parser reads is measured as built, wherever it is read: a
  // value, an alias definition, and an op whose custom parser builds a
  // value deeper than its text.
  auto functionText = [](unsigned levels) {
    std::string text = "i32";
    for (unsigned i = 1; i < levels; ++i)
      text = "(" + text + ") -> ()";
    return text;
  };
  struct Case {
    const char *name;
    unsigned deepestAccepted;
    std::function<bool(unsigned)> parses;
  };
  // A function argument has three levels fewer to spend. Its type is held by the function type,
  // that by a type attribute, and that by the property dictionary, so 57 levels come to 60.
  const Case cases[] = {
      {"a type", kMaxValueDepth,
       [&](unsigned levels) { return bool(parseType(functionText(levels), &ctx)); }},
      {"a type alias", kMaxValueDepth,
       [&](unsigned levels) {
         return bool(parseSourceString<ModuleOp>("!t = " + functionText(levels), &ctx));
       }},
      {"the argument of a function", kMaxValueDepth - 3,
       [&](unsigned levels) {
         return bool(parseSourceString<ModuleOp>(
             "func.func @f(%a: " + functionText(levels) + ") {\n  func.return\n}", &ctx));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Checks two levels on either side of the boundary, so a limit that is off by one in either
    // direction is noticed.
    for (unsigned levels = c.deepestAccepted - 2; levels <= c.deepestAccepted + 2; ++levels) {
      messages.clear();
      bool parsed = c.parses(levels);
      EXPECT_EQ(parsed, levels <= c.deepestAccepted) << levels;
      if (!parsed) {
        ASSERT_FALSE(messages.empty());
        // Just the first message is compared, since a failed parse may report more after it.
        EXPECT_NE(messages[0].find("exceeded maximum nesting depth"), std::string::npos)
            << messages[0];
      }
    }
  }
}

TEST_F(NestingLimitsTest, BytecodeMeasuresAnOpAsItsGenericForm) {
  // A property record refers to each attribute as an entry of its own,
  // which the check of entries accepts: the op is measured as its generic
  // form nests them, so that what bytecode reads prints as text that reads.
  for (unsigned levels : {kMaxValueDepth - 1, kMaxValueDepth}) {
    SCOPED_TRACE(levels);
    // The op is parsed with an empty array and gets its deep one afterwards, because the parser
    // would already refuse the deeper of the two as text.
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(
        "func.func @g(%x: f32) {\n  %0 = amdgpu.dpp %x %x row_shl([]) : f32\n"
        "  func.return\n}",
        &ctx);
    ASSERT_TRUE(module.get());
    // The empty array is itself the first level, so the loop adds one level fewer than asked for.
    Attribute deep = ArrayAttr::get(&ctx, {});
    for (unsigned i = 1; i < levels; ++i)
      deep = ArrayAttr::get(&ctx, {deep});
    module.get()->walk([&](Operation *op) {
      if (op->getName().getStringRef() == "amdgpu.dpp")
        op->setAttr("permArgument", deep);
    });
    std::string bytes;
    raw_string_ostream os(bytes);
    // Writing has to succeed at both depths, so that the refusal below is known to come from the
    // reader.
    ASSERT_TRUE(succeeded(writeBytecodeToFile(module.get().getOperation(), os)));
    os.flush();
    messages.clear();
    // Receives the ops that are read and destroys them at the end of the round.
    Block block;
    bool read = succeeded(readBytecodeFile(bytes, &block, &ctx, "file.bc"));
    EXPECT_EQ(read, levels < kMaxValueDepth);
    if (!read) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("op 'amdgpu.dpp' nests values more than 60 levels deep"),
                std::string::npos)
          << messages[0];
    }
  }
}

} // namespace
