//===- OperationTest.cpp - Ops, values, uses, attributes, operand edits ---===//

#include "OpTestDialect.h"

#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/Verifier.h"

#include <algorithm>
#include <map>

using namespace pelmo;
using namespace otest;

namespace {

// Fixture that checks an operand link from both ends: expectUsesMatchOperands walks the values'
// use lists and compares them with the ops' operand lists, and operandsOf copies an operand list
// so that it can be compared as a whole. The tests edit ops through one side and look at the
// other.
class OperationTest : public OpTestBase {
protected:
  /// Each value's number of uses must equal its number of appearances among
  /// the operands of `ops` (a broken use list shows up here).
  void expectUsesMatchOperands(ArrayRef<Value> values, ArrayRef<Operation *> ops) {
    // `ops` has to hold each user of the values: a user left out adds to `uses` but not to
    // `appearances`. An op that names a value twice counts twice on both sides, so PairOp(a, a)
    // gives 2 and 2.
    for (Value value : values) {
      size_t appearances = 0;
      for (Operation *op : ops)
        for (Value operand : op->getOperands())
          appearances += operand == value;
      size_t uses = 0;
      for (OpOperand &use : value.getUses()) {
        // Equal counts alone would miss two uses that sit in each other's lists, so the use must
        // also point back at the value whose list holds it.
        EXPECT_EQ(use.get(), value);
        ++uses;
      }
      EXPECT_EQ(uses, appearances);
    }
  }
  std::vector<Value> operandsOf(Operation *op) {
    return std::vector<Value>(op->getOperands().begin(), op->getOperands().end());
  }
};

//===----------------------------------------------------------------------===//
// Results and use lists
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, ResultsBeyondTheInlineOnesKnowTheirOwnerAndNumber) {
  std::vector<Type> types(11, i32);
  // One type differs from the other ten, so a result that reads its neighbour's type is noticed at
  // index 7.
  types[7] = f32;
  Operation *op = createGeneric("test.many", {a}, types);
  ASSERT_EQ(op->getNumResults(), 11u);
  for (unsigned i = 0; i < 11; ++i) {
    OpResult result = op->getResult(i);
    EXPECT_EQ(result.getOwner(), op) << i;
    EXPECT_EQ(result.getResultNumber(), i);
    EXPECT_EQ(result.getType(), types[i]);
    EXPECT_EQ(result.getDefiningOp(), op);
  }
  EXPECT_EQ(op->getResultTypes(), TypeRange(types));
  // Nothing uses the results, so the op may go. An op whose results still have users stops the
  // process, as ErasingAnOpWithUsersStops shows.
  op->destroy();
}

TEST_F(OperationTest, ReplaceAllUsesWithMovesEveryUse) {
  auto p1 = builder.create<PairOp>(*loc, a, a);
  auto p2 = builder.create<PairOp>(*loc, b, a);
  auto sink = builder.create<SinkOp>(*loc, ValueRange{a, p1.getResult(), a});
  // `a` has five uses here: two in p1, one in p2 and two in sink.
  EXPECT_FALSE(a.hasOneUse());

  // The five uses join the one that `b` already has in p2, so `b` ends with six. Operand 1 of sink
  // is p1's result, not `a`, and has to stay where it is.
  a.replaceAllUsesWith(b);
  EXPECT_TRUE(a.use_empty());
  EXPECT_EQ(operandsOf(p1), (std::vector<Value>{b, b}));
  EXPECT_EQ(operandsOf(p2), (std::vector<Value>{b, b}));
  EXPECT_EQ(operandsOf(sink), (std::vector<Value>{b, p1.getResult(), b}));
  expectUsesMatchOperands({a, b, p1.getResult()}, {p1, p2, sink});

  // The only use of p1's result is operand 1 of sink, and p2's result had none before. After the
  // move p2's result therefore has one use, which must still name sink as its owner and 1 as its
  // position.
  p1.getResult().replaceAllUsesWith(p2.getResult());
  EXPECT_TRUE(p1->use_empty());
  EXPECT_TRUE(p2.getResult().hasOneUse());
  EXPECT_EQ(p2.getResult().getUses().begin()->getOwner(), sink.getOperation());
  EXPECT_EQ(p2.getResult().getUses().begin()->getOperandNumber(), 1u);
}

