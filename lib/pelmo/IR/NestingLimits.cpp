//===- NestingLimits.cpp - The nesting depth of what an op holds ----------===//

#include "pelmo/IR/NestingLimits.h"

#include "pelmo/IR/Block.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Region.h"

#include <algorithm>

using namespace pelmo;

unsigned pelmo::getGenericFormNestingDepth(Operation *op) {
  unsigned deepest = op->getLoc()->getNestingDepth();
  // `<{...}>` and `{...}`: the dictionaries are levels of their own.
  deepest = std::max(deepest, op->getPropertiesNestingDepth());
  if (DictionaryAttr attrs = op->getDiscardableAttrDictionary())
    deepest = std::max(deepest, attrs.getNestingDepth());
  // Each type in `(...) -> (...)`, here and in the ops using the values.
  for (Value result : op->getResults())
    deepest = std::max(deepest, result.getType().getNestingDepth() + 1);
  for (Region &region : op->getRegions())
    for (Block &block : region)
      for (BlockArgument arg : block.getArguments())
        deepest = std::max({deepest, arg.getType().getNestingDepth() + 1,
                            arg.getLoc()->getNestingDepth()});
  return deepest;
}

bool pelmo::exceedsNestingLimit(Operation *op) {
  // An op wraps the values it holds in one level at most, and holds none
  // deeper than the deepest made.
  if (op->getContext()->getDeepestValueNestingDepth() < kMaxValueDepth)
    return false;
  return getGenericFormNestingDepth(op) > kMaxValueDepth;
}
