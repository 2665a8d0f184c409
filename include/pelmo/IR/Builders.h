//===- Builders.h - Making types, attributes and ops ------------*- C++ -*-===//
//
// Builder makes uniqued types and attributes in a context. OpBuilder adds an
// insertion point and creates ops there, telling an optional listener.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_BUILDERS_H
#define PELMO_IR_BUILDERS_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/OpDefinition.h"

#include <optional>
#include <string>

namespace pelmo {

class AffineMap;

//===----------------------------------------------------------------------===//
// Builder
//===----------------------------------------------------------------------===//

class Builder {
public:
  explicit Builder(PelmoContext *context) : context(context) {}
  explicit Builder(Operation *op) : Builder(op->getContext()) {}

  PelmoContext *getContext() const { return context; }

  // Locations.
  Location getUnknownLoc();
  Location getFileLineColLoc(StringAttr filename, unsigned line, unsigned column);
  Location getFileLineColLoc(StringRef filename, unsigned line, unsigned column);

  // Types.
  IntegerType getI1Type();
  IntegerType getI2Type();
  IntegerType getI4Type();
  IntegerType getI8Type();
  IntegerType getI16Type();
  IntegerType getI32Type();
  IntegerType getI64Type();
  /// Signless.
  IntegerType getIntegerType(unsigned width);
  IntegerType getIntegerType(unsigned width, bool isSigned);
  IndexType getIndexType();
  NoneType getNoneType();
  Float16Type getF16Type();
  BFloat16Type getBF16Type();
  Float32Type getF32Type();
  Float64Type getF64Type();
  FunctionType getFunctionType(TypeRange inputs, TypeRange results);
  /// The singleton of a parameterless type class.
  template <typename TypeT> TypeT getType() { return TypeT::get(context); }

  // Attributes.
  UnitAttr getUnitAttr();
  BoolAttr getBoolAttr(bool value);
  IntegerAttr getIntegerAttr(Type type, int64_t value);
  IntegerAttr getIntegerAttr(Type type, const APInt &value);
  IntegerAttr getI8IntegerAttr(int8_t value);
  IntegerAttr getI16IntegerAttr(int16_t value);
  IntegerAttr getI32IntegerAttr(int32_t value);
  IntegerAttr getI64IntegerAttr(int64_t value);
  IntegerAttr getSI32IntegerAttr(int32_t value);
  IntegerAttr getUI32IntegerAttr(uint32_t value);
  IntegerAttr getIndexAttr(int64_t value);
  FloatAttr getFloatAttr(Type type, double value);
  FloatAttr getF32FloatAttr(float value);
  FloatAttr getF64FloatAttr(double value);
  StringAttr getStringAttr(const Twine &text);
  TypeAttr getTypeAttr(Type type);
  ArrayAttr getArrayAttr(ArrayRef<Attribute> values);
  DictionaryAttr getDictionaryAttr(ArrayRef<NamedAttribute> values);
  DenseI32ArrayAttr getDenseI32ArrayAttr(ArrayRef<int32_t> values);
  DenseI64ArrayAttr getDenseI64ArrayAttr(ArrayRef<int64_t> values);
  ArrayAttr getI32ArrayAttr(ArrayRef<int32_t> values);
  ArrayAttr getI64ArrayAttr(ArrayRef<int64_t> values);
  ArrayAttr getStrArrayAttr(ArrayRef<StringRef> values);
  ArrayAttr getTypeArrayAttr(TypeRange values);
  NamedAttribute getNamedAttr(StringRef name, Attribute value);
  /// Zero of `type`: integer 0 for integer and index types, 0.0 for floats
  /// with a value format, a splat zero for vectors of those; null for
  /// anything else (f128 included).
  Attribute getZeroAttr(Type type);
  /// One of `type`, likewise.
  Attribute getOneAttr(Type type);

protected:
  PelmoContext *context;
};

//===----------------------------------------------------------------------===//
// OpBuilder
//===----------------------------------------------------------------------===//

/// A Builder with an insertion point: a block and a position in it.
class OpBuilder : public Builder {
public:
  /// A saved insertion point.
  struct InsertPoint {
    InsertPoint() = default;
    InsertPoint(Block *block, Block::iterator point) : block(block), point(point) {}
    bool isSet() const { return block != nullptr; }
    Block *getBlock() const { return block; }
    Block::iterator getPoint() const { return point; }