TEST_F(OperationTest, ReplaceUsesWithIfKeepsTheRefusedUses) {
  auto sink1 = builder.create<SinkOp>(*loc, ValueRange{a, a});
  auto sink2 = builder.create<SinkOp>(*loc, ValueRange{a});
  // The exception is the using op, not a single operand: both uses in sink1 move to `b`, while the
  // one in sink2 stays.
  a.replaceAllUsesExcept(b, sink2);
  EXPECT_EQ(operandsOf(sink1), (std::vector<Value>{b, b}));
  EXPECT_EQ(operandsOf(sink2), (std::vector<Value>{a}));
  // The predicate refuses the use it is offered, so `a` keeps the one use in sink2 that the call
  // before left behind.
  a.replaceUsesWithIf(x, [](OpOperand &) { return false; });
  EXPECT_TRUE(a.hasOneUse());
}

//===----------------------------------------------------------------------===//
// Operand edits
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, OperandEditsKeepValuesAndUseLists) {
  enum class Edit { Insert, Erase, Set };
  struct Case {
    const char *name;
    Edit edit;
    // `start` is an operand index. `length` counts the operands to erase or to replace; Insert
    // ignores it, so those rows hold 0.
    unsigned start, length;
    std::vector<int> values;   // indices into {a, b, x}
    std::vector<int> expected; // the operands afterwards
  };
  // Each row starts from the operands {a, b, a}, which are {0, 1, 0} as indices. In "set grows",
  // operand 0 gives way to {2, 2, 1} and the untouched {1, 0} follows, which makes {2, 2, 1, 1,
  // 0}.
  const Case cases[] = {
      {"insert at front", Edit::Insert, 0, 0, {2}, {2, 0, 1, 0}},
      {"insert in middle", Edit::Insert, 2, 0, {2, 2}, {0, 1, 2, 2, 0}},
      {"insert at end", Edit::Insert, 3, 0, {1}, {0, 1, 0, 1}},
      {"erase first", Edit::Erase, 0, 1, {}, {1, 0}},
      {"erase middle two", Edit::Erase, 1, 2, {}, {0}},
      {"set same count", Edit::Set, 1, 1, {2}, {0, 2, 0}},
      {"set grows", Edit::Set, 0, 1, {2, 2, 1}, {2, 2, 1, 1, 0}},
      {"set shrinks", Edit::Set, 0, 3, {1}, {1}},
      {"set to nothing", Edit::Set, 1, 2, {}, {0}},
  };
  // The order fixes what the indices in the table mean: 0 is a, 1 is b, 2 is x.
  Value pool[] = {a, b, x};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Operation *op = createGeneric("test.edit", {a, b, a}, {});
    SmallVector<Value, 4> values;
    for (int v : c.values)
      values.push_back(pool[v]);
    switch (c.edit) {
    case Edit::Insert:
      op->insertOperands(c.start, values);
      break;
    case Edit::Erase:
      op->eraseOperands(c.start, c.length);
      break;
    case Edit::Set:
      op->setOperands(c.start, c.length, values);
      break;
    }
    std::vector<Value> expected;
    for (int v : c.expected)
      expected.push_back(pool[v]);
    EXPECT_EQ(operandsOf(op), expected);
    // An edit shifts the operands behind it, and their numbers must follow: after "insert at
    // front" the old operand 0 has to answer 1.
    for (unsigned i = 0; i < op->getNumOperands(); ++i)
      EXPECT_EQ(op->getOpOperand(i).getOperandNumber(), i);
    // All three pool values are passed, also those the edit removed, so a use that was dropped
    // from the op but left in a list is found.
    expectUsesMatchOperands({a, b, x}, {op});
    // Destroying the op has to unlink its remaining uses. The next case relies on that too, since
    // it counts the uses of the same three values from zero.
    op->destroy();
    EXPECT_TRUE(a.use_empty() && b.use_empty() && x.use_empty());
  }
}

