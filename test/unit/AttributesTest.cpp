//===- AttributesTest.cpp - Builtin attributes, affine maps, locations ----===//

#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace pelmo;

namespace {

// Shared ground for the tests below. GoogleTest builds a new fixture object for each test, so each
// one starts with its own context, and handles made in one test never meet those of another.
// Attributes and types are uniqued within that context, which is why the tests can compare handles
// with == instead of comparing contents.
class AttributesTest : public ::testing::Test {
protected:
  // Runs fn with a handler installed on ctx and returns the text of the diagnostics it received,
  // in order of arrival. Comparing the whole returned vector therefore checks the wording, the
  // order and that nothing extra was reported.
  template <typename Fn> std::vector<std::string> collectErrors(Fn &&fn) {
    std::vector<std::string> messages;
    // Declared after messages, so it is destroyed first; the lambda holds a reference to messages
    // and must not outlive it.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
    });
    fn();
    return messages;
  }

  // Must stay the first data member: emitFn and the types below are initialized in declaration
  // order and use its address or build in it. It is also destroyed last, after the handles that
  // point into it.
  PelmoContext ctx;
  // Passed to the getChecked functions as a callable, so that a diagnostic comes into being only
  // when one of them calls it. The success rows below expect an empty error list, so a passing
  // check must not report through it.
  std::function<InFlightDiagnostic()> emitFn = [this] {
    return emitError(UnknownLoc::get(&ctx));
  };
  Type i1 = IntegerType::get(&ctx, 1);
  Type i8 = IntegerType::get(&ctx, 8);
  Type i32 = IntegerType::get(&ctx, 32);
  Type i64 = IntegerType::get(&ctx, 64);
  Type f32 = Float32Type::get(&ctx);
  Type index = IndexType::get(&ctx);

  // Interns the name in ctx and pairs it with the value, so entries built from equal names share
  // one name attribute.
  NamedAttribute named(StringRef name, Attribute value) {
    return NamedAttribute(StringAttr::get(&ctx, name), value);
  }
};

//===----------------------------------------------------------------------===//
// Integers and booleans
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, BoolAttrIsAnIntegerAttrOfSignlessI1) {
  // Boolean attributes have no storage kind of their own: the same handle comes back whether the
  // value is made as a bool, as an integer or as a one-bit APInt. The conversions to Attribute put
  // both sides of the comparison in one handle type.
  BoolAttr yes = BoolAttr::get(&ctx, true);
  BoolAttr no = BoolAttr::get(&ctx, false);
  EXPECT_EQ(Attribute(yes), Attribute(IntegerAttr::get(i1, 1)));
  EXPECT_EQ(Attribute(no), Attribute(IntegerAttr::get(i1, APInt(1, 0))));
  EXPECT_TRUE(yes.getValue());
  EXPECT_FALSE(no.getValue());
  EXPECT_EQ(yes.getType(), i1);

  // Being a bool depends on the type and not on the value: a signed one-bit integer holding 0 is
  // rejected although its width matches, and so is an i32 holding 1.
  struct Case {
    const char *what;
    Attribute attr;
    bool isBool;
  };
  const Case cases[] = {
      {"i1 one", IntegerAttr::get(i1, 1), true},
      {"i1 zero", IntegerAttr::get(i1, 0), true},
      {"si1", IntegerAttr::get(IntegerType::get(&ctx, 1, IntegerType::Signed), 0), false},
      {"i32 one", IntegerAttr::get(i32, 1), false},
      {"unit", UnitAttr::get(&ctx), false},
  };
  for (const Case &c : cases) {
    // The type test and the cast must agree; a failed dyn_cast gives a null handle, which converts
    // to false.
    EXPECT_EQ(isa<BoolAttr>(c.attr), c.isBool) << c.what;
    EXPECT_EQ(static_cast<bool>(dyn_cast<BoolAttr>(c.attr)), c.isBool) << c.what;
  }
  // Every BoolAttr passes an IntegerAttr test.
  EXPECT_TRUE(isa<IntegerAttr>(Attribute(yes)));
  EXPECT_EQ(dyn_cast<BoolAttr>(Attribute(IntegerAttr::get(i1, 1))), yes);
}

