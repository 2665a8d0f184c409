//===- ValueRange.h - Cheap views of values, types, regions, blocks -*- C++ -*-===//
//
// Non-owning views passed by value. A ValueRange or TypeRange can view a
// plain array, an op's operands or an op's results without copying, so
// builders and hooks can take any of them.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_VALUERANGE_H
#define PELMO_IR_VALUERANGE_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Value.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmo {

class Block;
class BlockOperand;
class MutableOperandRange;
class Operation;
class Region;
class TypeRange;
class ValueRange;

namespace detail {

/// Address of result `index` of `op`: the first six results are 16-byte
/// records right in front of the op, later ones 24-byte records before them.
inline OpResultImpl *getOpResultImpl(Operation *op, unsigned index) {
  char *base = reinterpret_cast<char *>(op);
  if (index < ValueImpl::kMaxInlineResults)
    return reinterpret_cast<InlineOpResult *>(base) - (index + 1);
  base -= ValueImpl::kMaxInlineResults * sizeof(InlineOpResult);
  return reinterpret_cast<OutOfLineOpResult *>(base) -
         (index - ValueImpl::kMaxInlineResults + 1);
}

/// Random-access iterator over an indexed range; holds a copy of the range
/// so that it stays valid after the range object is gone.
template <typename RangeT, typename ElementT> class IndexedIterator {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = ElementT;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = ElementT;

  IndexedIterator() = default;
  IndexedIterator(const RangeT &range, size_t index) : range(range), index(index) {}

  ElementT operator*() const { return range[index]; }
  ElementT operator[](difference_type n) const { return range[index + n]; }
  IndexedIterator &operator++() { ++index; return *this; }
  IndexedIterator operator++(int) { IndexedIterator t = *this; ++index; return t; }
  IndexedIterator &operator--() { --index; return *this; }
  IndexedIterator operator--(int) { IndexedIterator t = *this; --index; return t; }
  IndexedIterator &operator+=(difference_type n) { index += n; return *this; }
  IndexedIterator &operator-=(difference_type n) { index -= n; return *this; }
  friend IndexedIterator operator+(IndexedIterator it, difference_type n) { return it += n; }
  friend IndexedIterator operator+(difference_type n, IndexedIterator it) { return it += n; }
  friend IndexedIterator operator-(IndexedIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const IndexedIterator &a, const IndexedIterator &b) {
    return difference_type(a.index) - difference_type(b.index);
  }
  friend bool operator==(const IndexedIterator &a, const IndexedIterator &b) { return a.index == b.index; }
  friend bool operator!=(const IndexedIterator &a, const IndexedIterator &b) { return a.index != b.index; }
  friend bool operator<(const IndexedIterator &a, const IndexedIterator &b) { return a.index < b.index; }
  friend bool operator>(const IndexedIterator &a, const IndexedIterator &b) { return a.index > b.index; }
  friend bool operator<=(const IndexedIterator &a, const IndexedIterator &b) { return a.index <= b.index; }
  friend bool operator>=(const IndexedIterator &a, const IndexedIterator &b) { return a.index >= b.index; }
  size_t getIndex() const { return index; }

private:
  RangeT range;
  size_t index = 0;
};

} // namespace detail

//===----------------------------------------------------------------------===//
// OperandRange
//===----------------------------------------------------------------------===//

/// The values of a contiguous run of an op's operands.
class OperandRange {
public:
  using iterator = detail::IndexedIterator<OperandRange, Value>;
  using value_type = Value;