TEST_F(OperationTest, OperandsMovedOutOfLineStayRegisteredAsUses) {
  // Starting from one operand, and from none with regions before the
  // operand room (the narrowest room the out-of-line address must fit in).
  struct Case {
    const char *name;
    std::vector<Value> initial;
    unsigned numRegions;
  };
  const Case cases[] = {{"one operand", {a}, 0}, {"no operand, two regions", {}, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Operation *op = createGeneric("test.grow", c.initial, {}, c.numRegions);
    // One operand at a time, so that a move to larger storage meets operands already linked into
    // use lists. Even steps add x and odd steps b, so the first one added is x.
    for (int i = 0; i < 20; ++i)
      op->insertOperands(op->getNumOperands(), {i % 2 ? b : x});
    // Insertion views the op's own operands while they move.
    op->insertOperands(0, op->getOperands());
    // Inserting the op's own operands doubles them: 1 + 20 = 21 becomes 42, and 0 + 20 becomes 40.
    size_t expectedCount = 2 * (c.initial.size() + 20);
    ASSERT_EQ(op->getNumOperands(), expectedCount);
    expectUsesMatchOperands({a, b, x}, {op});
    EXPECT_EQ(op->getOperand(0), c.initial.empty() ? x : a);
    // The second copy starts halfway, at index 21 or 20, and must begin with the same value as the
    // first. A view read after its operands had moved would show up here.
    EXPECT_EQ(op->getOperand(unsigned(expectedCount / 2)), c.initial.empty() ? x : a);
    EXPECT_EQ(op->getNumRegions(), c.numRegions);
    // With the operands erased the op itself still exists, so x must lose its uses through the
    // erase and not through the destroy that follows.
    op->eraseOperands(0, op->getNumOperands());
    EXPECT_TRUE(x.use_empty());
    op->destroy();
    EXPECT_TRUE(b.use_empty());
  }
}

TEST_F(OperationTest, MutableOperandRangeKeepsSegmentSizesInStep) {
  struct Case {
    const char *name;
    std::function<void(MutableOperandRange)> edit;
    std::array<int32_t, 3> sizes;
    unsigned numOperands;
  };
  // The edits see only the middle segment, which starts as {b, b, a}. Erasing index 1 leaves two
  // there and 1 + 2 + 1 = 4 operands; appending two gives 1 + 5 + 1 = 7. The sizes in a row add up
  // to its operand count.
  const Case cases[] = {
      {"erase one index", [&](MutableOperandRange r) { r.erase(1); }, {1, 2, 1}, 4},
      {"append two", [&](MutableOperandRange r) { r.append({b, b}); }, {1, 5, 1}, 7},
      {"assign one", [&](MutableOperandRange r) { r.assign(x); }, {1, 1, 1}, 3},
      {"clear", [&](MutableOperandRange r) { r.clear(); }, {1, 0, 1}, 2},
      {"assign same count", [&](MutableOperandRange r) { r.assign({x, x, x}); }, {1, 3, 1}, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null offset makes the last segment 1 long. With a null Value it is 0, as the {1, 1, 0}
    // in AttrDictionaryMergesInherentAndDiscardableSorted shows.
    Value offset = x;
    auto op = builder.create<SegOp>(*loc, i32, a, ValueRange{b, b, a}, offset);
    ASSERT_EQ(op.getSizes(), ArrayRef<int32_t>({1, 3, 1}));
    c.edit(op.getIndicesMutable());
    EXPECT_EQ(op.getSizes(), ArrayRef<int32_t>(c.sizes));
    ASSERT_EQ(op->getNumOperands(), c.numOperands);
    // The first and last operands belong to the neighbouring segments, so an edit that reached
    // past its own range would change them. After "clear" they are the only two left, at 0 and 1.
    EXPECT_EQ(op->getOperand(0), a);
    EXPECT_EQ(op->getOperand(c.numOperands - 1), offset);
    // The sizes seen through the inherent attribute agree with the record.
    auto sizes = dyn_cast<DenseI32ArrayAttr>(op->getAttr("operandSegmentSizes"));
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes.asArrayRef(), ArrayRef<int32_t>(c.sizes));
    EXPECT_TRUE(succeeded(verify(op)));
    op->erase();
  }
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, SetAttrRoutesInherentNamesToTheRecord) {
  auto op = builder.create<SegOp>(*loc, i32, a, ValueRange{}, Value());
  auto five = builder.getI32IntegerAttr(5);

  // `count` is an inherent name of this op, so the value goes to the properties record, and the
  // discardable attributes must not get a second copy.
  op->setAttr("count", five);
  EXPECT_EQ(op.getProperties().count, five);
  EXPECT_FALSE(op->getDiscardableAttr("count"));

  // `note` is not an inherent name. It is kept with the discardable attributes, and getAttr finds
  // it there as well.
  op->setAttr("note", builder.getUnitAttr());
  EXPECT_TRUE(op->getDiscardableAttr("note"));
  EXPECT_EQ(op->getAttr("note"), builder.getUnitAttr());

  // The kind test of the slot empties it on a wrong kind.
  op->setAttr("count", builder.getUnitAttr());
  EXPECT_FALSE(op.getProperties().count);
  // The value of the wrong kind must not end up as a discardable attribute either, or the name
  // would exist in two places.
  EXPECT_FALSE(op->getDiscardableAttr("count"));

  op->setAttr("flag", builder.getUnitAttr());
  EXPECT_TRUE(op.getProperties().flag);
  // The record shows the flag as a truth value, yet removeAttr hands back the unit attribute it
  // was set with, as it does for a discardable one.
  EXPECT_EQ(op->removeAttr("flag"), builder.getUnitAttr());
  EXPECT_FALSE(op.getProperties().flag);
  EXPECT_FALSE(op->getAttr("flag"));
  EXPECT_EQ(op->removeAttr("note"), builder.getUnitAttr());
  EXPECT_FALSE(op->getAttr("note"));
}

TEST_F(OperationTest, AttrDictionaryMergesInherentAndDiscardableSorted) {
  auto op = builder.create<SegOp>(*loc, i32, a, ValueRange{b}, Value());
  // Set in reverse order, so that the sorted names below cannot come from the order of insertion.
  op->setAttr("zeta", builder.getUnitAttr());
  op->setAttr("alpha", builder.getI64IntegerAttr(1));
  DictionaryAttr all = op->getAttrDictionary();
  std::vector<std::string> names;
  for (const NamedAttribute &attr : all)
    names.push_back(attr.getNameStr().str());
  // `count` is listed though this test does not set it: it comes with the op as built. The flag
  // was not set and has no entry. Only zeta and alpha are discardable, hence the size of 2 below.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "count", "operandSegmentSizes", "zeta"}));
  EXPECT_EQ(op->getDiscardableAttrDictionary().size(), 2u);
  auto sizes = dyn_cast<DenseI32ArrayAttr>(all.get("operandSegmentSizes"));
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes.asArrayRef(), ArrayRef<int32_t>({1, 1, 0}));
}

