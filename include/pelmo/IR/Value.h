//===- Value.h - SSA values, operands, results and block arguments -*- C++ -*-===//
//
// A Value is a pointer-sized handle on the storage of an op result or a block
// argument. Result storage sits in front of the op that defines it (see
// Operation.h), block argument storage is owned by its block.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_VALUE_H
#define PELMO_IR_VALUE_H

#include "pelmo/IR/Location.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"
#include "pelmo/IR/UseDefLists.h"

#include <cstdint>
#include <functional>

namespace pelmo {

class Block;
class BlockArgument;
class OpOperand;
class OpResult;
class Operation;
class Region;
class Value;

namespace detail {

/// Storage shared by results and block arguments: the type and the head of
/// the use list. The low three bits of the head hold the kind: 0 to 5 for the
/// first six results of an op (their number), 6 for any later result and 7
/// for a block argument.
class alignas(8) ValueImpl {
public:
  enum : unsigned { kMaxInlineResults = 6, kOutOfLineResult = 6, kBlockArgument = 7 };

  Type getType() const { return type; }
  void setType(Type newType) { type = newType; }

  OpOperand *getFirstUse() const {
    return reinterpret_cast<OpOperand *>(firstUseAndKind & ~uintptr_t(7));
  }
  void setFirstUse(OpOperand *use) {
    firstUseAndKind = reinterpret_cast<uintptr_t>(use) | (firstUseAndKind & 7);
  }
  unsigned getKind() const { return unsigned(firstUseAndKind & 7); }
  bool isBlockArgument() const { return getKind() == kBlockArgument; }
  bool isOpResult() const { return !isBlockArgument(); }

protected:
  ValueImpl(Type type, unsigned kind) : type(type), firstUseAndKind(kind) {}

private:
  Type type;
  uintptr_t firstUseAndKind;
};

/// Storage of one op result. Results are laid out in front of their op, the
/// first six (16 bytes each) nearest to it, later ones (24 bytes each, with an
/// explicit index) before those; the owner is found from the address.
class OpResultImpl : public ValueImpl {
public:
  Operation *getOwner() const;
  unsigned getResultNumber() const;

protected:
  using ValueImpl::ValueImpl;
};

class InlineOpResult : public OpResultImpl {
public:
  InlineOpResult(Type type, unsigned resultNo) : OpResultImpl(type, resultNo) {}
};

class OutOfLineOpResult : public OpResultImpl {
public:
  OutOfLineOpResult(Type type, unsigned outOfLineIndex)
      : OpResultImpl(type, kOutOfLineResult), outOfLineIndex(outOfLineIndex) {}
  unsigned getOutOfLineIndex() const { return outOfLineIndex; }

private:
  unsigned outOfLineIndex;
};

// Inline: every use-def walk asks it (through Value::getDefiningOp).
inline Operation *OpResultImpl::getOwner() const {
  const char *self = reinterpret_cast<const char *>(this);
  unsigned kind = getKind();
  if (kind < kMaxInlineResults)
    return reinterpret_cast<Operation *>(
        const_cast<char *>(self + (kind + 1) * sizeof(InlineOpResult)));
  unsigned index = static_cast<const OutOfLineOpResult *>(this)->getOutOfLineIndex();
  return reinterpret_cast<Operation *>(const_cast<char *>(
      self + (index + 1) * sizeof(OutOfLineOpResult) +
      kMaxInlineResults * sizeof(InlineOpResult)));
}

/// Storage of one block argument, owned by its block.
class BlockArgumentImpl : public ValueImpl {
public:
  BlockArgumentImpl(Type type, Block *owner, unsigned index, Location loc)
      : ValueImpl(type, kBlockArgument), owner(owner), loc(loc), index(index) {}

  Block *owner;
  Location loc;
  unsigned index;
};

} // namespace detail

//===----------------------------------------------------------------------===//
// Value
//===----------------------------------------------------------------------===//

/// An SSA value: an op result or a block argument. Compared by identity.
class Value {
public:
  constexpr Value(std::nullptr_t = nullptr) : impl(nullptr) {}
  Value(detail::ValueImpl *impl) : impl(impl) {}

  explicit operator bool() const { return impl != nullptr; }
  friend bool operator==(Value a, Value b) { return a.impl == b.impl; }
  friend bool operator!=(Value a, Value b) { return a.impl != b.impl; }
  friend bool operator<(Value a, Value b) { return a.impl < b.impl; }

  Type getType() const { return impl->getType(); }
  /// Changes the type in place; users are not told.
  void setType(Type type) { impl->setType(type); }
  PelmoContext *getContext() const { return getType().getContext(); }

  /// The op defining this value, or null for a block argument (inline below:
  /// use-def walks ask it of every operand).
  Operation *getDefiningOp() const;
  template <typename OpTy> OpTy getDefiningOp() const {
    return dyn_cast_if_present<OpTy>(getDefiningOp());
  }
  /// The block of the defining op or of the argument.
  Block *getParentBlock() const;
  Region *getParentRegion() const;
  /// The defining op's location, or the argument's.
  Location getLoc() const;

  //===--------------------------------------------------------------------===//
  // Uses
  //===--------------------------------------------------------------------===//

  using use_iterator = ValueUseIterator<OpOperand>;
  using user_iterator = ValueUserIterator<OpOperand>;

  use_iterator use_begin() const;
  use_iterator use_end() const { return use_iterator(); }
  IteratorRange<use_iterator> getUses() const { return {use_begin(), use_end()}; }
  user_iterator user_begin() const { return user_iterator(use_begin()); }
  user_iterator user_end() const { return user_iterator(); }
  IteratorRange<user_iterator> getUsers() const { return {user_begin(), user_end()}; }
  bool use_empty() const { return impl->getFirstUse() == nullptr; }
  bool hasOneUse() const;

