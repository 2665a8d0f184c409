//===- TypesTest.cpp - Builtin and dialect types --------------------------===//

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pelmo;

namespace {

//===----------------------------------------------------------------------===//
// A small dialect with one parametric and one singleton type
//===----------------------------------------------------------------------===//

struct PairTypeStorage : public TypeStorage {
  using KeyTy = std::pair<Type, Type>;
  // The storage keeps the two handles by value, so the key passed in may be a temporary that dies
  // after construction.
  explicit PairTypeStorage(const KeyTy &key) : first(key.first), second(key.second) {}
  // The uniquer compares a stored pair with a requested key through this operator. Order matters:
  // a stored (i32, f32) does not match the key (f32, i32), so the two get separate handles.
  bool operator==(const KeyTy &key) const {
    return first == key.first && second == key.second;
  }
  // Must hash the same two members that operator== compares. If a field is added to the key, both
  // have to change, or equal keys could land on different hashes and be stored twice.
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  // Placement new puts the object in memory owned by the uniquer's allocator, so nothing here
  // deletes it. The pair should hold only plain handles, with no resources that need a destructor.
  static PairTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                    const KeyTy &key) {
    return new (alloc.allocate<PairTypeStorage>()) PairTypeStorage(key);
  }
  Type first, second;
};

/// A pair whose first member must be an integer (checked by getChecked only).
class PairType : public Type::TypeBase<PairType, Type, PairTypeStorage> {
public:
  using Base::Base;
  // This string is the name the type's record is looked up by. It carries the dialect namespace as
  // its prefix, and RegisteredNamesAndRecords expects exactly "typetest.pair".
  static constexpr const char *name = "typetest.pair";

  // The context comes from `first`, so callers pass none, and both members should belong to that
  // same context. Nothing is verified on this path: get(f32, i32) succeeds although getChecked
  // refuses it.
  static PairType get(Type first, Type second) {
    return Base::get(first.getContext(), first, second);
  }
  // Runs verify() before making the type. When that fails, the message goes out through emitError
  // and the caller receives a null PairType.
  static PairType getChecked(function_ref<InFlightDiagnostic()> emitError,
                             Type first, Type second) {
    return Base::getChecked(emitError, first.getContext(), first, second);
  }
  // Returning the streamed diagnostic turns into a failure result. The second member is left
  // unnamed because no rule applies to it: (i32, f32) passes and (f32, i32) fails on its first
  // member.
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              Type first, Type) {
    if (!first.isInteger())
      return emitError() << "first member must be an integer";
    return success();
  }

  Type getFirst() const { return getImpl()->first; }
  Type getSecond() const { return getImpl()->second; }

  // Visits first, then second, and reports no attributes. The order is a contract with
  // replaceImmediateSubElements, which reads its replacements by the same positions.
  void walkImmediateSubElements(function_ref<void(Attribute)>,
                                function_ref<void(Type)> walkTypes) const {
    walkTypes(getFirst());
    walkTypes(getSecond());
  }
  // Expects exactly two types, in walk order. It rebuilds through the unverified get, so swapping
  // (i32, f32) to (f32, i32) works here even though the verifier would reject the result.
  PairType replaceImmediateSubElements(ArrayRef<Attribute>,
                                       ArrayRef<Type> types) const {
    return get(types[0], types[1]);
  }
};

/// May be a memref element.
class MarkerType : public Type::TypeBase<MarkerType, Type, TypeStorage,
                                         MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "typetest.marker";
  // There are no parameters, so the context alone determines the type and repeated calls give
  // equal handles.
  static MarkerType get(PelmoContext *ctx) { return Base::get(ctx); }
};

/// May not be a memref element.
class PlainType : public Type::TypeBase<PlainType, Type, TypeStorage> {
public:
  using Base::Base;
  // Apart from its name this type differs from the marker type only in lacking the memref element
  // trait, so a difference in how memrefs treat the two must come from that trait.
  static constexpr const char *name = "typetest.plain";
  static PlainType get(PelmoContext *ctx) { return Base::get(ctx); }
};

// Owns the three test types. Tests reach it both through the C++ classes and through its namespace
// string, as in getLoadedDialect("typetest").
class TypeTestDialect : public Dialect {
public:
  explicit TypeTestDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<TypeTestDialect>()) {
    // Registration creates the records that AbstractType::lookup finds. A new test type has to be
    // added to this list as well as to printType.
    addTypes<PairType, MarkerType, PlainType>();
  }
  // It is a static constexpr function, so the constructor can call it while the base class is
  // still being initialised.
  static constexpr StringRef getDialectNamespace() { return "typetest"; }

  // Prints a bare keyword and leaves out the members of a pair. The last branch catches whatever
  // is not a pair or marker, so a fourth type would print as "plain" until it gets its own branch.
  void printType(Type type, DialectAsmPrinter &printer) const override {
    if (isa<PairType>(type))
      printer.getStream() << "pair";
    else if (isa<MarkerType>(type))
      printer.getStream() << "marker";
    else
      printer.getStream() << "plain";
  }
};

