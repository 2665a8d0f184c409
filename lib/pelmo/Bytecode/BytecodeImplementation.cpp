//===- BytecodeImplementation.cpp - Dialect-facing bytecode API -----------===//

#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/Bytecode/Encoding.h"

using namespace pelmo;

// Builds signed integers and sparse 32-bit arrays out of the plain varint calls that a concrete
// reader or writer supplies. An array starts with a header whose low bit selects the form, 0 for
// dense and 1 for sparse, and whose other bits hold the count. The writer picks the form and the
// reader follows the header, so both sides must change together.
DialectBytecodeWriter::~DialectBytecodeWriter() = default;
DialectBytecodeReader::~DialectBytecodeReader() = default;

void DialectBytecodeWriter::writeSignedVarInt(int64_t value) {
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short as varints.
  writeVarInt(bytecode::encodeZigZag(value));
}

LogicalResult DialectBytecodeReader::readSignedVarInt(int64_t &result) {
  uint64_t raw;
  if (failed(readVarInt(raw)))
    return failure();
  result = bytecode::decodeZigZag(raw);
  return success();
}

/// Bit length of `value`: 0 for 0, else one past the highest set bit.
static unsigned getBitLength(uint64_t value) {
  unsigned bits = 0;
  for (; value; value >>= 1)
    ++bits;
  return bits;
}

void DialectBytecodeWriter::writeSparseArray(ArrayRef<int32_t> array) {
  uint64_t size = array.size();
  uint64_t numNonZero = 0;
  uint64_t lastNonZero = 0;
  for (uint64_t i = 0; i < size; ++i) {
    if (array[i] == 0)
      continue;
    ++numNonZero;
    lastNonZero = i;
  }
  // The highest used index sets the width for all entries; trailing zeros do not widen it.
  unsigned indexBits = getBitLength(lastNonZero);

  // Dense wins when more than half the elements are nonzero or the indices need too many bits to
  // pack.
  bool dense =
      numNonZero > size / 2 || indexBits > bytecode::kMaxSparseIndexBits;
  // A packed entry keeps only the low (32 - indexBits) bits of its value, and
  // the reader cannot sign-extend them: such values must go densely or they
  // would come back changed.
  if (!dense && indexBits != 0) {
    for (int32_t value : array) {
      if (value == 0)
        continue;
      if (value < 0 ||
          (static_cast<uint32_t>(value) >> (32 - indexBits)) != 0) {
        dense = true;
        break;
      }
    }
  }

  if (dense) {
    writeVarInt(size * 2);
    // Negative values are sign-extended to 64 bits; the reader keeps the low 32, which restores
    // them.
    for (int32_t value : array)
      writeVarInt(static_cast<uint64_t>(static_cast<int64_t>(value)));
    return;
  }

  writeVarInt(numNonZero * 2 + 1);
  // An array of zeros is just the header 1, with no index width after it; the reader likewise
  // stops on a zero count.
  if (numNonZero == 0)
    return;
  writeVarInt(indexBits);
  for (uint64_t i = 0; i < size; ++i) {
    if (array[i] == 0)
      continue;
    // With 8 elements and only element 3 set, to 7, indexBits is 2, the header is 3 and the entry
    // is (7 << 2) | 3 = 31. The reader masks out index 3 and shifts back to 7.
    uint32_t packed = (static_cast<uint32_t>(array[i]) << indexBits) |
                      static_cast<uint32_t>(i);
    writeVarInt(packed);
  }
}

// Fills storage the caller has sized. Elements absent from the data keep their old content, so the
// array must arrive zeroed. A failure partway leaves the elements read so far in place.
LogicalResult
DialectBytecodeReader::readSparseArray(MutableArrayRef<int32_t> array) {
  uint64_t header;
  if (failed(readVarInt(header)))
    return failure();
  uint64_t count = header >> 1;
  if (count == 0)
    return success();
  uint64_t size = array.size();

  if ((header & 1) == 0) {
    if (count > size)
      return emitError("trying to read an array of ")
             << count << " but only " << size << " storage available.";
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t value;
      if (failed(readVarInt(value)))
        return failure();
      array[i] = static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    return success();
  }

  uint64_t indexBits;
  if (failed(readVarInt(indexBits)))
    return failure();
  // Checked before the shift below, which would be undefined for a width of 64 or more.
  if (indexBits > bytecode::kMaxSparseIndexBits)
    return emitError("reading sparse array with indexing above 8 bits: ")
           << indexBits;
  uint64_t indexMask = (uint64_t(1) << indexBits) - 1;
  // Every entry consumes input, so a large count ends at the end of the data.
  uint32_t numEntries = static_cast<uint32_t>(count);
  for (uint32_t entry = 0; entry < numEntries; ++entry) {
    uint64_t packed;
    if (failed(readVarInt(packed)))
      return failure();
    uint64_t index = packed & indexMask;
    if (index >= size)
      return emitError("reading a sparse array found index ")
             << index << " but only " << size << " storage available.";
    array[index] =
        static_cast<int32_t>(static_cast<uint32_t>(packed >> indexBits));
  }
  return success();
}
