//===- Operation.h - The generic op ------------------------------*- C++ -*-===//
//
// An Operation is one allocation: its results in front of the object, then
// the object, then its properties record, successor operands, regions and
// operands. Nothing else is allocated per op unless operands are added beyond
// the count it was created with.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_OPERATION_H
#define PELMO_IR_OPERATION_H

#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/Region.h"
#include "pelmo/IR/Visitors.h"

#include <cstring>
#include <optional>

namespace pelmo {

class IRMapping;
class OpPrintingFlags;

class alignas(8) Operation {
public:
  //===--------------------------------------------------------------------===//
  // Creation and destruction
  //===--------------------------------------------------------------------===//

  /// Creates an op from `state`: its properties record (copied, or empty),
  /// then the attribute-list entries with inherent names applied through the
  /// record's setInherentAttr (the rest stay discardable), then defaults,
  /// then `state.propertiesAttr` if set. Returns null (after reporting at the
  /// state's location) when that last conversion fails.
  static Operation *create(const OperationState &state);
  static Operation *create(Location location, OperationName name,
                           TypeRange resultTypes, ValueRange operands,
                           NamedAttrList &&attributes, PropertyRef properties,
                           BlockRange successors, unsigned numRegions);
  static Operation *create(Location location, OperationName name,
                           TypeRange resultTypes, ValueRange operands,
                           DictionaryAttr attributes, PropertyRef properties,
                           BlockRange successors, unsigned numRegions);

  /// Unlinks the op from its block (if any) and destroys it. Its results
  /// must have no uses left.
  void erase();
  /// Unlinks the op from its block without destroying it.
  void remove();
  /// Destroys an op that is in no block.
  void destroy();

  /// A deep copy: regions cloned, operands remapped through `mapper`
  /// (values not in it are kept), new results and blocks recorded in it.
  Operation *clone(IRMapping &mapper);
  Operation *clone();
  /// A copy without regions' contents (the regions are created empty).
  Operation *cloneWithoutRegions(IRMapping &mapper);

  //===--------------------------------------------------------------------===//
  // Identity and location
  //===--------------------------------------------------------------------===//

  OperationName getName() const { return name; }
  bool isRegistered() const { return name.isRegistered(); }
  std::optional<RegisteredOperationName> getRegisteredInfo() const {
    return name.getRegisteredInfo();
  }
  Dialect *getDialect() const { return name.getDialect(); }
  PelmoContext *getContext() const { return location.getContext(); }
  Location getLoc() const { return location; }
  void setLoc(Location loc) { location = loc; }

  //===--------------------------------------------------------------------===//
  // Position in the IR
  //===--------------------------------------------------------------------===//

  Block *getBlock() const { return block; }
  Region *getParentRegion() const;
  Operation *getParentOp() const;
  template <typename OpTy> OpTy getParentOfType() const {
    for (Operation *op = getParentOp(); op; op = op->getParentOp())
      if (auto typed = dyn_cast<OpTy>(op))
        return typed;
    return OpTy();
  }
  /// True when `other` is this op or nested (at any depth) in its regions.
  bool isAncestor(Operation *other) const;
  bool isProperAncestor(Operation *other) const;

  Operation *getNextNode() const { return next; }
  Operation *getPrevNode() const { return prev; }

  /// Moves the op to just before / after `other` (possibly another block).
  void moveBefore(Operation *other);
  void moveBefore(Block *block, Block::iterator position);
  void moveAfter(Operation *other);
  void moveAfter(Block *block, Block::iterator position);
  /// True when this op comes before `other` in their common block.
  bool isBeforeInBlock(Operation *other) const;

  //===--------------------------------------------------------------------===//
  // Operands
  //===--------------------------------------------------------------------===//

  unsigned getNumOperands() const { return numOperands; }
  Value getOperand(unsigned index) const { return getOperandStorage()[index].get(); }
  void setOperand(unsigned index, Value value) { getOperandStorage()[index].set(value); }
  OperandRange getOperands() const { return OperandRange(getOperandStorage(), numOperands); }
  MutableArrayRef<OpOperand> getOpOperands() {
    return MutableArrayRef<OpOperand>(getOperandStorage(), numOperands);
  }
  OpOperand &getOpOperand(unsigned index) { return getOperandStorage()[index]; }
  auto getOperandTypes() const { return getOperands().getTypes(); }

  /// Replaces all operands.
  void setOperands(ValueRange values);
  /// Replaces `length` operands from `start` by `values` (any count).
  void setOperands(unsigned start, unsigned length, ValueRange values);
  /// Inserts `values` before operand `index`.
  void insertOperands(unsigned index, ValueRange values);
  void eraseOperand(unsigned index) { eraseOperands(index, 1); }
  void eraseOperands(unsigned index, unsigned length = 1);
  /// Drops every use held by this op's operands (and nested ops' operands).
  void dropAllReferences();
  /// Drops the uses of this op's results (and of nested values).
  void dropAllDefinedValueUses();

  //===--------------------------------------------------------------------===//
  // Results
  //===--------------------------------------------------------------------===//

