//===- ParserTest.cpp - The text parser's C++ interface -------------------===//
//
// Types and attributes read through parseType/parseAttribute and printed
// back; the AsmParser methods custom op parsers rely on, each run from
// inside a registered op's parse hook; dialect hooks that fail silently; and
// the block-level entry point.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/Block.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/Dialect/Func/FuncOps.h"
#include "pelmo/Parser/Parser.h"

#include "kesto/raw_ostream.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

using ParseFn = std::function<ParseResult(OpAsmParser &, std::string &)>;

/// An op whose custom parser runs whatever the current case asks for and
/// writes what it read into `record()`.
class HookOp : public Op<HookOp, OpTrait::ZeroRegions, OpTrait::VariadicResults,
                         OpTrait::ZeroSuccessors, OpTrait::VariadicOperands> {
public:
  using Op::Op;
  // The part before the dot is the namespace of PTestDialect, and the sources in OpParserMethods
  // spell this name out, so the three have to change together.
  static constexpr StringRef getOperationName() { return "ptest.hook"; }
  // `parse` is static and has no object to take its behaviour from, so the current case leaves its
  // function here. Until a case sets it the function is empty, and calling it would throw.
  static ParseFn &hook() {
    static ParseFn fn;
    return fn;
  }
  static std::string &record() {
    static std::string text;
    return text;
  }
  // The operation state stays untouched, so the op is created without operands, results or
  // regions, whatever the hook read. The traits of the class allow that.
  static ParseResult parse(OpAsmParser &parser, OperationState &) {
    return hook()(parser, record());
  }
};

/// `!ptest<silent>` fails without a message; `!ptest.spec<...>` records the
/// symbol text the hook was given and reads the rest with parseTypeList.
class PTestDialect : public Dialect {
public:
  explicit PTestDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<PTestDialect>()) {
    addOperations<HookOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "ptest"; }

  Type parseType(DialectAsmParser &parser) const override {
    StringRef keyword;
    // Both ways out return a null type without a message. The parser around the hook has to report
    // the failure then, which the `!ptest<silent>` case expects as "failed to parse dialect type".
    if (failed(parser.parseOptionalKeyword(&keyword)) || keyword == "silent")
      return Type();
    // Stored before the type list is read, and copied into a string, so the text is there for
    // DialectHookSeesItsWholeSymbol whatever becomes of the list.
    lastSpec() = parser.getFullSymbolSpec().str();
    SmallVector<Type, 2> types;
    if (failed(parser.parseLess()) || failed(parser.parseTypeList(types)) ||
        failed(parser.parseGreater()))
      return Type();
    // The types in the brackets are checked and dropped. That is why `!ptest.spec<i32, f32>`
    // prints as `index` in the round-trip test.
    return IndexType::get(getContext());
  }
  Attribute parseAttribute(DialectAsmParser &parser, Type) const override {
    StringRef keyword;
    if (failed(parser.parseOptionalKeyword(&keyword)))
      return Attribute();
    // The keyword itself becomes a string attribute, so `#ptest.word` prints as "word" in quotes.
    return StringAttr::get(getContext(), keyword);
  }
  static std::string &lastSpec() {
    static std::string text;
    return text;
  }
};

/// A stand-in attribute class with a short form: a bare keyword.
class KeywordAttr : public StringAttr {
public:
  using StringAttr::StringAttr;
  static Attribute parse(AsmParser &parser, Type) {
    StringRef keyword;
    if (failed(parser.parseKeyword(&keyword)))
      return Attribute();
    // The prefix tells the two routes apart: `word` read here gives "short:word", while
    // `#ptest.full` goes through the dialect hook and gives plain "full".
    return StringAttr::get(parser.getContext(), ("short:" + keyword).str());
  }
};

std::string toString(Type type) {
  std::string text;
  kesto::raw_string_ostream os(text);
  type.print(os);
  return text;
}
std::string toString(Attribute attr) {
  std::string text;
  kesto::raw_string_ostream os(text);
  attr.print(os);
  return text;
}

struct CapturedDiagnostic {
  std::string message;
  // Both stay 0 when the location of the diagnostic is not a file, line and column.
  unsigned line = 0, column = 0;
};

// Fixture that records the diagnostics of one context as text and position, so the tests can
// compare them. A test that parses several inputs clears `diagnostics` before each one, because
// firstError and most checks look at entry 0.
class ParserTest : public ::testing::Test {
protected:
  ParserTest()
      : handler(&ctx, [this](Diagnostic &diag) {
          CapturedDiagnostic captured;
          captured.message = diag.str();
          if (auto loc = dyn_cast<FileLineColLoc>(LocationAttr(diag.getLocation()))) {
            captured.line = loc.getLine();
            captured.column = loc.getColumn();
          }
          diagnostics.push_back(captured);
          // Success marks the diagnostic as handled, so it goes no further than this vector.
          return success();
        }) {
    ctx.getOrLoadDialect<PTestDialect>();
    ctx.getOrLoadDialect<func::FuncDialect>();
    // The sources use made-up ops such as "t.op" that no dialect registers; without this they
    // would be refused before the part under test is reached.
    ctx.allowUnregisteredDialects();
  }

  std::string firstError() const {
    // The placeholder keeps firstError usable in failure messages even when a parse failed without
    // a diagnostic.
    return diagnostics.empty() ? std::string("<none>") : diagnostics[0].message;
  }

  PelmoContext ctx;
  std::vector<CapturedDiagnostic> diagnostics;
  // Declared last, so it is built after the context and the vector its callback writes to, and is
  // destroyed before them.
  ScopedDiagnosticHandler handler;
};

//===----------------------------------------------------------------------===//
// Types and attributes through the string entry points
//===----------------------------------------------------------------------===//

struct RoundTripCase {
  const char *input;
  const char *printed; // null: prints as written
};