TEST_F(OperationTest, UnregisteredOpsKeepAttributesDiscardableAndPropertiesWhole) {
  OperationState state(*loc, "test.unknown");
  state.addAttribute("count", builder.getI32IntegerAttr(3));
  state.propertiesAttr = builder.getDictionaryAttr(
      {builder.getNamedAttr("p", builder.getUnitAttr())});
  Operation *op = Operation::create(state);
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->isRegistered());
  EXPECT_EQ(op->getDiscardableAttr("count"), builder.getI32IntegerAttr(3));
  EXPECT_EQ(op->getPropertiesAsAttribute(), state.propertiesAttr);
  // No registered definition says that `count` is inherent, so the answer is an empty optional and
  // the attribute stays with the discardable ones.
  EXPECT_FALSE(op->getInherentAttr("count").has_value());
  op->destroy();
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, OpErrorsStartWithTheQuotedOpName) {
  auto op = builder.create<PairOp>(fileLoc(3), a, b);
  op->emitOpError("went wrong: ") << 42;
  op->emitOpError();
  op->emitError("plain");
  // emitOpError writes its prefix even when no text follows, which leaves a trailing blank;
  // emitError adds no prefix.
  EXPECT_EQ(messages, (std::vector<std::string>{"'otest.pair' op went wrong: 42",
                                                "'otest.pair' op ", "plain"}));
}

//===----------------------------------------------------------------------===//
// Blocks, order, walking, cloning
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, OrderInBlockFollowsInsertionsAnywhere) {
  auto first = builder.create<PairOp>(*loc, a, b);
  auto last = builder.create<PairOp>(*loc, a, b);
  // The order is asked once before the later insertions, so an answer kept from this moment and
  // not brought up to date would fail in the loop below.
  EXPECT_TRUE(first->isBeforeInBlock(last));
  builder.setInsertionPoint(first);
  auto front = builder.create<PairOp>(*loc, a, b);
  builder.setInsertionPointAfter(first);
  auto middle = builder.create<PairOp>(*loc, a, b);
  Operation *order[] = {front, first, middle, last};
  // All 16 pairs are asked. The four with i == j expect false: an op is not before itself.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(order[i]->isBeforeInBlock(order[j]), i < j) << i << " " << j;
  // The order is now last, front, first, middle, so a move has to renew the answers just as an
  // insertion does.
  last->moveBefore(front);
  EXPECT_TRUE(last->isBeforeInBlock(front));
  EXPECT_EQ(&entry->front(), last.getOperation());
}

