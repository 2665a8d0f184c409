//===- OpSupport.h - Shared machinery of the generated op members -*- C++ -*-===//
//
// The routine members of every op class (properties record, dictionary and
// bytecode forms, inherent attributes, operand groups, builders, create
// functions) are written once here as templates. The generated code of each
// op family only names its ops' data: one property table per op and thin
// members that forward to these templates.
//
// A property table lists the slots of one properties record in slot order.
// Each slot knows its member, its name, whether it is required, optional or
// defaulted, its attribute constraint and, for defaulted slots, how to build
// the default.
//
//===----------------------------------------------------------------------===//

#ifndef AMDGPU_OPSUPPORT_H
#define AMDGPU_OPSUPPORT_H

#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/IR/Builders.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/OperationSupport.h"
#include "pelmo/IR/PropertyConversion.h"
#include "pelmo/Interfaces/InferTypeOpInterface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pelmo::amdgpu::opsupport {

using EmitErrorFn = function_ref<InFlightDiagnostic()>;

/// The core form of an attribute constraint checker.
using AttrChecker = LogicalResult (*)(Attribute attr, StringRef attrName,
                                      EmitErrorFn emitError);
/// A type constraint checker: the op, the type, "operand" or "result", and
/// the value's position.
using TypeChecker = LogicalResult (*)(Operation *op, Type type, StringRef valueKind,
                                      unsigned valueIndex);

/// Reports that value `valueIndex` (an "operand" or a "result") is of `type`,
/// with `message` between them: what a type checker says on a mismatch.
LogicalResult emitTypeConstraintError(Operation *op, StringRef valueKind, unsigned valueIndex,
                                      StringRef message, Type type);

/// The name the segment sizes are known by, and its legacy spelling.
inline constexpr StringRef kSegmentSizesName = "operandSegmentSizes";
inline constexpr StringRef kLegacySegmentSizesName = "operand_segment_sizes";

template <typename T> struct NonDeduced { using type = T; };
template <typename T> using NonDeducedT = typename NonDeduced<T>::type;

//===----------------------------------------------------------------------===//
// Property kinds: slot class, typed value, and how one becomes the other
//===----------------------------------------------------------------------===//

struct BoolProperty {
  using AttrType = BoolAttr;
  using ValueType = bool;
  static bool getValue(BoolAttr attr) { return attr.getValue(); }
  static BoolAttr build(PelmoContext *context, bool value) {
    return BoolAttr::get(context, value);
  }
};

/// A 32-bit integer read back as its low 32 bits, whatever width it holds.
struct I32Property {
  using AttrType = IntegerAttr;
  using ValueType = uint32_t;
  static uint32_t getValue(IntegerAttr attr) {
    return static_cast<uint32_t>(attr.getValue().getZExtValue());
  }
  static IntegerAttr build(PelmoContext *context, uint32_t value) {
    return IntegerAttr::get(IntegerType::get(context, 32), APInt(32, value));
  }
};

/// A flag that is set when the slot holds the unit attribute.
struct UnitProperty {
  using AttrType = UnitAttr;
  using ValueType = bool;
  static bool getValue(UnitAttr attr) { return bool(attr); }
  static UnitAttr build(PelmoContext *context, bool value) {
    return value ? UnitAttr::get(context) : UnitAttr();
  }
};

template <typename EnumAttrT, typename EnumT> struct EnumProperty {
  using AttrType = EnumAttrT;
  using ValueType = EnumT;
  static EnumT getValue(EnumAttrT attr) { return attr.getValue(); }
  static EnumAttrT build(PelmoContext *context, EnumT value) {
    return EnumAttrT::get(context, value);
  }
};

struct TypeProperty {
  using AttrType = TypeAttr;
  using ValueType = Type;
  static Type getValue(TypeAttr attr) { return attr.getValue(); }
  static TypeAttr build(PelmoContext *, Type value) { return TypeAttr::get(value); }
};

struct I64ArrayProperty {
  using AttrType = DenseI64ArrayAttr;
  using ValueType = ArrayRef<int64_t>;
  static ArrayRef<int64_t> getValue(DenseI64ArrayAttr attr) { return attr.asArrayRef(); }
  static DenseI64ArrayAttr build(PelmoContext *context, ArrayRef<int64_t> value) {
    return DenseI64ArrayAttr::get(context, value);
  }
};