  unsigned getNumResults() const { return numResults; }
  OpResult getResult(unsigned index) const {
    return OpResult(detail::getOpResultImpl(const_cast<Operation *>(this), index));
  }
  ResultRange getResults() const {
    return ResultRange(const_cast<Operation *>(this), 0, numResults);
  }
  OpResult getOpResult(unsigned index) const { return getResult(index); }
  TypeRange getResultTypes() const { return getResults().getTypes(); }

  /// Inline: the canonicaliser asks it of every op it visits.
  bool use_empty() const {
    for (unsigned i = 0; i < numResults; ++i)
      if (!getResult(i).use_empty())
        return false;
    return true;
  }
  bool hasOneUse() const;
  /// Replaces the uses of every result by the matching value.
  void replaceAllUsesWith(ValueRange values);
  void replaceAllUsesWith(Operation *op);
  /// Users of all results, one entry per use.
  SmallVector<Operation *, 4> getUsers() const;

  //===--------------------------------------------------------------------===//
  // Regions and successors
  //===--------------------------------------------------------------------===//

  unsigned getNumRegions() const { return numRegions; }
  MutableArrayRef<Region> getRegions() {
    return MutableArrayRef<Region>(getRegionStorage(), numRegions);
  }
  Region &getRegion(unsigned index) { return getRegionStorage()[index]; }

  unsigned getNumSuccessors() const { return numSuccs; }
  Block *getSuccessor(unsigned index) const;
  void setSuccessor(Block *block, unsigned index);
  MutableArrayRef<BlockOperand> getBlockOperands() {
    return MutableArrayRef<BlockOperand>(getSuccessorStorage(), numSuccs);
  }
  SuccessorRange getSuccessors() { return SuccessorRange(getBlockOperands()); }

  //===--------------------------------------------------------------------===//
  // Attributes
  //===--------------------------------------------------------------------===//

  /// The discardable attributes merged with the inherent ones (the record's
  /// populateInherentAttrs), sorted by name.
  DictionaryAttr getAttrDictionary();
  /// The discardable attributes only.
  DictionaryAttr getDiscardableAttrDictionary() const { return attrs; }
  ArrayRef<NamedAttribute> getDiscardableAttrs() const;
  /// Replaces the discardable attributes; inherent names among them go to
  /// the properties record.
  void setAttrs(DictionaryAttr newAttrs);
  void setAttrs(ArrayRef<NamedAttribute> newAttrs);
  void setDiscardableAttrs(DictionaryAttr newAttrs);

  /// An inherent attribute of a registered op, or a discardable one.
  Attribute getAttr(StringRef name);
  Attribute getAttr(StringAttr name) { return getAttr(name.getValue()); }
  template <typename AttrT> AttrT getAttrOfType(StringRef name) {
    return dyn_cast_if_present<AttrT>(getAttr(name));
  }
  bool hasAttr(StringRef name) { return bool(getAttr(name)); }
  /// Sets an attribute: an inherent name goes through the record's
  /// setInherentAttr, any other name into the discardable dictionary.
  void setAttr(StringAttr name, Attribute value);
  void setAttr(StringRef name, Attribute value);
  /// Removes an attribute; returns its old value (null if absent). An
  /// inherent one is cleared through setInherentAttr with a null value.
  Attribute removeAttr(StringAttr name);
  Attribute removeAttr(StringRef name);

  Attribute getDiscardableAttr(StringRef name) const;
  void setDiscardableAttr(StringAttr name, Attribute value);
  Attribute removeDiscardableAttr(StringAttr name);

  /// The record's answer for an inherent name: no value for other names and
  /// for unregistered ops.
  std::optional<Attribute> getInherentAttr(StringRef name);
  void setInherentAttr(StringAttr name, Attribute value);

  //===--------------------------------------------------------------------===//
  // Properties
  //===--------------------------------------------------------------------===//

  /// The op's properties record, or empty when it has none.
  PropertyRef getPropertiesStorage() const {
    return propertiesStorageSize ? PropertyRef(const_cast<char *>(
                                       reinterpret_cast<const char *>(this + 1)))
                                 : PropertyRef();
  }
  size_t getPropertiesStorageSize() const { return size_t(propertiesStorageSize) * 8; }
  /// The record in dictionary form (null without properties).
  Attribute getPropertiesAsAttribute();
  /// The nesting depth of that dictionary (0 when null), without making it.
  unsigned getPropertiesNestingDepth();
  /// Sets the record from its dictionary form through the record's hook.
  LogicalResult setPropertiesFromAttribute(Attribute attr,
                                           function_ref<InFlightDiagnostic()> emitError);
  /// Copies another op's record of the same op name.
  void copyProperties(PropertyRef source);
  hash_code hashProperties();

  //===--------------------------------------------------------------------===//
  // Traits, interfaces, folding
  //===--------------------------------------------------------------------===//

  template <template <typename T> class Trait> bool hasTrait() const {
    return name.hasTrait<Trait>();
  }
  template <template <typename T> class Trait> bool mightHaveTrait() const {
    return name.mightHaveTrait<Trait>();
  }

