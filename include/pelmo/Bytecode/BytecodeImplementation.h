//===- BytecodeImplementation.h - Dialect-facing bytecode API ---*- C++ -*-===//
//
// The writer and reader that op property hooks (and dialects with encodings of
// their own) see. The file-level writer and reader implement them over bytes;
// BytecodeItemStream.h implements them over a list of recorded items so that
// tests can observe exactly what a hook writes.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BYTECODE_BYTECODEIMPLEMENTATION_H
#define PELMO_BYTECODE_BYTECODEIMPLEMENTATION_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>

namespace pelmo {
class PelmoContext;

namespace bytecode {
/// The version written by default, and the oldest one still read and written.
constexpr uint64_t kCurrentVersion = 6;
constexpr uint64_t kMinSupportedVersion = 5;

/// Sparse arrays address elements with at most this many index bits.
constexpr unsigned kMaxSparseIndexBits = 8;
} // namespace bytecode

namespace detail {
/// The fixed qualified name a class-checked read reports for `T`. Attribute
/// classes spell it themselves rather than leaving it to the compiler, which
/// would turn `int32_t` into `int`.
template <typename T> StringRef getBytecodeClassName() {
  return T::getQualifiedClassName();
}
} // namespace detail

class DialectBytecodeWriter {
public:
  virtual ~DialectBytecodeWriter();

  virtual void writeAttribute(Attribute attr) = 0;
  /// A null attribute is written as "absent".
  virtual void writeOptionalAttribute(Attribute attr) = 0;
  virtual void writeType(Type type) = 0;
  virtual void writeVarInt(uint64_t value) = 0;

  /// Small negative numbers stay small (zigzag).
  void writeSignedVarInt(int64_t value);

  /// Writes 32-bit integers densely, or as (index, value) pairs packed into
  /// one varint each when at most half of them are non-zero. Values that the
  /// packing cannot carry exactly, and indexes beyond the index-bit limit,
  /// select the dense form.
  void writeSparseArray(ArrayRef<int32_t> array);

  /// The version of the bytecode being written.
  virtual int64_t getBytecodeVersion() const = 0;
};

class DialectBytecodeReader {
public:
  virtual ~DialectBytecodeReader();

  virtual InFlightDiagnostic emitError(const Twine &msg = {}) const = 0;
  virtual PelmoContext *getContext() const = 0;

  virtual LogicalResult readAttribute(Attribute &result) = 0;
  /// An absent attribute reads as null.
  virtual LogicalResult readOptionalAttribute(Attribute &result) = 0;
  virtual LogicalResult readType(Type &result) = 0;
  /// An unreadable varint fails; the reader reports why.
  virtual LogicalResult readVarInt(uint64_t &result) = 0;

  LogicalResult readSignedVarInt(int64_t &result);

  /// Reads a required attribute of class `T`. On another class the slot is
  /// emptied and "expected <class>, but got: <attribute>" is reported.
  template <typename T> LogicalResult readAttribute(T &result) {
    Attribute attr;
    if (failed(readAttribute(attr)))
      return failure();
    return checkClass(attr, result);
  }

  /// Like readAttribute<T>, but an absent attribute leaves `result` as it is.
  template <typename T> LogicalResult readOptionalAttribute(T &result) {
    Attribute attr;
    if (failed(readOptionalAttribute(attr)))
      return failure();
    if (!attr)
      return success();
    return checkClass(attr, result);
  }

  /// Decodes the writer's sparse array into `array`; elements the data does
  /// not name keep their values.
  LogicalResult readSparseArray(MutableArrayRef<int32_t> array);

  /// The version of the bytecode being read.
  virtual uint64_t getBytecodeVersion() const = 0;

private:
  template <typename T> LogicalResult checkClass(Attribute attr, T &result) {
    if (auto typed = dyn_cast<T>(attr)) {
      result = typed;
      return success();
    }
    result = T();
    return emitError() << "expected " << detail::getBytecodeClassName<T>()
                       << ", but got: " << attr;
  }
};

} // namespace pelmo

#endif // PELMO_BYTECODE_BYTECODEIMPLEMENTATION_H
