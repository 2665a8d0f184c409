//===- BytecodeItemStream.h - Bytecode writer/reader over items -*- C++ -*-===//
//
// A DialectBytecodeWriter that records each call as an item, and a
// DialectBytecodeReader that replays such a list. They let tests state the
// exact sequence an op's property hooks produce (varints and attributes, in
// order) and feed hand-made, possibly malformed sequences back to a reader.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BYTECODE_BYTECODEITEMSTREAM_H
#define PELMO_BYTECODE_BYTECODEITEMSTREAM_H

#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/IR/Location.h"

#include <iosfwd>
#include <vector>

namespace pelmo {

struct BytecodeItem {
  enum class Kind { VarInt, Attribute, OptionalAttribute, Type };

  static BytecodeItem varInt(uint64_t value) {
    return {Kind::VarInt, value, {}, {}};
  }
  static BytecodeItem attribute(Attribute attr) {
    return {Kind::Attribute, 0, attr, {}};
  }
  /// A null attribute stands for "absent".
  static BytecodeItem optionalAttribute(Attribute attr) {
    return {Kind::OptionalAttribute, 0, attr, {}};
  }
  static BytecodeItem type(Type type) { return {Kind::Type, 0, {}, type}; }

  bool operator==(const BytecodeItem &other) const {
    return kind == other.kind && value == other.value && attr == other.attr &&
           typeValue == other.typeValue;
  }
  bool operator!=(const BytecodeItem &other) const { return !(*this == other); }

  Kind kind;
  uint64_t value;
  Attribute attr;
  Type typeValue;
};

/// Prints an item as `varint 6`, `attr true`, `optional <absent>`, ...
std::ostream &operator<<(std::ostream &os, const BytecodeItem &item);
raw_ostream &operator<<(raw_ostream &os, const BytecodeItem &item);

class BytecodeItemWriter : public DialectBytecodeWriter {
public:
  explicit BytecodeItemWriter(int64_t version = bytecode::kCurrentVersion)
      : version(version) {}

  void writeAttribute(Attribute attr) override;
  void writeOptionalAttribute(Attribute attr) override;
  void writeType(Type type) override;
  void writeVarInt(uint64_t value) override;
  int64_t getBytecodeVersion() const override { return version; }

  const std::vector<BytecodeItem> &getItems() const { return items; }
  /// The recorded varints alone, in order.
  std::vector<uint64_t> getVarInts() const;

private:
  int64_t version;
  std::vector<BytecodeItem> items;
};

/// Replays items. Reading an item of another kind than asked, or past the
/// end, fails with a diagnostic at the reader's location.
class BytecodeItemReader : public DialectBytecodeReader {
public:
  BytecodeItemReader(PelmoContext *context, ArrayRef<BytecodeItem> items,
                     uint64_t version = bytecode::kCurrentVersion);
  BytecodeItemReader(Location loc, ArrayRef<BytecodeItem> items,
                     uint64_t version = bytecode::kCurrentVersion);

  using DialectBytecodeReader::readAttribute;
  using DialectBytecodeReader::readOptionalAttribute;

  InFlightDiagnostic emitError(const Twine &msg = {}) const override;
  PelmoContext *getContext() const override;
  LogicalResult readAttribute(Attribute &result) override;
  LogicalResult readOptionalAttribute(Attribute &result) override;
  LogicalResult readType(Type &result) override;
  LogicalResult readVarInt(uint64_t &result) override;
  uint64_t getBytecodeVersion() const override { return version; }

  size_t getNumRemaining() const { return items.size() - next; }

private:
  const BytecodeItem *take(BytecodeItem::Kind kind);

  Location loc;
  std::vector<BytecodeItem> items;
  size_t next = 0;
  uint64_t version;
};

} // namespace pelmo

#endif // PELMO_BYTECODE_BYTECODEITEMSTREAM_H