TEST_F(ParserTest, TypesReadBackAsPrinted) {
  // Where a second text is given, the printer has one spelling for several inputs: a single result
  // loses its parentheses, memory space 0 is left out, and map names become d0, d1 and s0 by
  // position.
  const RoundTripCase cases[] = {
      {"i1", nullptr},
      {"si7", nullptr},
      {"ui64", nullptr},
      {"index", nullptr},
      {"f8E4M3FN", nullptr},
      {"f4E2M1FN", nullptr},
      {"(i32, f32) -> (index)", "(i32, f32) -> index"},
      {"() -> ((i1) -> i1)", nullptr},
      {"vector<32x32x8xf16>", nullptr},
      {"vector<[4]x2xi8>", nullptr},
      {"vector<f32>", nullptr},
      // Hex-looking dimension lists: `0x8` is a zero size then `x8`.
      {"memref<0x8xf32>", nullptr},
      {"memref<0xf32>", nullptr},
      {"memref<?x?xf32>", nullptr},
      {"memref<128x64xf32, 0>", "memref<128x64xf32>"},
      {"memref<*xf32, 3>", nullptr},
      {"memref<4x4xf32, affine_map<(i, j)[s] -> (j, i + s)>>",
       "memref<4x4xf32, affine_map<(d0, d1)[s0] -> (d1, d0 + s0)>>"},
      {"!ptest.spec<i32, f32>", "index"},
  };
  for (const RoundTripCase &c : cases) {
    diagnostics.clear();
    Type type = parseType(c.input, &ctx);
    ASSERT_TRUE(type) << c.input << ": " << firstError();
    EXPECT_EQ(toString(type), c.printed ? c.printed : c.input) << c.input;
  }
}

TEST_F(ParserTest, AttributesReadBackAsPrinted) {
  // `255 : i8` fits in eight bits but has the top bit set, so it prints as -1. 0x3FC00000 is taken
  // as the bits of the float: exponent 127 and the top fraction bit set, which is 1.5. A
  // dictionary comes back sorted by name, and `= unit` is dropped.
  const RoundTripCase cases[] = {
      {"42", nullptr},
      {"0x2A : i8", "42 : i8"},
      {"255 : i8", "-1 : i8"},
      {"-128 : i8", nullptr},
      {"1 : f32", "1.0 : f32"},
      {"0x3FC00000 : f32", "1.5 : f32"},
      {"-0.0", nullptr},
      {"[1, [2.5, \"s\"], {}]", nullptr},
      {"{b = 1, a, \"c d\" = unit}", "{a, b = 1, \"c d\"}"},
      {"array<i32: 1, -2>", nullptr},
      {"array<i1: true>", nullptr},
      {"dense<[[1, 2], [3, 4]]> : vector<2x2xi16>", nullptr},
      {"dense<[5, 5, 5]> : vector<3xi8>", "dense<5> : vector<3xi8>"},
      {"strided<[?, 1], offset: 0>", "strided<[?, 1]>"},
      {"affine_map<(d0) -> (d0 * 2 - 1, d0 mod 4)>", nullptr},
      {"#ptest.word", "\"word\""},
      {"#ptest<other>", "\"other\""},
      {"!ptest.spec<>", "index"},
      {"vector<2xf32>", nullptr},
  };
  for (const RoundTripCase &c : cases) {
    diagnostics.clear();
    Attribute attr = parseAttribute(c.input, &ctx);
    ASSERT_TRUE(attr) << c.input << ": " << firstError();
    EXPECT_EQ(toString(attr), c.printed ? c.printed : c.input) << c.input;
  }
}

struct ErrorCase {
  const char *input;
  const char *message; // contained in the first error
  // The first occurrence counts, so the text has to be long enough to hit the right one. In
  // `affine_map<(d0, d0) -> ()>`, "d0)" finds the second name at offset 16, where "d0" would find
  // the first at 12.
  const char *errorAt; // where in `input` the first error points
};

TEST_F(ParserTest, MalformedTypesAndAttributesReportWhereAndWhy) {
  const ErrorCase typeCases[] = {
      {"i0", "invalid integer width", "i0"},
      {"i99999999", "invalid integer width", "i9"},
      {"vector<4x?xf32>", "expected static shape", "?"},
      {"vector<4x4>", "expected 'x' in dimension list", ">"},
      {"memref<4xf32, strided<[1]>, 1, 2>", "multiple memory spaces", "2>"},
      {"memref<*xf32, strided<[1]>>", "unranked memref", "strided"},
      {"(i32 -> i32", "expected ')'", "->"},
      {"f32 extra", "unexpected text after the type", "extra"},
      {"!ptest<silent>", "failed to parse dialect type", "!ptest"},
      {"!nosuch.thing<", "unbalanced '<' in dialect type", "!nosuch"},
  };
  // The two i8 rows lie just outside what is accepted: -128 and 255 read in the test above, -129
  // and 256 do not.
  const ErrorCase attrCases[] = {
      {"256 : i8", "integer constant out of range for attribute", "256"},
      {"-129 : i8", "integer constant out of range for attribute", "-129"},
      {"-1 : ui8", "negative integer literal not valid for unsigned", "-1"},
      {"2.5 : i32", "floating point value not valid for specified type", "2.5"},
      {"array<i32: 4294967296>", "integer constant out of range", "4294967296"},
      {"array<index: 1>", "dense array", "index"},
      {"dense<[1, 2]> : vector<3xi32>",
       "inferred shape of elements literal ([2]) does not match type ([3])",
       "vector"},
      {"dense<[[1], 2]> : vector<2xi32>", "ranks are not consistent", "[["},
      {"{a = 1, a = 2}", "duplicate key 'a' in dictionary attribute", "a = 2"},
      {"affine_map<(d0, d1) -> (d0 * d1)>", "non-affine expression", "*"},
      {"affine_map<(d0) -> (d0 floordiv 0)>", "must be a positive constant",
       "floordiv"},
      {"affine_map<(d0, d0) -> ()>", "redefinition of identifier 'd0'", "d0)"},
      {"strided<[1], offset: x>", "expected a 64-bit signed integer or '?'", "x>"},
      {"#nosuch<x", "unbalanced '<' in dialect attribute", "#"},
      {"\"unterminated", "expected '\"' in string literal", "\""},
      {"@", "@ identifier expected to start with letter or '_'", "@"},
  };
  // Only the first error is compared; later ones may follow from it. A failing ASSERT in here
  // leaves the lambda and not the test, so the remaining cases still run.
  auto check = [&](const ErrorCase &c, bool parsed) {
    EXPECT_FALSE(parsed) << c.input;
    ASSERT_FALSE(diagnostics.empty()) << c.input;
    EXPECT_NE(diagnostics[0].message.find(c.message), std::string::npos)
        << c.input << ": " << diagnostics[0].message;
    size_t offset = std::string(c.input).find(c.errorAt);
    ASSERT_NE(offset, std::string::npos) << c.input;
    // Columns count from 1 and offsets from 0. The '?' in `vector<4x?xf32>` is at offset 9, so the
    // error has to be at column 10.
    EXPECT_EQ(diagnostics[0].column, offset + 1) << c.input;
  };
  for (const ErrorCase &c : typeCases) {
    diagnostics.clear();
    check(c, bool(parseType(c.input, &ctx)));
  }
  for (const ErrorCase &c : attrCases) {
    diagnostics.clear();
    check(c, bool(parseAttribute(c.input, &ctx)));
  }
}