// Gives each test a fresh context, a set of common builtin types and a way to capture diagnostics.
// Types uniqued by one test are therefore not visible to the next.
class TypesTest : public ::testing::Test {
protected:
  // The body runs after the member initialisers below, so the dialect is not loaded yet when those
  // run. A PairType, MarkerType or PlainType must not be made in a member initialiser.
  TypesTest() { ctx.getOrLoadDialect<TypeTestDialect>(); }

  /// Collects the messages of the diagnostics emitted while `fn` runs.
  template <typename Fn> std::vector<std::string> collectErrors(Fn &&fn) {
    std::vector<std::string> messages;
    // The handler stays installed until this function returns. Messages are copied out as strings
    // inside the callback, so they outlive the diagnostics they came from.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      messages.push_back(diag.str());
    });
    fn();
    return messages;
  }
  // Returns a non-owning reference to emitFn. That is why the callable is a member: a reference to
  // a lambda local to this function would dangle as soon as it returned.
  function_ref<InFlightDiagnostic()> emitter() {
    return emitFn;
  }

  // Declared before the callable and the types because members are initialised in declaration
  // order and those need a live context. It is also destroyed after them.
  PelmoContext ctx;
  // Captures `this` and reads ctx on each call, so a new unknown-location error is started every
  // time a check fails.
  std::function<InFlightDiagnostic()> emitFn = [this] {
    return emitError(UnknownLoc::get(&ctx));
  };
  // Held as plain Type, not as the concrete class, so members of a concrete class need a cast
  // first, as in cast<FloatType>(f32).
  Type i1 = IntegerType::get(&ctx, 1);
  Type i8 = IntegerType::get(&ctx, 8);
  Type i32 = IntegerType::get(&ctx, 32);
  Type f32 = Float32Type::get(&ctx);
  Type index = IndexType::get(&ctx);
};

//===----------------------------------------------------------------------===//
// Uniquing
//===----------------------------------------------------------------------===//