/// A slot that may hold any attribute.
struct AnyProperty {
  using AttrType = Attribute;
  using ValueType = Attribute;
  static Attribute getValue(Attribute attr) { return attr; }
};

/// The typed value of a required or defaulted slot. A slot can only be empty
/// here after an inherent-attribute setter emptied it; `fallback` (the default,
/// or a zero value) keeps the getter from reading a null attribute.
template <typename Kind>
typename Kind::ValueType valueOr(typename Kind::AttrType attr,
                                 typename Kind::ValueType fallback) {
  return attr ? Kind::getValue(attr) : fallback;
}

/// The typed value of an optional slot; no value when the slot is empty.
template <typename Kind>
std::optional<typename Kind::ValueType> optionalValue(typename Kind::AttrType attr) {
  if (!attr)
    return std::nullopt;
  return Kind::getValue(attr);
}

/// The attribute for an optional typed value; null for no value.
template <typename Kind>
typename Kind::AttrType optionalAttr(PelmoContext *context,
                                     std::optional<typename Kind::ValueType> value) {
  if (!value)
    return typename Kind::AttrType();
  return Kind::build(context, *value);
}

//===----------------------------------------------------------------------===//
// Property tables
//===----------------------------------------------------------------------===//

template <typename Props, typename AttrT> struct Slot {
  using PropertiesType = Props;
  using AttrType = AttrT;

  AttrT Props::*member;
  const char *name;
  AttrChecker checker;
  AttrT (*makeDefault)(PelmoContext *);

  StringRef getName() const { return name; }
  AttrT &of(Props &props) const { return props.*member; }
  const AttrT &of(const Props &props) const { return props.*member; }
  /// The kind test of dictionary conversion and of the inherent setter.
  static bool admits(Attribute attr) {
    if constexpr (std::is_same<AttrT, Attribute>::value)
      return bool(attr);
    else
      return isa_and_present<AttrT>(attr);
  }
  static AttrT narrow(Attribute attr) {
    if constexpr (std::is_same<AttrT, Attribute>::value)
      return attr;
    else
      return dyn_cast_if_present<AttrT>(attr);
  }
};

template <typename Props, typename AttrT>
constexpr Slot<Props, AttrT>
slot(AttrT Props::*member, const char *name, AttrChecker checker,
     NonDeducedT<AttrT (*)(PelmoContext *)> makeDefault = nullptr) {
  return Slot<Props, AttrT>{member, name, checker, makeDefault};
}

/// The slots of one properties record in slot order, and where the old-form
/// segment sizes go among them in bytecode (the number of slots whose names
/// sort before "operandSegmentSizes").
template <typename Props, typename... Slots> struct PropertyTable {
  using PropertiesType = Props;
  static constexpr size_t kNumSlots = sizeof...(Slots);
  static constexpr size_t kNumSegments = Props::kNumOperandSegments;

  unsigned segmentSizesPlace;
  std::tuple<Slots...> slots;

  /// Calls `fn(slot, position)` for each slot in slot order while it returns
  /// true; false when some call returned false.
  template <typename Fn> bool forEach(Fn &&fn) const {
    return std::apply(
        [&](const Slots &...each) {
          unsigned position = 0;
          (void)position; // unused for a record without slots
          return (fn(each, position++) && ...);
        },
        slots);
  }
};

template <typename Props, typename... Slots>
constexpr PropertyTable<Props, Slots...> propertyTable(unsigned segmentSizesPlace,
                                                       Slots... slots) {
  return PropertyTable<Props, Slots...>{segmentSizesPlace, std::make_tuple(slots...)};
}

/// The segment sizes of a record as an array (empty without segments).
template <typename Props>
MutableArrayRef<int32_t> segmentSizes(Props &props) {
  if constexpr (Props::kNumOperandSegments > 0)
    return MutableArrayRef<int32_t>(props.operandSegmentSizes.data(),
                                    props.operandSegmentSizes.size());
  else
    return {};
}
template <typename Props>
ArrayRef<int32_t> segmentSizes(const Props &props) {
  if constexpr (Props::kNumOperandSegments > 0)
    return ArrayRef<int32_t>(props.operandSegmentSizes.data(),
                             props.operandSegmentSizes.size());
  else
    return {};
}