TEST_F(ParserTest, DialectHookSeesItsWholeSymbol) {
  // Both spellings of a dialect symbol are read, with a dot and with the body in brackets. The
  // hook must be shown the text from the '!' to the matching '>', although it has already consumed
  // the keyword by the time it asks.
  ASSERT_TRUE(parseType("!ptest.spec<i32, vector<4xf32>>", &ctx));
  EXPECT_EQ(PTestDialect::lastSpec(), "!ptest.spec<i32, vector<4xf32>>");
  ASSERT_TRUE(parseType("!ptest<spec<f32>>", &ctx));
  EXPECT_EQ(PTestDialect::lastSpec(), "!ptest<spec<f32>>");
}

TEST_F(ParserTest, NestingDepthIsBounded) {
  enum Kind { AsType, AsAttribute, AsOps };
  struct Nesting {
    const char *prefix;
    const char *repeated;
    Kind kind;
    const char *message;
  };
  const char *nesting = "exceeded maximum nesting depth";
  // Regions have a limit and a message of their own, apart from the nesting of types, attributes
  // and affine expressions.
  const char *regions = "regions nest more than 128 levels deep";
  const Nesting cases[] = {
      {"", "(", AsType, nesting},
      {"", "vector<", AsType, nesting},
      {"", "[", AsAttribute, nesting},
      {"dense<", "[", AsAttribute, nesting},
      {"affine_map<(d0) -> (", "-(", AsAttribute, nesting},
      {"", "\"t.op\"() ({", AsOps, regions},
      {"", "func.func @f() {", AsOps, regions},
  };
  for (const Nesting &c : cases) {
    diagnostics.clear();
    std::string text = c.prefix;
    // Nothing is ever closed. The depth message must be the first error, which shows that the
    // parser stops on the way down; if it ran to the end of the text it would miss a bracket
    // instead, or use up the stack.
    for (int i = 0; i < 10000; ++i)
      text += c.repeated;
    bool parsed;
    // Only the AsOps cases fill it; the other two kinds parse a single type or attribute.
    Block block;
    switch (c.kind) {
    case AsType:
      parsed = bool(parseType(text, &ctx));
      break;
    case AsAttribute:
      parsed = bool(parseAttribute(text, &ctx));
      break;
    case AsOps:
      parsed = succeeded(parseSourceString(text, &block, &ctx));
      break;
    }
    EXPECT_FALSE(parsed) << c.repeated;
    EXPECT_EQ(firstError(), c.message) << c.repeated;
  }
}

/// The operand and result types and the attributes of the ops of `block`,
/// one op a line.
std::string describeOps(Block &block) {
  std::string text;
  for (Operation &op : block) {
    for (Value operand : op.getOperands())
      text += toString(operand.getType()) + " ";
    text += "->";
    for (Value result : op.getResults())
      text += " " + toString(result.getType());
    DictionaryAttr attrs = op.getAttrDictionary();
    // An empty dictionary is left out, so `"t.op"() {} : () -> ()` is described by "->" alone.
    if (attrs && !attrs.getValue().empty())
      text += " " + toString(attrs);
    text += "\n";
  }
  return text;
}

TEST_F(ParserTest, RepeatedSpellingsReadAsTheFirst) {
  struct Case {
    const char *source;
    const char *ops; // describeOps of the parsed block
  };
  // Each source writes a type or dictionary at least twice, and the later ones must read as if
  // they were alone. The near misses matter as much: `memref<4xf32` also begins `memref<4xf32,
  // 3>`, so equal beginnings must not be taken for equal types.
  const Case cases[] = {
      {"%a = \"t.def\"() : () -> memref<4x8xf32>\n"
       "%b = \"t.def\"() : () -> memref<4x8xf32>\n"
       "\"t.use\"(%a, %b) : (memref<4x8xf32>, memref<4x8xf32>) -> ()\n",
       "-> memref<4x8xf32>\n-> memref<4x8xf32>\nmemref<4x8xf32> memref<4x8xf32> ->\n"},
      // One spelling the start of another; blanks inside the brackets.
      {"%a = \"t.def\"() : () -> memref<4xf32>\n"
       "%b = \"t.def\"() : () -> memref<4xf32, 3>\n"
       "%c = \"t.def\"() : () -> memref< 4xf32 >\n"
       "%d = \"t.def\"() : () -> memref<4xf32>\n",
       "-> memref<4xf32>\n-> memref<4xf32, 3>\n-> memref<4xf32>\n-> memref<4xf32>\n"},
      // Nested brackets, aliases and layouts read either way.
      {"#space = 3\n"
       "%a = \"t.def\"() : () -> memref<2xf32, strided<[1]>, #space>\n"
       "%b = \"t.def\"() : () -> memref<2xf32, strided<[1]>, #space>\n"
       "%c = \"t.def\"() : () -> memref<2x2xf32, affine_map<(i, j) -> (j, i)>>\n"
       "%d = \"t.def\"() : () -> memref<2x2xf32, affine_map<(i, j) -> (j, i)>>\n"
       "%e:2 = \"t.def\"() : () -> (vector<[4]xi8>, vector<[4]xi8>)\n",
       "-> memref<2xf32, strided<[1]>, 3>\n-> memref<2xf32, strided<[1]>, 3>\n"
       "-> memref<2x2xf32, affine_map<(d0, d1) -> (d1, d0)>>\n"
       "-> memref<2x2xf32, affine_map<(d0, d1) -> (d1, d0)>>\n"
       "-> vector<[4]xi8> vector<[4]xi8>\n"},
      // Dictionaries: nested, with types, aliases and arrays, or with text
      // that only the parser reads (strings, negative numbers).
      {"#one = 1\n"
       "\"t.op\"() {b = {c = #one, d}, a = [2, 3 : i8], t = vector<2xf32>} : () -> ()\n"
       "\"t.op\"() {b = {c = #one, d}, a = [2, 3 : i8], t = vector<2xf32>} : () -> ()\n"
       "\"t.op\"() {b = {c = #one, d}} : () -> ()\n"
       "\"t.op\"() {s = \"}\", n = -1} : () -> ()\n"
       "\"t.op\"() {s = \"}\", n = -1} : () -> ()\n"
       "\"t.op\"() {} : () -> ()\n",
       "-> {a = [2, 3 : i8], b = {c = 1, d}, t = vector<2xf32>}\n"
       "-> {a = [2, 3 : i8], b = {c = 1, d}, t = vector<2xf32>}\n"
       "-> {b = {c = 1, d}}\n"
       "-> {n = -1, s = \"}\"}\n-> {n = -1, s = \"}\"}\n->\n"},
  };
  for (const Case &c : cases) {
    diagnostics.clear();
    Block block;
    ASSERT_TRUE(succeeded(parseSourceString(c.source, &block, &ctx)))
        << c.source << firstError();
    EXPECT_EQ(describeOps(block), c.ops) << c.source;
  }

  // What follows a repeated spelling is read from the right place.
  diagnostics.clear();
  Block block;
  // The stray `x` is the last character, so its column equals the length of the text, 38. If
  // reading went on from a wrong place after the repeated `vector<4xf32>`, the error would be at
  // another column.
  std::string second = "%b = \"t.def\"() : () -> vector<4xf32> x";
  EXPECT_TRUE(failed(parseSourceString("%a = \"t.def\"() : () -> vector<4xf32>\n" + second,
                                       &block, &ctx)));
  ASSERT_FALSE(diagnostics.empty());
  EXPECT_EQ(diagnostics[0].line, 2u);
  EXPECT_EQ(diagnostics[0].column, second.size());
}