  OperandRange() = default;
  OperandRange(OpOperand *base, size_t count) : base(base), count(count) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Value operator[](size_t index) const { return base[index].get(); }
  Value front() const { return (*this)[0]; }
  Value back() const { return (*this)[count - 1]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

  TypeRange getTypes() const;
  /// Position of the first operand of this range in its owner's list.
  unsigned getBeginOperandIndex() const;
  OperandRange slice(size_t start, size_t length) const {
    return OperandRange(base + start, length);
  }
  OperandRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  OperandRange take_front(size_t n = 1) const { return slice(0, n); }
  OpOperand *getBase() const { return base; }

private:
  OpOperand *base = nullptr;
  size_t count = 0;
};

//===----------------------------------------------------------------------===//
// ResultRange
//===----------------------------------------------------------------------===//

/// A contiguous run of an op's results.
class ResultRange {
public:
  using iterator = detail::IndexedIterator<ResultRange, OpResult>;
  using value_type = OpResult;

  ResultRange() = default;
  ResultRange(Operation *owner, unsigned start, unsigned count)
      : owner(owner), start(start), count(count) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  OpResult operator[](size_t index) const {
    return OpResult(detail::getOpResultImpl(owner, start + unsigned(index)));
  }
  OpResult front() const { return (*this)[0]; }
  OpResult back() const { return (*this)[count - 1]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

  TypeRange getTypes() const;
  ResultRange slice(size_t first, size_t length) const {
    return ResultRange(owner, start + unsigned(first), unsigned(length));
  }
  ResultRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  ResultRange take_front(size_t n = 1) const { return slice(0, n); }

  /// True when no result of the range has a use.
  bool use_empty() const;
  /// Replaces every use of result i with values[i]; the counts must match.
  void replaceAllUsesWith(ValueRange values) const;
  void replaceAllUsesWith(Operation *op) const;

  Operation *getOwner() const { return owner; }
  unsigned getStartIndex() const { return start; }

private:
  Operation *owner = nullptr;
  unsigned start = 0;
  unsigned count = 0;
};

//===----------------------------------------------------------------------===//
// ValueRange
//===----------------------------------------------------------------------===//

/// Any run of values: a plain array, operands or results.
class ValueRange {
public:
  using iterator = detail::IndexedIterator<ValueRange, Value>;
  using value_type = Value;

  ValueRange() = default;
  ValueRange(const Value &value) : base(&value), count(1), kind(Kind::Values) {}
  ValueRange(ArrayRef<Value> values)
      : base(values.data()), count(unsigned(values.size())), kind(Kind::Values) {}
  ValueRange(std::initializer_list<Value> values) : ValueRange(ArrayRef<Value>(values)) {}
  ValueRange(const SmallVectorImpl<Value> &values)
      : base(values.data()), count(unsigned(values.size())), kind(Kind::Values) {}
  ValueRange(const std::vector<Value> &values)
      : base(values.data()), count(unsigned(values.size())), kind(Kind::Values) {}
  ValueRange(ArrayRef<BlockArgument> values)
      : base(values.data()), count(unsigned(values.size())), kind(Kind::Values) {}
  ValueRange(ArrayRef<OpResult> values)
      : base(values.data()), count(unsigned(values.size())), kind(Kind::Values) {}
  ValueRange(OperandRange operands)
      : base(operands.getBase()), count(unsigned(operands.size())),
        kind(Kind::Operands) {}
  ValueRange(ResultRange results)
      : base(results.getOwner()), start(results.getStartIndex()),
        count(unsigned(results.size())), kind(Kind::Results) {}
  ValueRange(const MutableOperandRange &operands);

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Value operator[](size_t index) const {
    switch (kind) {
    case Kind::Values:
      return static_cast<const Value *>(base)[index];
    case Kind::Operands:
      return static_cast<const OpOperand *>(base)[index].get();
    case Kind::Results:
      return Value(detail::getOpResultImpl(
          static_cast<Operation *>(const_cast<void *>(base)), start + unsigned(index)));
    }
    return Value();
  }
  Value front() const { return (*this)[0]; }
  Value back() const { return (*this)[count - 1]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

  TypeRange getTypes() const;
  ValueRange slice(size_t first, size_t length) const {
    ValueRange r = *this;
    r.count = unsigned(length);
    switch (kind) {
    case Kind::Values:
      r.base = static_cast<const Value *>(base) + first;
      break;
    case Kind::Operands:
      r.base = static_cast<const OpOperand *>(base) + first;
      break;
    case Kind::Results:
      r.start = start + unsigned(first);
      break;
    }
    return r;
  }
  ValueRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  ValueRange drop_back(size_t n = 1) const { return slice(0, count - n); }
  ValueRange take_front(size_t n = 1) const { return slice(0, n); }

private:
  friend class TypeRange;
  enum class Kind : unsigned char { Values, Operands, Results };
  const void *base = nullptr;
  unsigned start = 0;
  unsigned count = 0;
  Kind kind = Kind::Values;
};

//===----------------------------------------------------------------------===//
// TypeRange
//===----------------------------------------------------------------------===//

/// Any run of types: a plain array or the types of a run of values.
class TypeRange {
public:
  using iterator = detail::IndexedIterator<TypeRange, Type>;
  using value_type = Type;

