//===- Verifier.cpp - Checking ops for well-formedness --------------------===//
//
// Per op: no null operand (every later check may read operand types), then
// discardable dialect attributes, then the registered checks
// (structural traits in declared order, generated checks, hand-written
// verifier), then operand dominance, entry blocks and block terminators;
// nested ops are verified whatever the outcome; region invariants run last,
// only when the op and everything nested in it passed. Nothing is allocated on success.
//
//===----------------------------------------------------------------------===//

#include "pelmo/IR/Verifier.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/NestingLimits.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/PelmoContext.h"

namespace pelmo {

namespace {

enum class UseCheck { Ok, NotDominated, OutsideIsolatedRegion };

/// Whether the definition of `value` is visible at `user`. Inside a block a
/// result must be defined before the use (or before the user's ancestor in
/// that block); across blocks of one region nothing more is checked. Uses
/// may not reach out of an op that is isolated from above.
UseCheck checkUse(Value value, Operation *user) {
  // One test of the value's kind gives both the defining op and its block.
  Operation *defOp = nullptr;
  Block *defBlock;
  if (auto result = dyn_cast<OpResult>(value)) {
    defOp = result.getOwner();
    defBlock = defOp->getBlock();
  } else {
    defBlock = cast<BlockArgument>(value).getOwner();
  }
  if (!defBlock)
    return UseCheck::NotDominated;

  // Most uses are in the defining block, which needs no region.
  Operation *ancestor = user;
  while (ancestor->getBlock() != defBlock) {
    Block *block = ancestor->getBlock();
    if (!block)
      return UseCheck::NotDominated;
    Region *defRegion = defBlock->getParent();
    if (defRegion && block->getParent() == defRegion)
      return UseCheck::Ok;
    Operation *parent = ancestor->getParentOp();
    if (!parent)
      return UseCheck::NotDominated;
    if (parent->hasTrait<OpTrait::IsolatedFromAbove>())
      return UseCheck::OutsideIsolatedRegion;
    ancestor = parent;
  }
  if (!defOp)
    return UseCheck::Ok;
  if (ancestor == defOp || !defOp->isBeforeInBlock(ancestor))
    return UseCheck::NotDominated;
  return UseCheck::Ok;
}

class OperationVerifier {
public:
  explicit OperationVerifier(bool recursive) : recursive(recursive) {}

  /// True when `op` and everything nested in it verified. `nested` is set
  /// for ops inside the root, whose operands are checked for dominance.
  bool verifyOperation(Operation &op, bool nested);

private:
  bool verifyOwnChecks(Operation &op, bool nested);
  /// Reports values nested deeper than text and bytecode read.
  bool reportNestingDepth(Operation &op);
  /// The dialect checks of `ns.x` attributes among `attrs`.
  bool verifyDiscardableAttrs(Operation &op, DictionaryAttr attrs);
  /// Whether the context accepts an op of no registered kind (one of a
  /// dialect it does not know); reports if not.
  bool verifyUnregistered(Operation &op);
  /// Reports the first null operand: no check of any op may meet one.
  bool verifyNoNullOperand(Operation &op);
  bool verifyOperands(Operation &op);
  /// Reports operand `index` failing `check`; false unless it is Ok.
  bool reportOperand(Operation &op, unsigned index, Value operand, UseCheck check);
  /// No branch may target the entry block of a region: the text form has
  /// no label for it.
  bool verifyEntryBlocks(Operation &op);
  bool verifyBlockTerminators(Operation &op);