TEST_F(ParserTest, RepeatedSpellingDeepDownMeetsTheDepthLimit) {
  // The same text at the top and then inside `levels` nested arrays,
  // against a spelling of it that differs (by a blank) at the top: both
  // must read, or fail at the same place, for every depth around the limit.
  struct Case {
    const char *deep;    // the value inside the arrays
    const char *same;    // the op at the top, spelling it the same
    const char *unalike; // the op at the top, spelling it differently
  };
  // The two tops of a row mean the same and differ by one blank. Only `same` gives the parser a
  // spelling it meets again further down, so any difference in outcome comes from the repetition.
  const Case cases[] = {
      {"memref<2xf32, strided<[1]>>",
       "%t = \"t.def\"() : () -> memref<2xf32, strided<[1]>> ",
       "%t = \"t.def\"() : () -> memref<2xf32, strided<[1]> >"},
      {"{a = {b = [{c = [1]}]}}",
       "\"t.op\"() {a = {b = [{c = [1]}]}} : () -> () ",
       "\"t.op\"() {a = {b = [{c = [1]}] }} : () -> ()"},
  };
  auto source = [](const char *top, const char *deep, int levels) {
    // The deep value is on the second line in both variants, and neither top contains a line
    // break, so the error positions can be compared directly. With two levels the line reads
    // `"t.op"() {z = [[...]]} : () -> ()`.
    return std::string(top) + "\n\"t.op\"() {z = " + std::string(levels, '[') +
           deep + std::string(levels, ']') + "} : () -> ()\n";
  };
  for (const Case &c : cases) {
    bool sawLimit = false;
    // The sixteen depths have to include the limit for both rows, although each value adds levels
    // of its own; sawLimit fails the test if the range no longer reaches it.
    for (int levels = 56; levels < 72; ++levels) {
      std::vector<std::string> outcomes;
      for (const char *top : {c.same, c.unalike}) {
        diagnostics.clear();
        Block block;
        bool parsed =
            succeeded(parseSourceString(source(top, c.deep, levels), &block, &ctx));
        std::string outcome = parsed ? "parsed" : firstError();
        // The position is part of the outcome, so failing with the same message at a different
        // bracket counts as a difference too.
        if (!parsed)
          outcome += " at " + std::to_string(diagnostics[0].line) + ":" +
                     std::to_string(diagnostics[0].column);
        sawLimit |= !parsed;
        outcomes.push_back(outcome);
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << c.deep << ", " << levels << " levels";
    }
    EXPECT_TRUE(sawLimit) << c.deep;
  }
}

TEST_F(ParserTest, AliasesHoldTheLevelsTheyStandFor) {
  // A value built from a chain of aliases nests as deep as the value
  // written out, so it meets the same limit (and prints as text that reads).
  auto spelled = [](int levels) {
    // For two levels this gives `{a = [[unit]]}`.
    return "\"t.op\"() {a = " + std::string(levels, '[') + "unit" +
           std::string(levels, ']') + "} : () -> ()\n";
  };
  auto aliased = [](int levels) {
    // For two levels this gives `#a0 = unit`, `#a1 = [#a0]` and `#a2 = [#a1]`, and the op names
    // #a2. No line here has more than one bracket, so the depth is known only by adding up the
    // chain.
    std::string text = "#a0 = unit\n";
    for (int i = 1; i <= levels; ++i)
      text += "#a" + std::to_string(i) + " = [#a" + std::to_string(i - 1) + "]\n";
    return text + "\"t.op\"() {a = #a" + std::to_string(levels) + "} : () -> ()\n";
  };
  bool sawLimit = false;
  for (int levels = 50; levels < 66; ++levels) {
    std::vector<std::string> outcomes;
    for (const std::string &text : {spelled(levels), aliased(levels)}) {
      diagnostics.clear();
      OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(text, &ctx);
      // Only the message is kept: the two texts are laid out differently, so their errors cannot
      // be at the same place.
      outcomes.push_back(module.get() ? "parsed" : firstError());
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << levels << " levels";
    sawLimit |= outcomes[0] != "parsed";
  }
  // Without this the test would also pass if the limit moved above 65 levels and each text simply
  // parsed.
  EXPECT_TRUE(sawLimit);
}

TEST_F(ParserTest, RegionsNestAsDeepAsTheLimitInEitherForm) {
  // Regions count alike in the generic and the custom form, the region of a
  // top-level module aside (the printer writes one either way); what reads
  // at the limit prints, in both forms, as text that reads back.
  auto nest = [](const char *open, const char *inner, const char *close, int levels) {
    // Builds `open` repeated, then `inner`, then `close` repeated, so `levels` is exactly the
    // number of regions around `inner`.
    std::string text;
    for (int i = 0; i < levels; ++i)
      text += open;
    text += inner;
    for (int i = 0; i < levels; ++i)
      text += close;
    return text;
  };
  auto generic = [&](int levels) {
    return nest("\"t.op\"() ({\n", "\"t.end\"() : () -> ()\n", "}) : () -> ()\n", levels);
  };
  auto functions = [&](int levels) {
    return nest("func.func @f() {\n", "func.return\n", "\"t.end\"() : () -> ()\n}\n", levels);
  };
  struct Case {
    const char *name;
    std::string text;
    bool parses;
  };
  // A module alone at the top is not counted, so 128 regions inside it still read. Next to another
  // op it is an ordinary op whose region counts: 1 + 128 = 129 fails, and 1 + 127 = 128 reads.
  const Case cases[] = {
      {"generic at the limit", generic(128), true},
      {"generic past it", generic(129), false},
      {"custom at the limit", functions(128), true},
      {"custom past it", functions(129), false},
      {"in a top-level module", "module {\n" + generic(128) + "}\n", true},
      {"past it in a top-level module", "module {\n" + generic(129) + "}\n", false},
      {"a module beside another op", "module {\n" + generic(128) + "}\n\"t.x\"() : () -> ()\n",
       false},
      {"a module one level less beside another op",
       "module {\n" + generic(127) + "}\n\"t.x\"() : () -> ()\n", true},
  };
  auto print = [](Operation *op, bool genericForm) {
    std::string text;
    raw_string_ostream os(text);
    op->print(os, OpPrintingFlags().printGenericOpForm(genericForm));
    // The stream may still hold text back, so it has to be flushed before `text` is returned.
    os.flush();
    return text;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics.clear();
    OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(c.text, &ctx);
    // The test stops here on a mismatch: the code below uses the module, which is null when the
    // parse failed.
    ASSERT_EQ(bool(module.get()), c.parses) << firstError();
    if (!c.parses) {
      EXPECT_EQ(firstError(), "regions nest more than 128 levels deep");
      continue;
    }
    for (bool genericForm : {false, true}) {
      std::string printed = print(module.get().getOperation(), genericForm);
      OwningOpRef<ModuleOp> again = parseSourceString<ModuleOp>(printed, &ctx);
      ASSERT_TRUE(again.get()) << firstError();
      // The second printing is compared with the first and not with the source, whose layout and
      // form need not match what the printer writes.
      EXPECT_EQ(print(again.get().getOperation(), genericForm), printed);
    }
  }
}

//===----------------------------------------------------------------------===//
// AsmParser methods seen from a custom op parser
//===----------------------------------------------------------------------===//

struct HookCase {
  const char *name;
  const char *text; // after "ptest.hook "
  ParseFn parse;
  const char *expected; // the record on success, else part of the error
  /// Where in the op's line the error points ("" for the end of the line);
  /// null on success.
  const char *errorAt;
};

std::string joinDims(ArrayRef<int64_t> dims) {
  std::string text;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i)
      text += ",";
    // A dynamic size is kept in the list as a special number. It is written as "?" here, so
    // `4x?x8` gives "4,?,8" and the expected texts do not depend on that number.
    text += ShapedType::isDynamic(dims[i]) ? "?" : std::to_string(dims[i]);
  }
  return text;
}

