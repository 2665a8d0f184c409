//===- AsmPrinterTest.cpp - The printer interface seen by op printers -----===//
//
// Custom op printers reach the printer only through OpAsmPrinter; each case
// below runs one printer call from inside a registered op's print hook and
// compares the text it produced.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Dialect/Func/FuncOps.h"

#include "kesto/raw_ostream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace pelmo;

namespace {

using PrintFn = std::function<void(Operation *, OpAsmPrinter &)>;

/// An op whose custom printer runs whatever the current case asks for.
class HookOp : public Op<HookOp, OpTrait::ZeroRegions, OpTrait::VariadicResults,
                         OpTrait::ZeroSuccessors, OpTrait::VariadicOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rtest.hook"; }
  // The static is shared by every HookOp, since `print` gets no argument through which a case
  // could pass its own code. It has to be set before a hook op is printed: calling an empty
  // std::function throws std::bad_function_call.
  static PrintFn &hook() {
    static PrintFn fn;
    return fn;
  }
  // The op name is already written when this runs, so a case supplies just the text after it,
  // including the blank that separates the two. A case that prints two bars and nothing else gives
  // "rtest.hook||".
  void print(OpAsmPrinter &printer) { hook()(getOperation(), printer); }
};

/// An op whose custom form holds it only while its operands are all i32.
class ChoosyOp : public Op<ChoosyOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                           OpTrait::ZeroSuccessors, OpTrait::VariadicOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "rtest.choosy"; }
  // Holds for an op with no operands too, as the loop then finds nothing to reject. With (i32,
  // f32) the second operand ends the loop with false; a signed or unsigned 32-bit integer would do
  // the same, because signless is asked for.
  bool hasCustomForm() {
    for (Value operand : getOperation()->getOperands())
      if (!operand.getType().isSignlessInteger(32))
        return false;
    return true;
  }
  void print(OpAsmPrinter &printer) { printer << " custom"; }
};

class RTestDialect : public Dialect {
public:
  explicit RTestDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<RTestDialect>()) {
    addOperations<HookOp, ChoosyOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "rtest"; }
};

/// Prints through `print(StrippedProbe)` whatever `text` holds, so that the
/// stripped-form fallback can be observed.
class StrippedProbe : public StringAttr {
public:
  using StringAttr::StringAttr;
  explicit StrippedProbe(StringAttr attr) : StringAttr(attr) {}
  // Kept outside the attribute because the handle carries just the uniqued string. The test can
  // change what the class prints while the attribute, and so its full form, stays the same.
  static std::string &text() {
    static std::string t;
    return t;
  }
  void print(AsmPrinter &printer) const { printer << text(); }
};

class AsmPrinterTest : public ::testing::Test {
protected:
  // `builder` takes the address of `ctx`, which is declared first and so already exists here. The
  // dialect is loaded before a test creates an op by name. The argument order fixes the names in
  // the expected texts: %arg0 is the i32, %arg1 the f32.
  AsmPrinterTest() : builder(&ctx) {
    ctx.getOrLoadDialect<RTestDialect>();
    Location loc = builder.getUnknownLoc();
    block.addArgument(builder.getI32Type(), loc);
    block.addArgument(builder.getF32Type(), loc);
  }

  /// The text of a hook op on the block's arguments, printed with `fn`.
  std::string printWith(PrintFn fn) {
    // The hook stays set after the return and still refers to the caller's locals, so a later
    // print of a hook op needs a new one first.
    HookOp::hook() = std::move(fn);
    OperationState state(builder.getUnknownLoc(), HookOp::getOperationName());
    state.addOperands(ValueRange(block.getArguments()));
    Operation *op = Operation::create(state);
    block.push_back(op);
    std::string text;
    {
      kesto::raw_string_ostream os(text);
      op->print(os, OpPrintingFlags().assumeVerified());
    }
    // The block is shared by the cases of a test. Erasing the op takes it out and drops its uses
    // of the arguments, so the next case finds a block with just the two arguments.
    op->erase();
    return text;
  }

  // Declared first so that it is destroyed last: the block's arguments have types that live in the
  // context.
  PelmoContext ctx;
  Builder builder;
  Block block;
};

struct PrintCase {
  const char *name;
  std::function<void(Builder &, Operation *, OpAsmPrinter &)> print;
  const char *expected;
};

