//===- Encoding.cpp - Byte-level primitives of the bytecode format --------===//

#include "pelmo/Bytecode/Encoding.h"

using namespace pelmo;
using namespace pelmo::bytecode;

// Adds one byte for each further group of seven bits, so it must agree with the loop in
// writeMultiByteVarInt: 127 takes 1 byte, 128 takes 2, and zero still takes 1. writeSection relies
// on that match, since it puts the size of the count into the section length before writing the
// count itself.
unsigned bytecode::getVarIntSize(uint64_t value) {
  unsigned size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Low groups go first, and the high bit of a byte says that more follow. For 300 the loop stores
// 0xAC (0x2C with the high bit set), the value becomes 2, and the last byte is 0x02.
void EncodingWriter::writeMultiByteVarInt(uint64_t value) {
  // Encoded apart and appended once: one capacity check per number.
  char encoded[kMaxVarIntBytes];
  unsigned size = 0;
  for (; value >= 0x80; value >>= 7)
    encoded[size++] = static_cast<char>((value & 0x7f) | 0x80);
  encoded[size++] = static_cast<char>(value);
  bytes.append(encoded, encoded + size);
}

InFlightDiagnostic EncodingReader::emitError(const Twine &msg) const {
  return pelmo::emitError(loc) << "malformed bytecode at offset "
                               << uint64_t(getOffset()) << ": " << msg;
}

LogicalResult EncodingReader::emitEndOfData(const char *what) const {
  return emitError(Twine("unexpected end of data while reading ") + what);
}

// Each error path puts the cursor back on the number's first byte before reporting, and `result`
// is assigned only on success, so a failed read consumes nothing.
LogicalResult EncodingReader::readMultiByteVarInt(uint64_t &result,
                                                  const char *what) {
  const uint8_t *start = cur;
  uint64_t value = 0;
  for (unsigned i = 0; i < kMaxVarIntBytes; ++i) {
    if (cur == end) {
      cur = start;
      return emitEndOfData(what);
    }
    uint8_t byte = *cur++;
    // The tenth byte holds bit 63 alone; anything more cannot be a uint64.
    if (i == kMaxVarIntBytes - 1 && byte > 1) {
      cur = start;
      return emitError(Twine(what) + " does not fit in 64 bits");
    }
    // Byte i supplies the bits from 7 * i upward: 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
    value |= uint64_t(byte & 0x7f) << (7 * i);
    if (byte < 0x80) {
      result = value;
      return success();
    }
  }
  cur = start;
  return emitError(Twine(what) + " does not fit in 64 bits");
}

LogicalResult EncodingReader::readBytes(uint64_t size, StringRef &result,
                                        const char *what) {
  // Comparing with the remaining size, before the cursor moves, avoids forming a pointer past the
  // buffer from a huge size.
  if (size > remaining())
    return emitError(Twine(what) + " of " + Twine(size) +
                     " bytes runs past the end of the data (" +
                     Twine(uint64_t(remaining())) + " bytes left)");
  // The result is a view into the input, not a copy, so it is valid only as long as the input
  // buffer.
  result = StringRef(reinterpret_cast<const char *>(cur), size);
  cur += size;
  return success();
}

LogicalResult EncodingReader::readSizedBytes(StringRef &result,
                                             const char *what) {
  uint64_t size;
  if (failed(readVarInt(size, what)))
    return failure();
  return readBytes(size, result, what);
}

LogicalResult EncodingReader::emitCountError(uint64_t count,
                                             const char *what) const {
  return emitError(Twine(what) + " " + Twine(count) + " exceeds what the " +
                   Twine(uint64_t(remaining())) + " remaining bytes can hold");
}

LogicalResult EncodingReader::emitIndexError(uint64_t index, uint64_t limit,
                                             const char *what) const {
  return emitError(Twine(what) + " " + Twine(index) + " is out of range (" +
                   Twine(limit) + " entries)");
}

LogicalResult EncodingReader::checkAtEnd(const char *what) const {
  if (empty())
    return success();
  return emitError(Twine(uint64_t(remaining())) +
                   " unexpected bytes at the end of " + what);
}