// Builds the hook for one pair of flags. The lambda is run long after this function has returned,
// so it has to capture the flags by value.
ParseFn dimensionList(bool allowDynamic, bool withTrailingX) {
  return [=](OpAsmParser &p, std::string &out) -> ParseResult {
    SmallVector<int64_t, 4> dims;
    if (failed(p.parseDimensionList(dims, allowDynamic, withTrailingX)))
      return failure();
    out = joinDims(dims);
    // What follows the list is still there to be read.
    if (withTrailingX) {
      // The list took the last `x` with it, so the element type comes next: `128x64xf32` gives 128
      // and 64, then f32. For plain `f32` the list is empty and the record is " then f32", with
      // its leading blank.
      Type type;
      if (failed(p.parseType(type)))
        return failure();
      out += " then " + toString(type);
      return success();
    }
    OpAsmParser::UnresolvedOperand operand;
    // In `16x16x4x1 %v` the list must stop after the 1 and leave the operand unread. Where no
    // operand follows, `out` keeps just the sizes.
    if (p.parseOptionalOperand(operand).has_value())
      out += " then " + operand.name.str();
    return success();
  };
}

TEST_F(ParserTest, OpParserMethods) {
  // The texts may use %v, an i32 defined on the line before the op.
  const HookCase cases[] = {
      {"MNK list without trailing x", "32x32x8", dimensionList(false, false),
       "32,32,8", nullptr},
      {"list stops at the last size", "16x16x4x1 %v", dimensionList(false, false),
       "16,16,4,1 then %v", nullptr},
      {"hex-looking sizes", "0x8x0", dimensionList(false, false), "0,8,0",
       nullptr},
      {"dynamic size allowed", "4x?x8", dimensionList(true, false), "4,?,8",
       nullptr},
      {"dynamic size refused", "4x?x8", dimensionList(false, false),
       "expected static shape", "?"},
      {"dangling x", "4x", dimensionList(false, false), "expected dimension size",
       ""},
      {"shape then element type", "128x64xf32", dimensionList(true, true),
       "128,64 then f32", nullptr},
      {"empty shape", "f32", dimensionList(true, true), " then f32", nullptr},
      {"type list may be empty",
       "",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         // The text is empty, so this must succeed with 0 types and not ask for at least one.
         SmallVector<Type, 2> types;
         if (failed(p.parseTypeList(types)))
           return failure();
         out = std::to_string(types.size());
         return success();
       },
       "0", nullptr},
      {"type list after a colon",
       ": i32, memref<4xf32>",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         SmallVector<Type, 2> types;
         if (failed(p.parseColonTypeList(types)))
           return failure();
         out = std::to_string(types.size());
         return success();
       },
       "2", nullptr},
      {"typed type parse",
       "i32",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         // The parser reads a valid type of the wrong class. The message names both what was
         // wanted and what was found, and points at the start of the type.
         MemRefType type;
         return p.parseType(type);
       },
       "invalid kind of type specified: expected builtin.memref, but found "
       "'i32'",
       "i32"},
      {"typed parse of a category",
       "  i32",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         // FloatType covers several types, so there is no single name to expect. The two extra
         // blanks in the text show that the error points at the type and not at the place where
         // the read began.
         FloatType type;
         if (failed(p.parseType(type)))
           return failure();
         out = "unexpected";
         return success();
       },
       "invalid kind of type specified", "i32"},
      {"operand and type counts",
       "%v, %v : i32",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         SmallVector<OpAsmParser::UnresolvedOperand, 2> operands;
         SmallVector<Type, 2> types;
         // Taken before the operands are read, because resolveOperands reports a count mismatch at
         // the location it is given: the error has to land on the first %v.
         SMLoc loc = p.getCurrentLocation();
         SmallVector<Value, 2> values;
         if (failed(p.parseOperandList(operands)) ||
             failed(p.parseColonTypeList(types)))
           return failure();
         return p.resolveOperands(operands, types, loc, values);
       },
       "number of operands and types do not match: got 2 operands and 1 types",
       "%v"},
      {"operand of the wrong type",
       "%v",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         OpAsmParser::UnresolvedOperand operand;
         SmallVector<Value, 1> values;
         if (failed(p.parseOperand(operand)))
           return failure();
         // %v is an i32, so asking for it as f32 must fail at the operand.
         return p.resolveOperand(operand, p.getBuilder().getF32Type(), values);
       },
       "expects different type than prior uses", "%v"},
      {"optional operand: absent, then present",
       ") %v#0",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         OpAsmParser::UnresolvedOperand operand;
         // The result has three states: no value when nothing was there to read, otherwise success
         // or failure. At the `)` it must have no value and consume nothing, or the parseRParen
         // that follows would fail.
         OptionalParseResult first = p.parseOptionalOperand(operand);
         if (failed(p.parseRParen()))
           return failure();
         OptionalParseResult second = p.parseOptionalOperand(operand);
         out = std::string(first.has_value() ? "present" : "absent") + "," +
               (second.has_value() && succeeded(*second) ? "present" : "absent") +
               "," + operand.name.str() + "#" + std::to_string(operand.number);
         return success();
       },
       "absent,present,%v#0", nullptr},
      {"optional operand that is malformed",
       "%v#",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         OpAsmParser::UnresolvedOperand operand;
         OptionalParseResult result = p.parseOptionalOperand(operand);
         // The `%v` was seen, so this is a failure and not an absence. Returning success for an
         // absent operand makes the case fail if the two were ever mixed up.
         return result.has_value() ? *result : ParseResult(success());
       },
       "expected result number after '#'", "%v#"},
      {"attribute typed by the caller",
       "-3 true",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         IntegerAttr value;
         BoolAttr flag;
         // The literal -3 carries no type, so it takes the i32 passed by the caller and prints as
         // "-3 : i32". The flag is read without a type.
         if (failed(p.parseAttribute(value, p.getBuilder().getI32Type())) ||
             failed(p.parseAttribute(flag)))
           return failure();
         out = toString(value) + "," + toString(flag);
         return success();
       },
       "-3 : i32,true", nullptr},
      {"attribute of the wrong kind",
       "\"text\"",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         IntegerAttr value;
         return p.parseAttribute(value, p.getBuilder().getI32Type());
       },
       "invalid kind of attribute specified", "\"text\""},
      {"optional typed attribute: absent, then wrong kind",
       ") \"text\"",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         IntegerAttr value;
         OptionalParseResult absent =
             p.parseOptionalAttribute(value, p.getBuilder().getI32Type());
         // Here an absent attribute is the right answer. A value at the `)` ends the hook without
         // a message, so the expected text would not be found.
         if (absent.has_value() || failed(p.parseRParen()))
           return failure();
         OptionalParseResult wrong =
             p.parseOptionalAttribute(value, p.getBuilder().getI32Type());
         // An attribute of the wrong kind counts as present and failed, not as absent, although
         // the caller asked for an optional one.
         return wrong.has_value() ? *wrong : ParseResult(success());
       },
       "expected attribute of type 'builtin.integer', but found attribute "
       "'\"text\"'",
       "\"text\""},
      {"custom attribute: short form, then full form",
       "word #ptest.full",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         // `word` goes to KeywordAttr::parse and `#ptest.full` to the dialect's parseAttribute.
         // The second yields a plain string attribute, which is accepted as a KeywordAttr.
         KeywordAttr shortForm, fullForm;
         if (failed(p.parseCustomAttributeWithFallback(shortForm)) ||
             failed(p.parseCustomAttributeWithFallback(fullForm)))
           return failure();
         out = shortForm.getValue().str() + "," + fullForm.getValue().str();
         return success();
       },
       "short:word,full", nullptr},
      {"custom attribute: full form of another kind",
       "#unknownns.x",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         KeywordAttr attr;
         return p.parseCustomAttributeWithFallback(attr);
       },
       "invalid kind of attribute specified", "#unknownns.x"},
      {"keyword or string",
       "NT_RT \"S Y S\" 7",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         // `third` starts as "none" and must still hold it at the end: at the 7 the call has to
         // fail without touching the string or the input, so that parseInteger can read the
         // number.
         std::string first, second, third = "none";
         if (failed(p.parseOptionalKeywordOrString(&first)) ||
             failed(p.parseOptionalKeywordOrString(&second)))
           return failure();
         if (succeeded(p.parseOptionalKeywordOrString(&third)))
           return failure();
         int64_t seven;
         if (failed(p.parseInteger(seven)))
           return failure();
         out = first + "," + second + "," + third + "," + std::to_string(seven);
         return success();
       },
       "NT_RT,S Y S,none,7", nullptr},
      {"missing keyword",
       "blgx",
       [](OpAsmParser &p, std::string &) -> ParseResult {
         // The keyword has to match as a whole: `blgx` shares its first three letters with `blgp`
         // and is still refused.
         return p.parseKeyword("blgp");
       },
       "expected 'blgp'", "blgx"},
      {"dynamic index list",
       "[%v, 64, [4]]",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         // For `[%v, 64, [4]]` the static list gets "?" in the place of the operand, then 64 and
         // 4; `values` gets the one operand, and `scalable` marks the entry in inner brackets.
         SmallVector<OpAsmParser::UnresolvedOperand, 2> values;
         DenseI64ArrayAttr statics;
         SmallVector<bool, 4> scalable;
         if (failed(parseDynamicIndexList(p, values, statics, &scalable)))
           return failure();
         out = joinDims(statics.asArrayRef()) + " values " +
               std::to_string(values.size()) + " scalable " +
               (scalable[2] && !scalable[0] ? "last" : "wrong");
         return success();
       },
       "?,64,4 values 1 scalable last", nullptr},
      {"empty dynamic index list",
       "[]",
       [](OpAsmParser &p, std::string &out) -> ParseResult {
         SmallVector<OpAsmParser::UnresolvedOperand, 2> values;
         DenseI64ArrayAttr statics;
         // The scalable flags are optional; a caller that leaves them out gets only the two lists,
         // both empty for `[]`.
         if (failed(parseDynamicIndexList(p, values, statics)))
           return failure();
         out = std::to_string(statics.size()) + "," + std::to_string(values.size());
         return success();
       },
       "0,0", nullptr},
      {"silent hook failure gets a message",
       "",
       [](OpAsmParser &, std::string &) -> ParseResult { return failure(); },
       "failed to parse custom op 'ptest.hook'", "ptest.hook"},
  };

  // Defines %v on the first line of the source, which is why each expected error is on the second.
  const std::string prefix = "%v = \"ptest.value\"() : () -> i32\n";
  const std::string opName = "ptest.hook ";
  for (const HookCase &c : cases) {
    diagnostics.clear();
    // If the parser never reached the hook, this text would stay and the comparison with the
    // expected record would fail.
    HookOp::record() = "<not run>";
    HookOp::hook() = c.parse;
    std::string source = prefix + opName + c.text;
    Block block;
    LogicalResult result = parseSourceString(source, &block, &ctx, "case");
    if (!c.errorAt) {
      EXPECT_TRUE(succeeded(result)) << c.name << ": " << firstError();
      EXPECT_EQ(HookOp::record(), c.expected) << c.name;
      continue;
    }
    EXPECT_TRUE(failed(result)) << c.name;
    ASSERT_FALSE(diagnostics.empty()) << c.name;
    EXPECT_NE(diagnostics[0].message.find(c.expected), std::string::npos)
        << c.name << ": " << diagnostics[0].message;
    std::string line = opName + c.text;
    // Columns include the op name: the '?' of `4x?x8` is at offset 11 + 2 = 13, so column 14. The
    // empty string means the end of the line and needs its own branch, because find("") would
    // answer 0.
    size_t offset = *c.errorAt ? line.find(c.errorAt) : line.size();
    ASSERT_NE(offset, std::string::npos) << c.name;
    EXPECT_EQ(diagnostics[0].line, 2u) << c.name;
    EXPECT_EQ(diagnostics[0].column, offset + 1) << c.name;
  }
}