// Checks how a stored bit pattern is read back as a signed and as an unsigned 64-bit number, for
// widths below, at and above 64.
TEST_F(AttributesTest, IntegerValuesReadAtEveryWidth) {
  Type ui8 = IntegerType::get(&ctx, 8, IntegerType::Unsigned);
  Type i128 = IntegerType::get(&ctx, 128);
  // The pattern is cut to the type's width first: 300 is 256 + 44, so an i8 keeps 44. getInt then
  // extends the sign bit even for an unsigned type, so ui8 255 reads as -1, while getUInt fills
  // with zeros and gives 255. For i128 the unsigned reading is the low 64 bits.
  struct Case {
    const char *what;
    IntegerAttr attr;
    unsigned width;
    int64_t asInt;
    uint64_t asUInt;
  };
  const Case cases[] = {
      {"i8 -1", IntegerAttr::get(i8, -1), 8, -1, 255},
      {"i8 truncates 300", IntegerAttr::get(i8, 300), 8, 44, 44},
      {"ui8 255", IntegerAttr::get(ui8, 255), 8, -1, 255},
      {"index", IntegerAttr::get(index, -7), 64, -7, uint64_t(-7)},
      {"i32 min", IntegerAttr::get(i32, INT32_MIN), 32, INT32_MIN, 0x80000000u},
      {"i128 -2", IntegerAttr::get(i128, -2), 128, -2, uint64_t(-2)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.attr.getValue().getBitWidth(), c.width) << c.what;
    EXPECT_EQ(c.attr.getInt(), c.asInt) << c.what;
    EXPECT_EQ(c.attr.getUInt(), c.asUInt) << c.what;
  }
  // The integer and APInt forms lead to one attribute, but the type is part of the identity, so 5
  // as i32 and 5 as i64 differ.
  EXPECT_EQ(IntegerAttr::get(i32, 5), IntegerAttr::get(i32, APInt(32, 5)));
  EXPECT_NE(IntegerAttr::get(i32, 5), IntegerAttr::get(i64, 5));
}

TEST_F(AttributesTest, IntegerCheckedTypeAndWidth) {
  // A null error marks a row that must succeed. In the failing rows the attribute must come back
  // null and exactly one message must be reported.
  struct Case {
    const char *what;
    Type type;
    APInt value;
    const char *error;
  };
  const Case cases[] = {
      {"matching width", i32, APInt(32, 1), nullptr},
      {"index is 64 bits", index, APInt(64, 1), nullptr},
      {"narrow value", i32, APInt(8, 1),
       "integer type bit width (32) doesn't match value bit width (8)"},
      {"float type", f32, APInt(32, 1),
       "expected integer or index type for an integer attribute, got 'f32'"},
  };
  for (const Case &c : cases) {
    // Lives outside the lambda so that the result can still be examined after collectErrors has
    // removed its handler.
    IntegerAttr attr;
    std::vector<std::string> errors =
        collectErrors([&] { attr = IntegerAttr::getChecked(emitFn, c.type, c.value); });
    EXPECT_EQ(static_cast<bool>(attr), c.error == nullptr) << c.what;
    if (c.error)
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
    else
      EXPECT_TRUE(errors.empty()) << c.what;
  }
}

//===----------------------------------------------------------------------===//
// Floats
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, FloatValuesAndIdentity) {
  // 2.5 has an exact single-precision form, so reading it back as a double can be compared with ==
  // and no tolerance.
  FloatAttr half = FloatAttr::get(f32, 2.5);
  EXPECT_EQ(half.getValueAsDouble(), 2.5);
  EXPECT_EQ(half, FloatAttr::get(f32, APFloat(APFloat::IEEEsingle(), 2.5)));
  // Uniqued by bits: -0.0 and 0.0 are two attributes.
  EXPECT_NE(FloatAttr::get(f32, 0.0), FloatAttr::get(f32, -0.0));
  // A plain double is converted to the format the type asks for. The semantics are compared by
  // address because APFloat identifies a format by a single static object.
  Type f8 = Float8E4M3FNType::get(&ctx);
  FloatAttr small = FloatAttr::get(f8, 1.0);
  EXPECT_EQ(&small.getValue().getSemantics(), &APFloat::Float8E4M3FN());
  EXPECT_NE(Attribute(small), Attribute(FloatAttr::get(f32, 1.0)));

  // The three failures are distinct: a float type whose values are not supported, a type that is
  // no float at all, and a value whose format differs from that of the type. The expected list
  // follows the order of the calls.
  std::vector<std::string> errors = collectErrors([&] {
    EXPECT_FALSE(FloatAttr::getChecked(emitFn, Float128Type::get(&ctx), 1.0));
    EXPECT_FALSE(FloatAttr::getChecked(emitFn, i32, 1.0));
    // 1.0 is exact in both formats, so it is the double semantics of the value, not a loss of
    // precision, that must be refused for f32.
    EXPECT_FALSE(FloatAttr::getChecked(
        emitFn, f32, APFloat(APFloat::IEEEdouble(), 1.0)));
  });
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "float values of type 'f128' are not supported",
                "expected floating point type for a float attribute, got 'i32'",
                "FloatAttr type doesn't match the type implied by its value"}));
}

