//===- OpWorklistTest.cpp - The canonicaliser's worklist ------------------===//
//
// The worklist keeps an op's table entry after the op is popped or removed,
// and tells a waiting op by its stack slot. The cases below push, pop and
// remove in the orders the driver produces (an op pushed again after its
// pop, removed after its slot was reused, an address reused by a new op)
// and check what comes out against a plain model. The worklist never looks
// at the ops, so made-up addresses stand in for them.
//
//===----------------------------------------------------------------------===//

#include "../../lib/pelmo/Rewrite/OpWorklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

Operation *fakeOp(int n) {
  // Spaced like real ops, so that neighbours share probe runs.
  return reinterpret_cast<Operation *>(uintptr_t(0x10000) + uintptr_t(n) * 64);
}

/// The same contract the obvious way: a vector searched linearly.
class ModelWorklist {
public:
  void push(Operation *op) {
    if (std::find(ops.begin(), ops.end(), op) == ops.end())
      ops.push_back(op);
  }
  Operation *pop() {
    if (ops.empty())
      return nullptr;
    Operation *op = ops.back();
    ops.pop_back();
    return op;
  }
  void remove(Operation *op) {
    auto it = std::find(ops.begin(), ops.end(), op);
    if (it != ops.end())
      ops.erase(it);
  }
  size_t size() const { return ops.size(); }

private:
  std::vector<Operation *> ops;
};

struct Case {
  const char *name;
  int fill;
  // 'u' n: push, 'p': pop, 'r' n: remove.
  std::vector<std::pair<char, int>> steps;
};

TEST(OpWorklistTest, AgreesWithTheModel) {
  const Case cases[] = {
      {"plain pops in fill order", 4, {{'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"a waiting op is not pushed twice", 3, {{'u', 1}, {'u', 2}, {'p', 0}, {'p', 0}}},
      {"pushed again after its pop", 3, {{'p', 0}, {'u', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"removed while waiting", 4, {{'r', 2}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"removed after its pop, slot reused by another",
       3,
       {{'p', 0}, {'u', 7}, {'r', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"popped, slot refilled, pushed again",
       2,
       {{'p', 0}, {'u', 5}, {'u', 1}, {'u', 1}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"removed then pushed (a new op at the same address)",
       3,
       {{'r', 1}, {'u', 1}, {'p', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"remove of an op never pushed", 2, {{'r', 9}, {'p', 0}, {'p', 0}}},
      {"the op just popped removed, then a waiting one",
       4,
       {{'p', 0}, {'r', 0}, {'r', 2}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"an op popped earlier removed, then pushed again",
       3,
       {{'p', 0}, {'p', 0}, {'r', 0}, {'u', 0}, {'r', 1}, {'p', 0}, {'p', 0}}},
      {"the op just popped pushed again, then removed",
       3,
       {{'p', 0}, {'u', 0}, {'r', 0}, {'p', 0}, {'p', 0}, {'p', 0}}},
      {"a push drops the popped ops; the last one removed after it",
       3,
       {{'p', 0}, {'u', 8}, {'r', 0}, {'p', 0}, {'u', 0}, {'p', 0}, {'p', 0}}},
      {"pops over removed slots, then the op popped removed",
       4,
       {{'r', 1}, {'p', 0}, {'p', 0}, {'r', 2}, {'u', 2}, {'p', 0}, {'p', 0}}},
      {"many new ops grow the table",
       2,
       {{'u', 10}, {'u', 11}, {'u', 12}, {'u', 13}, {'u', 14}, {'u', 15}, {'u', 16},
        {'u', 17}, {'u', 18}, {'u', 19}, {'r', 13}, {'p', 0}, {'u', 13}, {'p', 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OpWorklist worklist;
    ModelWorklist model;
    std::vector<Operation *> fill;
    for (int i = 0; i < c.fill; ++i)
      fill.push_back(fakeOp(i));
    // The model gets the fill pushed in reverse, so that it pops in order.
    for (auto it = fill.rbegin(); it != fill.rend(); ++it)
      model.push(*it);
    worklist.assignInPopOrder(fill);
    EXPECT_TRUE(fill.empty());
    ASSERT_EQ(worklist.size(), model.size());
    for (auto [kind, n] : c.steps) {
      switch (kind) {
      case 'u':
        worklist.push(fakeOp(n));
        model.push(fakeOp(n));
        break;
      case 'r':
        worklist.remove(fakeOp(n));
        model.remove(fakeOp(n));
        break;
      default:
        EXPECT_EQ(worklist.pop(), model.pop());
        break;
      }
      EXPECT_EQ(worklist.size(), model.size());
      EXPECT_EQ(worklist.empty(), model.size() == 0);
    }
    // Whatever is left comes out in the same order.
    while (Operation *op = model.pop())
      EXPECT_EQ(worklist.pop(), op);
    EXPECT_EQ(worklist.pop(), nullptr);
  }
}

TEST(OpWorklistTest, RefillForgetsTheLastIteration) {
  OpWorklist worklist;
  std::vector<Operation *> ops = {fakeOp(0), fakeOp(1)};
  worklist.assignInPopOrder(ops);
  worklist.push(fakeOp(2));
  EXPECT_EQ(worklist.pop(), fakeOp(2));
  ops = {fakeOp(2), fakeOp(3)};
  worklist.assignInPopOrder(ops);
  worklist.push(fakeOp(2));
  EXPECT_EQ(worklist.size(), 2u);
  EXPECT_EQ(worklist.pop(), fakeOp(2));
  EXPECT_EQ(worklist.pop(), fakeOp(3));
  EXPECT_EQ(worklist.pop(), nullptr);
  worklist.clear();
  EXPECT_TRUE(worklist.empty());
  worklist.push(fakeOp(0));
  EXPECT_EQ(worklist.pop(), fakeOp(0));
}

} // namespace
