//===- PropertiesTest.cpp - Properties from states into ops, the record ---===//

#include "OpTestDialect.h"

#include <array>
#include <memory>
#include <type_traits>

using namespace pelmo;
using namespace otest;

namespace {

// Fills the property record of otest.seg by several routes and reads the result back from the
// created op: a record owned by or lent to an OperationState, entries of the state's attribute
// list, or a dictionary in `propertiesAttr`. Other tests call the property hooks through the
// registered op name, on raw storage or empty references, or convert attributes without any op.
// The helpers give the tests one common state and one typed view of the op's storage. Diagnostics
// arrive in the fixture's `messages` list, which looping tests clear before each case so that
// counts start from zero.
class PropertiesTest : public OpTestBase {
protected:
  IntegerAttr i32Attr(int64_t v) { return builder.getI32IntegerAttr(int32_t(v)); }
  NamedAttribute named(StringRef name, Attribute value) {
    return builder.getNamedAttr(name, value);
  }
  /// A state for otest.seg over (a, b, x) with sizes (1, 1, 1).
  void fillSeg(OperationState &state) {
    // Only operands and the result type are set here. The segment sizes stay with the caller, and
    // a state that gives none ends up with {0, 0, 0} in the op.
    state.addOperands({a, b, x});
    state.addTypes(i32);
  }
  // The op must be an otest.seg, whose registered record type is SegOp::Properties. The reference
  // points at the op's own storage, so it must not be used once the op is destroyed.
  SegOp::Properties &propsOf(Operation *op) {
    return *op->getPropertiesStorage().as<SegOp::Properties *>();
  }
  // The lookup result is dereferenced unchecked, so the dialect that registers otest.seg has to be
  // loaded in `ctx` before this is called.
  RegisteredOperationName segName() {
    return *RegisteredOperationName::lookup("otest.seg", &ctx);
  }
};

//===----------------------------------------------------------------------===//
// From the state into the op
//===----------------------------------------------------------------------===//

TEST_F(PropertiesTest, OwnedRecordIsCopiedAndDefaultsFilled) {
  OperationState state(*loc, "otest.seg");
  fillSeg(state);
  SegOp::Properties &props = state.getOrAddProperties<SegOp::Properties>();
  // A record fresh in the state has no defaults yet: `count` is null here and becomes 7 only when
  // the op is created.
  EXPECT_FALSE(props.count);
  EXPECT_EQ(props.operandSegmentSizes, (std::array<int32_t, 3>{0, 0, 0}));
  // Asking again must return the same record. A second, new one would lose what the caller had
  // already written through `props`.
  EXPECT_EQ(&state.getOrAddProperties<SegOp::Properties>(), &props);
  props.operandSegmentSizes = {1, 1, 1};
  props.flag = builder.getUnitAttr();

  Operation *op = builder.create(state);
  ASSERT_TRUE(op);
  // Nobody set `count` in the state, so this 7 is the default filled in on creation, while the
  // flag and sizes below are the state's own values.
  EXPECT_EQ(propsOf(op).count, i32Attr(7));
  EXPECT_TRUE(propsOf(op).flag);
  EXPECT_EQ(propsOf(op).operandSegmentSizes, (std::array<int32_t, 3>{1, 1, 1}));
  // The op needs storage of its own because the state's record dies with the state.
  EXPECT_NE(&propsOf(op), &props);
}

/// A record of `Words` words and a token whose use count tells whether the
/// record has been destroyed.
template <size_t Words> struct TokenRecord {
  std::array<int64_t, Words> words;
  std::shared_ptr<int> token;
};

TEST_F(PropertiesTest, OwnedRecordOfAnySizeIsZeroedOnceAndDestroyedWithTheState) {
  // One record fits in the state, the other does not.
  auto check = [&](auto *sample) {
    using Record = std::remove_pointer_t<decltype(sample)>;
    auto token = std::make_shared<int>(0);
    {
      // The record types used here are not the one otest.seg registers. That works because the
      // state is never turned into an op; it only has to store the record and destroy it.
      OperationState state(*loc, "otest.seg");
      Record &record = state.getOrAddProperties<Record>();
      // Comparing with a value-initialised array shows that the words start as zeros and not as
      // whatever the memory held before.
      EXPECT_EQ(record.words, decltype(record.words){});
      EXPECT_EQ(&state.getOrAddProperties<Record>(), &record);
      record.token = token;
      // One owner is the local `token`, the other the copy inside the record. When the scope
      // closes, the count can fall back to 1 only if the state ran the record's destructor.
      EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
  };
  // The null pointers carry nothing but the record type into the generic lambda and are never
  // dereferenced. The words alone take 16 bytes in the first record and 512 in the second.
  check(static_cast<TokenRecord<2> *>(nullptr));
  check(static_cast<TokenRecord<64> *>(nullptr));
}

TEST_F(PropertiesTest, LentRecordIsCopiedNotShared) {
  SegOp::Properties record;
  record.count = i32Attr(3);
  // The sizes add up to the three operands from `fillSeg`: one in the first segment, two in the
  // second, none in the third.
  record.operandSegmentSizes = {1, 2, 0};
  Operation *op;
  {
    OperationState state(*loc, "otest.seg");
    fillSeg(state);
    // The record is a local of the test and has to stay alive until `create` has copied it. The
    // inner scope then ends the state before the op is examined.
    state.useProperties(record);
    op = builder.create(state);
  }
  // The state is gone and did not free the record; changing the record now
  // does not reach the op.
  record.count = i32Attr(99);
  record.operandSegmentSizes = {3, 0, 0};
  EXPECT_EQ(propsOf(op).count, i32Attr(3));
  EXPECT_EQ(propsOf(op).operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 0}));
}