/// The number of operand segments a record keeps: none for an op without
/// properties, whose record is the framework's empty one.
template <typename Props> constexpr unsigned numOperandSegments() {
  if constexpr (std::is_same<Props, EmptyProperties>::value)
    return 0;
  else
    return Props::kNumOperandSegments;
}

namespace detail {
inline bool isSegmentSizesName(StringRef name) {
  return name == kSegmentSizesName || name == kLegacySegmentSizesName;
}
} // namespace detail

//===----------------------------------------------------------------------===//
// Dictionary form, hashing, inherent attributes, defaults
//===----------------------------------------------------------------------===//

template <typename Table>
LogicalResult setPropertiesFromAttr(typename Table::PropertiesType &props, Attribute attr,
                                    EmitErrorFn emitError, const Table &table) {
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  bool converted = table.forEach([&](const auto &slot, unsigned) {
    Attribute entry = dict.get(slot.getName());
    if (!entry)
      return true;
    if (!slot.admits(entry)) {
      (void)emitInvalidPropertyAttr(emitError, slot.getName(), entry);
      return false;
    }
    slot.of(props) = slot.narrow(entry);
    return true;
  });
  if (!converted)
    return failure();

  if constexpr (Table::kNumSegments > 0) {
    Attribute sizes = dict.get(kSegmentSizesName);
    if (!sizes)
      sizes = dict.get(kLegacySegmentSizesName);
    auto storage = segmentSizes(props);
    return convertSegmentSizesProperty(storage, sizes, emitError);
  }
  return success();
}

/// Set slots in slot order, then the segment sizes (always, for segment ops).
template <typename Table>
void populateInherentAttrs(PelmoContext *context,
                           const typename Table::PropertiesType &props,
                           NamedAttrList &attrs, const Table &table) {
  table.forEach([&](const auto &slot, unsigned) {
    if (Attribute attr = slot.of(props))
      attrs.append(slot.getName(), attr);
    return true;
  });
  if constexpr (Table::kNumSegments > 0)
    attrs.append(kSegmentSizesName,
                 DenseI32ArrayAttr::get(context, segmentSizes(props)));
}

template <typename Table>
Attribute getPropertiesAsAttr(PelmoContext *context,
                              const typename Table::PropertiesType &props,
                              const Table &table) {
  NamedAttrList attrs;
  populateInherentAttrs(context, props, attrs, table);
  if (attrs.empty())
    return Attribute();
  return attrs.getDictionary(context);
}

/// The nesting depth of the dictionary getPropertiesAsAttr makes, without
/// making it; 0 when there is none.
template <typename Table>
unsigned getPropertiesNestingDepth(const typename Table::PropertiesType &props,
                                   const Table &table) {
  unsigned deepest = 0;
  table.forEach([&](const auto &slot, unsigned) {
    if (Attribute attr = slot.of(props))
      deepest = std::max(deepest, attr.getNestingDepth());
    return true;
  });
  // The sizes are an `array<i32: ...>`, which holds its element type.
  if constexpr (Table::kNumSegments > 0)
    deepest = std::max(deepest, 2u);
  return deepest ? deepest + 1 : 0;
}

/// Attributes are uniqued, so slots hash by identity; the segment sizes
/// follow as one hash over their contiguous range.
template <typename Table>
hash_code computePropertiesHash(const typename Table::PropertiesType &props,
                                const Table &table) {
  return std::apply(
      [&](const auto &...slot) {
        if constexpr (Table::kNumSegments > 0) {
          ArrayRef<int32_t> sizes = segmentSizes(props);
          return hash_combine(slot.of(props).getAsOpaquePointer()...,
                              hash_combine_range(sizes.begin(), sizes.end()));
        } else {
          return hash_combine(slot.of(props).getAsOpaquePointer()...);
        }
      },
      table.slots);
}

template <typename Table>
std::optional<Attribute> getInherentAttr(PelmoContext *context,
                                         const typename Table::PropertiesType &props,
                                         StringRef name, const Table &table) {
  std::optional<Attribute> result;
  table.forEach([&](const auto &slot, unsigned) {
    if (slot.getName() != name)
      return true;
    result = Attribute(slot.of(props));
    return false;
  });
  if (result)
    return result;
  if constexpr (Table::kNumSegments > 0)
    if (detail::isSegmentSizesName(name))
      return Attribute(DenseI32ArrayAttr::get(context, segmentSizes(props)));
  return std::nullopt;
}

