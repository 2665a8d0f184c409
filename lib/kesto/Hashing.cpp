//===- Hashing.cpp --------------------------------------------------------===//
//
// The byte hash: 16 bytes per step folded through a 64x64->128 multiply,
// with the length mixed in last so that prefixes hash apart.
//
//===----------------------------------------------------------------------===//
#include "kesto/Hashing.h"
#include "kesto/ArrayRef.h"

using namespace kesto;
using namespace kesto::detail;

static uint64_t load64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

static uint64_t loadTail(const unsigned char *p, size_t n) {
  // 1 to 7 bytes, little-endian order.
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i)
    v |= uint64_t(p[i]) << (8 * i);
  return v;
}

uint64_t kesto::hash_bytes(const void *data, size_t size, uint64_t seed) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint64_t a = seed ^ kMul0, b = seed ^ kMul1;
  size_t n = size;
  while (n >= 16) {
    a = foldedMultiply(load64(p) ^ a, load64(p + 8) ^ kMul2) + b;
    b = mix64(b + a);
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    a ^= load64(p);
    p += 8;
    n -= 8;
  }
  if (n)
    b ^= loadTail(p, n);
  return mix64(foldedMultiply(a ^ kMul1, b ^ kMul2) ^ size);
}

uint64_t kesto::xxh3_64bits(ArrayRef<uint8_t> data) {
  return hash_bytes(data.data(), data.size());
}
