//===- SlotProperties.cpp - Properties of small hand-written ops ----------===//

#include "pelmo/Dialect/Utils/SlotProperties.h"

#include "pelmo/IR/PropertyConversion.h"

namespace pelmo {

// Drives the properties of small ops from a table of slots. Entry i of the table names, checks and
// describes the attribute held in slots[i], so the table and the slots must keep the same order
// and length. Attributes travel from a dictionary into the slots and back again, with unset slots
// left out. Presence is a separate question from kind: the dictionary checks let a missing
// attribute pass, and verifySlotsPresent reports it.
int detail::findSlot(ArrayRef<PropertySlot> table, StringRef name) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name)
      return int(i);
  return -1;
}

LogicalResult detail::setSlotsFromAttr(ArrayRef<PropertySlot> table,
                                       MutableArrayRef<Attribute> slots, Attribute attr,
                                       function_ref<InFlightDiagnostic()> emitError) {
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  // A name missing from the dictionary leaves its slot as it was instead of clearing it. A
  // rejected value returns at once, with the earlier slots already written.
  for (size_t i = 0; i < table.size(); ++i) {
    Attribute value = dict.get(table[i].name);
    if (!value)
      continue;
    if (!table[i].accepts(value))
      return emitInvalidPropertyAttr(emitError, table[i].name, value);
    slots[i] = value;
  }
  return success();
}

void detail::populateSlotAttrs(PelmoContext *context, ArrayRef<PropertySlot> table,
                               ArrayRef<Attribute> slots, NamedAttrList &attrs) {
  for (size_t i = 0; i < table.size(); ++i)
    if (slots[i])
      attrs.append(StringAttr::get(context, table[i].name), slots[i]);
}

Attribute detail::getSlotsAsAttr(PelmoContext *context, ArrayRef<PropertySlot> table,
                                 ArrayRef<Attribute> slots) {
  NamedAttrList attrs;
  populateSlotAttrs(context, table, slots, attrs);
  // With no slot set the result is the null attribute, not an empty dictionary.
  if (attrs.empty())
    return Attribute();
  return attrs.getDictionary(context);
}

LogicalResult detail::verifySlotAttrs(ArrayRef<PropertySlot> table, NamedAttrList &attrs,
                                      function_ref<InFlightDiagnostic()> emitError) {
  for (const PropertySlot &slot : table) {
    Attribute value = attrs.get(slot.name);
    // An absent attribute passes. Without emitError the failure below is silent.
    if (!value || slot.accepts(value))
      continue;
    if (emitError)
      emitError() << "attribute '" << slot.name
                  << "' failed to satisfy constraint: " << slot.description;
    return failure();
  }
  return success();
}

LogicalResult detail::verifySlotsPresent(Operation *op, ArrayRef<PropertySlot> table,
                                         ArrayRef<Attribute> slots) {
  for (size_t i = 0; i < table.size(); ++i)
    if (!slots[i])
      return op->emitOpError("requires attribute '") << table[i].name << "'";
  return success();
}

bool slotkind::isDenseI64Array(Attribute value) { return isa<DenseI64ArrayAttr>(value); }

// An empty array passes, as no element can fail the test.
bool slotkind::isIntegerArray(Attribute value) {
  auto array = dyn_cast<ArrayAttr>(value);
  if (!array)
    return false;
  for (Attribute element : array.getValue())
    if (!isa<IntegerAttr>(element))
      return false;
  return true;
}

// The elements must already have passed isIntegerArray, because the cast does not test them. A
// null array reads as an empty list.
SmallVector<int64_t, 4> getIntegerArrayValues(ArrayAttr array) {
  SmallVector<int64_t, 4> values;
  if (!array)
    return values;
  for (Attribute element : array.getValue())
    values.push_back(cast<IntegerAttr>(element).getInt());
  return values;
}

} // namespace pelmo