TEST_F(OperationTest, WalkVisitsNestedOpsInTheRequestedOrder) {
  auto p = builder.create<PairOp>(*loc, a, b);
  builder.create<func::ReturnOp>(*loc);
  std::vector<std::string> post, pre;
  module->walk([&](Operation *op) { post.push_back(op->getName().getStringRef().str()); });
  module->walk<WalkOrder::PreOrder>(
      [&](Operation *op) { pre.push_back(op->getName().getStringRef().str()); });
  EXPECT_EQ(post, (std::vector<std::string>{"otest.pair", "func.return", "func.func",
                                            "builtin.module"}));
  EXPECT_EQ(pre, (std::vector<std::string>{"builtin.module", "func.func", "otest.pair",
                                           "func.return"}));
  int pairs = 0;
  // The parameter type of the callback selects the ops: a callback that takes PairOp is not called
  // for the other three.
  module->walk([&](PairOp) { ++pairs; });
  EXPECT_EQ(pairs, 1);
  int visited = 0;
  // Without a template argument the walk is post-order, so the pair comes first and the interrupt
  // there leaves `visited` at 1. In pre-order the module and the function would come before it,
  // making 3.
  WalkResult result = module->walk([&](Operation *op) {
    ++visited;
    return op == p.getOperation() ? WalkResult::interrupt() : WalkResult::advance();
  });
  EXPECT_TRUE(result.wasInterrupted());
  EXPECT_EQ(visited, 1);
}

TEST_F(OperationTest, CloneRemapsValuesDefinedInsideAndKeepsOutsideOnes) {
  auto p = builder.create<PairOp>(*loc, a, b);
  auto sum = builder.create<PairOp>(*loc, p.getResult(), a);
  (void)sum;
  builder.create<func::ReturnOp>(*loc);
  IRMapping mapper;
  Operation *copy = function->clone(mapper);
  auto copied = cast<func::FuncOp>(copy);
  Block &newEntry = copied.front();
  ASSERT_EQ(newEntry.getNumArguments(), 3u);
  auto newP = cast<PairOp>(&newEntry.front());
  auto newSum = cast<PairOp>(newP->getNextNode());
  // `a` is an argument of the function itself, so the copy must use its own argument 0; an operand
  // still pointing at the old block would keep the two functions tied together.
  EXPECT_EQ(newP->getOperand(0), newEntry.getArgument(0));
  EXPECT_EQ(newSum->getOperand(0), newP.getResult());
  EXPECT_EQ(mapper.lookup(p.getResult()), newP.getResult());
  EXPECT_EQ(copied.getSymName(), "f");
  EXPECT_EQ(copied.getFunctionType(), function.getFunctionType());
  // The old body is untouched.
  EXPECT_EQ(sum->getOperand(0), p.getResult());
  // Nothing here puts the copy into a block, so the test has to free it.
  copy->destroy();
}

TEST_F(OperationTest, ErasingAnOpWithUsersStops) {
  auto p = builder.create<PairOp>(*loc, a, b);
  builder.create<SinkOp>(*loc, ValueRange{p.getResult()});
  // The statement runs in a child process, so the op and its user are still intact in this one
  // afterwards.
  EXPECT_DEATH(p->erase(), "'otest.pair' destroyed while its results still have uses");
}

//===----------------------------------------------------------------------===//
// Folding and interfaces
//===----------------------------------------------------------------------===//

TEST_F(OperationTest, FoldHookAppendsAttributesAndRecognisesInPlaceFolds) {
  auto op = builder.create<FoldOp>(*loc, a);
  Attribute seven = builder.getI32IntegerAttr(7);
  SmallVector<OpFoldResult, 1> results;
  // The list holds one constant per operand, and a null Attribute stands for an operand that is
  // not constant. This op folds to the constant it is given.
  ASSERT_TRUE(succeeded(op->fold({seven}, results)));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].get<Attribute>(), seven);

  results.clear();
  EXPECT_TRUE(failed(op->fold({Attribute()}, results)));
  EXPECT_TRUE(results.empty());

  op->setAttr("inplace", builder.getUnitAttr());
  // Success with an empty list means that the op was changed in place and there is nothing to
  // replace it with, so callers have to look at both.
  EXPECT_TRUE(succeeded(op->fold({Attribute()}, results)));
  EXPECT_TRUE(results.empty());

  // Ops without a folder fail and leave the list alone.
  auto pair = builder.create<PairOp>(*loc, a, b);
  // The list is filled beforehand, so a failing fold that cleared it or added to it would change
  // the size.
  results.push_back(seven);
  EXPECT_TRUE(failed(pair->fold({Attribute(), Attribute()}, results)));
  EXPECT_EQ(results.size(), 1u);

  // The record's folder bit agrees: callers skip folding where it is clear.
  EXPECT_TRUE(op->getName().hasFolder());
  EXPECT_FALSE(pair->getName().hasFolder());
  EXPECT_FALSE(OperationName("otest.unknown", &ctx).hasFolder());
}