/// A value of the wrong kind empties a slot; segment sizes change only for a
/// dense i32 array of exactly the right length. Nothing is reported.
template <typename Table>
void setInherentAttr(typename Table::PropertiesType &props, StringRef name,
                     Attribute value, const Table &table) {
  bool isSlot = !table.forEach([&](const auto &slot, unsigned) {
    if (slot.getName() != name)
      return true;
    slot.of(props) = slot.narrow(value);
    return false;
  });
  if (isSlot)
    return;
  if constexpr (Table::kNumSegments > 0) {
    if (!detail::isSegmentSizesName(name))
      return;
    auto array = dyn_cast_if_present<DenseI32ArrayAttr>(value);
    if (!array || array.size() != Table::kNumSegments)
      return;
    ArrayRef<int32_t> values = array.asArrayRef();
    MutableArrayRef<int32_t> sizes = segmentSizes(props);
    for (size_t i = 0; i < sizes.size(); ++i)
      sizes[i] = values[i];
  }
}

/// Runs each property's constraint on its entry in `attrs`, looking entries
/// up under the op's registered names by position.
template <typename Table>
LogicalResult verifyInherentAttrs(OperationName opName, NamedAttrList &attrs,
                                  EmitErrorFn emitError, const Table &table) {
  ArrayRef<StringAttr> names = opName.getAttributeNames();
  bool verified = table.forEach([&](const auto &slot, unsigned position) {
    // An unregistered op name has no names to look up by position; the
    // property's own name stands in.
    Attribute attr = position < names.size() ? attrs.get(names[position])
                                             : attrs.get(slot.getName());
    return !attr || succeeded(slot.checker(attr, slot.getName(), emitError));
  });
  return success(verified);
}

template <typename Table>
void populateDefaultProperties(OperationName opName,
                               typename Table::PropertiesType &props,
                               const Table &table) {
  table.forEach([&](const auto &slot, unsigned) {
    if (slot.makeDefault && !slot.of(props))
      slot.of(props) = slot.makeDefault(opName.getContext());
    return true;
  });
}

/// Prints `inherent` and the discardable attributes of `op`, each sorted by
/// name, as one dictionary in name order. An inherent entry hides a
/// discardable one of the same name, as in Operation::getAttrDictionary().
void printAttrDict(OpAsmPrinter &printer, Operation *op,
                   ArrayRef<NamedAttribute> inherent, ArrayRef<StringRef> elidedAttrs);

/// Prints what printOptionalAttrDict prints for op->getAttrDictionary(),
/// without building that dictionary: the set slots under the op's registered
/// names, and the segment sizes unless they are elided.
template <typename Table>
void printAttrDict(OpAsmPrinter &printer, Operation *op,
                   const typename Table::PropertiesType &props,
                   ArrayRef<StringRef> elidedAttrs, const Table &table) {
  PelmoContext *context = op->getContext();
  ArrayRef<StringAttr> names = op->getName().getAttributeNames();
  // By position, as verifyInherentAttrs looks them up; `name` (a C string or
  // a StringRef) is measured only when the op name has no such entry.
  auto nameAt = [&](unsigned position, auto name) {
    return position < names.size() ? names[position] : StringAttr::get(context, name);
  };
  // Slot order is name order; the segment sizes go in at their place in it.
  NamedAttribute inherent[Table::kNumSlots + 1];
  size_t count = 0;
  auto addSegmentSizesAt = [&](unsigned position) {
    if constexpr (Table::kNumSegments > 0) {
      if (position != table.segmentSizesPlace ||
          kesto::is_contained(elidedAttrs, kSegmentSizesName))
        return;
      inherent[count++] = NamedAttribute(nameAt(Table::kNumSlots, kSegmentSizesName),
                                         DenseI32ArrayAttr::get(context, segmentSizes(props)));
    }
  };
  table.forEach([&](const auto &slot, unsigned position) {
    addSegmentSizesAt(position);
    if (Attribute attr = slot.of(props))
      inherent[count++] = NamedAttribute(nameAt(position, slot.name), attr);
    return true;
  });
  addSegmentSizesAt(Table::kNumSlots);
  printAttrDict(printer, op, ArrayRef<NamedAttribute>(inherent, count), elidedAttrs);
}

/// Ops without inherent attributes accept any dictionary and nothing else.
LogicalResult setEmptyPropertiesFromAttr(Attribute attr, EmitErrorFn emitError);