TEST_F(TypesTest, SameParametersGiveTheSameHandle) {
  struct Case {
    const char *what;
    Type lhs, rhs;
    // Lets one table hold pairs that must be equal beside pairs that must differ. A uniquer that
    // merged everything would fail the false rows, and one that never merged would fail the true
    // ones.
    bool same;
  };
  // Fixes shape and element so that the scalable flags are the only part of the key that varies.
  // An empty list and {false} must give the same vector type.
  auto vec4 = [&](ArrayRef<bool> scalable) {
    return VectorType::get({4}, f32, scalable);
  };
  // The rows that expect a difference change one part of the key at a time. The function row moves
  // f32 from the inputs to the results, so the same types in the same sequence must still be told
  // apart by where the split falls.
  const Case cases[] = {
      {"signless i32 twice", IntegerType::get(&ctx, 32), i32, true},
      {"i32 vs si32", IntegerType::get(&ctx, 32, IntegerType::Signed), i32, false},
      {"si32 vs ui32", IntegerType::get(&ctx, 32, IntegerType::Signed),
       IntegerType::get(&ctx, 32, IntegerType::Unsigned), false},
      {"uncached width", IntegerType::get(&ctx, 24), IntegerType::get(&ctx, 24), true},
      {"i24 vs i128", IntegerType::get(&ctx, 24), IntegerType::get(&ctx, 128), false},
      {"no scalable flags is all-false flags", vec4({}), vec4({false}), true},
      {"scalable dim differs", vec4({}), vec4({true}), false},
      {"vector shape differs", VectorType::get({4}, f32), VectorType::get({2, 2}, f32), false},
      {"rank-0 vector", VectorType::get({}, f32), VectorType::get({}, f32), true},
      {"function", FunctionType::get(&ctx, {i32, f32}, {f32}),
       FunctionType::get(&ctx, {i32, f32}, {f32}), true},
      {"function inputs vs results split", FunctionType::get(&ctx, {i32}, {f32}),
       FunctionType::get(&ctx, {i32, f32}, {}), false},
      {"memref", MemRefType::get({4, ShapedType::kDynamic}, f32),
       MemRefType::get({4, ShapedType::kDynamic}, f32), true},
      {"memref vs unranked", MemRefType::get({}, f32), UnrankedMemRefType::get(f32), false},
      {"dialect pair", PairType::get(i32, f32), PairType::get(i32, f32), true},
      {"dialect pair order", PairType::get(i32, f32), PairType::get(f32, i32), false},
      {"dialect singleton", MarkerType::get(&ctx), MarkerType::get(&ctx), true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.lhs == c.rhs, c.same) << c.what;
}

// Eight threads create the same 600 types at once: 300 integer widths and one vector per width. A
// race that stored a key twice would leave some thread holding a handle that differs from the one
// fetched afterwards.
TEST_F(TypesTest, ParallelUniquingGivesOneHandlePerKey) {
  constexpr int kThreads = 8;
  constexpr unsigned kWidths = 300;
  // Sized before the threads start, so each thread appends only to its own inner vector and no
  // lock is needed.
  std::vector<std::vector<Type>> seen(kThreads);
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop variable goes on changing while the
  // threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread walks the keys in its own order so that creation races.
      for (unsigned n = 0; n < kWidths; ++n) {
        // Covers widths 2 to 301 once per thread, because 7 and 300 share no factor. Thread 0
        // starts with 2, 9, 16 and thread 1 with 15, 22, 29. If kWidths became a multiple of 7,
        // threads would skip widths and the search below would fail.
        unsigned width = 2 + (n * 7 + t * 13) % kWidths;
        Type intType = IntegerType::get(&ctx, width);
        // The vector's key contains the integer type just made, so the race also covers a key
        // built from another uniqued handle.
        Type vecType = VectorType::get({int64_t(width)}, intType);
        seen[t].push_back(intType);
        seen[t].push_back(vecType);
      }
    });
  // Joining has to come before `seen` is read. It makes the threads' writes visible here and ends
  // their use of the captured locals.
  for (std::thread &thread : threads)
    thread.join();
  for (unsigned width = 2; width < kWidths + 2; ++width) {
    // Fetches the key once more from the main thread. After the race this must return the handle
    // the threads were given.
    Type intType = IntegerType::get(&ctx, width);
    Type vecType = VectorType::get({int64_t(width)}, intType);
    for (int t = 0; t < kThreads; ++t) {
      // Searches by handle, since each thread stored its types in a different order and a position
      // says nothing about the width.
      auto inSeen = [&](Type type) {
        return std::find(seen[t].begin(), seen[t].end(), type) != seen[t].end();
      };
      // An assert, so that one broken key ends the test instead of printing thousands of further
      // failures.
      ASSERT_TRUE(inSeen(intType)) << "i" << width << " thread " << t;
      ASSERT_TRUE(inSeen(vecType)) << "vector of i" << width << " thread " << t;
    }
  }
}

//===----------------------------------------------------------------------===//
// Memref normalisation, strides, element types
//===----------------------------------------------------------------------===//

TEST_F(TypesTest, IdentityLayoutAndSpaceZeroNormaliseToNone) {
  SmallVector<int64_t> shape = {4, 8};
  MemRefType plain = MemRefType::get(shape, f32);
  // An identity map of the same rank as the shape adds no information, so the memref must drop it.
  // The rank 3 map below is an identity too, but it does not fit a rank 2 shape and has to stay.
  AffineMapAttr identity =
      AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(2, &ctx));
  AffineMapAttr transpose =
      AffineMapAttr::get(AffineMap::getPermutationMap({1, 0}, &ctx));
  AffineMapAttr identity3 =
      AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(3, &ctx));
  // Zero in two integer widths: the memory space is dropped because of its value, whatever integer
  // type carries it.
  Attribute space0 = IntegerAttr::get(IntegerType::get(&ctx, 64), 0);
  Attribute space0i32 = IntegerAttr::get(i32, 0);
  Attribute space1 = IntegerAttr::get(IntegerType::get(&ctx, 64), 1);

  struct Case {
    const char *what;
    MemRefLayoutAttrInterface layout;
    Attribute space;
    bool samePlain;
  };
  // The strided row spells out the strides a 4x8 memref has by default, 8 and 1 with offset 0, yet
  // it stays a separate type. Normalisation looks for identity maps and does not compare strides.
  const Case cases[] = {
      {"identity map layout", identity, {}, true},
      {"integer space 0 (i64)", {}, space0, true},
      {"integer space 0 (i32)", {}, space0i32, true},
      {"identity layout and space 0", identity, space0, true},
      {"permutation layout", transpose, {}, false},
      {"identity map of another rank", identity3, {}, false},
      {"strided identity is kept", StridedLayoutAttr::get(&ctx, 0, {8, 1}), {}, false},
      {"space 1", {}, space1, false},
  };
  for (const Case &c : cases) {
    // Uses the unchecked get, which lets the rank 3 map through. getChecked rejects a map of the
    // wrong rank, as MemRefCheckedLayoutAndSizes shows.
    MemRefType type = MemRefType::get(shape, f32, c.layout, c.space);
    EXPECT_EQ(type == plain, c.samePlain) << c.what;
    // The row with space 1 differs from the plain type although its layout is still the default,
    // hence the extra condition.
    EXPECT_EQ(type.hasDefaultLayout(), c.samePlain || c.space == space1) << c.what;
  }
  // The default layout still reads as the identity map.
  EXPECT_EQ(Attribute(plain.getLayout()), Attribute(identity));
  EXPECT_TRUE(plain.getLayout().isIdentity());
  // An absent memory space reads back as a null attribute, not as an integer 0.
  EXPECT_FALSE(plain.getMemorySpace());
  EXPECT_EQ(MemRefType::get(shape, f32, {}, space1).getMemorySpace(), space1);
  // Unranked memrefs have no layout, but space zero is dropped for them in the same way.
  EXPECT_EQ(UnrankedMemRefType::get(f32, space0), UnrankedMemRefType::get(f32));
}