  TypeRange() = default;
  TypeRange(const Type &type) : types(&type), count(1) {}
  TypeRange(ArrayRef<Type> types)
      : types(types.data()), count(unsigned(types.size())) {}
  TypeRange(std::initializer_list<Type> types) : TypeRange(ArrayRef<Type>(types)) {}
  TypeRange(const SmallVectorImpl<Type> &types)
      : types(types.data()), count(unsigned(types.size())) {}
  TypeRange(const std::vector<Type> &types)
      : types(types.data()), count(unsigned(types.size())) {}
  TypeRange(ValueRange values)
      : types(nullptr), values(values), count(unsigned(values.size())) {}
  TypeRange(OperandRange values) : TypeRange(ValueRange(values)) {}
  TypeRange(ResultRange values) : TypeRange(ValueRange(values)) {}
  TypeRange(ArrayRef<Value> values) : TypeRange(ValueRange(values)) {}
  TypeRange(ArrayRef<BlockArgument> values) : TypeRange(ValueRange(values)) {}
  /// Types of any class derived from Type, viewed in place.
  template <typename TypeT,
            typename = std::enable_if_t<std::is_base_of<Type, TypeT>::value &&
                                        !std::is_same<Type, TypeT>::value &&
                                        sizeof(TypeT) == sizeof(Type)>>
  TypeRange(ArrayRef<TypeT> derived)
      : types(reinterpret_cast<const Type *>(derived.data())),
        count(unsigned(derived.size())) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Type operator[](size_t index) const {
    return types ? types[index] : values[index].getType();
  }
  Type front() const { return (*this)[0]; }
  Type back() const { return (*this)[count - 1]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

  TypeRange slice(size_t first, size_t length) const {
    TypeRange r = *this;
    r.count = unsigned(length);
    if (types)
      r.types = types + first;
    else
      r.values = values.slice(first, length);
    return r;
  }
  TypeRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  TypeRange take_front(size_t n = 1) const { return slice(0, n); }

  friend bool operator==(const TypeRange &a, const TypeRange &b) {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0, e = a.size(); i != e; ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }
  friend bool operator!=(const TypeRange &a, const TypeRange &b) { return !(a == b); }

private:
  const Type *types = nullptr; // set for plain arrays, else `values` is viewed
  ValueRange values;
  unsigned count = 0;
};

inline TypeRange OperandRange::getTypes() const { return TypeRange(*this); }
inline TypeRange ResultRange::getTypes() const { return TypeRange(*this); }
inline TypeRange ValueRange::getTypes() const { return TypeRange(*this); }

//===----------------------------------------------------------------------===//
// RegionRange, BlockRange
//===----------------------------------------------------------------------===//

/// Any run of regions: an op's regions in place, an array of pointers, or the
/// regions an OperationState owns.
class RegionRange {
public:
  using iterator = detail::IndexedIterator<RegionRange, Region *>;
  using value_type = Region *;

