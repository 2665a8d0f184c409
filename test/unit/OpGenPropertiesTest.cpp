//===- OpGenPropertiesTest.cpp - Generated properties records -------------===//
//
// Dictionary conversion, hashing, inherent attributes and defaults of the
// generated properties records, through the test family.
//
//===----------------------------------------------------------------------===//

#include "OpGenTestFixture.h"

#include <functional>
#include <type_traits>

namespace pelmo::opgentest {
namespace {

using LoadProps = LoadOp::Properties;

// The record is the documented layout: typed slots in slot order, then the
// segment sizes.
static_assert(std::is_same<decltype(LoadProps::boundsCheck), BoolAttr>::value);
// IntegerAttr does not fix a width, so the slot can also hold an i64. The 32-bit rule is enforced
// by the verify functions, not by the slot's type.
static_assert(std::is_same<decltype(LoadProps::indexOffset), IntegerAttr>::value);
static_assert(std::is_same<decltype(LoadProps::operandSegmentSizes),
                           std::array<int32_t, 3>>::value);
// The constraint on payload admits integer, array and unit attributes, which share no narrower
// type than Attribute.
static_assert(std::is_same<decltype(MixedOp::Properties::payload), Attribute>::value);
static_assert(std::is_same<EmptyOp::Properties, EmptyProperties>::value);
// The op and its adaptor base use one record type, so a record can pass from one to the other
// without conversion.
static_assert(std::is_same<LoadOp::Properties,
                           detail::LoadOpGenericAdaptorBase::Properties>::value);

// Supplies two starting points: a bare record for the static conversion functions, and a created
// op for tests that need operands or go through the op's own accessors.
class OpGenPropertiesTest : public OpGenTest {
protected:
  /// A record that conversions can visibly leave alone.
  LoadProps startRecord() {
    LoadProps props;
    props.boundsCheck = BoolAttr::get(&context, true);
    // A fresh record has zeros here, so a conversion that reset the sizes would be noticed.
    // indexOffset stays empty, which lets a case see whether it was filled.
    props.operandSegmentSizes = {1, 1, 1};
    return props;
  }