//===----------------------------------------------------------------------===//
// Bytecode
//===----------------------------------------------------------------------===//

/// Bytecode from this version on carries segment sizes as a native array.
inline constexpr uint64_t kNativeSegmentSizesVersion = 6;

/// The old form: a dense i32 array of at most N sizes; sizes it does not
/// reach keep their values.
LogicalResult readLegacySegmentSizes(DialectBytecodeReader &reader,
                                     MutableArrayRef<int32_t> sizes);

template <typename Table>
LogicalResult readProperties(DialectBytecodeReader &reader,
                             typename Table::PropertiesType &props, const Table &table) {
  // The reader compares the version unsigned: 0 to 5 are old-form versions.
  bool legacySegments = reader.getBytecodeVersion() < kNativeSegmentSizesVersion;
  auto readSegmentsHere = [&](unsigned position) -> LogicalResult {
    if constexpr (Table::kNumSegments > 0)
      if (legacySegments && position == table.segmentSizesPlace)
        return readLegacySegmentSizes(reader, segmentSizes(props));
    return success();
  };
  // A required slot may be absent too: unverified IR is written as it is, and
  // reads back for the verifier to report it, as its text does.
  bool read = table.forEach([&](const auto &slot, unsigned position) {
    if (failed(readSegmentsHere(position)))
      return false;
    using AttrT = typename std::decay_t<decltype(slot)>::AttrType;
    AttrT &member = slot.of(props);
    if constexpr (std::is_same<AttrT, Attribute>::value) {
      Attribute attr;
      if (failed(reader.readOptionalAttribute(attr)))
        return false;
      if (attr)
        member = attr;
      return true;
    } else {
      return succeeded(reader.readOptionalAttribute(member));
    }
  });
  if (!read || failed(readSegmentsHere(Table::kNumSlots)))
    return failure();
  if constexpr (Table::kNumSegments > 0)
    if (!legacySegments)
      return reader.readSparseArray(segmentSizes(props));
  return success();
}

template <typename Table>
void writeProperties(DialectBytecodeWriter &writer, PelmoContext *context,
                     const typename Table::PropertiesType &props, const Table &table) {
  // The writer compares the version signed.
  bool legacySegments =
      writer.getBytecodeVersion() < int64_t(kNativeSegmentSizesVersion);
  auto writeSegmentsHere = [&](unsigned position) {
    if constexpr (Table::kNumSegments > 0)
      if (legacySegments && position == table.segmentSizesPlace)
        writer.writeAttribute(DenseI32ArrayAttr::get(context, segmentSizes(props)));
  };
  // Every slot in the optional form, which readProperties reads: a required
  // one is absent in unverified IR.
  table.forEach([&](const auto &slot, unsigned position) {
    writeSegmentsHere(position);
    writer.writeOptionalAttribute(slot.of(props));
    return true;
  });
  writeSegmentsHere(Table::kNumSlots);
  if constexpr (Table::kNumSegments > 0)
    if (!legacySegments)
      writer.writeSparseArray(segmentSizes(props));
}

//===----------------------------------------------------------------------===//
// Operand groups
//===----------------------------------------------------------------------===//

/// Start and length of one operand group.
using GroupPosition = std::pair<unsigned, unsigned>;

/// The positions of all N operand groups of an op, found together so that a
/// caller visiting every group does not recompute the starts for each one.
template <size_t N> using GroupPositions = std::array<GroupPosition, N>;

/// Start and length of group `index` from the segment sizes, in unsigned
/// 32-bit arithmetic.
inline GroupPosition segmentGroupPosition(ArrayRef<int32_t> sizes, unsigned index) {
  uint32_t start = 0;
  for (unsigned i = 0; i < index; ++i)
    start += uint32_t(sizes[i]);
  return {start, uint32_t(sizes[index])};
}

/// The positions of all groups from the segment sizes, in one pass of the
/// same arithmetic.
template <size_t N> GroupPositions<N> segmentGroupPositions(ArrayRef<int32_t> sizes) {
  GroupPositions<N> positions;
  uint32_t start = 0;
  // Unrolled, the positions stay in registers for the callers' slices.
#pragma GCC unroll 16
  for (size_t i = 0; i < N; ++i) {
    positions[i] = {start, uint32_t(sizes[i])};
    start += uint32_t(sizes[i]);
  }
  return positions;
}