//===----------------------------------------------------------------------===//
// Strings, arrays, dictionaries
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, StringsAreInternedAcrossThreads) {
  // Several threads intern the same 400 names at once; afterwards a lookup from the main thread
  // must find the very object that each thread was given.
  constexpr int kThreads = 8;
  constexpr int kNames = 400;
  // Sized before the threads start and not resized later. Each thread appends only to its own
  // inner vector, so the recording needs no lock and the context is the only thing they contend
  // for.
  std::vector<std::vector<const void *>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kNames; ++n) {
        // 31 and 400 share no factor, so n * 31 modulo 400 takes each value once and every thread
        // asks for all names. The t * 17 term shifts the starting point: thread 0 begins with
        // name0, name31, thread 1 with name17, name48.
        std::string text = "name" + std::to_string((n * 31 + t * 17) % kNames);
        seen[t].push_back(StringAttr::get(&ctx, text).getAsOpaquePointer());
      }
    });
  // Joining first makes the reads of seen below free of races.
  for (std::thread &thread : threads)
    thread.join();
  for (int n = 0; n < kNames; ++n) {
    StringAttr attr = StringAttr::get(&ctx, "name" + std::to_string(n));
    EXPECT_EQ(attr.getValue(), "name" + std::to_string(n));
    // The search compares addresses, not text, so a second object holding the same name would make
    // it fail.
    for (int t = 0; t < kThreads; ++t)
      ASSERT_NE(std::find(seen[t].begin(), seen[t].end(), attr.getAsOpaquePointer()),
                seen[t].end());
  }
  EXPECT_NE(StringAttr::get(&ctx, "a"), StringAttr::get(&ctx, "b"));
  EXPECT_TRUE(StringAttr::get(&ctx).empty());
}

TEST_F(AttributesTest, DictionaryKeepsEntriesSortedByName) {
  Attribute one = IntegerAttr::get(i32, 1), two = IntegerAttr::get(i32, 2),
            three = IntegerAttr::get(i32, 3);
  // Given out of order on purpose; the iteration below must show the sorted order, not this one.
  DictionaryAttr dict = DictionaryAttr::get(
      &ctx, {named("zeta", one), named("alpha", two), named("Mid", three)});
  std::vector<std::string> names;
  for (const NamedAttribute &entry : dict)
    names.push_back(entry.getNameStr().str());
  // Byte order: upper case before lower case.
  EXPECT_EQ(names, (std::vector<std::string>{"Mid", "alpha", "zeta"}));

  // Order of construction does not matter; the handle is the same.
  EXPECT_EQ(dict, DictionaryAttr::get(&ctx, {named("Mid", three), named("zeta", one),
                                             named("alpha", two)}));

  // A null expected value stands for a name that is absent. The row "mid" differs from the stored
  // "Mid" only in case and must not match.
  struct Lookup {
    const char *name;
    Attribute expected;
  };
  const Lookup lookups[] = {
      {"alpha", two}, {"zeta", one}, {"Mid", three}, {"mid", {}}, {"", {}}, {"zz", {}}};
  for (const Lookup &l : lookups) {
    // Lookup by plain text and by interned name are separate ways in and must give the same
    // answer, as must contains.
    EXPECT_EQ(dict.get(l.name), l.expected) << l.name;
    EXPECT_EQ(dict.get(StringAttr::get(&ctx, l.name)), l.expected) << l.name;
    EXPECT_EQ(dict.contains(l.name), static_cast<bool>(l.expected)) << l.name;
  }
  EXPECT_EQ(dict.getAs<IntegerAttr>("alpha"), IntegerAttr::get(i32, 2));
  // The name exists but its value is an integer, so the typed getter gives null, just as a missing
  // name would.
  EXPECT_FALSE(dict.getAs<StringAttr>("alpha"));

  // Of two entries with one name the later wins.
  DictionaryAttr dup = DictionaryAttr::get(&ctx, {named("k", one), named("k", two)});
  // The duplicate is dropped when the dictionary is built, not merely hidden from lookup.
  EXPECT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup.get("k"), two);

  EXPECT_TRUE(DictionaryAttr::get(&ctx, {}).empty());
  EXPECT_EQ(DictionaryAttr::get(&ctx, {}), DictionaryAttr::get(&ctx));
}