  // The segment sizes follow from the arguments: makeLoad(2, false) gives {1, 2, 0} with three
  // operands, makeLoad(3, true) gives {1, 3, 1} with five. indexOffset is left empty.
  LoadOp makeLoad(unsigned numIndices, bool withSgprOffset) {
    SmallVector<Value, 4> indices;
    for (unsigned i = 0; i < numIndices; ++i)
      indices.push_back(arg(i32));
    return LoadOp::create(builder, loc, f32, arg(memref), indices, /*boundsCheck=*/true,
                          IntegerAttr(), withSgprOffset ? arg(i32) : Value());
  }
};

TEST_F(OpGenPropertiesTest, ConversionFromDictionary) {
  struct Case {
    const char *name;
    std::function<DictionaryAttr()> input;
    bool succeeds;
    std::function<std::string()> message; // empty: no diagnostic
    // Runs after failed conversions too, because what a failure leaves in the record is part of
    // what is tested.
    std::function<void(const LoadProps &)> check;
  };
  // An empty expected text makes the loop require that no diagnostic was emitted.
  auto noMessage = [] { return std::string(); };
  const Case cases[] = {
      {"empty dictionary changes nothing", [&] { return dict({}); }, true, noMessage,
       [&](const LoadProps &p) { EXPECT_EQ(p, startRecord()); }},
      {"entries of other names are ignored",
       [&] { return dict({named("other", UnitAttr::get(&context))}); }, true, noMessage,
       [&](const LoadProps &p) { EXPECT_EQ(p, startRecord()); }},
      {"an i32 is not a bool attribute",
       [&] { return dict({named("boundsCheck", intAttr(i32, 1))}); }, false,
       [&] {
         // The message ends with the rejected attribute in its printed form, so the expected text
         // is built with the same printing helper.
         return "Invalid attribute `boundsCheck` in property conversion: " +
                print(intAttr(i32, 1));
       },
       [&](const LoadProps &p) { EXPECT_EQ(p, startRecord()); }},
      {"any integer passes the kind test of indexOffset",
       [&] { return dict({named("indexOffset", intAttr(i64, 5))}); }, true, noMessage,
       [&](const LoadProps &p) { EXPECT_EQ(p.indexOffset, intAttr(i64, 5)); }},
      {"earlier slots keep what they took",
       [&] {
         // Slots are converted in slot order and a failure is not rolled back: boundsCheck has
         // already become false when the string is refused for indexOffset.
         return dict({named("boundsCheck", BoolAttr::get(&context, false)),
                      named("indexOffset", StringAttr::get(&context, "text"))});
       },
       false,
       [&] {
         return "Invalid attribute `indexOffset` in property conversion: " +
                print(StringAttr::get(&context, "text"));
       },
       [&](const LoadProps &p) {
         EXPECT_EQ(p.boundsCheck, BoolAttr::get(&context, false));
         EXPECT_FALSE(p.indexOffset);
       }},
      {"the legacy segment name is read",
       [&] { return dict({named("operand_segment_sizes", sizes({1, 2, 0}))}); }, true,
       noMessage,
       [&](const LoadProps &p) {
         EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 0}));
       }},
      {"operandSegmentSizes wins over the legacy name",
       [&] {
         // Both names are present with different sizes, so the result {1, 0, 0} shows which entry
         // was used.
         return dict({named("operand_segment_sizes", sizes({1, 2, 0})),
                      named("operandSegmentSizes", sizes({1, 0, 0}))});
       },
       true, noMessage,
       [&](const LoadProps &p) {
         EXPECT_EQ(p.operandSegmentSizes, (std::array<int32_t, 3>{1, 0, 0}));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoadProps props = startRecord();
    LogicalResult result =
        LoadOp::setPropertiesFromAttr(props, c.input(), [&] { return emit(); });
    EXPECT_EQ(succeeded(result), c.succeeds);
    std::vector<std::string> messages = takeDiagnostics();
    std::string expected = c.message();
    if (expected.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      // Stops the test before messages[0] is read from an empty list.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], expected);
    }
    c.check(props);
  }
}

TEST_F(OpGenPropertiesTest, ConversionFailuresOutsideTheSlots) {
  // A segment entry of the wrong length: the converter's own text follows
  // the prefix.
  LoadProps props = startRecord();
  // The record has three segments, so a list of two sizes cannot be converted.
  EXPECT_TRUE(failed(LoadOp::setPropertiesFromAttr(
      props, dict({named("operandSegmentSizes", sizes({1, 2}))}), [&] { return emit(); })));
  std::vector<std::string> messages = takeDiagnostics();
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 can only match at the start, which makes this a prefix test. The
  // converter's own wording after the prefix is not pinned.
  EXPECT_EQ(messages[0].rfind("for `operandSegmentSizes`: ", 0), 0u) << messages[0];

  // Not a dictionary: reported, record untouched; silent without an emitter.
  Attribute text = StringAttr::get(&context, "text");
  EXPECT_TRUE(failed(LoadOp::setPropertiesFromAttr(props, text, [&] { return emit(); })));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{"expected DictionaryAttr to set properties"});
  EXPECT_EQ(props, startRecord());
  EXPECT_TRUE(failed(LoadOp::setPropertiesFromAttr(props, text, nullptr)));
  EXPECT_TRUE(failed(LoadOp::setPropertiesFromAttr(
      props, dict({named("boundsCheck", intAttr(i32, 1))}), nullptr)));
  EXPECT_TRUE(takeDiagnostics().empty());

  // An op without properties takes any dictionary and nothing else.
  EmptyProperties empty;
  // boundsCheck means nothing to this op, so the entry is ignored and does not count as an error.
  EXPECT_TRUE(succeeded(EmptyOp::setPropertiesFromAttr(
      empty, dict({named("boundsCheck", UnitAttr::get(&context))}), [&] { return emit(); })));
  EXPECT_TRUE(failed(EmptyOp::setPropertiesFromAttr(empty, text, [&] { return emit(); })));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{"expected DictionaryAttr to set properties"});
  // With nothing to store, the dictionary form is a null attribute and not an empty dictionary.
  EXPECT_FALSE(EmptyOp::getPropertiesAsAttr(&context, empty));
}