  /// Folds through the record's fold hook. On success `results` holds one
  /// entry per result, or nothing when the op was folded in place.
  LogicalResult fold(ArrayRef<Attribute> operands, SmallVectorImpl<OpFoldResult> &results);

  //===--------------------------------------------------------------------===//
  // Walking
  //===--------------------------------------------------------------------===//

  /// Visits this op and every nested op, post-order (nested ops first).
  /// `callback` takes Operation* or an op class (then only ops of that
  /// class are visited) and returns void or WalkResult.
  template <typename FnT> auto walk(FnT &&callback) {
    return detail::walk(this, std::forward<FnT>(callback));
  }
  template <WalkOrder Order, typename FnT> auto walk(FnT &&callback) {
    return detail::walk<Order>(this, std::forward<FnT>(callback));
  }

  //===--------------------------------------------------------------------===//
  // Diagnostics
  //===--------------------------------------------------------------------===//

  InFlightDiagnostic emitError(const Twine &message = Twine());
  /// An error whose text starts "'" + op name + "' op ".
  InFlightDiagnostic emitOpError(const Twine &message = Twine());
  InFlightDiagnostic emitWarning(const Twine &message = Twine());
  InFlightDiagnostic emitRemark(const Twine &message = Twine());

  //===--------------------------------------------------------------------===//
  // Printing (implemented with the printer)
  //===--------------------------------------------------------------------===//

  void print(raw_ostream &os);
  void print(raw_ostream &os, const OpPrintingFlags &flags);
  void dump();

private:
  friend class Block;
  friend struct detail::OpListTraits;

  Operation(Location location, OperationName name, unsigned numResults,
            unsigned numSuccessors, unsigned numRegions,
            unsigned propertiesSlots, DictionaryAttr attributes,
            unsigned numOperands);
  ~Operation();

  char *getTrailing() const {
    return const_cast<char *>(reinterpret_cast<const char *>(this + 1));
  }
  BlockOperand *getSuccessorStorage() const {
    return reinterpret_cast<BlockOperand *>(getTrailing() +
                                            getPropertiesStorageSize());
  }
  Region *getRegionStorage() const {
    return reinterpret_cast<Region *>(getSuccessorStorage() + numSuccs);
  }
  OpOperand *getInlineOperandStorage() const {
    return reinterpret_cast<OpOperand *>(getRegionStorage() + numRegions);
  }
  /// Operands live inline after the regions until they outgrow that room;
  /// then the room (always at least a pointer wide) holds the address of
  /// their heap array, which spares every op a pointer field.
  OpOperand *getOperandStorage() const {
    OpOperand *inlineStorage = getInlineOperandStorage();
    if (!dynamicOperands)
      return inlineStorage;
    OpOperand *heapStorage;
    std::memcpy(&heapStorage, static_cast<void *>(inlineStorage), sizeof(heapStorage));
    return heapStorage;
  }
  /// Room for at least `count` operands, moving them out of line if needed.
  void reserveOperands(unsigned count);
  void applyInherentAndDiscardable(NamedAttrList &attributes);

  // List links within the parent block.
  Block *block = nullptr;
  Operation *prev = nullptr;
  Operation *next = nullptr;
  // Position in the parent block, valid while the block's order is valid.
  mutable unsigned orderIndex = 0;

  const unsigned numResults;
  const unsigned numSuccs;
  const unsigned numRegions : 23;
  unsigned dynamicOperands : 1;
  // Size of the properties record in units of 8 bytes.
  const unsigned propertiesStorageSize : 8;

  unsigned numOperands;
  unsigned operandCapacity;

  Location location;
  OperationName name;
  DictionaryAttr attrs;
};

inline raw_ostream &operator<<(raw_ostream &os, Operation &op) {
  op.print(os);
  return os;
}

//===----------------------------------------------------------------------===//
// Inline members of the containers that need the op
//===----------------------------------------------------------------------===//

inline Operation *&detail::OpListTraits::prev(Operation *op) { return op->prev; }
inline Operation *&detail::OpListTraits::next(Operation *op) { return op->next; }
inline const detail::OpListTraits::List *detail::OpListTraits::listOf(Operation *op) {
  return op->getBlock() ? &op->getBlock()->getOperations() : nullptr;
}
inline void detail::OpListTraits::linked(Block *block, Operation *op) {
  op->block = block;
  if (!op->next && block->orderValid)
    op->orderIndex = op->prev ? op->prev->orderIndex + 1 : 0;
  else
    block->orderValid = false;
}
inline void detail::OpListTraits::unlinked(Operation *op) { op->block = nullptr; }
inline void detail::OpListTraits::destroy(Operation *op) { op->destroy(); }

template <typename OpTy> SmallVector<OpTy, 4> Block::getOps() const {
  SmallVector<OpTy, 4> result;
  for (Operation &op : *this)
    if (auto typed = dyn_cast<OpTy>(&op))
      result.push_back(typed);
  return result;
}

} // namespace pelmo

#endif // PELMO_IR_OPERATION_H
