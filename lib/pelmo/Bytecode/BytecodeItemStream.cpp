//===- BytecodeItemStream.cpp - Bytecode writer/reader over items ---------===//

#include "pelmo/Bytecode/BytecodeItemStream.h"
#include "pelmo/IR/PelmoContext.h"

#include <ostream>

using namespace pelmo;

// Stands in for a byte stream with a list of typed items, so that what was written can be
// inspected, printed and read back. The writer appends one item per call, and the reader walks its
// own list with a cursor, checking that each requested kind matches the one recorded. Reads must
// therefore follow the order and kinds of the writes. Mismatches are reported as diagnostics at
// the reader's location.
static const char *getKindName(BytecodeItem::Kind kind) {
  switch (kind) {
  case BytecodeItem::Kind::VarInt:
    return "varint";
  case BytecodeItem::Kind::Attribute:
    return "attr";
  case BytecodeItem::Kind::OptionalAttribute:
    return "optional";
  case BytecodeItem::Kind::Type:
    return "type";
  }
  // Reached only by a value outside the enumerators, which the switch covers in full.
  return "?";
}

raw_ostream &pelmo::operator<<(raw_ostream &os, const BytecodeItem &item) {
  os << getKindName(item.kind) << ' ';
  switch (item.kind) {
  case BytecodeItem::Kind::VarInt:
    return os << item.value;
  case BytecodeItem::Kind::Attribute:
  case BytecodeItem::Kind::OptionalAttribute:
    // Null is printed as a marker, so even an item that readAttribute would refuse can be shown.
    if (!item.attr)
      return os << "<absent>";
    item.attr.print(os);
    return os;
  case BytecodeItem::Kind::Type:
    if (!item.typeValue)
      return os << "<null>";
    item.typeValue.print(os);
    return os;
  }
  return os;
}

std::ostream &pelmo::operator<<(std::ostream &os, const BytecodeItem &item) {
  std::string text;
  raw_string_ostream stream(text);
  stream << item;
  // Pushes out what the stream may still hold before text is read.
  stream.flush();
  return os << text;
}

//===----------------------------------------------------------------------===//
// BytecodeItemWriter
//===----------------------------------------------------------------------===//

void BytecodeItemWriter::writeAttribute(Attribute attr) {
  // Null is recorded without complaint here; it surfaces as an error when readAttribute reaches
  // the item.
  items.push_back(BytecodeItem::attribute(attr));
}
void BytecodeItemWriter::writeOptionalAttribute(Attribute attr) {
  items.push_back(BytecodeItem::optionalAttribute(attr));
}
void BytecodeItemWriter::writeType(Type type) {
  items.push_back(BytecodeItem::type(type));
}
void BytecodeItemWriter::writeVarInt(uint64_t value) {
  items.push_back(BytecodeItem::varInt(value));
}

// Keeps the order of writing but drops other kinds, so positions differ from item numbers: varint
// 4, a type, varint 7 gives 4 and 7.
std::vector<uint64_t> BytecodeItemWriter::getVarInts() const {
  std::vector<uint64_t> values;
  for (const BytecodeItem &item : items)
    if (item.kind == BytecodeItem::Kind::VarInt)
      values.push_back(item.value);
  return values;
}

//===----------------------------------------------------------------------===//
// BytecodeItemReader
//===----------------------------------------------------------------------===//

BytecodeItemReader::BytecodeItemReader(PelmoContext *context,
                                       ArrayRef<BytecodeItem> items,
                                       uint64_t version)
    : BytecodeItemReader(UnknownLoc::get(context), items, version) {}

// Copies the items, so the caller's array need not outlive the reader.
BytecodeItemReader::BytecodeItemReader(Location loc,
                                       ArrayRef<BytecodeItem> items,
                                       uint64_t version)
    : loc(loc), items(items.begin(), items.end()), version(version) {}

InFlightDiagnostic BytecodeItemReader::emitError(const Twine &msg) const {
  return pelmo::emitError(loc, msg);
}

PelmoContext *BytecodeItemReader::getContext() const {
  return loc.getContext();
}

// Returns the next item if it has the wanted kind, else reports an error and returns null. The
// cursor moves only on success, so after a mismatch the same item is still next. The pointer
// refers into the reader's own list.
const BytecodeItem *BytecodeItemReader::take(BytecodeItem::Kind kind) {
  if (next == items.size()) {
    emitError() << "no item left to read (expected " << getKindName(kind)
                << ")";
    return nullptr;
  }
  const BytecodeItem &item = items[next];
  if (item.kind != kind) {
    // Items are numbered from 0: asking for a type when the second item is an attribute names item
    // #1.
    emitError() << "expected a " << getKindName(kind) << " item, but item #"
                << uint64_t(next) << " is a " << getKindName(item.kind);
    return nullptr;
  }
  ++next;
  return &item;
}

LogicalResult BytecodeItemReader::readAttribute(Attribute &result) {
  // The kinds must match exactly: an item written as optional is refused here even if it holds an
  // attribute.
  const BytecodeItem *item = take(BytecodeItem::Kind::Attribute);
  if (!item)
    return failure();
  // The item has been consumed by now, so a retry would see the one after it; result is left
  // unchanged.
  if (!item->attr)
    return emitError("required attribute item is null");
  result = item->attr;
  return success();
}

LogicalResult BytecodeItemReader::readOptionalAttribute(Attribute &result) {
  const BytecodeItem *item = take(BytecodeItem::Kind::OptionalAttribute);
  if (!item)
    return failure();
  // An absent attribute is a success with a null result, so callers must test result before using
  // it.
  result = item->attr;
  return success();
}

LogicalResult BytecodeItemReader::readType(Type &result) {
  const BytecodeItem *item = take(BytecodeItem::Kind::Type);
  if (!item)
    return failure();
  // As with a required attribute, null is an error raised after the cursor has moved.
  if (!item->typeValue)
    return emitError("type item is null");
  result = item->typeValue;
  return success();
}

LogicalResult BytecodeItemReader::readVarInt(uint64_t &result) {
  const BytecodeItem *item = take(BytecodeItem::Kind::VarInt);
  if (!item)
    return failure();
  result = item->value;
  return success();
}