//===----------------------------------------------------------------------===//
// Block-level entry point
//===----------------------------------------------------------------------===//

TEST_F(ParserTest, ForwardReferenceBecomesTheDefinedValue) {
  // %v out of order and repeated: each number keeps its one placeholder.
  const char *source = "\"ptest.holder\"() ({\n"
                       "  \"ptest.use\"(%later#1) : (f32) -> ()\n"
                       "  \"ptest.use\"(%v#2, %v#0, %v#2, %v#1) : (f32, i32, f32, i8) -> ()\n"
                       "  %later:2 = \"ptest.def\"() : () -> (i32, f32)\n"
                       "  %v:3 = \"ptest.def\"() : () -> (i32, i8, f32)\n"
                       "}) : () -> ()\n";
  Block block;
  ASSERT_TRUE(succeeded(parseSourceString(source, &block, &ctx))) << firstError();
  std::vector<Operation *> ops;
  for (Operation &op : block.front().getRegion(0).front())
    ops.push_back(&op);
  ASSERT_EQ(ops.size(), 4u);
  // The use comes before the definition, so the operand was a placeholder while it was read and
  // has to be the real result now.
  EXPECT_EQ(ops[0]->getOperand(0), ops[2]->getResult(1));
  // One use and no more: the placeholder's use was moved over and not added a second time.
  EXPECT_TRUE(ops[2]->getResult(1).hasOneUse());
  // The use names results 2, 0, 2 and 1, in that order. The three result types differ, so a
  // placeholder given to the wrong number would also bring the wrong type.
  EXPECT_EQ(ops[1]->getOperand(0), ops[3]->getResult(2));
  EXPECT_EQ(ops[1]->getOperand(1), ops[3]->getResult(0));
  EXPECT_EQ(ops[1]->getOperand(2), ops[3]->getResult(2));
  EXPECT_EQ(ops[1]->getOperand(3), ops[3]->getResult(1));
}