TEST_F(TypesTest, StridesAndOffsetByLayout) {
  const int64_t dyn = ShapedType::kDynamic;
  struct Case {
    const char *what;
    SmallVector<int64_t> shape;
    Attribute layout;
    bool ok;
    SmallVector<int64_t> strides;
    int64_t offset;
  };
  // A default stride is the product of the sizes to its right: {2, 3, 4} gives 1, then 4, then 3 *
  // 4 = 12. The outermost size never enters, so {dyn, 8} still has strides {8, 1}, while a dynamic
  // inner size makes the strides to its left dynamic. Strided layouts hand back their own numbers.
  const Case cases[] = {
      {"static 4x8", {4, 8}, {}, true, {8, 1}, 0},
      {"rank 0", {}, {}, true, {}, 0},
      {"rank 3", {2, 3, 4}, {}, true, {12, 4, 1}, 0},
      {"dynamic outer size", {dyn, 8}, {}, true, {8, 1}, 0},
      {"dynamic inner size", {4, dyn}, {}, true, {dyn, 1}, 0},
      {"dynamic middle size", {2, dyn, 4}, {}, true, {dyn, 4, 1}, 0},
      {"strided", {4, 8}, StridedLayoutAttr::get(&ctx, 5, {16, 2}), true, {16, 2}, 5},
      {"strided dynamic", {4, 8}, StridedLayoutAttr::get(&ctx, dyn, {dyn, 1}), true,
       {dyn, 1}, dyn},
      {"permutation map", {4, 8},
       AffineMapAttr::get(AffineMap::getPermutationMap({1, 0}, &ctx)), false, {}, 0},
  };
  for (const Case &c : cases) {
    MemRefType type = MemRefType::get(
        c.shape, f32, MemRefLayoutAttrInterface(c.layout), Attribute());
    SmallVector<int64_t> strides;
    // Starts at a value other than 0, so an offset that was never written cannot pass for the
    // default one.
    int64_t offset = -1;
    LogicalResult result = getStridesAndOffset(type, strides, offset);
    // Asserted because the outputs mean something only on success. For the permutation map failure
    // is the expected answer, and the loop then skips the comparisons.
    ASSERT_EQ(succeeded(result), c.ok) << c.what;
    if (!c.ok)
      continue;
    EXPECT_EQ(strides, c.strides) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
  }
  // The same right-to-left product on bare sizes: {4, 8} gives {8, 1}. The 4 is not used.
  EXPECT_EQ(computeSuffixProduct({4, 8}), (SmallVector<int64_t>{8, 1}));
  EXPECT_TRUE(computeSuffixProduct({}).empty());
  EXPECT_EQ(ShapedType::getNumElements({4, 8}), 32);
  // A rank 0 shape holds one element, the value of an empty product.
  EXPECT_EQ(ShapedType::getNumElements({}), 1);
}

// 4294967296 is 2^32, so the product is 2^64 and cannot fit in int64. The call is static and needs
// no context, hence no fixture. GoogleTest runs suites whose names end in DeathTest before the
// others, which suits checks that run the statement in a child process.
TEST(TypesDeathTest, ElementCountPastInt64StopsTheProgram) {
  // Only a type made past the checks can get here.
  EXPECT_DEATH(ShapedType::getNumElements({4294967296, 4294967296}),
               "fatal error: element count of a shape overflows int64");
}