  private:
    Block *block = nullptr;
    Block::iterator point;
  };

  /// Told about everything the builder creates.
  struct Listener {
    enum class Kind { OpBuilderListener, RewriterBaseListener };

    Listener() : kind(Kind::OpBuilderListener) {}
    virtual ~Listener();

    /// `op` was inserted; `previous` is where it was before (unset when the op
    /// is new).
    virtual void notifyOperationInserted(Operation *op, InsertPoint previous);
    /// `block` was inserted; `previous` is the region it was in (null when new).
    virtual void notifyBlockInserted(Block *block, Region *previous,
                                     Region::iterator previousIt);

    Kind getKind() const { return kind; }

  protected:
    explicit Listener(Kind kind) : kind(kind) {}

  private:
    Kind kind;
  };

  explicit OpBuilder(PelmoContext *context, Listener *listener = nullptr)
      : Builder(context), listener(listener) {}
  /// Inserting at the start of `region`'s first block (if it has one).
  explicit OpBuilder(Region *region, Listener *listener = nullptr);
  explicit OpBuilder(Region &region, Listener *listener = nullptr)
      : OpBuilder(&region, listener) {}
  /// Inserting before `op`.
  explicit OpBuilder(Operation *op, Listener *listener = nullptr);
  OpBuilder(Block *block, Block::iterator point, Listener *listener = nullptr)
      : Builder(block->getContext()), listener(listener) {
    setInsertionPoint(block, point);
  }

  static OpBuilder atBlockBegin(Block *block, Listener *listener = nullptr) {
    return OpBuilder(block, block->begin(), listener);
  }
  static OpBuilder atBlockEnd(Block *block, Listener *listener = nullptr) {
    return OpBuilder(block, block->end(), listener);
  }

  //===--------------------------------------------------------------------===//
  // Insertion point
  //===--------------------------------------------------------------------===//

  /// Restores the insertion point when it goes out of scope.
  class InsertionGuard {
  public:
    explicit InsertionGuard(OpBuilder &builder)
        : builder(&builder), ip(builder.saveInsertionPoint()) {}
    ~InsertionGuard() {
      if (builder)
        builder->restoreInsertionPoint(ip);
    }
    InsertionGuard(const InsertionGuard &) = delete;
    InsertionGuard &operator=(const InsertionGuard &) = delete;
    InsertionGuard(InsertionGuard &&other) : builder(other.builder), ip(other.ip) {
      other.builder = nullptr;
    }

  private:
    OpBuilder *builder;
    InsertPoint ip;
  };

  void clearInsertionPoint() {
    block = nullptr;
    point = Block::iterator();
  }
  InsertPoint saveInsertionPoint() const { return InsertPoint(block, point); }
  void restoreInsertionPoint(InsertPoint ip) {
    if (ip.isSet())
      setInsertionPoint(ip.getBlock(), ip.getPoint());
    else
      clearInsertionPoint();
  }
  void setInsertionPoint(Block *newBlock, Block::iterator newPoint) {
    block = newBlock;
    point = newPoint;
  }
  /// Before `op`.
  void setInsertionPoint(Operation *op) {
    setInsertionPoint(op->getBlock(), Block::iterator(op));
  }
  /// After `op`.
  void setInsertionPointAfter(Operation *op) {
    setInsertionPoint(op->getBlock(), ++Block::iterator(op));
  }
  /// After the definition of `value` (the start of its block for an argument).
  void setInsertionPointAfterValue(Value value);
  void setInsertionPointToStart(Block *newBlock) {
    setInsertionPoint(newBlock, newBlock->begin());
  }
  void setInsertionPointToEnd(Block *newBlock) {
    setInsertionPoint(newBlock, newBlock->end());
  }

  Block *getInsertionBlock() const { return block; }
  Block::iterator getInsertionPoint() const { return point; }
  Block *getBlock() const { return block; }

  void setListener(Listener *newListener) { listener = newListener; }
  Listener *getListener() const { return listener; }

  //===--------------------------------------------------------------------===//
  // Creation
  //===--------------------------------------------------------------------===//

