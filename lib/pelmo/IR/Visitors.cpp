//===- Visitors.cpp - Walking nested ops ----------------------------------===//

#include "pelmo/IR/Visitors.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {

WalkResult detail::walkOps(Block *block, function_ref<WalkResult(Operation *)> callback,
                           WalkOrder order) {
  // The next op is taken before visiting, so a callback may erase the op.
  for (Operation *op = block->empty() ? nullptr : &block->front(); op;) {
    // The op saved here must survive the callback, and ops inserted directly behind the current
    // one are not visited.
    Operation *next = op->getNextNode();
    if (walkOps(op, callback, order).wasInterrupted())
      return WalkResult::interrupt();
    op = next;
  }
  return WalkResult::advance();
}

WalkResult detail::walkOps(Region *region, function_ref<WalkResult(Operation *)> callback,
                           WalkOrder order) {
  for (Block *block = region->empty() ? nullptr : &region->front(); block;) {
    Block *next = block->getNextNode();
    if (walkOps(block, callback, order).wasInterrupted())
      return WalkResult::interrupt();
    block = next;
  }
  return WalkResult::advance();
}

WalkResult detail::walkOps(Operation *op, function_ref<WalkResult(Operation *)> callback,
                           WalkOrder order) {
  if (order == WalkOrder::PreOrder) {
    WalkResult result = callback(op);
    if (result.wasInterrupted())
      return result;
    // A skip leaves out only the regions of this op and becomes an advance, so its siblings are
    // still visited. The op is not touched again on this path, so a pre-order callback that erases
    // it must return skip or interrupt.
    if (result.wasSkipped())
      return WalkResult::advance();
  }
  for (Region &region : op->getRegions())
    if (walkOps(&region, callback, order).wasInterrupted())
      return WalkResult::interrupt();
  // The regions are done by now, so a skip has nothing left to leave out; the block loop tests for
  // interrupts only and goes on.
  if (order == WalkOrder::PostOrder)
    return callback(op);
  return WalkResult::advance();
}

} // namespace pelmo