TEST_F(OpGenPropertiesTest, DictionaryFormAlwaysHoldsTheSegmentSizes) {
  LoadOp load = makeLoad(2, /*withSgprOffset=*/false);
  auto form = dyn_cast<DictionaryAttr>(load->getPropertiesAsAttribute());
  ASSERT_TRUE(form);
  // indexOffset is empty and so has no entry, while the sizes are listed even though no caller set
  // them by hand: one memref, two indices, no sgprOffset.
  EXPECT_EQ(form, dict({named("boundsCheck", BoolAttr::get(&context, true)),
                        named("operandSegmentSizes", sizes({1, 2, 0}))}));

  // The dictionary reproduces the record.
  LoadProps copy;
  // The target starts out empty, so both boundsCheck and the sizes must come from the dictionary.
  EXPECT_TRUE(succeeded(LoadOp::setPropertiesFromAttr(copy, form, nullptr)));
  EXPECT_EQ(copy, load.getProperties());

  // Without any set slot or segments there is no dictionary at all.
  MixedOp::Properties mixed;
  // MixedOp has a single variadic group and keeps no segment sizes, so an empty record has nothing
  // to list.
  EXPECT_FALSE(MixedOp::getPropertiesAsAttr(&context, mixed));
}

TEST_F(OpGenPropertiesTest, EqualityAndHash) {
  struct Case {
    const char *name;
    std::function<void(LoadProps &)> change;
    bool equal;
  };
  const Case cases[] = {
      {"identical records", [](LoadProps &) {}, true},
      {"one segment size differs", [](LoadProps &p) { p.operandSegmentSizes[2] = 0; }, false},
      {"a slot holds another attribute",
       [&](LoadProps &p) { p.boundsCheck = BoolAttr::get(&context, false); }, false},
      {"a slot is empty in one record", [](LoadProps &p) { p.boundsCheck = BoolAttr(); }, false},
      {"the same attribute rebuilt", [&](LoadProps &p) { p.indexOffset = intAttr(i32, 3); },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoadProps base = startRecord();
    // Attributes are uniqued in their context: building the i32 value 3 again yields the same
    // attribute, so the rebuilt case must stay equal and hash alike.
    base.indexOffset = intAttr(i32, 3);
    LoadProps other = base;
    c.change(other);
    EXPECT_EQ(base == other, c.equal);
    // Only equal records must agree in hash. Unequal ones may collide, so nothing is claimed about
    // their hashes.
    if (c.equal) {
      EXPECT_EQ(LoadOp::computePropertiesHash(base), LoadOp::computePropertiesHash(other));
    }
  }
}

TEST_F(OpGenPropertiesTest, GetInherentAttr) {
  LoadProps props = startRecord();
  struct Case {
    const char *name;
    // Has three outcomes: nullopt for a name that is not inherent, a null Attribute for a known
    // name whose slot is empty, and otherwise the stored value.
    std::optional<Attribute> expected;
  };
  // Names are matched exactly and in full, so a different first letter or a mere prefix of
  // boundsCheck is unknown. Both spellings of the segment sizes read the same field.
  const Case cases[] = {
      {"boundsCheck", Attribute(BoolAttr::get(&context, true))},
      {"indexOffset", Attribute()}, // present, holding the empty slot
      {"operandSegmentSizes", Attribute(sizes({1, 1, 1}))},
      {"operand_segment_sizes", Attribute(sizes({1, 1, 1}))},
      {"OperandSegmentSizes", std::nullopt},
      {"bounds", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadOp::getInherentAttr(&context, props, c.name), c.expected);
  }
}

TEST_F(OpGenPropertiesTest, SetInherentAttr) {
  struct Case {
    const char *name;
    const char *attrName;
    std::function<Attribute()> value;
    // Applied to a second start record, and the two records are then compared as a whole, so a
    // change to an unrelated slot would show as well.
    std::function<void(LoadProps &)> expectedChange;
  };
  // The two kinds of field treat a bad value differently. A typed slot is emptied by an attribute
  // of the wrong kind, while the segment sizes keep their old value when the length or the element
  // type does not fit.
  const Case cases[] = {
      {"a wrong kind empties the slot", "boundsCheck", [&] { return UnitAttr::get(&context); },
       [](LoadProps &p) { p.boundsCheck = BoolAttr(); }},
      {"null empties the slot", "boundsCheck", [] { return Attribute(); },
       [](LoadProps &p) { p.boundsCheck = BoolAttr(); }},
      {"a fitting value is stored", "indexOffset", [&] { return intAttr(i64, 9); },
       [&](LoadProps &p) { p.indexOffset = intAttr(i64, 9); }},
      {"segment sizes of the right length", "operandSegmentSizes",
       [&] { return sizes({1, 4, 0}); }, [](LoadProps &p) { p.operandSegmentSizes = {1, 4, 0}; }},
      {"the legacy segment name", "operand_segment_sizes", [&] { return sizes({1, 4, 0}); },
       [](LoadProps &p) { p.operandSegmentSizes = {1, 4, 0}; }},
      {"segment sizes of another length", "operandSegmentSizes", [&] { return sizes({1, 4}); },
       [](LoadProps &) {}},
      {"segment sizes of another kind", "operandSegmentSizes",
       [&] { return DenseI64ArrayAttr::get(&context, {1, 4, 0}); }, [](LoadProps &) {}},
      {"other names are ignored", "other", [&] { return UnitAttr::get(&context); },
       [](LoadProps &) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoadProps props = startRecord(), expected = startRecord();
    LoadOp::setInherentAttr(props, c.attrName, c.value());
    c.expectedChange(expected);
    EXPECT_EQ(props, expected);
  }
  // Setting an attribute reports nothing, even for a value it rejects. One check after the loop
  // covers the whole table.
  EXPECT_TRUE(takeDiagnostics().empty());
}

TEST_F(OpGenPropertiesTest, PopulateInherentAttrsInSlotOrder) {
  MixedOp::Properties props;
  // The slots are filled in another order than the expected one, so the list below cannot merely
  // reflect the order of assignment.
  props.sizes = DenseI64ArrayAttr::get(&context, {4});
  props.blocks = intAttr(i32, 2);
  props.m = intAttr(i32, 16);
  NamedAttrList attrs;
  MixedOp::populateInherentAttrs(&context, props, attrs);
  std::vector<std::string> names;
  for (const NamedAttribute &attr : attrs)
    names.push_back(attr.getName().getValue().str());
  // The slots left empty contribute no entry, not even a null one.
  EXPECT_EQ(names, (std::vector<std::string>{"blocks", "m", "sizes"}));

  NamedAttrList loadAttrs;
  // Even a fresh record yields its segment sizes, as three zeros, while its two empty attribute
  // slots yield nothing.
  LoadOp::populateInherentAttrs(&context, LoadProps(), loadAttrs);
  ASSERT_EQ(loadAttrs.size(), 1u);
  EXPECT_EQ(loadAttrs.get("operandSegmentSizes"), Attribute(sizes({0, 0, 0})));
}

// The printers' dictionary comes from the record and the discardable
// attributes directly; it must read as the op's full attribute dictionary.
TEST_F(OpGenPropertiesTest, PrintedDictionaryIsTheAttrDictionary) {
  UnitAttr unit = UnitAttr::get(&context);
  struct Case {
    const char *name;
    // Returning the generic Operation pointer lets ops of different classes share one table.
    std::function<Operation *()> make;
  };
  auto withAttrs = [&](Operation *op, ArrayRef<NamedAttribute> attrs) {
    // Replaces the discardable attributes only and leaves the record alone, which is how a name
    // can exist in both places at once.
    op->setDiscardableAttrs(dict(attrs));
    return op;
  };
  const Case cases[] = {
      {"slots and segment sizes only", [&] { return makeLoad(2, false).getOperation(); }},
      {"discardable names before, between and after the inherent ones",
       [&] {
         LoadOp load = makeLoad(1, true);
         load.setIndexOffset(3u);
         // In name order, a comes before the inherent names, c falls between boundsCheck and
         // indexOffset, and z comes last. operandSegmentSizet differs from the inherent name only
         // in its last letter and sorts right after it, which tests the merge at its closest
         // point.
         return withAttrs(load, {named("a", unit), named("c", intAttr(i32, 1)),
                                 named("operandSegmentSizet", unit), named("z", unit)});
       }},
      {"an inherent entry hides a discardable one of its name",
       [&] {
         // Both names are also filled in the record, so the values from the record must be printed
         // and these two must not appear.
         return withAttrs(makeLoad(0, false), {named("boundsCheck", intAttr(i32, 7)),
                                               named("operandSegmentSizes", unit)});
       }},
      {"an emptied slot leaves a discardable one of its name",
       [&] {
         LoadOp load = makeLoad(0, false);
         // The slot has to be emptied after creation, since creation would have filled it with the
         // default. Only then can the discardable entry of that name show.
         load.setBoundsCheckAttr(BoolAttr());
         return withAttrs(load, {named("boundsCheck", intAttr(i32, 7))});
       }},
      {"every slot kind",
       [&] {
         MixedOp mixed = MixedOp::create(builder, loc, f32, arg(f32), /*m=*/16u, /*blocks=*/2u,
                                         ValueRange(), arg(f32), /*clamp=*/true,
                                         ArrayRef<int64_t>{4, 8});
         // The create call above leaves the element type out, so it is set here. The added names
         // then fall between inherent ones: d after clamp and before elementType, n after m and
         // before sizes.
         mixed.setElementType(f16);
         return withAttrs(mixed, {named("d", unit), named("n", unit)});
       }},
      {"segment sizes as the only inherent attribute",
       [&] {
         // The second operand is null, so its segment is empty. The record holds sizes and no
         // attribute slot.
         return withAttrs(PairOp::create(builder, loc, arg(f32), Value()), {named("x", unit)});
       }},
      {"no record, no attributes",
       [&] { return EmptyOp::create(builder, loc, arg(f32)).getOperation(); }},
      {"no record",
       [&] { return withAttrs(EmptyOp::create(builder, loc, arg(f32)), {named("x", unit)}); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Operation *op = c.make();
    std::string text;
    raw_string_ostream os(text);
    // Without this flag the printer verifies the op first and falls back to the generic form if
    // that fails, which would not match the text expected here.
    op->print(os, OpPrintingFlags().assumeVerified());
    DictionaryAttr attrs = op->getAttrDictionary();
    std::string expected = op->getName().getStringRef().str();
    // An op without attributes prints its bare name, with no space and no empty braces.
    if (!attrs.empty())
      expected += " " + print(attrs);
    StringRef printed(text);
    // Drops the result prefix up to the first equals sign. The attribute dictionary contains the
    // same separator, so splitting an op without results would cut into its attributes.
    if (op->getNumResults())
      printed = printed.split(" = ").second;
    EXPECT_EQ(printed.str(), expected);
  }
}

TEST_F(OpGenPropertiesTest, VerifyInherentAttrs) {
  struct Case {
    const char *name;
    StringRef opName;
    std::function<NamedAttrList()> attrs;
    const char *message; // null: succeeds
  };
  // The value test uses the smallest value that is too large: 4 is a non-negative i32 but exceeds
  // the maximum of 3.
  const Case cases[] = {
      {"nothing given", "opgentest.load", [] { return NamedAttrList(); }, nullptr},
      {"unit where a bool belongs", "opgentest.load",
       [&] { return NamedAttrList({named("boundsCheck", UnitAttr::get(&context))}); },
       "attribute 'boundsCheck' failed to satisfy constraint: bool attribute"},
      {"an i64 where an i32 belongs", "opgentest.load",
       [&] { return NamedAttrList({named("indexOffset", intAttr(i64, 1))}); },
       "attribute 'indexOffset' failed to satisfy constraint: 32-bit signless integer attribute"},
      {"the first failing slot in slot order", "opgentest.load",
       [&] {
         // indexOffset is listed first but boundsCheck is the one reported, so the order of
         // checking comes from the slots and not from the list.
         return NamedAttrList({named("indexOffset", intAttr(i64, 1)),
                               named("boundsCheck", UnitAttr::get(&context))});
       },
       "attribute 'boundsCheck' failed to satisfy constraint: bool attribute"},
      {"segment sizes are not checked", "opgentest.load",
       [&] { return NamedAttrList({named("operandSegmentSizes", UnitAttr::get(&context))}); },
       nullptr},
      {"a value test", "opgentest.mixed",
       [&] { return NamedAttrList({named("blocks", intAttr(i32, 4))}); },
       "attribute 'blocks' failed to satisfy constraint: 32-bit signless integer attribute "
       "whose value is non-negative whose maximum value is 3"},
      {"a constraint over any attribute", "opgentest.mixed",
       [&] { return NamedAttrList({named("payload", StringAttr::get(&context, "x"))}); },
       "attribute 'payload' failed to satisfy constraint: 32-bit signless integer attribute or "
       "array attribute or unit attribute"},
      {"any attribute that fits", "opgentest.mixed",
       [&] { return NamedAttrList({named("payload", ArrayAttr::get(&context, {}))}); },
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NamedAttrList attrs = c.attrs();
    OperationName name(c.opName, &context);
    // The verifiers are static members of different classes, so the name chooses between them. A
    // case for a third op would need its own branch, as anything but load goes to MixedOp.
    LogicalResult result = c.opName == "opgentest.load"
                               ? LoadOp::verifyInherentAttrs(name, attrs, [&] { return emit(); })
                               : MixedOp::verifyInherentAttrs(name, attrs, [&] { return emit(); });
    EXPECT_EQ(succeeded(result), c.message == nullptr);
    std::vector<std::string> messages = takeDiagnostics();
    // Comparing with a list of one also shows that checking stops at the first failure.
    if (c.message)
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty());
  }
}

TEST_F(OpGenPropertiesTest, DefaultsFillOnlyEmptySlots) {
  OperationName name("opgentest.load", &context);
  LoadProps empty;
  LoadOp::populateDefaultProperties(name, empty);
  EXPECT_EQ(empty.boundsCheck, BoolAttr::get(&context, true));
  // indexOffset has no default and therefore stays empty.
  EXPECT_FALSE(empty.indexOffset);

  LoadProps set;
  set.boundsCheck = BoolAttr::get(&context, false);
  LoadOp::populateDefaultProperties(name, set);
  EXPECT_EQ(set.boundsCheck, BoolAttr::get(&context, false));

  MixedOp::Properties mixed;
  MixedOp::populateDefaultProperties(OperationName("opgentest.mixed", &context), mixed);
  EXPECT_EQ(mixed.blocks, intAttr(i32, 1));
  // m is required but has no default, so filling the defaults does not hide that it is missing.
  EXPECT_FALSE(mixed.m);
  EXPECT_FALSE(mixed.clamp);
}

TEST_F(OpGenPropertiesTest, TypedAccessors) {
  LoadOp load = makeLoad(1, false);
  EXPECT_EQ(Value(load.getResult()), load.getValue());
  EXPECT_EQ(load.getIndexOffset(), std::nullopt);
  load.setIndexOffset(7u);
  // A plain number is stored as an i32 attribute.
  EXPECT_EQ(load.getIndexOffsetAttr(), intAttr(i32, 7));
  // The getter reads the low 32 bits, whatever width the attribute has.
  load.setIndexOffsetAttr(intAttr(i64, (int64_t(1) << 32) + 5));
  // The attribute holds 4294967301, which is 2^32 + 5, so its low 32 bits are 5.
  EXPECT_EQ(load.getIndexOffset(), 5u);
  // nullopt empties the slot, and the entry then disappears from the dictionary form too.
  load.setIndexOffset(std::nullopt);
  EXPECT_FALSE(load.getIndexOffsetAttr());
  EXPECT_FALSE(cast<DictionaryAttr>(load->getPropertiesAsAttribute()).get("indexOffset"));

  load.setBoundsCheck(false);
  // Here false is a stored value. It has to differ from an empty slot, which reads as the default
  // true.
  EXPECT_FALSE(load.getBoundsCheck());
  EXPECT_EQ(cast<DictionaryAttr>(load->getPropertiesAsAttribute()).get("boundsCheck"),
            Attribute(BoolAttr::get(&context, false)));
  // An emptied defaulted slot reads as its default rather than crashing.
  load.setBoundsCheckAttr(BoolAttr());
  EXPECT_TRUE(load.getBoundsCheck());

  MixedOp mixed = MixedOp::create(builder, loc, f32, arg(f32), /*m=*/16u, /*blocks=*/2u,
                                  ValueRange(), arg(f32), /*clamp=*/true, ArrayRef<int64_t>{4, 8});
  EXPECT_EQ(mixed.getM(), 16u);
  EXPECT_EQ(mixed.getBlocks(), 2u);
  EXPECT_TRUE(mixed.getClamp());
  EXPECT_EQ(mixed.getSizes(), (ArrayRef<int64_t>{4, 8}));
  EXPECT_EQ(mixed.getElementType(), std::nullopt);
  EXPECT_EQ(mixed.getPayload(), std::nullopt);
  // For a unit attribute, false removes the attribute, since its presence alone means true.
  mixed.setClamp(false);
  EXPECT_FALSE(mixed.getClampAttr());
  mixed.setElementType(f16);
  EXPECT_EQ(mixed.getElementType(), std::optional<Type>(f16));
}

TEST_F(OpGenPropertiesTest, OperandGroupPositions) {
  LoadProps props;
  // A group starts where the sizes before it end, so the last one starts at 1 + 3 = 4. Positions
  // are pairs of start and length.
  props.operandSegmentSizes = {1, 3, 1};
  using Position = std::pair<unsigned, unsigned>;
  EXPECT_EQ(detail::LoadOpGenericAdaptorBase::getGroupPosition(props, 0, 5), Position(0, 1));
  EXPECT_EQ(detail::LoadOpGenericAdaptorBase::getGroupPosition(props, 1, 5), Position(1, 3));
  EXPECT_EQ(detail::LoadOpGenericAdaptorBase::getGroupPosition(props, 2, 5), Position(4, 1));

  // Without segment sizes the one variadic group takes what the single ones
  // leave, and shifts the groups after it.
  MixedOp::Properties mixed;
  for (unsigned numRest : {0u, 3u}) {
    SCOPED_TRACE(numRest);
    // Two operands belong to the single groups on either side. With 0 or 3 in the variadic group,
    // the total is 2 or 5 and the last group starts at 1 or 4.
    unsigned numOperands = numRest + 2;
    EXPECT_EQ(detail::MixedOpGenericAdaptorBase::getGroupPosition(mixed, 0, numOperands),
              Position(0, 1));
    EXPECT_EQ(detail::MixedOpGenericAdaptorBase::getGroupPosition(mixed, 1, numOperands),
              Position(1, numRest));
    EXPECT_EQ(detail::MixedOpGenericAdaptorBase::getGroupPosition(mixed, 2, numOperands),
              Position(1 + numRest, 1));
  }
}

TEST_F(OpGenPropertiesTest, MutableGroupsKeepTheSegmentSizes) {
  LoadOp load = makeLoad(3, /*withSgprOffset=*/true);
  // Kept by value so that the checks can follow it as it moves: it is operand 4 now and operand 3
  // once an index is erased.
  Value sgprOffset = load.getSgprOffset();
  // Erasing through the mutable range has to lower the group's segment size as well. Otherwise the
  // sizes would still add up to five for four operands and sgprOffset would be looked up one place
  // too far.
  load.getIndicesMutable().erase(0);
  EXPECT_EQ(load.getProperties().operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 1}));
  EXPECT_EQ(load->getNumOperands(), 4u);
  EXPECT_EQ(load.getSgprOffset(), sgprOffset);
  EXPECT_EQ(load.getIndices().size(), 2u);

  load.getSgprOffsetMutable().clear();
  EXPECT_EQ(load.getProperties().operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_FALSE(load.getSgprOffset());
  // The group is empty at this point, so the new operand must go where the group would begin, at 1
  // + 2 = 3.
  load.getSgprOffsetMutable().append(sgprOffset);
  EXPECT_EQ(load.getProperties().operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 1}));
  EXPECT_EQ(load->getOperand(3), sgprOffset);

  MixedOp mixed = MixedOp::create(builder, loc, f32, arg(f32), 16u, 1u, ValueRange(), arg(f32), false,
                                  ArrayRef<int64_t>{4});
  Value last = mixed.getLast();
  // MixedOp has no sizes to update: the group grows because the operand count does. The new
  // operands must be inserted before the last one, which moves from position 1 to 3.
  mixed.getRestMutable().append(ValueRange{arg(index), arg(index)});
  EXPECT_EQ(mixed.getRest().size(), 2u);
  EXPECT_EQ(mixed.getLast(), last);
}

TEST_F(OpGenPropertiesTest, GroupsOfMismatchedSizesStayInsideTheOperands) {
  // Sizes that claim more operands than the op has (only an unverified op
  // can hold them) cut the groups short instead of reading past the end.
  LoadOp load = makeLoad(1, false);
  // The op has two operands. The indices start at 1 and claim four, of which one is left.
  // sgprOffset would start at 5, past the end, and so reads as absent.
  load.getProperties().operandSegmentSizes = {1, 4, 1};
  EXPECT_EQ(load.getIndices().size(), 1u);
  EXPECT_FALSE(load.getSgprOffset());
  // A negative size wraps to a huge start for the groups after it.
  load.getProperties().operandSegmentSizes = {-1, 1, 0};
  EXPECT_TRUE(load.getIndices().empty());
  // The first group starts at 0 whatever size it claims, so the memref is still found.
  EXPECT_EQ(load.getMemref(), load->getOperand(0));
}

TEST_F(OpGenPropertiesTest, AdaptorsHoldACopy) {
  LoadOp load = makeLoad(2, true);
  LoadOpAdaptor adaptor(load);
  load.setBoundsCheck(false);
  // The op's sizes become {1, 0, 1} here, while the adaptor still cuts its operands by the copied
  // {1, 2, 1}.
  load.getIndicesMutable().clear();
  EXPECT_TRUE(adaptor.getBoundsCheck());
  EXPECT_EQ(adaptor.getProperties().operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 1}));
  EXPECT_EQ(adaptor.getIndices().size(), 2u);
  EXPECT_EQ(adaptor.getOperationName(), load->getName());

  // The generic adaptor cuts any range as the op cuts its operands.
  Attribute constants[] = {UnitAttr::get(&context), intAttr(i32, 1), intAttr(i32, 2),
                           intAttr(i32, 3)};
  // The op supplies the record with sizes {1, 2, 1}, and the constants take the place of its
  // operands: one for the memref, the next two for the indices, the last for sgprOffset.
  LoadOp::FoldAdaptor fold(ArrayRef<Attribute>(constants), LoadOp(makeLoad(2, true)));
  EXPECT_EQ(fold.getMemref(), constants[0]);
  EXPECT_EQ(fold.getIndices(), ArrayRef<Attribute>(constants).slice(1, 2));
  EXPECT_EQ(fold.getSgprOffset(), constants[3]);
}