TEST_F(OperationTest, InterfacesAreFoundThroughTheTraitList) {
  auto infer = builder.create<InferOp>(*loc, ValueRange{x});
  auto load = builder.create<LoadOp>(*loc, i32, a);
  auto pair = builder.create<PairOp>(*loc, a, b);

  EXPECT_TRUE(dyn_cast<InferTypeOpInterface>(infer.getOperation()));
  EXPECT_FALSE(dyn_cast<InferTypeOpInterface>(pair.getOperation()));
  EXPECT_TRUE(infer->hasTrait<InferTypeOpInterface::Trait>());
  EXPECT_TRUE(infer->hasTrait<OpTrait::OpInvariants>());
  EXPECT_FALSE(load->hasTrait<InferTypeOpInterface::Trait>());

  EXPECT_TRUE(isPure(infer));
  EXPECT_FALSE(isPure(load));
  EXPECT_FALSE(isMemoryEffectFree(pair));
  EXPECT_TRUE(wouldOpBeTriviallyDead(infer));
  EXPECT_FALSE(wouldOpBeTriviallyDead(load));

  SmallVector<MemoryEffects::EffectInstance, 2> effects;
  // One effect is already in the list, so getEffects has to append: 1 + 2 makes 3, and the load's
  // own effects start at index 1.
  effects.emplace_back(MemoryEffects::Allocate::get());
  cast<MemoryEffectOpInterface>(load.getOperation()).getEffects(effects);
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[1].getEffect(), MemoryEffects::Read::get());
  EXPECT_EQ(effects[1].getOpOperand(), &load->getOpOperand(0));
  EXPECT_EQ(effects[1].getValue(), a);
  EXPECT_EQ(effects[1].getResource(), SideEffects::DefaultResource::get());
  EXPECT_EQ(effects[1].getStage(), 0);
  EXPECT_FALSE(effects[1].getEffectOnFullRegion());
  EXPECT_EQ(effects[2].getEffect(), MemoryEffects::Write::get());
  EXPECT_FALSE(effects[2].getValue());
  EXPECT_TRUE(isa<MemoryEffects::Effect>(effects[2].getEffect()));
}

TEST_F(OperationTest, ShapeReificationDefaultsAndViews) {
  auto view = builder.create<ViewOp>(*loc, a);
  auto iface = cast<ReifyRankedShapedTypeOpInterface>(view.getOperation());
  // No whole-shape answer: the per-result query fails without a message.
  EXPECT_TRUE(failed(iface.reifyShapeOfResult(builder, 0)));
  EXPECT_TRUE(messages.empty());

  view->setAttr("size", builder.getIndexAttr(4));
  FailureOr<SmallVector<OpFoldResult, 4>> shape = iface.reifyShapeOfResult(builder, 0);
  ASSERT_TRUE(succeeded(shape));
  ASSERT_EQ(shape->size(), 1u);
  EXPECT_EQ((*shape)[0].get<Attribute>(), builder.getIndexAttr(4));
  FailureOr<OpFoldResult> dim = iface.reifyDimOfResult(builder, 0, 0);
  ASSERT_TRUE(succeeded(dim));
  EXPECT_EQ(dim->get<Attribute>(), builder.getIndexAttr(4));

  // The op has one result, so 1 is just past the end and -1 before the start. Both are reported,
  // unlike the missing answer above, which fails silently.
  for (int bad : {1, -1}) {
    messages.clear();
    EXPECT_TRUE(failed(iface.reifyShapeOfResult(builder, bad)));
    EXPECT_EQ(messages, (std::vector<std::string>{"'otest.view' op invalid result index"}));
  }

  auto viewLike = cast<ViewLikeOpInterface>(view.getOperation());
  EXPECT_EQ(viewLike.getViewSource(), a);
  EXPECT_EQ(viewLike.getViewDest(), view->getResult(0));
}

TEST_F(OperationTest, SimpleOpStaysWithinItsMemoryBudget) {
  // One allocation: result, op, two operands (no properties record).
  size_t bytes = sizeof(detail::InlineOpResult) + sizeof(Operation) + 2 * sizeof(OpOperand);
  EXPECT_LT(bytes, 200u);
}

} // namespace