TEST_F(AttributesTest, DictionaryLookupOfLargeDictionaries) {
  // Past the size where lookups by name stop scanning linearly.
  SmallVector<NamedAttribute> entries;
  // Sorting by bytes puts key10 before key2, so an entry's position differs from its number.
  // Storing i as the value reveals a lookup that lands on a neighbour.
  for (int i = 0; i < 40; ++i)
    entries.push_back(named("key" + std::to_string(i), IntegerAttr::get(i32, i)));
  DictionaryAttr dict = DictionaryAttr::get(&ctx, entries);
  for (int i = 0; i < 40; ++i) {
    std::string key = "key" + std::to_string(i);
    EXPECT_EQ(dict.get(StringAttr::get(&ctx, key)), Attribute(IntegerAttr::get(i32, i)));
    EXPECT_EQ(dict.get(key), Attribute(IntegerAttr::get(i32, i)));
  }
  // key40 would sort between key4 and key5, so the miss falls inside the range of stored names and
  // not past its end.
  EXPECT_FALSE(dict.get(StringAttr::get(&ctx, "key40")));
}

TEST_F(AttributesTest, FindDuplicateNames) {
  // The two entries named b are not adjacent and carry different values. Hence isSorted is false
  // in the call, and a match must rest on the name alone.
  SmallVector<NamedAttribute> entries = {named("b", UnitAttr::get(&ctx)),
                                         named("a", UnitAttr::get(&ctx)),
                                         named("b", IntegerAttr::get(i32, 1))};
  std::optional<NamedAttribute> duplicate =
      DictionaryAttr::findDuplicate(entries, /*isSorted=*/false);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->getNameStr(), "b");
  SmallVector<NamedAttribute> unique = {named("a", UnitAttr::get(&ctx))};
  EXPECT_FALSE(DictionaryAttr::findDuplicate(unique, false));
}

