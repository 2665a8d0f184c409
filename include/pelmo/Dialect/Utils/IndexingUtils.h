//===- IndexingUtils.h - Index arithmetic over shapes -----------*- C++ -*-===//

#ifndef PELMO_DIALECT_UTILS_INDEXINGUTILS_H
#define PELMO_DIALECT_UTILS_INDEXINGUTILS_H

#include "pelmo/IR/Support.h"

#include <cstdint>

namespace pelmo {

/// The flat position of `offsets` in a layout with `basis` as its strides:
/// the sum of offsets[i] * basis[i]. Both lists have the same length (the
/// shorter one decides otherwise); the sum wraps like unsigned 64-bit
/// arithmetic instead of overflowing.
int64_t linearize(ArrayRef<int64_t> offsets, ArrayRef<int64_t> basis);

} // namespace pelmo

#endif // PELMO_DIALECT_UTILS_INDEXINGUTILS_H
