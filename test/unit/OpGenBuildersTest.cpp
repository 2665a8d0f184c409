//===- OpGenBuildersTest.cpp - Generated builders and create functions ----===//

#include "OpGenTestFixture.h"

#include <functional>

namespace pelmo::opgentest {
namespace {

using Sizes = std::array<int32_t, 3>;

// Builds ops of the test dialect through the generated `create` overloads (separate arguments,
// flat operand list, properties record, inferred result type, implicit location) and inspects the
// op that comes out. Forms that succeed are mostly listed in tables of named cases, and the load
// cases hand their result to `expectShape`, which compares operands, segment sizes, attributes and
// results. Forms that must stop the process run under `EXPECT_DEATH`, which also matches the fatal
// message. The inferred forms rest on the dialect's `inferReturnTypes`, which takes the type of
// operand 0 and fails on an empty operand list.
class OpGenBuildersTest : public OpGenTest {};

/// What a built load looks like once created.
struct LoadShape {
  // Counted on the op itself, so it can differ from the sum of `sizes`: a flat list of three
  // operands without segment sizes gives 3 and {0, 0, 0}.
  unsigned numOperands;
  // Segment order is the buffer, the indices, then the optional sgprOffset; {1, 0, 1} is a load
  // with an offset operand and no index.
  Sizes sizes;
  std::optional<bool> boundsCheck; // nullopt: slot empty
  // A null Attribute means the slot must be empty.
  Attribute indexOffset;
  unsigned numResults;
};

// A null load ends this helper before anything is read through it; the calling loop then carries
// on with its next case.
void expectShape(LoadOp load, const LoadShape &shape) {
  ASSERT_TRUE(load);
  EXPECT_EQ(load->getNumOperands(), shape.numOperands);
  EXPECT_EQ(load.getProperties().operandSegmentSizes, shape.sizes);
  // Tests whether a value is expected, not the value itself: an expected `false` still takes this
  // branch and must be found stored, while nullopt requires an empty slot.
  if (shape.boundsCheck)
    EXPECT_EQ(load.getBoundsCheckAttr(), BoolAttr::get(load->getContext(), *shape.boundsCheck));
  else
    EXPECT_FALSE(load.getBoundsCheckAttr());
  // Widened to Attribute so that an empty slot compares equal to the null Attribute in the table.
  EXPECT_EQ(Attribute(load.getIndexOffsetAttr()), shape.indexOffset);
  EXPECT_EQ(load->getNumResults(), shape.numResults);
}

TEST_F(OpGenBuildersTest, SeparateArgumentForms) {
  Value buffer = arg(memref2d), i0 = arg(i32), i1 = arg(i32), i2 = arg(i32), s = arg(i32);
  IntegerAttr offset = intAttr(i32, 4);
  struct Case {
    const char *name;
    // Building is deferred until the loop calls it, so a failure is reported under the case's
    // trace. The lambdas capture the locals above by reference, which outlive the loop.
    std::function<LoadOp()> build;
    LoadShape shape;
  };
  const Case cases[] = {
      {"null attributes: the default fills boundsCheck at creation",
       [&] {
         // The null sgprOffset adds no operand and leaves its segment at 0, giving 1 + 2 + 0 = 3
         // operands. Only boundsCheck has a default; the null indexOffset stays empty.
         return LoadOp::create(builder, loc, f32, buffer, ValueRange{i0, i1}, BoolAttr(),
                               IntegerAttr(), Value());
       },
       {3, {1, 2, 0}, true, Attribute(), 1}},
      {"attributes are stored as given",
       [&] {
         // An explicit false attribute counts as set, so the default of true must not replace it.
         return LoadOp::create(builder, loc, f32, buffer, ValueRange{i0},
                               BoolAttr::get(&context, false), offset, s);
       },
       {3, {1, 1, 1}, false, offset, 1}},
      {"a plain false is stored", [&] {
         return LoadOp::create(builder, loc, f32, buffer, ValueRange{i0, i1, i2}, false);
       },
       {4, {1, 3, 0}, false, Attribute(), 1}},
      {"no indices and an sgprOffset",
       [&] { return LoadOp::create(builder, loc, f32, buffer, ValueRange(), true, offset, s); },
       {2, {1, 0, 1}, true, offset, 1}},
      {"result list with no types",
       [&] {
         // The result count follows the type list as given: creation accepts zero types here, and
         // two in the next case.
         return LoadOp::create(builder, loc, TypeRange(), buffer, ValueRange{i0, i1},
                               BoolAttr(), IntegerAttr(), Value());
       },
       {3, {1, 2, 0}, true, Attribute(), 0}},
      {"plain result list with two types",
       [&] { return LoadOp::create(builder, loc, TypeRange{f32, f32}, buffer); },
       {1, {1, 0, 0}, true, Attribute(), 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectShape(c.build(), c.shape);
  }
}

TEST_F(OpGenBuildersTest, FlatForms) {
  Value buffer = arg(memref2d), i0 = arg(i32), i1 = arg(i32);
  struct Case {
    const char *name;
    std::vector<NamedAttribute> attributes;
    LoadShape shape;
    // Names expected outside the properties, in order, since the vectors are compared element by
    // element.
    std::vector<std::string> discardable;
  };
  // The flat form does not work out segment sizes from the operands. They come from the attribute
  // list or stay zero, and creation accepts that.
  const Case cases[] = {
      {"no attributes make no record", {}, {3, {0, 0, 0}, true, Attribute(), 1}, {}},
      {"segment sizes from the list",
       {named("operandSegmentSizes", sizes({1, 2, 0}))},
       {3, {1, 2, 0}, true, Attribute(), 1},
       {}},
      // The legacy name is no registered inherent name, so creation keeps
      // the entry as a discardable attribute.
      {"segment sizes under the legacy name",
       {named("operand_segment_sizes", sizes({1, 1, 1}))},
       {3, {1, 1, 1}, true, Attribute(), 1},
       {"operand_segment_sizes"}},
      {"properties and other names",
       {named("boundsCheck", BoolAttr::get(&context, false)),
        named("other", UnitAttr::get(&context))},
       {3, {0, 0, 0}, false, Attribute(), 1},
       {"other"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The attribute list is split here: names that belong to properties are converted into the
    // record, the rest remain discardable.
    LoadOp load = LoadOp::create(builder, loc, TypeRange(f32), ValueRange{buffer, i0, i1},
                                 c.attributes);
    expectShape(load, c.shape);
    std::vector<std::string> names;
    for (const NamedAttribute &attr : load->getDiscardableAttrs())
      names.push_back(attr.getName().getValue().str());
    EXPECT_EQ(names, c.discardable);
  }
}

TEST_F(OpGenBuildersTest, PropertiesRecordFormsCopyTheRecord) {
  Value buffer = arg(memref), i0 = arg(i32);
  LoadOp::Properties props;
  props.operandSegmentSizes = {1, 1, 0};
  props.indexOffset = intAttr(i32, 2);
  LoadOp load = LoadOp::create(builder, loc, TypeRange(f32), ValueRange{buffer, i0}, props,
                               ArrayRef<NamedAttribute>{named("note", UnitAttr::get(&context))});
  // Changing the record after creation shows that the op holds its own copy; a shared one would
  // now read 3 and {0, 0, 0}.
  props.indexOffset = intAttr(i32, 3);
  props.operandSegmentSizes = {0, 0, 0};
  // boundsCheck was never set in the record, so the expected true comes from the default filled at
  // creation.
  expectShape(load, {2, {1, 1, 0}, true, intAttr(i32, 2), 1});
  EXPECT_TRUE(load->getDiscardableAttr("note"));
}

TEST_F(OpGenBuildersTest, InferredForms) {
  // The value and the buffer have different types, so a result of f16 proves that inference read
  // operand 0.
  Value buffer = arg(memref), value = arg(f16), i0 = arg(i32);
  AtomicOp separate = AtomicOp::create(builder, loc, value, buffer, ValueRange{i0},
                                       BoolAttr(), IntegerAttr(), Value(), IntegerAttr());
  AtomicOp plain = AtomicOp::create(builder, loc, value, buffer);
  AtomicOp flat = AtomicOp::create(builder, loc, ValueRange{value, buffer},
                                   ArrayRef<NamedAttribute>{named(
                                       "operandSegmentSizes", sizes({1, 1, 0, 0}))});
  // Segment sizes are left untouched here; inference still works because it reads the operands by
  // position.
  AtomicOp::Properties props;
  AtomicOp record = AtomicOp::create(builder, loc, ValueRange{value, buffer}, props,
                                     ArrayRef<NamedAttribute>());
  for (AtomicOp op : {separate, plain, flat, record}) {
    ASSERT_TRUE(op);
    ASSERT_EQ(op->getNumResults(), 1u);
    EXPECT_EQ(op.getOldValue().getType(), f16);
  }
  EXPECT_EQ(plain.getProperties().operandSegmentSizes, (std::array<int32_t, 4>{1, 1, 0, 0}));
}

TEST_F(OpGenBuildersTest, PlainValuesOfEveryKind) {
  Value base = arg(f32), r0 = arg(index);
  // `base` is passed both before and after the variadic group, and the trailing payload argument
  // is left out.
  MixedOp mixed = MixedOp::create(builder, loc, f32, base, /*m=*/16u, /*blocks=*/3u,
                                  ValueRange{r0}, base, /*clamp=*/false, ArrayRef<int64_t>{2, 4},
                                  TypeAttr::get(f16));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed.getMAttr(), intAttr(i32, 16));
  EXPECT_EQ(mixed.getBlocksAttr(), intAttr(i32, 3));
  // A unit attribute carries meaning by presence alone, so a plain false becomes an empty slot.
  EXPECT_FALSE(mixed.getClampAttr());
  EXPECT_EQ(mixed.getSizesAttr(), DenseI64ArrayAttr::get(&context, {2, 4}));
  EXPECT_EQ(mixed.getElementTypeAttr(), TypeAttr::get(f16));
  EXPECT_FALSE(mixed.getPayloadAttr());
  EXPECT_EQ(mixed.getRest().size(), 1u);

  // A required attribute given as null stays empty; the default still fills.
  MixedOp unset = MixedOp::create(builder, loc, f32, base, IntegerAttr(), IntegerAttr(),
                                  ValueRange(), base, UnitAttr(), DenseI64ArrayAttr(), TypeAttr(),
                                  Attribute());
  EXPECT_FALSE(unset.getMAttr());
  EXPECT_EQ(unset.getBlocksAttr(), intAttr(i32, 1));
}

TEST_F(OpGenBuildersTest, ImplicitLocationCreate) {
  Location here = FileLineColLoc::get(StringAttr::get(&context, "file"), 3, 4);
  ImplicitLocOpBuilder implicit(here, builder);
  EmptyOp op = EmptyOp::create(implicit, arg(f32));
  ASSERT_TRUE(op);
  EXPECT_EQ(op->getLoc(), here);
  // The location comes from the implicit builder, but the insertion point must still be the one of
  // the fixture's builder.
  EXPECT_EQ(op->getBlock(), &block);
}

using OpGenBuildersDeathTest = OpGenBuildersTest;

// googletest runs suites whose name ends in DeathTest ahead of the others, which is why these
// tests use the alias.
TEST_F(OpGenBuildersDeathTest, FatalStops) {
  Value buffer = arg(memref), value = arg(f32);
  ArrayRef<NamedAttribute> none;
  // An i32 integer is not a BoolAttr, so converting this entry into the properties fails.
  std::vector<NamedAttribute> badBounds = {named("boundsCheck", intAttr(i32, 1))};
  EXPECT_DEATH(LoadOp::create(builder, loc, TypeRange(f32), ValueRange{buffer}, badBounds),
               "fatal error: Property conversion failed\\.");
  EXPECT_DEATH(AtomicOp::create(builder, loc, ValueRange(), none),
               "fatal error: Failed to infer result type\\(s\\)\\.");
  // The conversion runs before the inference.
  EXPECT_DEATH(AtomicOp::create(builder, loc, ValueRange(), badBounds),
               "fatal error: Property conversion failed\\.");
  // A ready-made record needs no conversion, which leaves inference on the empty operand list as
  // the step that fails.
  AtomicOp::Properties props;
  EXPECT_DEATH(AtomicOp::create(builder, loc, ValueRange(), props, none),
               "fatal error: Failed to infer result type\\(s\\)\\.");
  // A valid list of operands infers fine through the same forms.
  EXPECT_TRUE(AtomicOp::create(builder, loc, ValueRange{value, buffer}, none));
}

// A null value where an operand must be stops every build form before
// anything (the inference included) reads its type; the message names the
// op and the operand. An optional operand's null is its absence.
TEST_F(OpGenBuildersDeathTest, NullOperandsStop) {
  Value buffer = arg(memref), value = arg(f32), i0 = arg(i32), r0 = arg(index);
  ArrayRef<NamedAttribute> none;
  struct Case {
    const char *name;
    std::function<void()> build;
    // Matched as a regular expression anywhere in the dying process's error output.
    const char *message;
  };
  const Case cases[] = {
      {"result type given",
       [&] { LoadOp::create(builder, loc, f32, Value(), ValueRange{i0}); },
       "'opgentest.load' builder: operand 'memref' is null"},
      {"result type inferred from the null operand",
       [&] { AtomicOp::create(builder, loc, Value(), buffer); },
       "'opgentest.atomic' builder: operand 'value' is null"},
      {"plain values, the second operand",
       [&] { AtomicOp::create(builder, loc, value, Value(), ValueRange(), false); },
       "'opgentest.atomic' builder: operand 'memref' is null"},
      {"single operand after a variadic group",
       [&] {
         // The null operand follows a filled group, yet it must be reported by its own name and
         // not by a position.
         MixedOp::create(builder, loc, f32, value, 16u, 1u, ValueRange{r0}, Value(), false,
                         ArrayRef<int64_t>{2});
       },
       "'opgentest.mixed' builder: operand 'last' is null"},
      {"value of a variadic group",
       [&] { LoadOp::create(builder, loc, f32, buffer, ValueRange{i0, Value()}); },
       "'opgentest.load' builder: value #1 of operand 'indices' is null"},
      {"flat list with result types",
       [&] { LoadOp::create(builder, loc, TypeRange(f32), ValueRange{buffer, Value()}, none); },
       "'opgentest.load' builder: operand #1 is null"},
      {"flat list, result type inferred",
       [&] { AtomicOp::create(builder, loc, ValueRange{Value(), buffer}, none); },
       "'opgentest.atomic' builder: operand #0 is null"},
      {"properties record, result type inferred",
       [&] {
         // Operand 0 is valid, so inference alone would succeed; the null at position 1 must stop
         // the build all the same. Flat lists report a position instead of an operand name.
         AtomicOp::create(builder, loc, ValueRange{value, Value()}, AtomicOp::Properties(),
                          none);
       },
       "'opgentest.atomic' builder: operand #1 is null"},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(c.build(), c.message) << c.name;

  // The absent first operand takes no slot, so `value` is the op's only operand and `getSecond`
  // must still find it.
  PairOp absent = PairOp::create(builder, loc, Value(), value);
  EXPECT_EQ(absent->getNumOperands(), 1u);
  EXPECT_EQ(absent.getSecond(), value);
}

TEST_F(OpGenBuildersDeathTest, GroupSizesBeyond32BitsStop) {
  // A variadic group's size never wraps into a negative or small segment
  // size: the largest that fits is kept, one more stops.
  EXPECT_EQ(amdgpu::opsupport::groupSegmentSize(size_t(INT32_MAX)), INT32_MAX);
  // The sum is formed in size_t, giving 2147483648, which as int32_t would read as -2147483648.
  // Only the count is passed, so no group of that size is needed.
  EXPECT_DEATH(amdgpu::opsupport::groupSegmentSize(size_t(INT32_MAX) + 1),
               "fatal error: Operand group is too large for its segment size\\.");
}

} // namespace
} // namespace pelmo::opgentest