TEST_F(TypesTest, TrailingDimsContiguity) {
  struct Case {
    const char *what;
    SmallVector<int64_t> shape;
    Attribute layout;
    // Counts dimensions from the innermost outwards: 1 asks about the last dimension alone, 2
    // about the last two.
    int64_t n;
    bool contiguous;
  };
  // With strides {10, 1} on 4x8, the 8 elements of a row are adjacent, so one dimension is
  // contiguous. The next row starts at 10 instead of 8, so two are not. A dynamic inner size makes
  // the needed outer stride unknown, and asking for more dimensions than the rank also answers
  // false.
  const Case cases[] = {
      {"default layout, all dims", {4, 8}, {}, 2, true},
      {"innermost stride 2", {4, 8}, StridedLayoutAttr::get(&ctx, 0, {16, 2}), 1, false},
      {"padded rows, last dim", {4, 8}, StridedLayoutAttr::get(&ctx, 0, {10, 1}), 1, true},
      {"padded rows, two dims", {4, 8}, StridedLayoutAttr::get(&ctx, 0, {10, 1}), 2, false},
      {"dynamic inner size", {4, ShapedType::kDynamic}, {}, 2, false},
      {"more dims than the rank", {4}, {}, 2, false},
  };
  for (const Case &c : cases) {
    MemRefType type = MemRefType::get(c.shape, f32,
                                      MemRefLayoutAttrInterface(c.layout), {});
    EXPECT_EQ(type.areTrailingDimsContiguous(c.n), c.contiguous) << c.what;
  }
}

TEST_F(TypesTest, MemRefElementTypeMustBeBuiltinOrMarked) {
  struct Case {
    const char *what;
    Type element;
    bool valid;
  };
  // Being builtin is not enough: token, none and function types are refused. A dialect type gets
  // in through the interface trait, which is the one thing MarkerType has and PlainType lacks.
  const Case cases[] = {
      {"integer", i8, true},
      {"index", index, true},
      {"float", Float8E4M3FNType::get(&ctx), true},
      {"vector", VectorType::get({4}, f32), true},
      {"memref of memref", MemRefType::get({2}, f32), true},
      {"marked dialect type", MarkerType::get(&ctx), true},
      {"unmarked dialect type", PlainType::get(&ctx), false},
      {"token", TokenType::get(&ctx), false},
      {"none", NoneType::get(&ctx), false},
      {"function", FunctionType::get(&ctx, {}, {}), false},
  };
  for (const Case &c : cases) {
    MemRefType ranked;
    UnrankedMemRefType unranked;
    // Ranked and unranked memrefs are built in the same run, so a bad element must be reported
    // twice, once by each. Checking the whole list also catches a repeated or stray message.
    std::vector<std::string> errors = collectErrors([&] {
      ranked = MemRefType::getChecked(emitter(), {4}, c.element);
      unranked = UnrankedMemRefType::getChecked(emitter(), c.element);
    });
    // Both handles start out null and stay null when the check fails, so their truth value tells
    // whether a type was made.
    EXPECT_EQ(static_cast<bool>(ranked), c.valid) << c.what;
    EXPECT_EQ(static_cast<bool>(unranked), c.valid) << c.what;
    if (c.valid)
      EXPECT_TRUE(errors.empty()) << c.what;
    else
      EXPECT_EQ(errors, (std::vector<std::string>{"invalid memref element type",
                                                  "invalid memref element type"}))
          << c.what;
  }
}

TEST_F(TypesTest, MemRefCheckedLayoutAndSizes) {
  struct Case {
    const char *what;
    SmallVector<int64_t> shape;
    Attribute layout;
    const char *error; // null when valid
  };
  // 3037000500 squared is 9223372037000250000, just past the int64 limit of 9223372036854775807,
  // so static sizes are checked even beside a dynamic one. With a zero size the count is 0 and the
  // shape is valid, although the first two sizes alone give 2^64. A count of exactly INT64_MAX is
  // accepted.
  const Case cases[] = {
      {"strides match rank", {4, 8}, StridedLayoutAttr::get(&ctx, 0, {8, 1}), nullptr},
      {"too few strides", {4, 8}, StridedLayoutAttr::get(&ctx, 0, {1}),
       "expected the number of strides to match the rank"},
      {"map of another rank", {4, 8},
       AffineMapAttr::get(AffineMap::getMultiDimIdentityMap(1, &ctx)),
       "memref layout mismatch between rank and affine map: 2 != 1"},
      {"negative size", {4, -3}, {}, "invalid memref size"},
      {"element count past int64", {4294967296, 4294967296}, {},
       "memref types must have an element count that fits in a signed 64-bit integer"},
      {"static sizes past int64 beside a dynamic one",
       {ShapedType::kDynamic, 3037000500, 3037000500}, {},
       "memref types must have an element count that fits in a signed 64-bit integer"},
      {"a zero size beside huge ones", {4294967296, 4294967296, 0}, {}, nullptr},
      {"largest element count", {INT64_MAX}, {}, nullptr},
  };
  for (const Case &c : cases) {
    MemRefType type;
    std::vector<std::string> errors = collectErrors([&] {
      // The shape and layout vary while the element stays f32, so the element rule cannot be what
      // rejects a row.
      type = MemRefType::getChecked(emitter(), c.shape, f32,
                                    MemRefLayoutAttrInterface(c.layout), {});
    });
    if (!c.error) {
      EXPECT_TRUE(type) << c.what;
      EXPECT_TRUE(errors.empty()) << c.what;
    } else {
      EXPECT_FALSE(type) << c.what;
      // Compares the complete list, so a rejected type must give one message and no follow-up
      // errors.
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
    }
  }
}

