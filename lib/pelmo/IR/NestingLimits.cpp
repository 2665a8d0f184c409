//===- NestingLimits.cpp - The nesting depth of what an op holds ----------===//

#include "pelmo/IR/NestingLimits.h"

#include "pelmo/IR/Block.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Operation.h"
#include "pelmo/IR/Region.h"

#include <algorithm>

using namespace pelmo;

/// Null where the IR is malformed (a null operand): the verifier reports
/// that, and the measure only skips it.
static unsigned depthOf(Type type) { return type ? type.getNestingDepth() : 0; }

unsigned pelmo::getGenericFormNestingDepth(Operation *op) {
  unsigned deepest = op->getLoc()->getNestingDepth();
  // `<{...}>` and `{...}`: the dictionaries are levels of their own.
  deepest = std::max(deepest, op->getPropertiesNestingDepth());
  if (DictionaryAttr attrs = op->getDiscardableAttrDictionary())
    deepest = std::max(deepest, attrs.getNestingDepth());
  // `: (operand types) -> (result types)` is one function type.
  unsigned deepestType = 0;
  for (Value operand : op->getOperands())
    if (operand)
      deepestType = std::max(deepestType, depthOf(operand.getType()));
  for (Value result : op->getResults())
    deepestType = std::max(deepestType, depthOf(result.getType()));
  deepest = std::max(deepest, deepestType + 1);
  // Block arguments print their types and locations as they are.
  for (Region &region : op->getRegions())
    for (Block &block : region)
      for (BlockArgument arg : block.getArguments())
        deepest = std::max({deepest, depthOf(arg.getType()),
                            arg.getLoc()->getNestingDepth()});
  return deepest;
}