  RegionRange() = default;
  RegionRange(MutableArrayRef<Region> regions)
      : base(regions.data()), count(unsigned(regions.size())), kind(Kind::Inline) {}
  RegionRange(ArrayRef<Region *> regions)
      : base(regions.data()), count(unsigned(regions.size())), kind(Kind::Pointers) {}
  RegionRange(ArrayRef<std::unique_ptr<Region>> regions)
      : base(regions.data()), count(unsigned(regions.size())), kind(Kind::Owned) {}
  RegionRange(const SmallVectorImpl<std::unique_ptr<Region>> &regions)
      : base(regions.data()), count(unsigned(regions.size())), kind(Kind::Owned) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Region *operator[](size_t index) const;
  Region *front() const { return (*this)[0]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

private:
  enum class Kind : unsigned char { Inline, Pointers, Owned };
  const void *base = nullptr;
  unsigned count = 0;
  Kind kind = Kind::Pointers;
};

/// Any run of blocks: an array of pointers or an op's successor operands.
class BlockRange {
public:
  using iterator = detail::IndexedIterator<BlockRange, Block *>;
  using value_type = Block *;

  BlockRange() = default;
  BlockRange(ArrayRef<Block *> blocks)
      : base(blocks.data()), count(unsigned(blocks.size())), operands(false) {}
  BlockRange(std::initializer_list<Block *> blocks) : BlockRange(ArrayRef<Block *>(blocks)) {}
  BlockRange(const SmallVectorImpl<Block *> &blocks)
      : base(blocks.data()), count(unsigned(blocks.size())), operands(false) {}
  BlockRange(MutableArrayRef<BlockOperand> successors);

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Block *operator[](size_t index) const;
  Block *front() const { return (*this)[0]; }
  iterator begin() const { return iterator(*this, 0); }
  iterator end() const { return iterator(*this, count); }

private:
  const void *base = nullptr;
  unsigned count = 0;
  bool operands = false;
};
using SuccessorRange = BlockRange;

//===----------------------------------------------------------------------===//
// MutableOperandRange
//===----------------------------------------------------------------------===//

/// A resizable view of a run of an op's operands. When the op keeps operand
/// segment sizes, each segment description names the size entry that this
/// run belongs to; every change of length adjusts that entry and stores the
/// updated array on the op under the description's name (which reaches the
/// op's inherent-attribute setter).
class MutableOperandRange {
public:
  /// (index of the size entry, the named dense i32 array of all sizes).
  using OperandSegment = std::pair<unsigned, NamedAttribute>;

  MutableOperandRange(Operation *owner, unsigned start, unsigned length,
                      ArrayRef<OperandSegment> operandSegments = {});
  /// All operands of `owner`.
  explicit MutableOperandRange(Operation *owner);
  /// The single operand `operand`.
  MutableOperandRange(OpOperand &operand);

  /// A sub-range; `segment` (if given) is added to the sub-range's list.
  MutableOperandRange slice(unsigned subStart, unsigned subLen,
                            std::optional<OperandSegment> segment = std::nullopt) const;

  void append(ValueRange values);
  /// Replaces the whole run by `values`.
  void assign(ValueRange values);
  void assign(Value value);
  void erase(unsigned subStart, unsigned subLen = 1);
  void clear();

  unsigned size() const { return length; }
  bool empty() const { return length == 0; }
  OpOperand &operator[](unsigned index) const;
  OperandRange getAsOperandRange() const;
  operator OperandRange() const { return getAsOperandRange(); }
  Operation *getOwner() const { return owner; }

  OpOperand *begin() const;
  OpOperand *end() const;

private:
  void updateLength(unsigned newLength);

  Operation *owner;
  unsigned start, length;
  SmallVector<OperandSegment, 1> operandSegments;
};

inline ValueRange::ValueRange(const MutableOperandRange &operands)
    : ValueRange(operands.getAsOperandRange()) {}

} // namespace pelmo

#endif // PELMO_IR_VALUERANGE_H