TEST_F(ParserTest, ForwardReferencesAreCheckedAtTheDefinition) {
  struct Case {
    const char *source;
    const char *error;
    unsigned line;
  };
  // The rows fail at different moments. Result 7 of a two-result op is known to be wrong only at
  // the definition, yet is reported at the use. A use typed f32 of an i32 result is reported at
  // the definition. Two uses of one number with different types clash at once, with no definition
  // at all.
  const Case cases[] = {
      {"\"ptest.holder\"() ({\n"
       "  \"ptest.use\"(%v#1, %v#7) : (i32, i32) -> ()\n"
       "  %v:2 = \"ptest.def\"() : () -> (i32, i32)\n"
       "}) : () -> ()\n",
       "reference to invalid result number", 2},
      {"\"ptest.holder\"() ({\n"
       "  \"ptest.use\"(%v#1, %v#0) : (i32, f32) -> ()\n"
       "  %v:2 = \"ptest.def\"() : () -> (i32, i32)\n"
       "}) : () -> ()\n",
       "definition of SSA value '%v#0' has type 'i32'", 3},
      {"\"ptest.holder\"() ({\n"
       "  \"ptest.use\"(%v#3, %v#3) : (i32, f32) -> ()\n"
       "}) : () -> ()\n",
       "use of value '%v' expects different type than prior uses: 'f32' vs 'i32'", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    diagnostics.clear();
    Block failing;
    EXPECT_TRUE(failed(parseSourceString(c.source, &failing, &ctx)));
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0].message, c.error);
    EXPECT_EQ(diagnostics[0].line, c.line);
  }
}

// The address sanitizer reserves far more address space than a limit allows.
#if !defined(__SANITIZE_ADDRESS__)
// Forward references hold a slot per reference written, not per result
// number named: 4000 references to result 65535 (an 80 KB input) once took
// 2 GB. The child process gets 256 MB of address space beyond what it holds.
/// In this (child) process: limits the address space to what is held now
/// plus `headroom` bytes, parses `source`, and exits with 0 when it fails with
/// `expectedErrors` undeclared names.
[[noreturn]] void parseUnderAddressLimit(const std::string &source, rlim_t headroom,
                                         unsigned expectedErrors) {
  // The first number in the file is the size of the address space in pages. If it cannot be read,
  // it stays 0 and the limit is the headroom alone.
  long pages = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  rlim_t held = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
  // Soft and hard limit are set to the same value. The limit cannot be undone by an ordinary
  // process, which is one more reason to do this only in a child.
  struct rlimit limit = {held + headroom, held + headroom};
  setrlimit(RLIMIT_AS, &limit);
  // A context of its own, because the test has no fixture.
  PelmoContext context;
  context.allowUnregisteredDialects();
  unsigned undeclared = 0;
  ScopedDiagnosticHandler count(&context, [&](Diagnostic &diag) {
    // Only this message is counted. An error from running into a limit or from bad syntax leaves
    // the count short, and the exit code then says so.
    undeclared += diag.str() == "use of undeclared SSA value name";
    return success();
  });
  Block block;
  bool refused = failed(parseSourceString(source, &block, &context));
  // Being refused is the expected end, since none of the names is defined. The exact count shows
  // that the parser got through all references and did not give up early.
  std::exit(refused && undeclared == expectedErrors ? 0 : 1);
}

