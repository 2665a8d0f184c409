//===- OpSupport.cpp - Shared machinery of the generated op members -------===//
//
// The non-template parts of amdgpu/OpSupport.h.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/OpSupport.h"

namespace pelmo::amdgpu::opsupport {

// Supplies the non-template helpers behind the ops' property, printing, bytecode and verification
// code. Printing merges inherent and discardable attributes into one name-ordered dictionary,
// while the legacy bytecode reader fills segment sizes in a caller-owned array. The error helpers
// build messages in a common form and return failure, so a verifier can return their result
// directly. allSameShape answers a shape question without emitting anything.
LogicalResult setEmptyPropertiesFromAttr(Attribute attr, EmitErrorFn emitError) {
  return success(bool(getPropertiesDictionary(attr, emitError)));
}

/// Both kinds present: merged by name. Kept out of printAttrDict, so that its
/// usual case needs no room for the merged list.
static void printMergedAttrDict(OpAsmPrinter &printer, ArrayRef<NamedAttribute> inherent,
                                ArrayRef<NamedAttribute> discardable,
                                ArrayRef<StringRef> elidedAttrs) {
  // Eight inline slots cover small dictionaries, and the reserve call makes room for the worst
  // case, in which no name occurs twice.
  SmallVector<NamedAttribute, 8> merged;
  merged.reserve(inherent.size() + discardable.size());
  size_t next = 0;
  // Both inputs must be sorted by name for this merge. With inherent {a, c} and discardable {b,
  // c}, a is copied ahead of b, then the discardable c is skipped, and the final append adds the
  // inherent c, giving {a, b, c}.
  for (const NamedAttribute &attr : discardable) {
    StringRef name = attr.getNameStr();
    while (next < inherent.size() && inherent[next].getNameStr() < name)
      merged.push_back(inherent[next++]);
    // On a shared name the inherent entry wins; it stays at `next` and is copied later, so the
    // name is printed once.
    if (next < inherent.size() && inherent[next].getName() == attr.getName())
      continue;
    merged.push_back(attr);
  }
  // Copies the inherent entries that sort after the last discardable one, along with any left
  // waiting by a name clash at the end.
  merged.append(inherent.begin() + next, inherent.end());
  printer.printOptionalAttrDict(merged, elidedAttrs);
}

void printAttrDict(OpAsmPrinter &printer, Operation *op,
                   ArrayRef<NamedAttribute> inherent, ArrayRef<StringRef> elidedAttrs) {
  ArrayRef<NamedAttribute> discardable = op->getDiscardableAttrs();
  // If either list is empty the other is already the whole answer and is printed without a copy;
  // two empty lists simply pass an empty one on.
  if (discardable.empty() || inherent.empty()) {
    printer.printOptionalAttrDict(discardable.empty() ? inherent : discardable, elidedAttrs);
    return;
  }
  printMergedAttrDict(printer, inherent, discardable, elidedAttrs);
}

LogicalResult readLegacySegmentSizes(DialectBytecodeReader &reader,
                                     MutableArrayRef<int32_t> sizes) {
  DenseI32ArrayAttr array;
  if (failed(reader.readAttribute(array)))
    return failure();
  ArrayRef<int32_t> values = array.asArrayRef();
  // More stored values than segments is an error, but fewer are accepted: three values read into
  // four slots leave sizes[3] as the caller set it, so the caller must initialise the array.
  if (values.size() > sizes.size())
    return reader.emitError("size mismatch for operand/result_segment_size");
  for (size_t i = 0; i < values.size(); ++i)
    sizes[i] = values[i];
  return success();
}

LogicalResult emitTypeConstraintError(Operation *op, StringRef valueKind, unsigned valueIndex,
                                      StringRef message, Type type) {
  // The index and the message are joined without a blank, and so are the message and the type, so
  // `message` has to bring its own spacing.
  return op->emitOpError(valueKind) << " #" << valueIndex << message << type;
}

LogicalResult emitGroupCountError(Operation *op, GroupKind kind, unsigned position,
                                  size_t size) {
  // `position` is the index of the group's first operand, not the group's number. Any kind other
  // than Optional gets the wording for exactly one element.
  return op->emitOpError("operand group starting at #")
         << position
         << (kind == GroupKind::Optional ? " requires 0 or 1 element, but found "
                                         : " requires 1 element, but found ")
         << size;
}

void reportNullOperand(const OperationState &state, StringRef name,
                       std::optional<size_t> index) {
  std::string text;
  raw_string_ostream os(text);
  os << "'" << state.name.getStringRef() << "' builder: ";
  if (name.empty())
    os << "operand #" << *index;
  else if (index)
    os << "value #" << *index << " of operand '" << name << "'";
  else
    os << "operand '" << name << "'";
  os << " is null";
  os.flush();
  report_fatal_error(text);
}

// The list must not be empty, because the first type is read unconditionally and serves as the
// reference for the rest.
bool allSameShape(ArrayRef<Type> types) {
  auto first = dyn_cast<ShapedType>(types.front());
  if (!first)
    return false;
  for (Type type : types) {
    auto shaped = dyn_cast<ShapedType>(type);
    // Element types and the kind of shaped type are not compared, so vector<4xf32> and
    // vector<4xi8> match. A single unshaped type makes the answer false.
    if (!shaped || shaped.getShape() != first.getShape())
      return false;
  }
  return true;
}

} // namespace pelmo::amdgpu::opsupport