  /// Makes every use refer to `newValue` instead.
  void replaceAllUsesWith(Value newValue) const;
  /// As above, but leaves the uses for which `shouldReplace` answers false.
  void replaceUsesWithIf(Value newValue,
                         function_ref<bool(OpOperand &)> shouldReplace) const;
  /// Replaces the uses outside the op `exceptedUser`.
  void replaceAllUsesExcept(Value newValue, Operation *exceptedUser) const;
  /// Drops every use (the operands then refer to nothing).
  void dropAllUses() const;

  //===--------------------------------------------------------------------===//
  // Printing (implemented with the printer)
  //===--------------------------------------------------------------------===//

  void print(raw_ostream &os) const;
  /// The value's SSA name as it would print inside its enclosing function.
  void printAsOperand(raw_ostream &os) const;
  void dump() const;

  detail::ValueImpl *getImpl() const { return impl; }
  void *getAsOpaquePointer() const { return impl; }
  static Value getFromOpaquePointer(const void *ptr) {
    return Value(static_cast<detail::ValueImpl *>(const_cast<void *>(ptr)));
  }

  /// Every Value is a Value (for isa/cast over value handles).
  static bool classof(Value) { return true; }

protected:
  detail::ValueImpl *impl;
};

inline raw_ostream &operator<<(raw_ostream &os, Value value) {
  value.print(os);
  return os;
}

inline hash_code hash_value(Value value) {
  return kesto::hash_value(value.getAsOpaquePointer());
}

//===----------------------------------------------------------------------===//
// OpOperand
//===----------------------------------------------------------------------===//

/// One operand of an op: a use of a value.
class OpOperand : public IROperand<OpOperand, detail::ValueImpl> {
public:
  using IROperand::IROperand;
  OpOperand(Operation *owner, Value value)
      : IROperand(owner, value.getImpl()) {}

  Value get() const { return Value(getImpl()); }
  void set(Value value) { setImpl(value.getImpl()); }
  bool is(Value other) const { return get() == other; }

  /// The position of this operand in its owner's operand list.
  unsigned getOperandNumber() const;
  /// Exchanges the values of two operands.
  void swap(OpOperand &other);
};

//===----------------------------------------------------------------------===//
// OpResult
//===----------------------------------------------------------------------===//

/// A result of an op.
class OpResult : public Value {
public:
  OpResult(std::nullptr_t = nullptr) : Value(nullptr) {}
  OpResult(detail::OpResultImpl *impl) : Value(impl) {}
  /// Unchecked view; use cast<OpResult> to check.
  explicit OpResult(Value value) : Value(value) {}

  static bool classof(Value value) {
    return value && value.getImpl()->isOpResult();
  }

  Operation *getOwner() const { return getResultImpl()->getOwner(); }
  unsigned getResultNumber() const { return getResultImpl()->getResultNumber(); }

private:
  detail::OpResultImpl *getResultImpl() const {
    return static_cast<detail::OpResultImpl *>(impl);
  }
};

inline Operation *Value::getDefiningOp() const {
  if (impl && impl->isOpResult())
    return OpResult(*this).getOwner();
  return nullptr;
}

//===----------------------------------------------------------------------===//
// BlockArgument
//===----------------------------------------------------------------------===//

/// An argument of a block.
class BlockArgument : public Value {
public:
  BlockArgument(std::nullptr_t = nullptr) : Value(nullptr) {}
  BlockArgument(detail::BlockArgumentImpl *impl) : Value(impl) {}
  /// Unchecked view; use cast<BlockArgument> to check.
  explicit BlockArgument(Value value) : Value(value) {}

  static bool classof(Value value) {
    return value && value.getImpl()->isBlockArgument();
  }

  Block *getOwner() const { return getArgImpl()->owner; }
  unsigned getArgNumber() const { return getArgImpl()->index; }
  Location getLoc() const { return getArgImpl()->loc; }
  void setLoc(Location loc) { getArgImpl()->loc = loc; }

private:
  friend class Block;
  detail::BlockArgumentImpl *getArgImpl() const {
    return static_cast<detail::BlockArgumentImpl *>(impl);
  }
  static BlockArgument create(Type type, Block *owner, unsigned index,
                              Location loc) {
    return BlockArgument(new detail::BlockArgumentImpl(type, owner, index, loc));
  }
  void destroy() { delete getArgImpl(); }
  void setArgNumber(unsigned index) { getArgImpl()->index = index; }
};

static_assert(sizeof(BlockArgument) == sizeof(Value),
              "block arguments are viewed as values in place");
static_assert(sizeof(OpResult) == sizeof(Value),
              "results are viewed as values in place");

//===----------------------------------------------------------------------===//
// TypedValue
//===----------------------------------------------------------------------===//

/// A value whose type is statically known to be a TypeT.
template <typename TypeT> class TypedValue : public Value {
public:
  TypedValue(std::nullptr_t = nullptr) : Value(nullptr) {}
  TypedValue(Value value) : Value(value) {}
  static bool classof(Value value) {
    return value && isa<TypeT>(value.getType());
  }
  TypeT getType() const {
    if constexpr (std::is_same<TypeT, Type>::value)
      return Value::getType();
    else
      return cast<TypeT>(Value::getType());
  }
};

} // namespace pelmo

namespace std {
template <> struct hash<pelmo::Value> {
  size_t operator()(pelmo::Value value) const {
    return std::hash<const void *>()(value.getAsOpaquePointer());
  }
};
template <> struct hash<pelmo::OpResult> : hash<pelmo::Value> {};
template <> struct hash<pelmo::BlockArgument> : hash<pelmo::Value> {};
} // namespace std

#endif // PELMO_IR_VALUE_H