TEST(ParserMemoryDeathTest, ForwardReferencesAllocateByReferences) {
  std::string source = "\"x.op\"(";
  // Each of the 4000 names is used once, as `%a0#65535` and so on. A slot for each result number
  // up to 65535 would mean 4000 * 65536 = 262,144,000 slots, about 2 GB at 8 bytes each; a slot
  // for each reference means 4000.
  for (int i = 0; i < 4000; ++i)
    source += (i ? ", %a" : "%a") + std::to_string(i) + "#65535";
  source += ") : (";
  for (int i = 0; i < 4000; ++i)
    source += i ? ", i32" : "i32";
  source += ") -> ()\n";
  // 256 << 20 is 268,435,456 bytes. The limit is set in the child that EXPECT_EXIT starts, so the
  // tests that run later in this process are not affected.
  EXPECT_EXIT(parseUnderAddressLimit(source, rlim_t(256) << 20, 4000),
              ::testing::ExitedWithCode(0), "");
}
#endif

// A location taken behind the last one (a use that became a placeholder
// once its type was read, a note at an earlier definition) counts the lines
// back from there, and later locations count on from it.
TEST_F(ParserTest, LocationsBehindTheLastOneCountBack) {
  struct Case {
    const char *source;
    unsigned line, column;         // the error
    unsigned noteLine, noteColumn; // its note, if any
  };
  // In the first row the types disagree: the error is at the definition, and its note goes back
  // two lines to the use, at column 6 behind five blanks. In the second row the types agree, and a
  // later syntax error, at the colon, must still get the right line after the parser has looked
  // back at the use.
  const Case cases[] = {
      {"\"ptest.holder\"() ({\n"
       "  \"ptest.use\"(\n"
       "     %x) :\n"
       "     (i32) -> ()\n"
       "  %x = \"ptest.def\"() : () -> f32\n"
       "}) : () -> ()\n",
       5, 3, 3, 6},
      {"\"ptest.holder\"() ({\n"
       "  \"ptest.use\"(\n"
       "     %x) :\n"
       "     (i32) -> ()\n"
       "  %x = \"ptest.def\"() : () -> i32\n"
       "  \"ptest.x\"() : i32\n"
       "}) : () -> ()\n",
       6, 15, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    unsigned noteLine = 0, noteColumn = 0;
    // Registered after the fixture's handler and asked before it. It picks up the note, which the
    // fixture does not record; being scoped, it is gone before the locals it writes to.
    ScopedDiagnosticHandler notes(&ctx, [&](Diagnostic &diag) {
      for (const std::unique_ptr<Diagnostic> &note : diag.getNotes())
        if (auto loc = dyn_cast<FileLineColLoc>(LocationAttr(note->getLocation()))) {
          noteLine = loc.getLine();
          noteColumn = loc.getColumn();
        }
      return failure(); // on to the fixture's handler
    });
    diagnostics.clear();
    Block block;
    EXPECT_TRUE(failed(parseSourceString(c.source, &block, &ctx)));
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0].line, c.line) << diagnostics[0].message;
    EXPECT_EQ(diagnostics[0].column, c.column) << diagnostics[0].message;
    EXPECT_EQ(noteLine, c.noteLine);
    EXPECT_EQ(noteColumn, c.noteColumn);
  }
}

TEST_F(ParserTest, FailureLeavesTheBlockAloneAndCountsLinesFromFirstLine) {
  Block block;
  // Puts one op into the block first, so that the failing parse has something it could damage.
  ASSERT_TRUE(succeeded(parseSourceString("\"ptest.keep\"() : () -> ()", &block,
                                          &ctx)));
  ASSERT_EQ(block.getOperations().size(), 1u);

  // The first op is valid and the second is not, so a parser that appended ops as it read them
  // would leave "ptest.a" behind and the size would be 2.
  const char *source = "\"ptest.a\"() : () -> ()\n"
                       "\"ptest.b\"(%missing) : (i32) -> ()\n";
  EXPECT_TRUE(failed(parseSourceString(source, &block, &ctx, "chunk.pelmo", 40)));
  EXPECT_EQ(block.getOperations().size(), 1u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "use of undeclared SSA value name");
  EXPECT_EQ(diagnostics[0].line, 41u);
  EXPECT_EQ(diagnostics[0].column, 11u);
}

TEST_F(ParserTest, TextsBeyond4GiBAreRefusedBeforeReading) {
  // Positions and name lengths are 32-bit: a longer text is refused as a
  // whole. The mapping is reserved, never touched, so it costs no memory.
  const size_t size = size_t(UINT32_MAX) + 2;
  void *pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // The text is one byte shorter than the mapping: UINT32_MAX + 1 = 4,294,967,296 bytes, the
  // smallest length that no longer fits in 32 bits.
  StringRef huge(static_cast<const char *>(pages), size - 1);
  Block block;
  EXPECT_TRUE(failed(parseSourceString(huge, &block, &ctx, "huge.pelmo", 7)));
  EXPECT_FALSE(parseSourceString<ModuleOp>(huge, &ctx, "huge.pelmo"));
  EXPECT_FALSE(parseType(huge, &ctx));
  // Unmapped before the checks, since a failing ASSERT would return from the test and leave the
  // mapping behind. The recorded messages are copies and do not need it.
  munmap(pages, size);
  // One message for each of the three entry points: a block, a module and a type.
  ASSERT_EQ(diagnostics.size(), 3u);
  for (const auto &diagnostic : diagnostics)
    EXPECT_EQ(diagnostic.message, "input too large: the parser reads at most 4 GiB of text");
  // Even when nothing was read, the error is placed on the first line number the caller gave.
  EXPECT_EQ(diagnostics[0].line, 7u);
  EXPECT_TRUE(block.empty());
}

} // namespace