/// Start and length of group `index` of an op without segment sizes, which
/// has at most one optional or variadic group; `isVariable` tells, per group,
/// whether it is one.
inline GroupPosition fixedGroupPosition(ArrayRef<bool> isVariable, unsigned index,
                                        unsigned numOperands) {
  uint32_t numVariable = 0, variableBefore = 0;
  for (unsigned i = 0; i < isVariable.size(); ++i) {
    numVariable += isVariable[i];
    variableBefore += i < index && isVariable[i];
  }
  if (numVariable == 0)
    return {index, 1};
  uint32_t numSingle = uint32_t(isVariable.size()) - numVariable;
  // Fewer operands than single groups (an op the operand-count check
  // refuses): the variable group is empty, not of a wrapped size, so the
  // groups after it start past the operands and read as missing.
  uint32_t variableSize = numOperands > numSingle ? uint32_t(numOperands) - numSingle : 0;
  uint32_t start = index + (variableSize - 1) * variableBefore;
  return {start, isVariable[index] ? variableSize : 1};
}

/// The positions of all groups of an op without segment sizes. The flags are
/// constants, so the compiler folds the per-group arithmetic.
template <size_t N>
GroupPositions<N> fixedGroupPositions(const bool (&isVariable)[N], unsigned numOperands) {
  GroupPositions<N> positions;
  for (size_t i = 0; i < N; ++i)
    positions[i] = fixedGroupPosition(isVariable, unsigned(i), numOperands);
  return positions;
}

/// The run of `range` at `start` of `length`, cut to what the range holds:
/// segment sizes that disagree with the operands (possible before
/// verification) must not make an accessor read past the end.
template <typename RangeT>
RangeT sliceGroup(const RangeT &range, unsigned start, unsigned length) {
  size_t size = range.size();
  size_t first = start < size ? start : size;
  size_t count = length < size - first ? length : size - first;
  return range.slice(first, count);
}

template <typename RangeT>
RangeT sliceGroup(const RangeT &range, GroupPosition position) {
  return sliceGroup(range, position.first, position.second);
}

/// The value of an optional group, or null when it is empty.
template <typename RangeT> auto groupValue(const RangeT &group) {
  using ValueT = std::decay_t<decltype(*group.begin())>;
  return group.empty() ? ValueT() : *group.begin();
}

/// The operand groups of `op`, their starts found in one pass: for code that
/// reads several groups, where each accessor would read the sizes again.
template <typename OpT> class OperandGroups {
public:
  explicit OperandGroups(OpT op)
      : operands(op->getOperands()),
        positions(OpT::Adaptor::getGroupPositions(op.getProperties(),
                                                  unsigned(operands.size()))) {}

  OperandRange operator[](unsigned index) const { return sliceGroup(operands, positions[index]); }
  /// The value of an optional or single group, or null when it is empty.
  Value value(unsigned index) const { return groupValue((*this)[index]); }

private:
  OperandRange operands;
  decltype(OpT::Adaptor::getGroupPositions(std::declval<const typename OpT::Properties &>(),
                                           0u)) positions;
};

/// A mutable view of group `index` of `op`. For ops with segment sizes it
/// carries the current sizes under the op's last registered inherent name,
/// so that a change of length is written back through setInherentAttr.
template <typename OpT>
MutableOperandRange mutableGroup(OpT op, unsigned index) {
  auto [start, length] = op.getVUKOperandIndexAndLength(index);
  if constexpr (numOperandSegments<typename OpT::Properties>() > 0) {
    Operation *operation = op.getOperation();
    NamedAttribute sizes(
        operation->getName().getAttributeNames().back(),
        DenseI32ArrayAttr::get(operation->getContext(),
                               segmentSizes(op.getProperties())));
    MutableOperandRange::OperandSegment segment(index, sizes);
    return MutableOperandRange(operation, start, length,
                               ArrayRef<MutableOperandRange::OperandSegment>(segment));
  } else {
    return MutableOperandRange(op.getOperation(), start, length);
  }
}

//===----------------------------------------------------------------------===//
// Adaptors
//===----------------------------------------------------------------------===//

