//===- ValueRange.cpp - Views of values, types, regions, blocks -----------===//

#include "pelmo/IR/ValueRange.h"
#include "pelmo/IR/Operation.h"

namespace pelmo {

unsigned OperandRange::getBeginOperandIndex() const {
  if (!base)
    return 0;
  // An empty range may point one past the last operand: take the owner from
  // the operand before it when there is one.
  if (count)
    return base->getOperandNumber();
  return 0;
}

bool ResultRange::use_empty() const {
  for (OpResult result : *this)
    if (!result.use_empty())
      return false;
  return true;
}

// Pairs results and values by position and stops at the shorter list: with 3 results and 2 values,
// the uses of result 2 stay as they are.
void ResultRange::replaceAllUsesWith(ValueRange values) const {
  size_t n = std::min(size(), values.size());
  for (size_t i = 0; i < n; ++i)
    (*this)[i].replaceAllUsesWith(values[i]);
}

void ResultRange::replaceAllUsesWith(Operation *op) const {
  replaceAllUsesWith(ValueRange(op->getResults()));
}

Region *RegionRange::operator[](size_t index) const {
  // The kind tells what base points to: an array of regions, of region pointers or of owning
  // pointers. The steps differ in size, so each case must cast before it indexes.
  switch (kind) {
  case Kind::Inline:
    return const_cast<Region *>(static_cast<const Region *>(base)) + index;
  case Kind::Pointers:
    return static_cast<Region *const *>(base)[index];
  case Kind::Owned:
    return static_cast<const std::unique_ptr<Region> *>(base)[index].get();
  }
  return nullptr;
}

BlockRange::BlockRange(MutableArrayRef<BlockOperand> successors)
    : base(successors.data()), count(unsigned(successors.size())), operands(true) {}

Block *BlockRange::operator[](size_t index) const {
  // The flag is set by the constructor from successor operands, whose elements hold the block;
  // otherwise base is a plain array of block pointers.
  if (operands)
    return static_cast<const BlockOperand *>(base)[index].get();
  return static_cast<Block *const *>(base)[index];
}

//===----------------------------------------------------------------------===//
// MutableOperandRange
//===----------------------------------------------------------------------===//

MutableOperandRange::MutableOperandRange(Operation *owner, unsigned start, unsigned length,
                                         ArrayRef<OperandSegment> segments)
    : owner(owner), start(start), length(length) {
  operandSegments.append(segments.begin(), segments.end());
}

MutableOperandRange::MutableOperandRange(Operation *owner)
    : MutableOperandRange(owner, 0, owner->getNumOperands()) {}

MutableOperandRange::MutableOperandRange(OpOperand &operand)
    : MutableOperandRange(operand.getOwner(), operand.getOperandNumber(), 1) {}

// Positions count from this range: with start 2, slice(1, 2) covers operands 3 and 4 of the owner.
// The slice has its own length and its own copy of the segments, so resizing it does not change
// the length kept here.
MutableOperandRange
MutableOperandRange::slice(unsigned subStart, unsigned subLen,
                           std::optional<OperandSegment> segment) const {
  MutableOperandRange result(owner, start + subStart, subLen, operandSegments);
  if (segment)
    result.operandSegments.push_back(*segment);
  return result;
}

void MutableOperandRange::append(ValueRange values) {
  if (values.empty())
    return;
  unsigned count = unsigned(values.size());
  // Inserts just behind the last operand of the range, a position computed from the old length, so
  // the length may be updated only afterwards.
  owner->insertOperands(start + length, values);
  updateLength(length + count);
}

void MutableOperandRange::assign(ValueRange values) {
  unsigned count = unsigned(values.size());
  owner->setOperands(start, length, values);
  // An equal count leaves the segment sizes valid, so no attribute is rebuilt.
  if (count != length)
    updateLength(count);
}

void MutableOperandRange::assign(Value value) { assign(ValueRange(value)); }

// subStart is relative to the range: with start 2 and length 4, erase(1, 2) removes operands 3 and
// 4 of the owner and leaves length 2.
void MutableOperandRange::erase(unsigned subStart, unsigned subLen) {
  if (subLen == 0)
    return;
  owner->eraseOperands(start + subStart, subLen);
  updateLength(length - subLen);
}

void MutableOperandRange::clear() {
  if (length == 0)
    return;
  owner->eraseOperands(start, length);
  updateLength(0);
}

OpOperand &MutableOperandRange::operator[](unsigned index) const {
  return owner->getOpOperand(start + index);
}

OperandRange MutableOperandRange::getAsOperandRange() const {
  return owner->getOperands().slice(start, length);
}

// Points into the owner's operand array, so fetch it again after a change to the number of
// operands.
OpOperand *MutableOperandRange::begin() const {
  return owner->getOpOperands().data() + start;
}

OpOperand *MutableOperandRange::end() const { return begin() + length; }

// Keeps the segment size attributes in step with the operand count; every method here that resizes
// the range must end with it. Going from length 2 to 5 gives diff 3, so sizes [1, 2, 1] with
// segment index 1 become [1, 5, 1].
void MutableOperandRange::updateLength(unsigned newLength) {
  // Converted before subtracting, so that a shrinking range gives a negative difference.
  int32_t diff = int32_t(newLength) - int32_t(length);
  length = newLength;
  for (OperandSegment &segment : operandSegments) {
    auto sizes = dyn_cast_if_present<DenseI32ArrayAttr>(segment.second.getValue());
    // Segments whose attribute is null or of another kind, or whose index is out of range, are
    // passed over.
    if (!sizes || segment.first >= sizes.size())
      continue;
    SmallVector<int32_t, 8> newSizes(sizes.asArrayRef().begin(), sizes.asArrayRef().end());
    newSizes[segment.first] += diff;
    auto newAttr = DenseI32ArrayAttr::get(owner->getContext(), newSizes);
    // The cached attribute is replaced along with the one on the op, because the next update
    // starts from the cached sizes.
    segment.second.setValue(newAttr);
    owner->setAttr(segment.second.getName(), newAttr);
  }
}

} // namespace pelmo