TEST_F(PropertiesTest, InherentEntriesOfTheAttributeListGoToTheRecord) {
  struct Case {
    const char *name;
    std::vector<NamedAttribute> attrs;
    IntegerAttr recordCount;       // what the state's record holds
    IntegerAttr expectedCount;     // what the op ends up with
    bool expectedFlag;
    std::array<int32_t, 3> expectedSizes;
    std::vector<std::string> discardable;
  };
  // Entries of the list are applied over the state's record, and defaults are filled in
  // afterwards. In the fourth case `count` starts as 3, the unit attribute cannot be an integer
  // and leaves it null, and the default then makes it 7.
  const Case cases[] = {
      {"entry overrides the record", {named("count", i32Attr(9))}, i32Attr(3), i32Attr(9),
       false, {0, 0, 0}, {}},
      {"other names stay discardable",
       {named("flag", builder.getUnitAttr()), named("extra", builder.getUnitAttr())},
       i32Attr(3), i32Attr(3), true, {0, 0, 0}, {"extra"}},
      {"sizes from the list",
       {named("operandSegmentSizes", builder.getDenseI32ArrayAttr({1, 1, 1}))}, {},
       i32Attr(7), false, {1, 1, 1}, {}},
      {"wrong kind empties, then the default returns",
       {named("count", builder.getUnitAttr())}, i32Attr(3), i32Attr(7), false, {0, 0, 0}, {}},
      {"the alias name is not inherent",
       {named("operand_segment_sizes", builder.getDenseI32ArrayAttr({1, 1, 1}))}, {},
       i32Attr(7), false, {0, 0, 0}, {"operand_segment_sizes"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OperationState state(*loc, "otest.seg");
    fillSeg(state);
    // Without a count the state gets no record at all, which covers the path where the op's record
    // is built from the list and the defaults alone.
    if (c.recordCount)
      state.getOrAddProperties<SegOp::Properties>().count = c.recordCount;
    state.addAttributes(c.attrs);
    // Creation does not compare the sizes with the number of operands, so cases that expect {0, 0,
    // 0} still get an op although the state holds three operands.
    Operation *op = Operation::create(state);
    ASSERT_TRUE(op);
    EXPECT_EQ(propsOf(op).count, c.expectedCount);
    EXPECT_EQ(bool(propsOf(op).flag), c.expectedFlag);
    EXPECT_EQ(propsOf(op).operandSegmentSizes, c.expectedSizes);
    std::vector<std::string> names;
    for (const NamedAttribute &attr : op->getDiscardableAttrs())
      names.push_back(attr.getNameStr().str());
    // The exact comparison also shows that inherent entries were moved: a `count` or `flag` left
    // behind among the discardable attributes would appear in this list.
    EXPECT_EQ(names, c.discardable);
    // Operation::create puts the op in no block, so the test owns it and must destroy it before
    // the next case.
    op->destroy();
  }
}

TEST_F(PropertiesTest, PropertiesAttributeOfTheGenericFormIsConverted) {
  OperationState state(*loc, "otest.seg");
  fillSeg(state);
  // The keys are the record's field names. `flag` is left out on purpose of showing a partial
  // dictionary: the conversion succeeds and reports nothing.
  state.propertiesAttr = builder.getDictionaryAttr(
      {named("count", i32Attr(4)),
       named("operandSegmentSizes", builder.getDenseI32ArrayAttr({1, 2, 0}))});
  Operation *op = builder.create(state);
  ASSERT_TRUE(op);
  EXPECT_EQ(propsOf(op).count, i32Attr(4));
  EXPECT_EQ(propsOf(op).operandSegmentSizes, (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(PropertiesTest, FailedConversionReportsAndCreatesNothing) {
  struct Case {
    const char *name;
    Attribute properties;
    std::string message;
  };
  const Case cases[] = {
      {"wrong kind", builder.getDictionaryAttr({named("count", builder.getUnitAttr())}),
       "Invalid attribute `count` in property conversion: unit"},
      {"not a dictionary", builder.getUnitAttr(), "expected DictionaryAttr to set properties"},
      {"bad sizes",
       builder.getDictionaryAttr(
           {named("operandSegmentSizes", builder.getDenseI32ArrayAttr({1, 2}))}),
       "for `operandSegmentSizes`: expected 3 elements, but got 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // Taken before the attempt, because a failed `create` must also leave the insertion block as
    // it was.
    size_t before = entry->getOperations().size();
    OperationState state(*loc, "otest.seg");
    fillSeg(state);
    // The region belongs to the state at this point, so the failing path is run with something
    // besides operands and types to dispose of.
    state.addRegion();
    state.propertiesAttr = c.properties;
    EXPECT_EQ(builder.create(state), nullptr);
    EXPECT_EQ(entry->getOperations().size(), before);
    // This has to stop the test on a mismatch, since the checks below read `messages[0]`.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    // Position 0 makes this a prefix test, whereas the case's own text may stand anywhere in the
    // message.
    EXPECT_EQ(messages[0].find("invalid properties "), 0u) << messages[0];
    // No half-built op may stay registered as a user of the operands after the failure.
    EXPECT_TRUE(a.use_empty());
  }
}

//===----------------------------------------------------------------------===//
// The registration record's property hooks
//===----------------------------------------------------------------------===//

TEST_F(PropertiesTest, RecordInitialisesCopiesComparesAndHashes) {
  RegisteredOperationName name = segName();
  // The raw buffers below are sized with sizeof, so the registered size has to agree before any
  // hook writes into them.
  ASSERT_EQ(name.getOpPropertyByteSize(), sizeof(SegOp::Properties));
  SegOp::Properties fresh, copy, init;
  init.count = i32Attr(3);
  init.operandSegmentSizes = {1, 2, 1};
  // Storage is constructed by the record.
  alignas(8) char storage1[sizeof(SegOp::Properties)];
  alignas(8) char storage2[sizeof(SegOp::Properties)];
  // The second argument selects the mode: an empty reference gives a record with defaults, so
  // `count` is 7, and a filled one gives a copy of `init`. Both calls must come before the casts
  // below are used, as the buffers hold no object until then.
  name.initOpProperties(PropertyRef(storage1), PropertyRef());
  name.initOpProperties(PropertyRef(storage2), PropertyRef(&init));
  auto &defaulted = *reinterpret_cast<SegOp::Properties *>(storage1);
  auto &copied = *reinterpret_cast<SegOp::Properties *>(storage2);
  EXPECT_EQ(defaulted.count, i32Attr(7));
  EXPECT_EQ(defaulted.operandSegmentSizes, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(copied.count, i32Attr(3));
  EXPECT_EQ(copied.operandSegmentSizes, init.operandSegmentSizes);

  EXPECT_FALSE(name.compareOpProperties(PropertyRef(storage1), PropertyRef(storage2)));
  name.copyOpProperties(PropertyRef(storage1), PropertyRef(storage2));
  EXPECT_TRUE(name.compareOpProperties(PropertyRef(storage1), PropertyRef(storage2)));
  // Equal records must hash alike. Nothing is asserted about the hashes of unequal ones, which may
  // collide.
  EXPECT_EQ(name.hashOpProperties(PropertyRef(storage1)),
            name.hashOpProperties(PropertyRef(storage2)));
  // The destination comes first in the copy above, so `defaulted` now holds {1, 2, 1} and this
  // write makes it {1, 2, 0}, unlike `copied`. Had the copy run the other way, both would hold
  // zeros here and the records would still compare equal.
  defaulted.operandSegmentSizes[2] = 0;
  EXPECT_FALSE(name.compareOpProperties(PropertyRef(storage1), PropertyRef(storage2)));
  (void)fresh, (void)copy;
}

TEST_F(PropertiesTest, OpsWithoutPropertiesAnswerEmpty) {
  RegisteredOperationName name = *RegisteredOperationName::lookup("otest.pair", &ctx);
  EXPECT_EQ(name.getOpPropertyByteSize(), 0u);
  EXPECT_TRUE(name.getAttributeNames().empty());
  EXPECT_EQ(name.getImpl()->getPropertiesTypeID(), TypeID::get<EmptyProperties>());
  auto emit = [&]() { return emitError(*loc); };
  // The hook reached through the name refuses even an empty dictionary, unlike the op class's own
  // conversion further down.
  EXPECT_TRUE(failed(name.setOpPropertiesFromAttribute(
      PropertyRef(), builder.getDictionaryAttr({}), emit)));
  EXPECT_EQ(messages, (std::vector<std::string>{"this operation has empty properties"}));
  EXPECT_TRUE(name.compareOpProperties(PropertyRef(), PropertyRef()));
  EXPECT_EQ(name.hashOpProperties(PropertyRef()), hash_code(0));
  auto pair = builder.create<PairOp>(*loc, a, b);
  EXPECT_FALSE(pair->getPropertiesAsAttribute());
  EXPECT_FALSE(pair->getPropertiesStorage());

  // The op class's own conversion over the empty record accepts only
  // dictionaries, silently without an emitter.
  EmptyProperties empty;
  messages.clear();
  EXPECT_TRUE(succeeded(PairOp::setPropertiesFromAttr(empty, builder.getDictionaryAttr({}),
                                                      emit)));
  EXPECT_TRUE(failed(PairOp::setPropertiesFromAttr(empty, builder.getUnitAttr(), emit)));
  EXPECT_TRUE(failed(PairOp::setPropertiesFromAttr(empty, builder.getUnitAttr(), {})));
  // Two calls failed but only the one with an emitter left a message.
  EXPECT_EQ(messages, (std::vector<std::string>{"expected DictionaryAttr to set properties"}));
}

TEST_F(PropertiesTest, InherentNamesKeepRegistrationOrder) {
  std::vector<std::string> names;
  for (StringAttr name : segName().getAttributeNames())
    names.push_back(name.getValue().str());
  EXPECT_EQ(names, (std::vector<std::string>{"count", "flag", "operandSegmentSizes"}));
  EXPECT_EQ(segName().getTypeID(), TypeID::get<SegOp>());
  EXPECT_EQ(segName().getImpl()->getPropertiesTypeID(), TypeID::get<SegOp::Properties>());
  EXPECT_EQ(&segName().getDialect(), ctx.getLoadedDialect("otest"));
}

TEST_F(PropertiesTest, DictionaryFormRoundTripsThroughTheRecord) {
  // The operands are a, b, b, while the copy below is made over a, b, x. Only the records are
  // compared, so that difference does not matter.
  auto op = builder.create<SegOp>(*loc, i32, a, ValueRange{b, b}, Value());
  op->setAttr("flag", builder.getUnitAttr());
  Attribute dict = op->getPropertiesAsAttribute();
  ASSERT_TRUE(dict);
  OperationState state(*loc, "otest.seg");
  fillSeg(state);
  state.propertiesAttr = dict;
  Operation *copy = Operation::create(state);
  ASSERT_TRUE(copy);
  // Comparing the records as well as the dictionaries checks both directions: attribute to record
  // first, then record back to attribute.
  EXPECT_TRUE(segName().compareOpProperties(copy->getPropertiesStorage(),
                                            op->getPropertiesStorage()));
  EXPECT_EQ(copy->getPropertiesAsAttribute(), dict);
  copy->destroy();
}

//===----------------------------------------------------------------------===//
// Segment sizes from an attribute
//===----------------------------------------------------------------------===//

TEST_F(PropertiesTest, ConvertFromAttributeAcceptsOnlyMatchingI32Arrays) {
  struct Case {
    const char *name;
    Attribute attr;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"matching", builder.getDenseI32ArrayAttr({4, 0, 2}), true, ""},
      {"too short", builder.getDenseI32ArrayAttr({4}), false, "expected 3 elements, but got 1"},
      {"too long", builder.getDenseI32ArrayAttr({1, 1, 1, 1}), false,
       "expected 3 elements, but got 4"},
      {"64-bit", builder.getDenseI64ArrayAttr({1, 1, 1}), false,
       "expected a dense array of 32-bit integers, but got array<i64: 1, 1, 1>"},
      {"null", Attribute(), false, "expected a dense array of 32-bit integers"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // No case uses the value 9, so finding {9, 9, 9} afterwards proves that a failed conversion
    // did not write part of its result.
    int32_t sizes[3] = {9, 9, 9};
    LogicalResult result =
        convertFromAttribute(sizes, c.attr, [&]() { return emitError(*loc); });
    EXPECT_EQ(succeeded(result), c.ok);
    if (c.ok) {
      EXPECT_EQ(ArrayRef<int32_t>(sizes), ArrayRef<int32_t>({4, 0, 2}));
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(ArrayRef<int32_t>(sizes), ArrayRef<int32_t>({9, 9, 9}));
      ASSERT_EQ(messages.size(), 1u);
      // `rfind` from position 0 is a starts-with test. The expected text of the null case is also
      // the beginning of the 64-bit one, which goes on to print the attribute.
      EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
      messages.clear();
      // The same failure is repeated without an emitter: the result must stay a failure, and the
      // list cleared just before must stay empty.
      EXPECT_TRUE(failed(convertFromAttribute(sizes, c.attr, {})));
      EXPECT_TRUE(messages.empty());
    }
  }
}

//===----------------------------------------------------------------------===//
// Registration
//===----------------------------------------------------------------------===//

TEST_F(PropertiesTest, RegisteringANameTwiceStops) {
  auto *dialect = ctx.getLoadedDialect<OTestDialect>();
  // A death test runs its statement in a child process, so the abort does not end the test
  // program.
  EXPECT_DEATH(dialect->registerLater<PairOp>(),
               "fatal error: operation named 'otest.pair' is already registered");
}

TEST_F(PropertiesTest, UnknownNamesGetOneUnregisteredRecord) {
  OperationName first("test.nothing", &ctx);
  OperationName second("test.nothing", &ctx);
  // Two names built separately from the same string compare equal because the context keeps one
  // record for it, even though no dialect registered it.
  EXPECT_EQ(first, second);
  EXPECT_FALSE(first.isRegistered());
  EXPECT_FALSE(first.getRegisteredInfo());
  EXPECT_FALSE(RegisteredOperationName::lookup("test.nothing", &ctx));
  EXPECT_EQ(first.getDialectNamespace(), "test");
  EXPECT_EQ(first.stripDialect(), "nothing");
  // Building a name from a plain string finds the registered record when there is one, so both
  // routes give equal names.
  EXPECT_EQ(OperationName("otest.seg", &ctx), segName());
}

} // namespace