/// What the generic adaptor adds to its base: a range standing for the
/// operands, cut into groups as the op's own operands are.
template <typename Base, typename RangeT> class GenericAdaptor : public Base {
public:
  using ValueT = std::decay_t<decltype(*std::declval<RangeT>().begin())>;

  GenericAdaptor(RangeT values, const Base &base) : Base(base), operands(values) {}

  std::pair<unsigned, unsigned> getVUKOperandIndexAndLength(unsigned index) const {
    return Base::getVUKOperandIndexAndLength(index, unsigned(operands.size()));
  }
  RangeT getVUKOperands(unsigned index) const {
    auto [start, length] = getVUKOperandIndexAndLength(index);
    return sliceGroup(operands, start, length);
  }
  RangeT getOperands() const { return operands; }

private:
  RangeT operands;
};

//===----------------------------------------------------------------------===//
// Generated checks
//===----------------------------------------------------------------------===//

/// How many values an operand group may hold.
enum class GroupKind { Single, Optional, Variadic };

/// Whether segment sizes cut `numOperands` operands into groups of the
/// given kinds, each of a size its kind allows: what a custom form, which
/// writes each group in its own place, needs to hold an op.
template <size_t N>
bool segmentsFitGroups(ArrayRef<int32_t> sizes, const GroupKind (&kinds)[N],
                       unsigned numOperands) {
  // N sizes of at most INT32_MAX each cannot overflow 64 bits.
  uint64_t total = 0;
  for (size_t i = 0; i < N; ++i) {
    int32_t size = sizes[i];
    if (size < 0 || (kinds[i] == GroupKind::Single && size != 1) ||
        (kinds[i] == GroupKind::Optional && size > 1))
      return false;
    total += uint64_t(size);
  }
  return total == numOperands;
}

/// Reports a group of `size` values that its kind does not allow.
LogicalResult emitGroupCountError(Operation *op, GroupKind kind, unsigned position,
                                  size_t size);

/// Checks the values of one operand group in order, advancing `position`
/// by the group's size. A group whose count its kind does not allow fails
/// before any of its types is looked at: segment sizes written directly
/// can leave a single group empty, and the rules after this read its value.
/// The checker is a template argument so that it can be inlined.
template <GroupKind kind, TypeChecker checker>
inline LogicalResult verifyOperandGroup(Operation *op, OperandRange group, unsigned &position) {
  if ((kind == GroupKind::Optional && group.size() > 1) ||
      (kind == GroupKind::Single && group.size() != 1))
    return emitGroupCountError(op, kind, position, group.size());
  for (Value value : group)
    if (failed(checker(op, value.getType(), "operand", position++)))
      return failure();
  return success();
}

// The rules of generated verifiers, inline: they compare two or three types
// known at the call, a loop the compiler flattens.
inline bool allSameType(ArrayRef<Type> types) {
  for (Type type : types)
    if (type != types.front())
      return false;
  return true;
}

inline bool allSameElementType(ArrayRef<Type> types) {
  Type first = getElementTypeOrSelf(types.front());
  for (Type type : types.drop_front())
    if (getElementTypeOrSelf(type) != first)
      return false;
  return true;
}

bool allSameShape(ArrayRef<Type> types);

//===----------------------------------------------------------------------===//
// Builders and create functions
//===----------------------------------------------------------------------===//

/// Stops a builder given a null operand: `name` is the operand's, `index`
/// the value's place in its variadic group or in a flat operand list.
[[noreturn]] void reportNullOperand(const OperationState &state, StringRef name,
                                    std::optional<size_t> index);

/// The value of a single operand group, which may not be null.
inline void addOperand(OperationState &state, Value value, StringRef name) {
  if (!value)
    reportNullOperand(state, name, std::nullopt);
  state.addOperands(value);
}

/// An optional operand: null stands for its absence.
inline void addOptionalOperand(OperationState &state, Value value) {
  if (value)
    state.addOperands(value);
}

/// The values of a variadic group (`name`), or of the flat operand list
/// (`name` empty), none of which may be null.
inline void addOperands(OperationState &state, ValueRange values, StringRef name) {
  for (size_t i = 0, e = values.size(); i < e; ++i)
    if (!values[i])
      reportNullOperand(state, name, i);
  state.addOperands(values);
}

/// The segment size of a variadic group given to a builder. A group the
/// 32-bit size cannot hold is a fatal error, never a wrapped size.
inline int32_t groupSegmentSize(size_t size) {
  if (size > size_t(INT32_MAX))
    report_fatal_error("Operand group is too large for its segment size.");
  return int32_t(size);
}

