//===- Encoding.h - Byte-level primitives of the bytecode format -*- C++
//-*-===//
//
// The varint, zigzag and bounds-checked cursor primitives shared by the
// bytecode writer and reader. Nothing here knows about operations; the cursor
// only needs a location to report malformed input at.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BYTECODE_ENCODING_H
#define PELMO_BYTECODE_ENCODING_H

#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Support.h"

#include <cstdint>
#include <string>

namespace pelmo {
namespace bytecode {

/// A LEB128 varint of a 64-bit number takes at most ten bytes.
constexpr unsigned kMaxVarIntBytes = 10;

/// Maps small negative and positive numbers alike to small unsigned ones.
inline uint64_t encodeZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^
         static_cast<uint64_t>(value >> 63);
}
inline int64_t decodeZigZag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

/// Number of bytes the varint of `value` takes.
unsigned getVarIntSize(uint64_t value);

/// An append-only byte buffer with the format's integer encodings.
class EncodingWriter {
public:
  void writeByte(uint8_t value) { bytes.push_back(static_cast<char>(value)); }
  void writeVarInt(uint64_t value) {
    // Single-byte values are by far the most frequent.
    if (value < 0x80)
      return writeByte(static_cast<uint8_t>(value));
    writeMultiByteVarInt(value);
  }
  void writeSignedVarInt(int64_t value) { writeVarInt(encodeZigZag(value)); }
  void writeBytes(StringRef data) {
    bytes.append(data.begin(), data.end());
  }
  /// Writes the length of `data` and then its bytes.
  void writeSizedBytes(StringRef data) {
    writeVarInt(data.size());
    writeBytes(data);
  }

  size_t size() const { return bytes.size(); }
  StringRef getBytes() const { return StringRef(bytes.data(), bytes.size()); }
  void clear() { bytes.clear(); }

private:
  void writeMultiByteVarInt(uint64_t value);

  // Entries and records are encoded one at a time into writers of their
  // own, so the short ones stay inline. Unlike a string, appending a byte
  // keeps no terminator up to date.
  SmallVector<char, 32> bytes;
};

/// A cursor over untrusted bytes. Every read is checked against the end of
/// the buffer and reports a diagnostic naming what was being read and the
/// absolute offset in the file, so a caller can simply propagate failure.
class EncodingReader {
public:
  /// `baseOffset` is the offset of `data` within the whole file; it only
  /// serves the messages.
  EncodingReader(StringRef data, Location loc, size_t baseOffset = 0)
      : begin(reinterpret_cast<const uint8_t *>(data.data())), cur(begin),
        end(begin + data.size()), loc(loc), baseOffset(baseOffset) {}

  size_t remaining() const { return static_cast<size_t>(end - cur); }
  bool empty() const { return cur == end; }
  size_t getOffset() const { return baseOffset + (cur - begin); }
  Location getLoc() const { return loc; }

  /// Reports "malformed bytecode at offset N: " + msg.
  InFlightDiagnostic emitError(const Twine &msg) const;

  LogicalResult readByte(uint8_t &result, const char *what) {
    if (cur == end)
      return emitEndOfData(what);
    result = *cur++;
    return success();
  }

  LogicalResult readVarInt(uint64_t &result, const char *what) {
    // Single-byte values are by far the most frequent.
    if (cur != end && *cur < 0x80) {
      result = *cur++;
      return success();
    }
    return readMultiByteVarInt(result, what);
  }

  LogicalResult readSignedVarInt(int64_t &result, const char *what) {
    uint64_t raw;
    if (failed(readVarInt(raw, what)))
      return failure();
    result = decodeZigZag(raw);
    return success();
  }

  /// Reads `size` raw bytes; the result points into the buffer.
  LogicalResult readBytes(uint64_t size, StringRef &result, const char *what);

  /// Reads a length and then that many bytes.
  LogicalResult readSizedBytes(StringRef &result, const char *what);

  /// Reads a count of elements that each take at least `minBytesPerElement`
  /// bytes and rejects it when the rest of the buffer cannot hold them, so a
  /// caller may allocate for the count right away.
  LogicalResult readCount(uint64_t &result, uint64_t minBytesPerElement,
                          const char *what) {
    if (failed(readVarInt(result, what)))
      return failure();
    // Divide rather than multiply so that a huge count cannot overflow.
    if (minBytesPerElement != 0 && result > remaining() / minBytesPerElement)
      return emitCountError(result, what);
    return success();
  }

  /// Reads a varint that must be below `limit` (an index into a table).
  LogicalResult readIndex(uint64_t &result, uint64_t limit, const char *what) {
    if (failed(readVarInt(result, what)))
      return failure();
    if (result >= limit)
      return emitIndexError(result, limit, what);
    return success();
  }

  /// Fails unless every byte was consumed.
  LogicalResult checkAtEnd(const char *what) const;

private:
  LogicalResult readMultiByteVarInt(uint64_t &result, const char *what);
  LogicalResult emitEndOfData(const char *what) const;
  LogicalResult emitCountError(uint64_t count, const char *what) const;
  LogicalResult emitIndexError(uint64_t index, uint64_t limit,
                               const char *what) const;

  const uint8_t *begin, *cur, *end;
  Location loc;
  size_t baseOffset;
};

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_BYTECODE_ENCODING_H
