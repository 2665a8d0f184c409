//===- Operation.cpp - The generic op -------------------------------------===//

#include "pelmo/IR/Operation.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/PelmoContext.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Live ops are counted per name so that a context destroyed before its IR
// stops with a clear message. An optimised build without a sanitizer leaves
// the count out: two atomic updates per op, on a record that every thread
// making ops of that name shares, made eight threads creating ops ten times
// slower.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMO_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through these macros, while Clang is asked through __has_feature
// above. Should both tests hold, the second definition is identical to the first, which the
// preprocessor accepts.
#define PELMO_SANITIZED_BUILD 1
#endif
#if !defined(NDEBUG) || defined(PELMO_SANITIZED_BUILD)
static constexpr bool kCountLiveOperations = true;
#else
static constexpr bool kCountLiveOperations = false;
#endif

namespace pelmo {

//===----------------------------------------------------------------------===//
// Layout
//===----------------------------------------------------------------------===//

/// Bytes of result storage in front of an op with `numResults` results.
static size_t resultPrefixBytes(unsigned numResults) {
  // Results up to kMaxInlineResults use the inline record and those beyond it the out-of-line one.
  // An op with two results more than the limit needs kMaxInlineResults inline records and 2
  // out-of-line ones. create and destroy must both get the same number from here, since it is the
  // distance between the op and the start of its allocation.
  unsigned numInline = std::min<unsigned>(numResults, detail::ValueImpl::kMaxInlineResults);
  unsigned numOutOfLine = numResults - numInline;
  return numInline * sizeof(detail::InlineOpResult) +
         numOutOfLine * sizeof(detail::OutOfLineOpResult);
}

// The op's address is the malloc result plus the result prefix, so it stays 8-byte aligned only
// while each record size is a multiple of 8.
static_assert(sizeof(detail::InlineOpResult) % 8 == 0 &&
                  sizeof(detail::OutOfLineOpResult) % 8 == 0,
              "result records keep the op 8-byte aligned");
static_assert(sizeof(Operation) % 8 == 0, "trailing storage is 8-byte aligned");

// Sets the header fields only. Results, successors, regions, operands and properties lie outside
// the object proper, and create constructs them afterwards. The operand capacity starts equal to
// the operand count, so the first operand added beyond it forces a move out of line.
Operation::Operation(Location location, OperationName name, unsigned numResults,
                     unsigned numSuccessors, unsigned numRegions, unsigned propertiesSlots,
                     DictionaryAttr attributes, unsigned numOperands)
    : numResults(numResults), numSuccs(numSuccessors), numRegions(numRegions),
      dynamicOperands(0), propertiesStorageSize(propertiesSlots), numOperands(numOperands),
      operandCapacity(numOperands), location(location),
      name(name), attrs(attributes) {}

// Makes one allocation for the whole op: results in front, then the Operation itself, then
// properties, successors and regions, with the operands last. The new op belongs to no block yet;
// until it is inserted into one, the caller must free it with destroy or erase.
Operation *Operation::create(Location location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, NamedAttrList &&attributes,
                             PropertyRef properties, BlockRange successors,
                             unsigned numRegions) {
  unsigned numResults = unsigned(resultTypes.size());
  unsigned numSuccessors = unsigned(successors.size());
  unsigned numOperands = unsigned(operands.size());

  // Rounds up to whole 8-byte slots: 12 bytes become 16, stored as 2 slots. The slot count may be
  // 255 at most, which allows 2040 bytes; 2041 bytes round up to 2048, or 256 slots, and stop the
  // program.
  size_t propertiesBytes = (name.getOpPropertyByteSize() + 7) & ~size_t(7);
  if (propertiesBytes / 8 > 255)
    report_fatal_error("properties of '" + Twine(name.getStringRef()) +
                       "' exceed the supported size");

  size_t prefix = resultPrefixBytes(numResults);
  // The operand room is at least a pointer wide: it holds the address of the
  // operands once they move out of line.
  size_t total = prefix + sizeof(Operation) + propertiesBytes +
                 numSuccessors * sizeof(BlockOperand) + numRegions * sizeof(Region) +
                 std::max(numOperands * sizeof(OpOperand), sizeof(OpOperand *));
  char *memory = static_cast<char *>(std::malloc(total));
  if (!memory)
    report_fatal_error("out of memory creating an operation");
  // The op does not start the allocation when it has results, so its own address must not be given
  // to free; destroy steps back over the prefix first.
  char *opAddress = memory + prefix;
  OpOperand *operandStorage = reinterpret_cast<OpOperand *>(
      opAddress + sizeof(Operation) + propertiesBytes + numSuccessors * sizeof(BlockOperand) +
      numRegions * sizeof(Region));

  // The header comes before everything else, because the storage accessors used below read its
  // counts. It starts with no attributes; they are applied at the end.
  Operation *op = ::new (opAddress)
      Operation(location, name, numResults, numSuccessors, numRegions,
                unsigned(propertiesBytes / 8), DictionaryAttr(), numOperands);
  if constexpr (kCountLiveOperations)
    if constexpr (kCountLiveOperations)
    name.getImpl()->liveOperations.fetch_add(1, std::memory_order_relaxed);

  // Out-of-line results are numbered from their own zero: the result at index kMaxInlineResults
  // gets 0, the next one 1.
  for (unsigned i = 0; i < numResults; ++i) {
    void *slot = detail::getOpResultImpl(op, i);
    if (i < detail::ValueImpl::kMaxInlineResults)
      ::new (slot) detail::InlineOpResult(resultTypes[i], i);
    else
      ::new (slot) detail::OutOfLineOpResult(resultTypes[i],
                                             i - detail::ValueImpl::kMaxInlineResults);
  }
  BlockOperand *successorStorage = op->getSuccessorStorage();
  for (unsigned i = 0; i < numSuccessors; ++i)
    ::new (&successorStorage[i]) BlockOperand(op, successors[i]);
  Region *regionStorage = op->getRegionStorage();
  for (unsigned i = 0; i < numRegions; ++i)
    ::new (&regionStorage[i]) Region(op);
  // Each OpOperand is constructed in place with its owner and value. The count matches the
  // capacity exactly, so no growth happens here.
  for (unsigned i = 0; i < numOperands; ++i)
    ::new (&operandStorage[i]) OpOperand(op, operands[i]);

  // The properties must be initialised before the attributes are applied, because an entry with an
  // inherent name is written into this storage. Such an entry therefore overrides the value that
  // came with the given properties.
  if (propertiesBytes)
    name.initOpProperties(op->getPropertiesStorage(), properties);
  op->applyInherentAndDiscardable(attributes);
  return op;
}

Operation *Operation::create(Location location, OperationName name, TypeRange resultTypes,
                             ValueRange operands, DictionaryAttr attributes,
                             PropertyRef properties, BlockRange successors,
                             unsigned numRegions) {
  // Unpacks the dictionary into a list, since the main overload sorts the entries into inherent
  // and discardable ones.
  NamedAttrList list(attributes);
  return create(location, name, resultTypes, operands, std::move(list), properties,
                successors, numRegions);
}

// Builds an op from a collected state. Returns null, after a diagnostic, when the properties
// attribute cannot be converted, so callers that set one must check the result.
Operation *Operation::create(const OperationState &state) {
  OperationName name = state.name;
  PropertyRef properties;
  if (name.isRegistered() && state.hasProperties()) {
    // The state holds its properties as untyped storage. Reading them as another op's type would
    // misinterpret the bytes, so a mismatch stops the program. An unregistered op does not take
    // the state's raw properties at all.
    if (state.getPropertiesTypeID() != name.getImpl()->getPropertiesTypeID())
      report_fatal_error("the properties given for '" + Twine(name.getStringRef()) +
                         "' are not of its properties type");
    properties = state.getRawProperties();
  }
  // A copy of the list keeps the dictionary it may have built already.
  NamedAttrList attributes(state.attributes);
  Operation *op = create(state.location, name, state.types, state.operands,
                         std::move(attributes), properties, state.successors,
                         unsigned(state.regions.size()));

  // Applied after creation because the conversion writes into the op's own properties storage.
  if (state.propertiesAttr) {
    Location loc = state.location;
    Attribute propertiesAttr = state.propertiesAttr;
    auto emitError = [&]() {
      return pelmo::emitError(loc) << "invalid properties " << propertiesAttr << " for op "
                                   << name.getStringRef() << ": ";
    };
    // On failure the op is destroyed before any region body has been moved, so the bodies are
    // still with the state.
    if (failed(name.setOpPropertiesFromAttribute(op->getPropertiesStorage(), propertiesAttr,
                                                 emitError))) {
      op->destroy();
      return nullptr;
    }
  }
  // A null entry leaves the region at that index empty. The region count was fixed by create, and
  // only the bodies move in here.
  for (unsigned i = 0, e = unsigned(state.regions.size()); i < e; ++i)
    if (state.regions[i])
      op->getRegion(i).takeBody(*state.regions[i]);
  return op;
}

// Splits a mixed list: entries with an inherent name go to the properties and the rest become the
// dictionary in attrs. The old discardable dictionary is replaced as a whole, while an inherent
// attribute that the list does not name is not cleared.
void Operation::applyInherentAndDiscardable(NamedAttrList &attributes) {
  ArrayRef<StringAttr> inherentNames = name.getAttributeNames();
  bool appliedInherent = false;
  if (!inherentNames.empty()) {
    // Entries named like an inherent attribute go to the properties record;
    // names are interned, so identity comparison suffices.
    SmallVector<NamedAttribute, 8> discardable;
    for (const NamedAttribute &attr : attributes) {
      StringAttr attrName = attr.getName();
      bool inherent = false;
      for (StringAttr inherentName : inherentNames) {
        if (inherentName == attrName) {
          inherent = true;
          break;
        }
      }
      if (inherent) {
        name.getImpl()->setInherentAttr(this, attrName, attr.getValue());
        appliedInherent = true;
      } else {
        discardable.push_back(attr);
      }
    }
    if (appliedInherent) {
      // A wrong-kind entry empties its slot; defaulted slots must stay set.
      name.populateDefaultProperties(getPropertiesStorage());
      // The dictionary is rebuilt from the discardable entries alone, so that an inherent value is
      // not also kept in attrs. An empty set is stored as a null dictionary, the form used
      // throughout this code for no discardable attributes.
      attrs = discardable.empty() ? DictionaryAttr()
                                  : DictionaryAttr::get(getContext(), discardable);
      return;
    }
  }
  // With no inherent entry found, the list is used unchanged, and any dictionary it has already
  // built can be reused.
  attrs = attributes.empty() ? DictionaryAttr() : attributes.getDictionary(getContext());
}

Operation::~Operation() {
  // Checked before anything is torn down, so a use by an op nested in this op's own regions counts
  // as well. Call dropAllReferences first to break such uses.
  if (!use_empty())
    report_fatal_error("operation '" + Twine(name.getStringRef()) +
                       "' destroyed while its results still have uses");
  OpOperand *operandStorage = getOperandStorage();
  for (unsigned i = 0; i < numOperands; ++i)
    operandStorage[i].~OpOperand();
  // Inline operands are part of the op's allocation; only an array that reserveOperands moved out
  // has a block of its own to free.
  if (dynamicOperands)
    std::free(operandStorage);
  for (Region &region : getRegions())
    region.~Region();
  for (BlockOperand &successor : getBlockOperands())
    successor.~BlockOperand();
  if (propertiesStorageSize)
    name.destroyOpProperties(getPropertiesStorage());
}

// Ends an op that is in no block; erase handles both cases. The start of the allocation and the
// name record are read first, because the fields they come from are gone after the destructor.
void Operation::destroy() {
  char *memory = reinterpret_cast<char *>(this) - resultPrefixBytes(numResults);
  OperationName::Impl *record = name.getImpl();
  this->~Operation();
  if constexpr (kCountLiveOperations)
    if constexpr (kCountLiveOperations)
    record->liveOperations.fetch_sub(1, std::memory_order_relaxed);
  std::free(memory);
}

// An op in a block is erased through the block's list, which has to unlink it; a detached op is
// destroyed directly.
void Operation::erase() {
  if (block)
    block->getOperations().erase(this);
  else
    destroy();
}

// Only unlinks the op. It stays alive, and the caller must insert it again or destroy it. Does
// nothing for an op without a block.
void Operation::remove() {
  if (block)
    block->getOperations().remove(this);
}

//===----------------------------------------------------------------------===//
// Position
//===----------------------------------------------------------------------===//

Region *Operation::getParentRegion() const { return block ? block->getParent() : nullptr; }

Operation *Operation::getParentOp() const { return block ? block->getParentOp() : nullptr; }

// Walks up the parents from `other`, starting with `other` itself, so an op counts as its own
// ancestor. A null `other` gives false.
bool Operation::isAncestor(Operation *other) const {
  for (; other; other = other->getParentOp())
    if (other == this)
      return true;
  return false;
}

bool Operation::isProperAncestor(Operation *other) const {
  return other != this && isAncestor(other);
}

// `other` must be in a block, since its block is where this op goes.
void Operation::moveBefore(Operation *other) {
  moveBefore(other->getBlock(), Block::iterator(other));
}

void Operation::moveBefore(Block *newBlock, Block::iterator position) {
  // Moving an op before itself changes nothing. Without this exit the op would be unlinked first,
  // and `position` would then name a node that is no longer in the list.
  if (position.getNodePtr() == this)
    return;
  if (block)
    block->getOperations().remove(this);
  newBlock->getOperations().insert(position, this);
}

void Operation::moveAfter(Operation *other) {
  moveAfter(other->getBlock(), Block::iterator(other));
}

void Operation::moveAfter(Block *newBlock, Block::iterator position) {
  // The successor is found before this op is unlinked. In a block [a, b], moving b after a finds b
  // itself as the successor and returns at once.
  Block::iterator after = position;
  ++after;
  if (after.getNodePtr() == this)
    return;
  moveBefore(newBlock, after);
}

bool Operation::isBeforeInBlock(Operation *other) const {
  // Order numbers are refreshed lazily, on the first query after they became invalid. Both ops
  // must be in the same block: only this op's block is renumbered, and numbers from two blocks do
  // not compare.
  if (!block->isOpOrderValid())
    block->recomputeOpOrder();
  return orderIndex < other->orderIndex;
}

//===----------------------------------------------------------------------===//
// Operands
//===----------------------------------------------------------------------===//

void Operation::reserveOperands(unsigned count) {
  if (count <= operandCapacity)
    return;
  // At least doubles the capacity, so that repeated small insertions seldom reallocate: going from
  // 4 to 5 operands makes room for 8, and going from 0 to 3 makes room for 3.
  unsigned newCapacity = std::max(count, operandCapacity * 2);
  auto *newStorage =
      static_cast<OpOperand *>(std::malloc(size_t(newCapacity) * sizeof(OpOperand)));
  if (!newStorage)
    report_fatal_error("out of memory growing the operands of an operation");
  OpOperand *operands = getOperandStorage();
  // Operands are moved one by one with their constructor rather than copied as bytes, because each
  // is an object tied to the use list of its value.
  for (unsigned i = 0; i < numOperands; ++i) {
    ::new (&newStorage[i]) OpOperand(std::move(operands[i]));
    operands[i].~OpOperand();
  }
  if (dynamicOperands)
    std::free(operands);
  // The address of the new array overwrites the start of the inline room, so this must come after
  // the inline operands have been moved out and destroyed. From here on dynamicOperands tells the
  // accessor to follow that address.
  std::memcpy(static_cast<void *>(getInlineOperandStorage()), &newStorage, sizeof(newStorage));
  operandCapacity = newCapacity;
  dynamicOperands = 1;
}

void Operation::setOperands(ValueRange values) { setOperands(0, numOperands, values); }

// Replaces `length` operands from `start` with any number of values. Slots common to both are
// overwritten, then the surplus is inserted or erased. With [a, b, c], start 1, length 1 and
// values [x, y], x replaces b and y is inserted at 2, giving [a, x, y, c]; length 2 with values
// [x] gives [a, x].
void Operation::setOperands(unsigned start, unsigned length, ValueRange values) {
  // The values may view this op's own operands: copy them first.
  SmallVector<Value, 8> copy(values.begin(), values.end());
  unsigned count = unsigned(copy.size());
  unsigned common = std::min(count, length);
  OpOperand *operands = getOperandStorage();
  for (unsigned i = 0; i < common; ++i)
    operands[start + i].set(copy[i]);
  if (count > length)
    insertOperands(start + length, ArrayRef<Value>(copy).drop_front(length));
  else if (count < length)
    eraseOperands(start + count, length - count);
}

void Operation::insertOperands(unsigned index, ValueRange values) {
  // Copied for the same reason as in setOperands: growing or shifting the operands would change a
  // view onto them.
  SmallVector<Value, 8> copy(values.begin(), values.end());
  unsigned count = unsigned(copy.size());
  if (count == 0)
    return;
  unsigned oldCount = numOperands;
  reserveOperands(oldCount + count);
  // Fetched only after reserving, because growth may have moved the operands to another array.
  OpOperand *operands = getOperandStorage();
  // The new slots are raw memory, so empty operands are constructed there before set is called on
  // them.
  for (unsigned i = oldCount; i < oldCount + count; ++i)
    ::new (&operands[i]) OpOperand(this);
  numOperands = oldCount + count;
  // Shift the tail by `count`, then fill the gap.
  for (unsigned i = oldCount + count; i-- > index + count;)
    operands[i].set(operands[i - count].get());
  for (unsigned i = 0; i < count; ++i)
    operands[index + i].set(copy[i]);
}

void Operation::eraseOperands(unsigned index, unsigned length) {
  if (length == 0)
    return;
  // Closes the gap from the front and destroys the slots left over at the end. Erasing 2 operands
  // at index 1 of [a, b, c, d] puts d in slot 1 and destroys slots 2 and 3. The capacity is
  // unchanged, so later insertions can use the room again.
  OpOperand *operands = getOperandStorage();
  for (unsigned i = index; i + length < numOperands; ++i)
    operands[i].set(operands[i + length].get());
  for (unsigned i = numOperands - length; i < numOperands; ++i)
    operands[i].~OpOperand();
  numOperands -= length;
}

// Clears what this op and its regions refer to, while the op itself stays allocated. Ops that use
// each other's results can then be destroyed in any order without tripping the use check in the
// destructor.
void Operation::dropAllReferences() {
  for (OpOperand &operand : getOpOperands())
    operand.drop();
  for (Region &region : getRegions())
    region.dropAllReferences();
  for (BlockOperand &successor : getBlockOperands())
    successor.drop();
}

// The opposite direction to dropAllReferences: it detaches the users of the values defined here,
// including those defined in nested blocks.
void Operation::dropAllDefinedValueUses() {
  for (OpResult result : getResults())
    result.dropAllUses();
  for (Region &region : getRegions())
    for (Block &b : region)
      b.dropAllDefinedValueUses();
}

//===----------------------------------------------------------------------===//
// Results
//===----------------------------------------------------------------------===//

bool Operation::hasOneUse() const {
  // Uses are summed over all results, so two results with one use each give false. The count stops
  // at the second use, which spares walking a long use list.
  unsigned uses = 0;
  for (unsigned i = 0; i < numResults; ++i)
    for (OpOperand &use : getResult(i).getUses()) {
      (void)use;
      if (++uses > 1)
        return false;
    }
  return uses == 1;
}

void Operation::replaceAllUsesWith(ValueRange values) {
  getResults().replaceAllUsesWith(values);
}

void Operation::replaceAllUsesWith(Operation *op) { getResults().replaceAllUsesWith(op); }

SmallVector<Operation *, 4> Operation::getUsers() const {
  // An op that uses two different results appears once for each. The list is a copy, so callers
  // may change uses while they go through it.
  SmallVector<Operation *, 4> users;
  for (unsigned i = 0; i < numResults; ++i)
    for (Operation *user : getResult(i).getUsers())
      users.push_back(user);
  return users;
}

//===----------------------------------------------------------------------===//
// Successors
//===----------------------------------------------------------------------===//

Block *Operation::getSuccessor(unsigned index) const {
  // The index must be below the successor count; it is not checked here. Successors live in the
  // op's own allocation, so they can be redirected but not added later.
  return getSuccessorStorage()[index].get();
}

void Operation::setSuccessor(Block *successor, unsigned index) {
  getSuccessorStorage()[index].set(successor);
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

ArrayRef<NamedAttribute> Operation::getDiscardableAttrs() const {
  // A null dictionary reads as an empty list, so callers need no null test.
  return attrs ? attrs.getValue() : ArrayRef<NamedAttribute>();
}

DictionaryAttr Operation::getAttrDictionary() {
  // Inherent attributes live in the properties, so the full view is built on request by adding
  // them to the discardable ones. Changing the result does not change the op; use setAttrs for
  // that.
  if (name.isRegistered() && propertiesStorageSize) {
    NamedAttrList list(getDiscardableAttrs());
    name.getImpl()->populateInherentAttrs(this, list);
    return list.getDictionary(getContext());
  }
  // Returns an empty dictionary rather than null, unlike the stored attrs field.
  return attrs ? attrs : DictionaryAttr::get(getContext(), {});
}

void Operation::setAttrs(DictionaryAttr newAttrs) {
  NamedAttrList list(newAttrs);
  applyInherentAndDiscardable(list);
}

void Operation::setAttrs(ArrayRef<NamedAttribute> newAttrs) {
  NamedAttrList list(newAttrs);
  applyInherentAndDiscardable(list);
}

void Operation::setDiscardableAttrs(DictionaryAttr newAttrs) {
  // Stores the entries without sorting out inherent names as setAttrs does. An empty dictionary
  // becomes null.
  attrs = newAttrs && !newAttrs.empty() ? newAttrs : DictionaryAttr();
}

/// True when `attrName` is one of the registered inherent names of `name`.
static bool isInherentName(OperationName name, StringAttr attrName) {
  // Names are interned, so comparing the attributes is enough here; the StringRef overload
  // compares text and avoids interning a name just to look it up.
  for (StringAttr inherentName : name.getAttributeNames())
    if (inherentName == attrName)
      return true;
  return false;
}
static bool isInherentName(OperationName name, StringRef attrName) {
  for (StringAttr inherentName : name.getAttributeNames())
    if (inherentName.getValue() == attrName)
      return true;
  return false;
}

Attribute Operation::getAttr(StringRef attrName) {
  // An inherent name is looked up in the properties only, with no fallback to the discardable
  // dictionary. No value comes back as a null attribute.
  if (isInherentName(name, attrName)) {
    std::optional<Attribute> inherent = getInherentAttr(attrName);
    return inherent ? *inherent : Attribute();
  }
  return getDiscardableAttr(attrName);
}

void Operation::setAttr(StringAttr attrName, Attribute value) {
  if (isInherentName(name, attrName)) {
    name.getImpl()->setInherentAttr(this, attrName, value);
    return;
  }
  setDiscardableAttr(attrName, value);
}

void Operation::setAttr(StringRef attrName, Attribute value) {
  setAttr(StringAttr::get(getContext(), attrName), value);
}

Attribute Operation::removeAttr(StringAttr attrName) {
  if (isInherentName(name, attrName)) {
    // The old value must be read before the slot is cleared, since the setter does not hand it
    // back.
    Attribute old = getAttr(attrName.getValue());
    name.getImpl()->setInherentAttr(this, attrName, Attribute());
    return old;
  }
  return removeDiscardableAttr(attrName);
}

Attribute Operation::removeAttr(StringRef attrName) {
  return removeAttr(StringAttr::get(getContext(), attrName));
}

Attribute Operation::getDiscardableAttr(StringRef attrName) const {
  return attrs ? attrs.get(attrName) : Attribute();
}

void Operation::setDiscardableAttr(StringAttr attrName, Attribute value) {
  NamedAttrList list(attrs);
  // Setting the value already present skips building a new dictionary. The test for a non-null
  // value keeps a null one from leaving early.
  if (list.set(attrName, value) == value && value)
    return;
  attrs = list.empty() ? DictionaryAttr() : list.getDictionary(getContext());
}

Attribute Operation::removeDiscardableAttr(StringAttr attrName) {
  if (!attrs)
    return Attribute();
  // Dictionaries are immutable and uniqued, so an entry is removed by editing a list and building
  // another dictionary. When the name was absent, attrs is left alone.
  NamedAttrList list(attrs);
  Attribute old = list.erase(attrName);
  if (old)
    attrs = list.empty() ? DictionaryAttr() : list.getDictionary(getContext());
  return old;
}

std::optional<Attribute> Operation::getInherentAttr(StringRef attrName) {
  // An unregistered op has no inherent attributes to ask for, and the setter below ignores the
  // call for the same reason.
  if (!name.isRegistered())
    return std::nullopt;
  return name.getImpl()->getInherentAttr(this, attrName);
}

void Operation::setInherentAttr(StringAttr attrName, Attribute value) {
  if (name.isRegistered())
    name.getImpl()->setInherentAttr(this, attrName, value);
}

//===----------------------------------------------------------------------===//
// Properties
//===----------------------------------------------------------------------===//

Attribute Operation::getPropertiesAsAttribute() {
  // An op without properties storage gives a null attribute, and the depth query below gives 0.
  if (!propertiesStorageSize)
    return Attribute();
  return name.getImpl()->getPropertiesAsAttr(this);
}

unsigned Operation::getPropertiesNestingDepth() {
  if (!propertiesStorageSize)
    return 0;
  return name.getImpl()->getPropertiesNestingDepth(this);
}

// A failure is only reported to the caller; the op stays alive, whereas create destroys the op it
// was building.
LogicalResult
Operation::setPropertiesFromAttribute(Attribute attr,
                                      function_ref<InFlightDiagnostic()> emitError) {
  return name.setOpPropertiesFromAttribute(getPropertiesStorage(), attr, emitError);
}

void Operation::copyProperties(PropertyRef source) {
  // Does nothing when this op has no properties or the source is null.
  if (propertiesStorageSize && source)
    name.copyOpProperties(getPropertiesStorage(), source);
}

hash_code Operation::hashProperties() {
  // All ops without properties share this hash, so they differ only by what else the caller mixes
  // in.
  if (!propertiesStorageSize)
    return hash_code(0);
  return name.hashOpProperties(getPropertiesStorage());
}

//===----------------------------------------------------------------------===//
// Folding
//===----------------------------------------------------------------------===//

LogicalResult Operation::fold(ArrayRef<Attribute> constants,
                              SmallVectorImpl<OpFoldResult> &results) {
  return name.foldHook(this, constants, results);
}

//===----------------------------------------------------------------------===//
// Cloning
//===----------------------------------------------------------------------===//

Operation *Operation::cloneWithoutRegions(IRMapping &mapper) {
  // Operands and successors that the mapper does not know are kept, so the clone can still refer
  // to values and blocks outside the cloned part.
  SmallVector<Value, 8> newOperands;
  for (Value operand : getOperands())
    newOperands.push_back(mapper.lookupOrDefault(operand));
  SmallVector<Block *, 2> newSuccessors;
  for (Block *successor : getSuccessors())
    newSuccessors.push_back(mapper.lookupOrDefault(successor));
  NamedAttrList discardable(getDiscardableAttrs());
  // Only the discardable attributes are passed on; inherent ones travel with the properties. The
  // clone gets the same number of regions, all empty.
  Operation *newOp = create(location, name, getResultTypes(), newOperands,
                            std::move(discardable), getPropertiesStorage(), newSuccessors,
                            numRegions);
  // Recorded before clone copies the regions, so that nested ops using this op's results are
  // pointed at the results of the clone.
  for (unsigned i = 0; i < numResults; ++i)
    mapper.map(getResult(i), newOp->getResult(i));
  mapper.map(this, newOp);
  return newOp;
}

Operation *Operation::clone(IRMapping &mapper) {
  Operation *newOp = cloneWithoutRegions(mapper);
  for (unsigned i = 0; i < numRegions; ++i)
    getRegion(i).cloneInto(&newOp->getRegion(i), mapper);
  return newOp;
}

Operation *Operation::clone() {
  // Starts from an empty mapping, which suits a single op; pass a shared mapper when several ops
  // that refer to each other are cloned.
  IRMapping mapper;
  return clone(mapper);
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

InFlightDiagnostic Operation::emitError(const Twine &message) {
  // The diagnostic is returned unfinished, so the caller can stream more text into it.
  InFlightDiagnostic diag = pelmo::emitError(getLoc());
  diag << message;
  return diag;
}

InFlightDiagnostic Operation::emitOpError(const Twine &message) {
  InFlightDiagnostic diag = pelmo::emitError(getLoc());
  // Puts the op's name in front: for an op named x.add, the message "needs a result" reads 'x.add'
  // op needs a result.
  diag << "'" << name.getStringRef() << "' op " << message;
  return diag;
}

InFlightDiagnostic Operation::emitWarning(const Twine &message) {
  InFlightDiagnostic diag = pelmo::emitWarning(getLoc());
  diag << message;
  return diag;
}

InFlightDiagnostic Operation::emitRemark(const Twine &message) {
  InFlightDiagnostic diag = pelmo::emitRemark(getLoc());
  diag << message;
  return diag;
}

} // namespace pelmo