/// The inferred result types of the op described by `state` from `operands`
/// (the state's own for the separate-argument forms).
template <typename OpT>
LogicalResult inferResultTypes(OperationState &state, ValueRange operands,
                               SmallVectorImpl<Type> &types) {
  return OpT::inferReturnTypes(state.getContext(), state.location, operands,
                               state.attributes.getDictionary(state.getContext()),
                               state.getRawProperties(), RegionRange(state.regions), types);
}

/// Result types for the separate-argument forms; a failure is fatal.
template <typename OpT> void addInferredResultTypes(OperationState &state) {
  SmallVector<Type, 2> types;
  if (failed(inferResultTypes<OpT>(state, state.operands, types)))
    pelmo::detail::reportFatalInferReturnTypesError(state);
  state.addTypes(types);
}

/// Result types for the flat forms; a failure is fatal.
template <typename OpT>
void addInferredResultTypes(OperationState &state, ValueRange operands) {
  SmallVector<Type, 2> types;
  if (failed(inferResultTypes<OpT>(state, operands, types)))
    report_fatal_error("Failed to infer result type(s).");
  state.addTypes(types);
}

namespace detail {
/// Converts the state's whole attribute list, when `attributes` was not
/// empty, into the record; entries stay in the list.
template <typename OpT>
void convertAttributesToProperties(OperationState &state,
                                   ArrayRef<NamedAttribute> attributes) {
  if constexpr (!std::is_same<typename OpT::Properties, EmptyProperties>::value) {
    if (attributes.empty())
      return;
    auto &props = state.getOrAddProperties<typename OpT::Properties>();
    DictionaryAttr dict = state.attributes.getDictionary(state.getContext());
    if (failed(state.name.setOpPropertiesFromAttribute(PropertyRef(&props), dict,
                                                       EmitErrorFn())))
      report_fatal_error("Property conversion failed.");
  }
}

template <typename OpT>
void lendProperties(OperationState &state, const typename OpT::Properties &props) {
  if constexpr (!std::is_same<typename OpT::Properties, EmptyProperties>::value)
    state.useProperties(const_cast<typename OpT::Properties &>(props));
}
} // namespace detail

/// The attribute-list form with result types.
template <typename OpT>
void buildFromAttributes(OperationState &state, TypeRange resultTypes, ValueRange operands,
                         ArrayRef<NamedAttribute> attributes) {
  addOperands(state, operands, StringRef());
  state.addAttributes(attributes);
  state.addTypes(resultTypes);
  detail::convertAttributesToProperties<OpT>(state, attributes);
}

/// The inferred attribute-list form: the conversion runs before the
/// inference, which sees the operands passed in.
template <typename OpT>
void buildFromAttributes(OperationState &state, ValueRange operands,
                         ArrayRef<NamedAttribute> attributes) {
  addOperands(state, operands, StringRef());
  state.addAttributes(attributes);
  detail::convertAttributesToProperties<OpT>(state, attributes);
  addInferredResultTypes<OpT>(state, operands);
}

/// The properties-record form: the state refers to the caller's record.
template <typename OpT>
void buildFromProperties(OperationState &state, TypeRange resultTypes, ValueRange operands,
                         const typename OpT::Properties &props,
                         ArrayRef<NamedAttribute> discardableAttributes) {
  addOperands(state, operands, StringRef());
  detail::lendProperties<OpT>(state, props);
  state.addAttributes(discardableAttributes);
  state.addTypes(resultTypes);
}

template <typename OpT>
void buildFromProperties(OperationState &state, ValueRange operands,
                         const typename OpT::Properties &props,
                         ArrayRef<NamedAttribute> discardableAttributes) {
  addOperands(state, operands, StringRef());
  detail::lendProperties<OpT>(state, props);
  state.addAttributes(discardableAttributes);
  addInferredResultTypes<OpT>(state, operands);
}

/// The create functions: the op builder makes the state, runs the matching
/// build and creates the op (stopping when OpT is not registered).
template <typename OpT, typename... Args>
OpT create(OpBuilder &builder, Location location, Args &&...args) {
  return builder.create<OpT>(location, std::forward<Args>(args)...);
}

} // namespace pelmo::amdgpu::opsupport

#endif // AMDGPU_OPSUPPORT_H