TEST_F(OpGenPropertiesTest, AdaptorVerify) {
  struct Case {
    const char *name;
    std::function<LogicalResult()> verify;
    const char *message; // null: succeeds
  };
  // Starts from a record that passes, with m and sizes set, so that each case changes only what it
  // wants to see rejected. No operands are given, because this verification looks at the
  // attributes alone.
  auto mixedWith = [&](std::function<void(MixedOp::Properties &)> change) {
    MixedOp::Properties props;
    props.m = intAttr(i32, 16);
    props.sizes = DenseI64ArrayAttr::get(&context, {4});
    change(props);
    return MixedOpAdaptor(ValueRange(), DictionaryAttr(), props).verify(loc);
  };
  // The first case passes with a completely empty record, so the defaulted boundsCheck may be
  // missing too. Slots that are set must meet their constraint.
  const Case cases[] = {
      {"no indexOffset",
       [&] { return LoadOpAdaptor(ValueRange(), DictionaryAttr(), LoadProps()).verify(loc); },
       nullptr},
      {"an i64 indexOffset",
       [&] {
         LoadProps props;
         // The slot accepts any integer width, so an i64 can be stored and is refused only on
         // verification.
         props.indexOffset = intAttr(i64, 1);
         return LoadOpAdaptor(ValueRange(), DictionaryAttr(), props).verify(loc);
       },
       "'opgentest.load' op attribute 'indexOffset' failed to satisfy constraint: 32-bit "
       "signless integer attribute"},
      {"all present and fitting", [&] { return mixedWith([](MixedOp::Properties &) {}); },
       nullptr},
      {"presence comes first, alphabetically",
       [&] {
         return mixedWith([&](MixedOp::Properties &p) {
           // Three things are wrong at once: m and sizes are missing and blocks exceeds its
           // maximum. Only the missing m may be reported, although blocks comes before it by name.
           p.m = IntegerAttr();
           p.sizes = DenseI64ArrayAttr();
           p.blocks = intAttr(i32, 4);
         });
       },
       "'opgentest.mixed' op requires attribute 'm'"},
      {"value tests of an integer slot",
       [&] { return mixedWith([&](MixedOp::Properties &p) { p.blocks = intAttr(i32, 4); }); },
       "'opgentest.mixed' op attribute 'blocks' failed to satisfy constraint: 32-bit signless "
       "integer attribute whose value is non-negative whose maximum value is 3"},
      {"the whole constraint of an any-attribute slot",
       [&] {
         return mixedWith(
             [&](MixedOp::Properties &p) { p.payload = StringAttr::get(&context, "x"); });
       },
       "'opgentest.mixed' op attribute 'payload' failed to satisfy constraint: 32-bit signless "
       "integer attribute or array attribute or unit attribute"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The verify call has to come before the diagnostics are collected, as it is what emits them.
    EXPECT_EQ(succeeded(c.verify()), c.message == nullptr);
    std::vector<std::string> messages = takeDiagnostics();
    if (c.message)
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty());
  }
}

} // namespace
} // namespace pelmo::opgentest