  /// A new block in `parent` before `insertBefore` with the given arguments;
  /// the insertion point moves to its end.
  Block *createBlock(Region *parent, Region::iterator insertBefore = {},
                     TypeRange argTypes = {}, ArrayRef<Location> locs = {});
  /// A new block before `insertBefore`, likewise.
  Block *createBlock(Block *insertBefore, TypeRange argTypes = {},
                     ArrayRef<Location> locs = {});

  /// Inserts `op` (in no block) at the insertion point and notifies.
  Operation *insert(Operation *op);

  /// Creates an op from `state` at the insertion point; null when its
  /// properties attribute could not be converted (a diagnostic was reported).
  Operation *create(const OperationState &state);
  Operation *create(Location loc, StringAttr opName, ValueRange operands,
                    TypeRange types = {}, ArrayRef<NamedAttribute> attributes = {},
                    BlockRange successors = {},
                    MutableArrayRef<std::unique_ptr<Region>> regions = {});

  /// Creates an op of class OpTy through `OpTy::build(*this, state, args...)`.
  /// Stops the program when OpTy is not registered in the context.
  template <typename OpTy, typename... Args> OpTy create(Location location, Args &&...args) {
    return create<OpTy>(getCheckRegisteredInfo<OpTy>(location.getContext()), location,
                        std::forward<Args>(args)...);
  }
  /// As above with OpTy's registered record at hand: a caller that builds
  /// many ops of one class looks it up once instead of per op.
  template <typename OpTy, typename... Args>
  OpTy create(OperationName registeredName, Location location, Args &&...args) {
    OperationState state(location, registeredName);
    OpTy::build(*this, state, std::forward<Args>(args)...);
    Operation *op = create(state);
    return dyn_cast_if_present<OpTy>(op);
  }

  /// Copies `op` (with its regions) to the insertion point.
  Operation *clone(Operation &op, IRMapping &mapper);
  Operation *clone(Operation &op);
  Operation *cloneWithoutRegions(Operation &op, IRMapping &mapper);

protected:
  template <typename OpTy> static OperationName getCheckRegisteredInfo(PelmoContext *ctx) {
    std::optional<RegisteredOperationName> info =
        RegisteredOperationName::lookup(TypeID::get<OpTy>(), ctx);
    if (!info)
      reportUnregisteredBuild(OpTy::getOperationName());
    return *info;
  }
  [[noreturn]] static void reportUnregisteredBuild(StringRef opName);

  Listener *listener;

private:
  Block *block = nullptr;
  Block::iterator point;
};

//===----------------------------------------------------------------------===//
// ImplicitLocOpBuilder
//===----------------------------------------------------------------------===//

/// An OpBuilder with a current location that create() uses.
class ImplicitLocOpBuilder : public OpBuilder {
public:
  ImplicitLocOpBuilder(Location loc, PelmoContext *context, Listener *listener = nullptr)
      : OpBuilder(context, listener), curLoc(loc) {}
  ImplicitLocOpBuilder(Location loc, const OpBuilder &builder)
      : OpBuilder(builder), curLoc(loc) {}
  ImplicitLocOpBuilder(Location loc, Operation *op, Listener *listener = nullptr)
      : OpBuilder(op, listener), curLoc(loc) {}
  ImplicitLocOpBuilder(Location loc, Block *block, Block::iterator point,
                       Listener *listener = nullptr)
      : OpBuilder(block, point, listener), curLoc(loc) {}

  static ImplicitLocOpBuilder atBlockBegin(Location loc, Block *block) {
    return ImplicitLocOpBuilder(loc, block, block->begin());
  }
  static ImplicitLocOpBuilder atBlockEnd(Location loc, Block *block) {
    return ImplicitLocOpBuilder(loc, block, block->end());
  }

  Location getLoc() const { return curLoc; }
  void setLoc(Location loc) { curLoc = loc; }

  /// Creates an op of class OpTy at the current location.
  template <typename OpTy, typename... Args> OpTy create(Args &&...args) {
    return OpBuilder::create<OpTy>(curLoc, std::forward<Args>(args)...);
  }
  using OpBuilder::create;

private:
  Location curLoc;
};

} // namespace pelmo

#endif // PELMO_IR_BUILDERS_H