//===----------------------------------------------------------------------===//
// Vectors
//===----------------------------------------------------------------------===//

TEST_F(TypesTest, VectorCheckedElementsAndSizes) {
  struct Case {
    const char *what;
    SmallVector<int64_t> shape;
    Type element;
    // Empty means no dimension is scalable. Otherwise there must be one flag per dimension, and
    // {true} for a rank 2 shape fails with "got 1 and 2", flags first.
    SmallVector<bool> scalable;
    const char *error;
  };
  // Unlike memrefs, vectors refuse a zero size. 4611686018427387905 is 2^62 + 1, and four times
  // that wraps to 4 in 64 bits, so looking for a negative product would miss it. The scalable row
  // gives 2 * 2^62 = 2^63, one past the limit, and its flag does not excuse it.
  const Case cases[] = {
      {"rank 0", {}, f32, {}, nullptr},
      {"index elements", {4}, index, {}, nullptr},
      {"small float elements", {2, 8}, Float8E8M0FNUType::get(&ctx), {false, true}, nullptr},
      {"token elements", {4}, TokenType::get(&ctx), {},
       "vector elements must be int/index/float type but got 'token'"},
      {"vector elements", {4}, VectorType::get({2}, f32), {},
       "vector elements must be int/index/float type but got 'vector<2xf32>'"},
      {"zero size", {4, 0}, f32, {},
       "vector types must have positive constant sizes but got 4, 0"},
      {"flag count", {4, 4}, f32, {true},
       "number of dims must match, got 1 and 2"},
      {"element count past int64", {4, 4611686018427387905}, f32, {},
       "vector types must have an element count that fits in a signed 64-bit integer"},
      {"scalable element count past int64", {2, 4611686018427387904}, f32, {false, true},
       "vector types must have an element count that fits in a signed 64-bit integer"},
  };
  for (const Case &c : cases) {
    VectorType type;
    std::vector<std::string> errors = collectErrors([&] {
      type = VectorType::getChecked(emitter(), c.shape, c.element, c.scalable);
    });
    if (!c.error) {
      EXPECT_TRUE(type) << c.what;
      EXPECT_TRUE(errors.empty()) << c.what;
    } else {
      EXPECT_FALSE(type) << c.what;
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
    }
  }
}

TEST_F(TypesTest, VectorShapeQueries) {
  VectorType scalable = VectorType::get({2, 4}, f32, {false, true});
  EXPECT_TRUE(scalable.isScalable());
  // Counts the flags that are set, here one of two, and not the number of flags stored.
  EXPECT_EQ(scalable.getNumScalableDims(), 1u);
  EXPECT_EQ(scalable.getNumElements(), 8); // scalable sizes count as written
  VectorType rank0 = VectorType::get({}, f32);
  EXPECT_EQ(rank0.getRank(), 0);
  EXPECT_EQ(rank0.getNumElements(), 1);
  EXPECT_FALSE(rank0.isScalable());
  // One flag per dimension is kept even when none were passed, so callers can index the flags by
  // dimension without testing for an empty list.
  EXPECT_EQ(VectorType::get({4}, f32).getScalableDims().size(), 1u);
}

//===----------------------------------------------------------------------===//
// Type tests and widths
//===----------------------------------------------------------------------===//