TEST_F(AsmPrinterTest, PrinterMethods) {
  // Marks a dynamic entry: `?` in a dimension list, the next unused value in an index list.
  constexpr int64_t dyn = INT64_MIN;
  const PrintCase cases[] = {
      {"attr dict: sorted, unit bare, elided dropped, leading blank",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         // Given as b, a, c and stored sorted, so `a` prints first. Being a unit attribute it
         // shows its name alone, and `c` is dropped by the elided list.
         DictionaryAttr dict = b.getDictionaryAttr(
             {b.getNamedAttr("b", b.getI32IntegerAttr(1)),
              b.getNamedAttr("a", b.getUnitAttr()),
              b.getNamedAttr("c", b.getStringAttr("x"))});
         p.printOptionalAttrDict(dict.getValue(), {"c"});
       },
       "rtest.hook {a, b = 1 : i32}"},
      {"attr dict: nothing left prints nothing",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         p << "|";
         p.printOptionalAttrDict({b.getNamedAttr("c", b.getUnitAttr())}, {"c"});
         p.printOptionalAttrDict({}, {});
         p << "|";
       },
       "rtest.hook||"},
      {"attr dict with keyword",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         p.printOptionalAttrDictWithKeyword(
             {b.getNamedAttr("k", b.getBoolAttr(false))});
       },
       "rtest.hook attributes {k = false}"},
      {"attributes with and without type",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         p << ' ';
         p.printAttributeWithoutType(b.getI32IntegerAttr(3));
         p << ' ';
         p.printAttributeWithoutType(b.getBoolAttr(false));
         p << ' ';
         p.printAttributeWithoutType(b.getF32FloatAttr(1.5));
         p << ' ';
         p.printAttributeWithoutType(b.getIndexAttr(-2));
         p << ' ';
         p.printAttribute(b.getI32IntegerAttr(3));
         // Even when printed with its type, an i64 comes out as a bare 7: signless 64-bit is the
         // type a plain integer stands for, so leaving it out loses nothing.
         p << ' ' << b.getF32FloatAttr(1.5) << ' ' << b.getI64IntegerAttr(7);
       },
       "rtest.hook 3 false 1.5 -2 3 : i32 1.5 : f32 7"},
      {"dimension lists",
       [](Builder &, Operation *, OpAsmPrinter &p) {
         p << ' ';
         p.printDimensionList({32, 32, 8});
         p << " <";
         p.printDimensionList({});
         p << "> ";
         p.printDimensionList({4, dyn});
       },
       "rtest.hook 32x32x8 <> 4x?"},
      {"dynamic index lists",
       [](Builder &, Operation *op, OpAsmPrinter &p) {
         ValueRange values = op->getOperands();
         p << ' ';
         printDynamicIndexList(p, op, values.take_front(1), {dyn, 64});
         p << ' ';
         printDynamicIndexList(p, op, {}, {});
         // A marker with no value left must not read past the values.
         p << ' ';
         printDynamicIndexList(p, op, {}, {dyn});
         p << ' ';
         // The flags run parallel to the static list, while the values advance on markers alone.
         // Entry 0 is 4 with its flag set, hence [4]; entries 1 and 2 take %arg0 and %arg1.
         printDynamicIndexList(p, op, values, {4, dyn, dyn}, {true, false, false});
       },
       "rtest.hook [%arg0, 64] [] [?] [[4], %arg0, %arg1]"},
      {"operands and types",
       [](Builder &b, Operation *op, OpAsmPrinter &p) {
         p << ' ' << op->getOperand(1) << " (";
         p.printOperands(op->getOperands());
         p << ") : " << op->getOperandTypes();
         Type none[] = {b.getNoneType()};
         p << " / " << ArrayRef<Type>(none);
       },
       "rtest.hook %arg1 (%arg0, %arg1) : i32, f32 / none"},
      {"arrow type lists",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         Type i32 = b.getI32Type(), f32 = b.getF32Type();
         Type fn = b.getFunctionType({i32}, {i32});
         Type one[] = {i32}, two[] = {i32, f32}, fnOnly[] = {fn};
         p.printOptionalArrowTypeList(ArrayRef<Type>());
         p.printOptionalArrowTypeList(ArrayRef<Type>(one));
         p.printOptionalArrowTypeList(ArrayRef<Type>(two));
         // A lone function type keeps its parentheses, since `-> (i32) -> i32` would not show
         // where the result list ends. The arrow lists bring their own leading blank;
         // `printFunctionalType` does not, so one is written before it.
         p.printOptionalArrowTypeList(ArrayRef<Type>(fnOnly));
         p << ' ';
         p.printFunctionalType(ArrayRef<Type>(two), ArrayRef<Type>());
       },
       "rtest.hook -> i32 -> (i32, f32) -> ((i32) -> i32) (i32, f32) -> ()"},
      {"keywords, strings and symbols",
       [](Builder &b, Operation *, OpAsmPrinter &p) {
         p << ' ';
         p.printKeywordOrString("row_shl");
         p << ' ';
         p.printKeywordOrString("two words");
         p << ' ';
         p.printSymbolName("f");
         p << ' ';
         p.printSymbolName("1st");
         p << ' ';
         // A quote and a backslash get a backslash in front, the newline becomes \n, and the
         // unprintable byte 1 becomes \01.
         p.printString("q\"\\\n\x01");
         p << ' ';
         p.printFloat(APFloat(APFloat::IEEEdouble(), 2.5));
         (void)b;
       },
       "rtest.hook row_shl \"two words\" @f @\"1st\" \"q\\\"\\\\\\n\\01\" 2.5"},
  };
  for (const PrintCase &c : cases) {
    std::string text = printWith([&](Operation *op, OpAsmPrinter &p) {
      c.print(builder, op, p);
    });
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST_F(AsmPrinterTest, StrippedFormFallsBackToTheFullForm) {
  StrippedProbe probe(builder.getStringAttr("full"));
  const struct {
    const char *ownText;
    const char *expected;
  } cases[] = {
      {"own", "rtest.hook own"},
      // The class printed nothing: the attribute's full form stands in.
      {"", "rtest.hook \"full\""},
  };
  for (const auto &c : cases) {
    StrippedProbe::text() = c.ownText;
    std::string text = printWith([&](Operation *, OpAsmPrinter &p) {
      p << ' ';
      p.printStrippedAttrOrType(probe);
    });
    EXPECT_EQ(text, c.expected) << "own text: '" << c.ownText << "'";
  }
}

TEST_F(AsmPrinterTest, ValueNamesRestartInEachFunction) {
  // A value printed on its own gets the name it has when the whole module
  // prints: numbering restarts inside every function.
  ctx.getOrLoadDialect<func::FuncDialect>();
  // `owner` destroys the module with everything in it at the end of the test; `module` and the
  // values below are handles that depend on it.
  OwningOpRef<ModuleOp> owner = ModuleOp::create(builder.getUnknownLoc());
  ModuleOp module = owner.get();
  OpBuilder b(&ctx);
  Type i32 = b.getI32Type();
  auto addHook = [&](OpBuilder &at, unsigned numResults) {
    OperationState state(at.getUnknownLoc(), HookOp::getOperationName());
    for (unsigned i = 0; i < numResults; ++i)
      state.addTypes(i32);
    return at.create(state);
  };
  Operation *inFunction[2];
  BlockArgument args[2];
  for (int i = 0; i < 2; ++i) {
    b.setInsertionPointToEnd(module.getBody());
    auto fn = func::FuncOp::create(b.getUnknownLoc(), i ? "g" : "f",
                                   b.getFunctionType({i32}, {}));
    module.push_back(fn.getOperation());
    Block *entry = fn.addEntryBlock();
    args[i] = entry->getArgument(0);
    b.setInsertionPointToEnd(entry);
    // This op takes %0, so the next one, with two results, becomes %1 and its results %1#0 and
    // %1#1. In the second function the count starts again and gives the same numbers.
    addHook(b, 1);
    inFunction[i] = addHook(b, 2);
  }
  b.setInsertionPointToEnd(module.getBody());
  // Comes after both functions, yet prints as %0: the values inside them do not use up numbers at
  // module level.
  Operation *atTop = addHook(b, 1);

  const struct {
    Value value;
    const char *expected;
  } cases[] = {
      {inFunction[0]->getResult(1), "%1#1"},
      {inFunction[1]->getResult(0), "%1#0"},
      {args[1], "%arg0"},
      {atTop->getResult(0), "%0"},
  };
  for (const auto &c : cases) {
    std::string text;
    {
      kesto::raw_string_ostream os(text);
      c.value.printAsOperand(os);
    }
    EXPECT_EQ(text, c.expected);
  }
}

// The print hook asks the op before it writes the name: an op its custom
// form cannot hold prints whole in the generic form, the name quoted.
TEST_F(AsmPrinterTest, OpWithoutCustomFormPrintsGenerically) {
  // One operand is the i32 alone, which the custom form holds. The second adds the f32,
  // `hasCustomForm` answers false, and the generic form spells out the operands and the function
  // type.
  const struct {
    unsigned numOperands;
    const char *expected;
  } cases[] = {
      {1, "rtest.choosy custom"},
      {2, "\"rtest.choosy\"(%arg0, %arg1) : (i32, f32) -> ()"},
  };
  for (const auto &c : cases) {
    OperationState state(builder.getUnknownLoc(), ChoosyOp::getOperationName());
    state.addOperands(ValueRange(block.getArguments()).take_front(c.numOperands));
    Operation *op = Operation::create(state);
    block.push_back(op);
    std::string text;
    {
      kesto::raw_string_ostream os(text);
      op->print(os, OpPrintingFlags().assumeVerified());
    }
    op->erase();
    EXPECT_EQ(text, c.expected);
  }
}

} // namespace