//===----------------------------------------------------------------------===//
// Dense arrays and dense elements
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, DenseArraysByElementType) {
  // The same numbers in two element widths give two different attributes, because the element type
  // is part of the identity.
  DenseI32ArrayAttr i32s = DenseI32ArrayAttr::get(&ctx, {1, -2, 3});
  DenseI64ArrayAttr i64s = DenseI64ArrayAttr::get(&ctx, {1, -2, 3});
  EXPECT_EQ(i32s.asArrayRef().vec(), (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(i64s[1], -2);
  EXPECT_EQ(i32s.size(), 3);
  EXPECT_EQ(i32s, DenseI32ArrayAttr::get(&ctx, {1, -2, 3}));
  EXPECT_NE(Attribute(i32s), Attribute(i64s));
  EXPECT_TRUE(DenseI32ArrayAttr::get(&ctx, {}).empty());

  // At most one flag is set per row: an array attribute passes the test for its own element type
  // and no other, and a single integer passes none.
  struct Case {
    const char *what;
    Attribute attr;
    bool isI32, isI64, isBool, isF64;
  };
  const Case cases[] = {
      {"i32 array", i32s, true, false, false, false},
      {"i64 array", i64s, false, true, false, false},
      {"bool array", DenseBoolArrayAttr::get(&ctx, {true, false}), false, false, true, false},
      {"f64 array", DenseF64ArrayAttr::get(&ctx, {0.5}), false, false, false, true},
      {"not an array", IntegerAttr::get(i32, 1), false, false, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isa<DenseI32ArrayAttr>(c.attr), c.isI32) << c.what;
    EXPECT_EQ(isa<DenseI64ArrayAttr>(c.attr), c.isI64) << c.what;
    EXPECT_EQ(isa<DenseBoolArrayAttr>(c.attr), c.isBool) << c.what;
    EXPECT_EQ(isa<DenseF64ArrayAttr>(c.attr), c.isF64) << c.what;
  }
  EXPECT_EQ(DenseBoolArrayAttr::get(&ctx, {true, false}).asArrayRef().vec(),
            (std::vector<bool>{true, false}));
  // The array attributes are instances of one template, so their qualified name is that of the
  // implementation with its element type, not the alias used in this test.
  EXPECT_EQ(DenseI32ArrayAttr::getQualifiedClassName(),
            "pelmo::detail::DenseArrayAttrImpl<int32_t>");
  EXPECT_EQ(DenseI64ArrayAttr::getQualifiedClassName(),
            "pelmo::detail::DenseArrayAttrImpl<int64_t>");
  EXPECT_EQ(BoolAttr::getQualifiedClassName(), "pelmo::BoolAttr");
  EXPECT_EQ(IntegerAttr::getQualifiedClassName(), "pelmo::IntegerAttr");
  EXPECT_EQ(UnitAttr::getQualifiedClassName(), "pelmo::UnitAttr");
  EXPECT_EQ(TypeAttr::getQualifiedClassName(), "pelmo::TypeAttr");
}

TEST_F(AttributesTest, DenseElementsSplatsAndChecks) {
  VectorType vec4 = VectorType::get({4}, f32);
  Attribute zero = FloatAttr::get(f32, 0.0), one = FloatAttr::get(f32, 1.0);
  // One value for a four-element vector is accepted and stands for all four positions.
  DenseElementsAttr splat = DenseElementsAttr::get(vec4, {zero});
  EXPECT_TRUE(splat.isSplat());
  EXPECT_TRUE(isa<SplatElementsAttr>(Attribute(splat)));
  EXPECT_EQ(splat.getSplatValue<FloatAttr>(), zero);
  // The splat is expanded on reading, so callers see four elements although one was given.
  EXPECT_EQ(splat.getValues<Attribute>().size(), 4u);
  // A list of equal values is the splat.
  EXPECT_EQ(splat, DenseElementsAttr::get(vec4, {zero, zero, zero, zero}));

  // Alternating values rule out the splat form; index 1 below is a position in the flat element
  // list.
  DenseElementsAttr mixed = DenseElementsAttr::get(vec4, {zero, one, zero, one});
  EXPECT_FALSE(mixed.isSplat());
  EXPECT_EQ(mixed.getValue(1), one);
  EXPECT_EQ(mixed.getType(), Type(vec4));
  EXPECT_EQ(mixed.getElementType(), f32);

  VectorType ivec = VectorType::get({2}, i32);
  DenseElementsAttr ints =
      DenseElementsAttr::get(ivec, {IntegerAttr::get(i32, 7), IntegerAttr::get(i32, -1)});
  SmallVector<APInt> values = ints.getValues<APInt>();
  EXPECT_EQ(values[0].getSExtValue(), 7);
  EXPECT_EQ(values[1].getSExtValue(), -1);

  // The rows fail for different reasons. Two values are neither one splat value nor the four
  // needed. A single float passes the count as a splat of the i32 vector and is then refused for
  // its type. The memref has a fitting shape and value but is not a vector.
  struct Case {
    const char *what;
    Type type;
    SmallVector<Attribute> values;
    const char *error;
  };
  const Case cases[] = {
      {"count", vec4, {zero, one}, "expected 4 elements for 'vector<4xf32>', got 2"},
      {"element type", ivec, {zero}, "dense element #0 must be a value of type 'i32'"},
      {"not a vector", MemRefType::get({2}, i32), {IntegerAttr::get(i32, 0)},
       "dense elements need a vector type, got 'memref<2xi32>'"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> errors = collectErrors([&] {
      EXPECT_FALSE(DenseElementsAttr::getChecked(emitFn, ShapedType(c.type), c.values))
          << c.what;
    });
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
  }
}

//===----------------------------------------------------------------------===//
// Layouts and affine maps
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, LayoutIdentity) {
  // A strided layout is the identity here only with rank 1, stride 1 and a static offset of 0. [8,
  // 1] maps two dims to one linear result, so it is not, and rank 0 also answers false, unlike the
  // empty affine map tested further down.
  const int64_t dyn = ShapedType::kDynamic;
  struct Case {
    const char *what;
    MemRefLayoutAttrInterface layout;
    bool identity;
  };
  const Case cases[] = {
      {"strided [1] offset 0", StridedLayoutAttr::get(&ctx, 0, {1}), true},
      {"strided [8, 1]", StridedLayoutAttr::get(&ctx, 0, {8, 1}), false},
      {"strided [1] offset 3", StridedLayoutAttr::get(&ctx, 3, {1}), false},
      {"strided [1] dynamic offset", StridedLayoutAttr::get(&ctx, dyn, {1}), false},
      {"strided [?]", StridedLayoutAttr::get(&ctx, 0, {dyn}), false},
      {"strided [0]", StridedLayoutAttr::get(&ctx, 0, {0}), false},
      {"strided rank 0", StridedLayoutAttr::get(&ctx, 0, {}), false},
      {"identity map", AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(2, &ctx)), true},
      {"permutation map", AffineMapAttr::get(AffineMap::getPermutationMap({1, 0}, &ctx)),
       false},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(c.layout) << c.what;
    // The answer comes from the layout's parts: asking makes no affine map
    // (verifiers ask for every op). It is still the map's answer.
    size_t affineObjects = ctx.getAffineUniquer().getNumParametricObjects();
    EXPECT_EQ(c.layout.isIdentity(), c.identity) << c.what;
    EXPECT_EQ(ctx.getAffineUniquer().getNumParametricObjects(), affineObjects) << c.what;
    // Has to come after the count comparison above, since building the layout's map may itself add
    // affine objects and would spoil that check.
    if (auto strided = dyn_cast<StridedLayoutAttr>(Attribute(c.layout))) {
      EXPECT_EQ(strided.getAffineMap().isIdentity(), c.identity) << c.what;
    }
  }
}

TEST_F(AttributesTest, StridedLayoutAsAffineMap) {
  const int64_t dyn = ShapedType::kDynamic;
  struct Case {
    int64_t offset;
    SmallVector<int64_t> strides;
    const char *map;
  };
  // Static parts become constants, with a stride of 1 and an offset of 0 left out. Dynamic parts
  // become symbols, numbered with the offset first: in the last row s0 is the offset and s1 the
  // stride of d0, while the static stride of d1 uses no symbol.
  const Case cases[] = {
      {0, {1}, "(d0) -> (d0)"},
      {0, {8, 1}, "(d0, d1) -> (d0 * 8 + d1)"},
      {5, {4}, "(d0) -> (d0 * 4 + 5)"},
      {dyn, {dyn, 1}, "(d0, d1)[s0, s1] -> (s0 + d0 * s1 + d1)"},
  };
  for (const Case &c : cases) {
    std::string text;
    raw_string_ostream os(text);
    StridedLayoutAttr::get(&ctx, c.offset, c.strides).getAffineMap().print(os);
    EXPECT_EQ(text, c.map);
  }
}

TEST_F(AttributesTest, AffineExpressionsSimplifyAndPrint) {
  AffineExpr d0 = getAffineDimExpr(0, &ctx), d1 = getAffineDimExpr(1, &ctx);
  AffineExpr s0 = getAffineSymbolExpr(0, &ctx);
  // The text shows which rewrites happen while an expression is built. Constants move to the right
  // and fold, so (d0 + 2) + 3 prints as d0 + 5, but (d0 + 1) * 2 is not multiplied out.
  struct Case {
    AffineExpr expr;
    const char *text;
  };
  // Division rounds by its name and not toward zero: -7 / 2 is -3.5, giving -4 for floordiv and -3
  // for ceildiv. The remainder is never negative: -7 - 3 * (-3) = 2. Division by zero is left
  // unfolded, so building such an expression does not fail.
  const Case cases[] = {
      {d0 + s0, "d0 + s0"},
      {d0 * 4 + d1, "d0 * 4 + d1"},
      {4 * d0, "d0 * 4"},
      {d0 - 1, "d0 - 1"},
      {d0 - d1, "d0 - d1"},
      {d0 - d1 * 3, "d0 - d1 * 3"},
      {d0 - (d1 + 2), "d0 - (d1 + 2)"},
      {(d0 + 1) * 2, "(d0 + 1) * 2"},
      {d0.floorDiv(2), "d0 floordiv 2"},
      {(d0 + d1).ceilDiv(4), "(d0 + d1) ceildiv 4"},
      {d0 % 3, "d0 mod 3"},
      {d0 * s0.floorDiv(2), "d0 * (s0 floordiv 2)"},
      {d0 + 0, "d0"},
      {d0 * 1, "d0"},
      {d0 * 0, "0"},
      {d0.floorDiv(1), "d0"},
      {d0 % 1, "0"},
      {(d0 + 2) + 3, "d0 + 5"},
      {(d0 * 2) * 3, "d0 * 6"},
      {getAffineConstantExpr(-7, &ctx).floorDiv(2), "-4"},
      {getAffineConstantExpr(-7, &ctx).ceilDiv(2), "-3"},
      {getAffineConstantExpr(-7, &ctx) % 3, "2"},
      {getAffineConstantExpr(7, &ctx).floorDiv(0), "7 floordiv 0"},
  };
  for (const Case &c : cases) {
    std::string text;
    raw_string_ostream os(text);
    c.expr.print(os);
    EXPECT_EQ(text, c.text);
  }
  // Equal expressions share storage.
  EXPECT_EQ(d0 * 4 + d1, d0 * 4 + d1);
  EXPECT_EQ(d0 + 0, d0);
  // A product of two dims is not affine, whereas a symbol times a constant plus a constant
  // contains no dim and counts as symbolic.
  EXPECT_TRUE((d0 + s0).isPureAffine());
  EXPECT_FALSE((d0 * d1).isPureAffine());
  EXPECT_TRUE((s0 * 3 + 1).isSymbolicOrConstant());
}

TEST_F(AttributesTest, AffineMapQueriesAndText) {
  AffineExpr d0 = getAffineDimExpr(0, &ctx), d1 = getAffineDimExpr(1, &ctx);
  AffineExpr s0 = getAffineSymbolExpr(0, &ctx);
  // A permutation uses each dim exactly once as a result. The repeated d0 and the minor identity,
  // which drops the leading dim, therefore fail, while the empty map meets both conditions with
  // nothing to check.
  struct Case {
    const char *what;
    AffineMap map;
    bool identity, permutation;
    const char *text;
  };
  const Case cases[] = {
      {"identity", AffineMap::getMultiDimIdentityMap(2, &ctx), true, true,
       "(d0, d1) -> (d0, d1)"},
      {"transpose", AffineMap::getPermutationMap({1, 0}, &ctx), false, true,
       "(d0, d1) -> (d1, d0)"},
      {"with symbol", AffineMap::get(1, 1, {d0 + s0}, &ctx), false, false,
       "(d0)[s0] -> (d0 + s0)"},
      {"minor identity", AffineMap::getMinorIdentityMap(3, 2, &ctx), false, false,
       "(d0, d1, d2) -> (d1, d2)"},
      {"empty", AffineMap::get(&ctx), true, true, "() -> ()"},
      {"constant", AffineMap::getConstantMap(5, &ctx), false, false, "() -> (5)"},
      {"repeated dim", AffineMap::get(2, 0, {d0, d0}, &ctx), false, false,
       "(d0, d1) -> (d0, d0)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.map.isIdentity(), c.identity) << c.what;
    EXPECT_EQ(c.map.isPermutation(), c.permutation) << c.what;
    std::string text;
    raw_string_ostream os(text);
    c.map.print(os);
    EXPECT_EQ(text, c.text) << c.what;
  }
  EXPECT_EQ(AffineMap::getPermutationMap({1, 0}, &ctx),
            AffineMap::get(2, 0, {d1, d0}, &ctx));
  // Operands are given with the dims first and the symbols after them: d0 = 2, d1 = 3, s0 = 10, so
  // the single result is 2 * 4 + 3 + 10 = 21.
  SmallVector<int64_t> folded;
  ASSERT_TRUE(succeeded(
      AffineMap::get(2, 1, {d0 * 4 + d1 + s0}, &ctx).constantFold({2, 3, 10}, folded)));
  EXPECT_EQ(folded, (SmallVector<int64_t>{21}));
}

//===----------------------------------------------------------------------===//
// Locations and sub-elements
//===----------------------------------------------------------------------===//

TEST_F(AttributesTest, ManyLocationsStayUniqueWhileTheirTableGrows) {
  // As many as a large parsed file makes, from several threads at once, in
  // overlapping orders: each key must come back as the same single object.
  constexpr unsigned kThreads = 4, kLines = 3000;
  const char *files[] = {"a.pelmo", "b.pelmo"};
  // One list per thread, sized up front, so the threads share nothing here but the context.
  std::vector<std::vector<const void *>> seen(kThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < kLines; ++i) {
        unsigned line = (i + t * 997) % kLines + 1;
        for (const char *file : files)
          for (unsigned column : {1u, 5u})
            seen[t].push_back(
                FileLineColLoc::get(&ctx, file, line, column).getAsOpaquePointer());
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  // Collects the reference set after the threads are done: 2 files * 3000 lines * 2 columns =
  // 12000 keys.
  std::vector<const void *> all;
  for (const char *file : files)
    for (unsigned line = 1; line <= kLines; ++line)
      for (unsigned column : {1u, 5u}) {
        FileLineColLoc loc = FileLineColLoc::get(&ctx, file, line, column);
        // Reading the parts back shows that the object found belongs to this key; uniqueness alone
        // would not reveal swapped entries.
        ASSERT_EQ(loc.getFilename().getValue(), file);
        ASSERT_EQ(loc.getLine(), line);
        ASSERT_EQ(loc.getColumn(), column);
        all.push_back(loc.getAsOpaquePointer());
      }
  // std::unique removes only adjacent equal elements, hence the sort. If it returns the end, no
  // two keys share an object and the vector is unchanged, so it can serve as the reference below.
  std::vector<const void *> distinct = all;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Each thread asked for each key once, so after sorting its list must equal the reference
  // exactly. A second object for a key, made while the table grew, would show up as a foreign
  // address.
  for (std::vector<const void *> &fromThread : seen) {
    std::sort(fromThread.begin(), fromThread.end());
    EXPECT_EQ(fromThread, distinct);
  }
}

TEST_F(AttributesTest, LocationsAreUniquedAttributes) {
  FileLineColLoc loc = FileLineColLoc::get(&ctx, "a.pelmo", 3, 7);
  // The file name may be given as text or as an interned string; both lead to the same location.
  // The column belongs to the key, as the next check shows.
  EXPECT_EQ(loc, FileLineColLoc::get(StringAttr::get(&ctx, "a.pelmo"), 3, 7));
  EXPECT_NE(loc, FileLineColLoc::get(&ctx, "a.pelmo", 3, 8));
  EXPECT_EQ(loc.getFilename().getValue(), "a.pelmo");
  EXPECT_EQ(loc.getLine(), 3u);
  EXPECT_EQ(loc.getColumn(), 7u);

  NameLoc name = NameLoc::get(StringAttr::get(&ctx, "x"), loc);
  EXPECT_EQ(name.getName().getValue(), "x");
  EXPECT_EQ(name.getChildLoc(), Location(loc));
  // Without an explicit child a named location gets the unknown location, so getChildLoc has a
  // valid result in both forms.
  EXPECT_EQ(NameLoc::get(StringAttr::get(&ctx, "x")).getChildLoc(),
            Location(UnknownLoc::get(&ctx)));

  // The general Location keeps the concrete kind, so type tests still work on it after the
  // conversion.
  Location asLocation = loc;
  EXPECT_TRUE(isa<FileLineColLoc>(asLocation));
  EXPECT_FALSE(isa<UnknownLoc>(asLocation));
  EXPECT_TRUE(isa<LocationAttr>(Attribute(name)));
  EXPECT_FALSE(isa<LocationAttr>(Attribute(StringAttr::get(&ctx, "x"))));
  EXPECT_EQ(asLocation.getContext(), &ctx);
}

TEST_F(AttributesTest, WalkVisitsNestedElementsInnerFirst) {
  Attribute one = IntegerAttr::get(i32, 1);
  ArrayAttr inner = ArrayAttr::get(&ctx, {one, TypeAttr::get(f32)});
  ArrayAttr outer = ArrayAttr::get(&ctx, {inner, UnitAttr::get(&ctx)});
  // Attributes and types go to separate lists, so the order is checked within each kind but not
  // between the two. The i32 in the type list comes from the integer attribute, whose type is
  // visited as a nested element.
  std::vector<Attribute> attrs;
  std::vector<Type> types;
  outer.walk([&](Attribute a) { attrs.push_back(a); },
             [&](Type t) { types.push_back(t); });
  EXPECT_EQ(attrs, (std::vector<Attribute>{one, TypeAttr::get(f32), inner,
                                           UnitAttr::get(&ctx), outer}));
  EXPECT_EQ(types, (std::vector<Type>{i32, f32}));

  DictionaryAttr dict = DictionaryAttr::get(&ctx, {named("a", one)});
  // Replacements are given as flat lists, attributes first and types second. A dictionary entry
  // takes up two attributes, its name and then its value, so one entry needs exactly these two and
  // no types.
  Attribute replaced = dict.replaceImmediateSubElements(
      {StringAttr::get(&ctx, "b"), UnitAttr::get(&ctx)}, {});
  EXPECT_EQ(replaced, Attribute(DictionaryAttr::get(&ctx, {named("b", UnitAttr::get(&ctx))})));
}

} // namespace