TEST_F(TypesTest, PredicatesAndBitWidths) {
  struct Case {
    Type type;
    // Zero for a type that is neither integer nor float. That includes index, which has no fixed
    // width, and a vector, whose element width is not looked through.
    unsigned width;
    bool isInteger, isSignless, isFloat, isIndex;
  };
  Type si8 = IntegerType::get(&ctx, 8, IntegerType::Signed);
  Type ui32 = IntegerType::get(&ctx, 32, IntegerType::Unsigned);
  // Signed and unsigned integers count as integers but not as signless ones. The two 16-bit floats
  // share a width, so isFloat(16) cannot tell them apart and isBF16 is checked separately below.
  const Case cases[] = {
      {i1, 1, true, true, false, false},
      {si8, 8, true, false, false, false},
      {ui32, 32, true, false, false, false},
      {index, 0, false, false, false, true},
      {Float16Type::get(&ctx), 16, false, false, true, false},
      {BFloat16Type::get(&ctx), 16, false, false, true, false},
      {FloatTF32Type::get(&ctx), 19, false, false, true, false},
      {Float128Type::get(&ctx), 128, false, false, true, false},
      {Float8E5M2FNUZType::get(&ctx), 8, false, false, true, false},
      {Float8E8M0FNUType::get(&ctx), 8, false, false, true, false},
      {Float6E3M2FNType::get(&ctx), 6, false, false, true, false},
      {Float4E2M1FNType::get(&ctx), 4, false, false, true, false},
      {VectorType::get({4}, f32), 0, false, false, false, false},
      {TokenType::get(&ctx), 0, false, false, false, false},
  };
  for (const Case &c : cases) {
    // The rows have no label, so the registered type name identifies a failing one.
    SCOPED_TRACE(c.type.getAbstractType().getName().str());
    EXPECT_EQ(c.type.getIntOrFloatBitWidth(), c.width);
    EXPECT_EQ(c.type.isInteger(), c.isInteger);
    // Asks again with the type's own width, which must not change the answer. For index that means
    // isInteger(0), which has to stay false.
    EXPECT_EQ(c.type.isInteger(c.width), c.isInteger);
    EXPECT_EQ(c.type.isSignlessInteger(c.width), c.isSignless);
    EXPECT_EQ(c.type.isFloat(), c.isFloat);
    EXPECT_EQ(c.type.isFloat(c.width), c.isFloat);
    EXPECT_EQ(c.type.isIndex(), c.isIndex);
    EXPECT_EQ(c.type.isIntOrIndexOrFloat(), c.isInteger || c.isFloat || c.isIndex);
  }
  EXPECT_TRUE(si8.isSignedInteger(8));
  EXPECT_FALSE(si8.isUnsignedInteger());
  EXPECT_TRUE(ui32.isUnsignedInteger(32));
  EXPECT_TRUE(BFloat16Type::get(&ctx).isBF16());
  EXPECT_FALSE(Float16Type::get(&ctx).isBF16());
  EXPECT_TRUE(isa<FloatType>(Float8E4M3B11FNUZType::get(&ctx)));
  EXPECT_FALSE(isa<FloatType>(i8));
  // A 128-bit float type exists and reports its width, but it offers no arithmetic semantics, so
  // code that needs them should ask first.
  EXPECT_FALSE(Float128Type::get(&ctx).hasFloatSemantics());
  // The count includes the implicit leading bit: 23 stored bits plus one.
  EXPECT_EQ(cast<FloatType>(f32).getFPMantissaWidth(), 24u);
}

TEST_F(TypesTest, RegisteredNamesAndRecords) {
  struct Case {
    TypeID id;
    const char *name;
  };
  const Case cases[] = {
      {TypeID::get<IntegerType>(), "builtin.integer"},
      {TypeID::get<MemRefType>(), "builtin.memref"},
      {TypeID::get<VectorType>(), "builtin.vector"},
      {TypeID::get<IndexType>(), "builtin.index"},
      {TypeID::get<Float8E4M3FNType>(), "builtin.f8E4M3FN"},
      {TypeID::get<PairType>(), "typetest.pair"},
  };
  // Lookup by id and lookup by name must end at the same record object, so pointers are compared.
  // The assert keeps a missing record from being dereferenced on the next line.
  for (const Case &c : cases) {
    const AbstractType *record = AbstractType::lookup(c.id, &ctx);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->getName(), c.name);
    EXPECT_EQ(AbstractType::lookup(c.name, &ctx), record);
  }
  // FloatType is the common base over the concrete float types and is not registered itself, so it
  // has no record.
  EXPECT_EQ(AbstractType::lookup(TypeID::get<FloatType>(), &ctx), nullptr);
  // Compares addresses: the type must lead back to the very dialect object the context has loaded.
  EXPECT_EQ(&PairType::get(i32, f32).getDialect(),
            ctx.getLoadedDialect("typetest"));
  EXPECT_EQ(i32.getDialect().getNamespace(), "builtin");
  EXPECT_EQ(i32.getContext(), &ctx);
}