  bool recursive;
};

bool OperationVerifier::verifyOperation(Operation &op, bool nested) {
  bool opOk = verifyOwnChecks(op, nested);
  // Most ops have no regions: their terminator check would ask for a trait
  // only to find nothing to look at.
  if (opOk && op.getNumRegions() != 0)
    opOk = verifyEntryBlocks(op) && verifyBlockTerminators(op);

  bool nestedOk = true;
  if (recursive)
    for (Region &region : op.getRegions())
      for (Block &block : region)
        for (Operation &inner : block)
          nestedOk &= verifyOperation(inner, /*nested=*/true);

  if (opOk && nestedOk && op.isRegistered())
    opOk = succeeded(op.getName().verifyRegionInvariants(&op));
  return opOk && nestedOk;
}

bool OperationVerifier::verifyOwnChecks(Operation &op, bool nested) {
  // The rare cases are calls, which keeps this small enough to inline into
  // the walk.
  if (!verifyNoNullOperand(op))
    return false;
  // IR made from C++ may nest beyond what the readers accept; printed or
  // written out, it would not read back.
  if (exceedsNestingLimit(&op))
    return reportNestingDepth(op);
  if (DictionaryAttr discardable = op.getDiscardableAttrDictionary())
    if (!verifyDiscardableAttrs(op, discardable))
      return false;
  if (!op.isRegistered()) {
    if (!verifyUnregistered(op))
      return false;
  } else if (failed(op.getName().verifyInvariants(&op))) {
    return false;
  }
  return !nested || verifyOperands(op);
}

bool OperationVerifier::reportNestingDepth(Operation &op) {
  op.emitOpError() << "nests values " << getGenericFormNestingDepth(&op)
                   << " levels deep in its generic form, more than the " << kMaxValueDepth
                   << " that text and bytecode read";
  return false;
}

bool OperationVerifier::verifyDiscardableAttrs(Operation &op, DictionaryAttr attrs) {
  // Discardable attributes named `ns.x` are checked by dialect `ns`.
  for (const NamedAttribute &attr : attrs.getValue()) {
    StringRef attrName = attr.getNameStr();
    size_t dot = attrName.find('.');
    if (dot == StringRef::npos)
      continue;
    if (Dialect *dialect = op.getContext()->getLoadedDialect(StringRef(attrName.data(), dot)))
      if (failed(dialect->verifyOperationAttribute(&op, attr)))
        return false;
  }
  return true;
}

bool OperationVerifier::verifyUnregistered(Operation &op) {
  PelmoContext *context = op.getContext();
  StringRef name = op.getName().getStringRef();
  StringRef ns = op.getName().getDialectNamespace();
  // A known dialect decides about names it does not register, also where
  // unknown dialects are accepted, so that a typo does not pass. A registered
  // dialect counts as known before it is loaded, as it does for the readers.
  if (Dialect *dialect = context->getOrLoadDialectOfOperation(name)) {
    if (dialect->allowsUnknownOperations())
      return true;
    op.emitError("unregistered operation '")
        << name << "' found in dialect ('" << ns
        << "') that does not allow unknown operations";
    return false;
  }
  if (context->allowsUnregisteredDialects())
    return true;
  op.emitError("operation '")
      << name << "' of unregistered dialect ('" << ns
      << "') is not allowed; allow unregistered dialects to accept it";
  return false;
}

bool OperationVerifier::verifyNoNullOperand(Operation &op) {
  OperandRange operands = op.getOperands();
  for (unsigned i = 0, e = unsigned(operands.size()); i < e; ++i)
    if (!operands[i]) {
      op.emitOpError("operand #") << i << " is null";
      return false;
    }
  return true;
}

bool OperationVerifier::verifyOperands(Operation &op) {
  // The operand storage is found once, not per operand; the reports are a
  // call of their own.
  OperandRange operands = op.getOperands();
  for (unsigned i = 0, e = unsigned(operands.size()); i < e; ++i) {
    Value operand = operands[i];
    UseCheck check = checkUse(operand, &op);
    if (check != UseCheck::Ok)
      return reportOperand(op, i, operand, check);
  }
  return true;
}

bool OperationVerifier::reportOperand(Operation &op, unsigned index, Value operand,
                                      UseCheck check) {
  switch (check) {
  case UseCheck::Ok:
    return true;
  case UseCheck::NotDominated: {
    InFlightDiagnostic diag = op.emitError("operand #");
    diag << index << " does not dominate this use";
    diag.attachNote(operand.getLoc()) << "operand defined here";
    return false;
  }
  case UseCheck::OutsideIsolatedRegion: {
    InFlightDiagnostic diag = op.emitError("using value defined outside the region");
    diag.attachNote(operand.getLoc()) << "value defined here";
    return false;
  }
  }
  return false;
}

bool OperationVerifier::verifyEntryBlocks(Operation &op) {
  for (unsigned i = 0, e = op.getNumRegions(); i < e; ++i) {
    Region &region = op.getRegion(i);
    if (region.empty() || region.front().hasNoPredecessors())
      continue;
    InFlightDiagnostic diag = op.emitOpError("entry block of region #");
    diag << i << " may not have predecessors";
    diag.attachNote(region.front().getFirstUse()->getOwner()->getLoc())
        << "branch to the entry block here";
    return false;
  }
  return true;
}

bool OperationVerifier::verifyBlockTerminators(Operation &op) {
  // Ops of unknown dialects may or may not need terminators.
  if (!op.isRegistered() || op.hasTrait<OpTrait::NoTerminator>())
    return true;
  for (Region &region : op.getRegions()) {
    for (Block &block : region) {
      if (block.empty()) {
        op.emitOpError("empty block: expect at least a terminator");
        return false;
      }
      Operation &last = block.back();
      if (last.isRegistered() && !last.hasTrait<OpTrait::IsTerminator>()) {
        last.emitError("block with no terminator, has '")
            << last.getName().getStringRef() << "' last";
        return false;
      }
    }
  }
  return true;
}

} // namespace

LogicalResult verify(Operation *op, bool verifyRecursively) {
  OperationVerifier verifier(verifyRecursively);
  return success(verifier.verifyOperation(*op, /*nested=*/false));
}

} // namespace pelmo
