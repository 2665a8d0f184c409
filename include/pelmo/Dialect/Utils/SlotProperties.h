//===- SlotProperties.h - Properties of small hand-written ops --*- C++ -*-===//
//
// The neighbour dialects' ops keep their inherent attributes in a properties
// record of N attribute slots. An op class derives from
// `SlotPropertiesOp<FooOp, N, Traits...>` and describes its slots with
//   static ArrayRef<PropertySlot> getPropertySlots();   // N entries
// and gets every property function the registration record calls: the
// dictionary form (`<{value = 0 : i32}>`), inherent-attribute access, the
// hash, the kind checks and "requires attribute 'name'" for a missing slot.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_UTILS_SLOTPROPERTIES_H
#define PELMO_DIALECT_UTILS_SLOTPROPERTIES_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/OpDefinition.h"

#include <algorithm>
#include <array>

namespace pelmo {

/// One inherent attribute: its name, the kinds it accepts and the words that
/// describe them in "failed to satisfy constraint: <description>".
struct PropertySlot {
  StringRef name;
  bool (*accepts)(Attribute value);
  StringRef description;
};

/// The record: one attribute per slot, null while unset. OpT only keeps the
/// records of different ops apart.
template <typename OpT, unsigned N> struct SlotPropertiesRecord {
  std::array<Attribute, N> slots;

  friend bool operator==(const SlotPropertiesRecord &a, const SlotPropertiesRecord &b) {
    return a.slots == b.slots;
  }
  friend bool operator!=(const SlotPropertiesRecord &a, const SlotPropertiesRecord &b) {
    return !(a == b);
  }
};

namespace detail {
/// The shared bodies of the property functions, over the slot table.
LogicalResult setSlotsFromAttr(ArrayRef<PropertySlot> table, MutableArrayRef<Attribute> slots,
                               Attribute attr, function_ref<InFlightDiagnostic()> emitError);
Attribute getSlotsAsAttr(PelmoContext *context, ArrayRef<PropertySlot> table,
                         ArrayRef<Attribute> slots);
void populateSlotAttrs(PelmoContext *context, ArrayRef<PropertySlot> table,
                       ArrayRef<Attribute> slots, NamedAttrList &attrs);
LogicalResult verifySlotAttrs(ArrayRef<PropertySlot> table, NamedAttrList &attrs,
                              function_ref<InFlightDiagnostic()> emitError);
/// The index of the slot called `name`, or -1.
int findSlot(ArrayRef<PropertySlot> table, StringRef name);
/// "requires attribute 'name'" for the first unset slot.
LogicalResult verifySlotsPresent(Operation *op, ArrayRef<PropertySlot> table,
                                 ArrayRef<Attribute> slots);
} // namespace detail

template <typename ConcreteOp, unsigned N, template <typename T> class... Traits>
class SlotPropertiesOp : public Op<ConcreteOp, Traits...> {
public:
  using Op<ConcreteOp, Traits...>::Op;
  using Properties = SlotPropertiesRecord<ConcreteOp, N>;

  static ArrayRef<StringRef> getAttributeNames() {
    static const std::array<StringRef, N> names = [] {
      std::array<StringRef, N> result;
      ArrayRef<PropertySlot> table = ConcreteOp::getPropertySlots();
      for (unsigned i = 0; i < N; ++i)
        result[i] = table[i].name;
      return result;
    }();
    return ArrayRef<StringRef>(names.data(), N);
  }

  /// The attribute in slot `index` (null when unset).
  Attribute getSlot(unsigned index) { return this->getProperties().slots[index]; }
  void setSlot(unsigned index, Attribute value) { this->getProperties().slots[index] = value; }

  /// Every slot is required.
  LogicalResult verifyInvariantsImpl() {
    return detail::verifySlotsPresent(this->getOperation(), ConcreteOp::getPropertySlots(),
                                      this->getProperties().slots);
  }

  static LogicalResult setPropertiesFromAttr(Properties &props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    return detail::setSlotsFromAttr(ConcreteOp::getPropertySlots(), props.slots, attr,
                                    emitError);
  }
  static Attribute getPropertiesAsAttr(PelmoContext *context, const Properties &props) {
    return detail::getSlotsAsAttr(context, ConcreteOp::getPropertySlots(), props.slots);
  }
  static unsigned getPropertiesNestingDepth(const Properties &props) {
    unsigned deepest = 0;
    for (Attribute slot : props.slots)
      if (slot)
        deepest = std::max(deepest, slot.getNestingDepth());
    return deepest ? deepest + 1 : 0;
  }
  static hash_code computePropertiesHash(const Properties &props) {
    return kesto::hash_combine_range(props.slots.begin(), props.slots.end());
  }
  static std::optional<Attribute> getInherentAttr(PelmoContext *, const Properties &props,
                                                  StringRef name) {
    int index = detail::findSlot(ConcreteOp::getPropertySlots(), name);
    if (index < 0)
      return std::nullopt;
    return props.slots[index];
  }
  /// A value of the wrong kind leaves the slot empty, which verification
  /// then reports as missing.
  static void setInherentAttr(Properties &props, StringRef name, Attribute value) {
    ArrayRef<PropertySlot> table = ConcreteOp::getPropertySlots();
    int index = detail::findSlot(table, name);
    if (index < 0)
      return;
    props.slots[index] = value && table[index].accepts(value) ? value : Attribute();
  }
  static void populateInherentAttrs(PelmoContext *context, const Properties &props,
                                    NamedAttrList &attrs) {
    detail::populateSlotAttrs(context, ConcreteOp::getPropertySlots(), props.slots, attrs);
  }
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList &attrs,
                                           function_ref<InFlightDiagnostic()> emitError) {
    return detail::verifySlotAttrs(ConcreteOp::getPropertySlots(), attrs, emitError);
  }
};

/// Slot kinds shared by the neighbour ops.
namespace slotkind {
bool isDenseI64Array(Attribute value);
/// An ArrayAttr of integer attributes.
bool isIntegerArray(Attribute value);
} // namespace slotkind

/// The integers of an ArrayAttr of integer attributes (empty for null).
SmallVector<int64_t, 4> getIntegerArrayValues(ArrayAttr array);

} // namespace pelmo

#endif // PELMO_DIALECT_UTILS_SLOTPROPERTIES_H