TEST_F(TypesTest, TraitsAndInterfaces) {
  Type marker = MarkerType::get(&ctx);
  // A trait is declared on the class and asked for through a plain Type handle. The isa checks on
  // the interface below have to agree with it.
  EXPECT_TRUE(marker.hasTrait<MemRefElementTypeInterface::Trait>());
  EXPECT_FALSE(marker.hasTrait<ShapedType::Trait>());
  EXPECT_FALSE(PairType::get(i32, f32).hasTrait<MemRefElementTypeInterface::Trait>());
  EXPECT_TRUE(isa<MemRefElementTypeInterface>(marker));
  EXPECT_FALSE(isa<MemRefElementTypeInterface>(PlainType::get(&ctx)));

  // Wrapping in Type hides the concrete class, so the cast has to find the shaped interface from
  // the type itself.
  ShapedType shaped = dyn_cast<ShapedType>(Type(MemRefType::get({3, 5}, i8)));
  ASSERT_TRUE(shaped);
  EXPECT_EQ(shaped.getElementType(), i8);
  EXPECT_EQ(shaped.getNumElements(), 15);
  EXPECT_TRUE(shaped.hasStaticShape());
  // Cloning swaps the element type and keeps the shape {3, 5}.
  EXPECT_EQ(shaped.clone(f32), Type(MemRefType::get({3, 5}, f32)));
  // An unranked memref is still a shaped type, so code holding one must check hasRank() before it
  // asks for dimensions.
  EXPECT_FALSE(cast<ShapedType>(Type(UnrankedMemRefType::get(f32))).hasRank());
  EXPECT_FALSE(isa<ShapedType>(i32));
  EXPECT_EQ(getElementTypeOrSelf(VectorType::get({4}, i8)), i8);
  EXPECT_EQ(getElementTypeOrSelf(i32), i32);
}

//===----------------------------------------------------------------------===//
// Sub-elements and verified construction of dialect types
//===----------------------------------------------------------------------===//

TEST_F(TypesTest, SubElementWalkAndReplace) {
  // The space must not be zero and the layout must not be an identity map. Either would be
  // normalised away, and the walk would then report fewer attributes.
  Attribute space = IntegerAttr::get(i32, 3);
  Attribute layout = StridedLayoutAttr::get(&ctx, 0, {2});
  MemRefType memref = MemRefType::get({4}, i8, MemRefLayoutAttrInterface(layout), space);
  std::vector<Type> types;
  std::vector<Attribute> attrs;
  // Reports the layout before the memory space. Replacements are matched by position, so the call
  // below lists them in that order.
  memref.walkImmediateSubElements([&](Attribute a) { attrs.push_back(a); },
                                  [&](Type t) { types.push_back(t); });
  EXPECT_EQ(types, std::vector<Type>{i8});
  EXPECT_EQ(attrs, (std::vector<Attribute>{layout, space}));

  Attribute space5 = IntegerAttr::get(i32, 5);
  // The shape {4} is not a sub-element and carries over unchanged. Only the element type and the
  // memory space differ in the result.
  Type replaced = Type(memref).replaceImmediateSubElements({layout, space5}, {f32});
  EXPECT_EQ(replaced, Type(MemRefType::get({4}, f32, MemRefLayoutAttrInterface(layout), space5)));

  // Dialect types go through their own hooks, by way of the record.
  Type pair = PairType::get(i32, f32);
  std::vector<Type> pairTypes;
  pair.walkImmediateSubElements([](Attribute) {},
                                [&](Type t) { pairTypes.push_back(t); });
  EXPECT_EQ(pairTypes, (std::vector<Type>{i32, f32}));
  // Puts f32 first, which the verifier would refuse, and works because replacement goes through
  // the unchecked get.
  EXPECT_EQ(pair.replaceImmediateSubElements({}, {f32, i32}),
            Type(PairType::get(f32, i32)));
}

TEST_F(TypesTest, GetCheckedRunsTheClassVerifier) {
  PairType good, bad;
  // Both calls share one collector, so the single expected message also proves that the good pair
  // emitted nothing.
  std::vector<std::string> errors = collectErrors([&] {
    good = PairType::getChecked(emitter(), i32, f32);
    bad = PairType::getChecked(emitter(), f32, i32);
  });
  EXPECT_EQ(good, PairType::get(i32, f32));
  EXPECT_FALSE(bad);
  EXPECT_EQ(errors, std::vector<std::string>{"first member must be an integer"});
  // The plain get does not verify.
  EXPECT_TRUE(PairType::get(f32, i32));

  std::vector<std::string> widthErrors = collectErrors([&] {
    // The first width past the limit: 16777215 is 2^24 - 1, so this asks for 16777216 bits. The
    // context is passed by hand because no parameter is a type that could supply it.
    EXPECT_FALSE(IntegerType::getChecked(emitter(), &ctx, IntegerType::kMaxWidth + 1));
  });
  EXPECT_EQ(widthErrors,
            std::vector<std::string>{"integer bitwidth is limited to 16777215 bits"});
}

} // namespace
