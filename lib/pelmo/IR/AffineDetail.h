//===- AffineDetail.h - Storage of affine expressions and maps --*- C++ -*-===//
#ifndef PELMO_LIB_IR_AFFINEDETAIL_H
#define PELMO_LIB_IR_AFFINEDETAIL_H

#include "pelmo/IR/AffineExpr.h"
#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/StorageUniquer.h"

#include <new>
#include <tuple>

namespace pelmo {
namespace detail {

// Holds the data behind affine expressions and maps in the shape the StorageUniquer works with: a
// key type, a hash of the key, a comparison with a key, and a construct function that places the
// object in the uniquer's allocator. The hash and the comparison must cover the same fields, or
// equal keys could end up as separate objects. The context is in none of the keys; it starts out
// null and is set after construction.
struct AffineExprStorage : public StorageUniquer::BaseStorage {
  AffineExprKind kind;
  PelmoContext *context = nullptr;

protected:
  explicit AffineExprStorage(AffineExprKind kind) : kind(kind) {}
};

// One class serves all binary kinds, so the kind has to be in the key; without it d0 + 2 and d0 *
// 2 would count as the same expression.
struct AffineBinaryOpExprStorage : public AffineExprStorage {
  using KeyTy = std::tuple<unsigned, AffineExpr, AffineExpr>;

  AffineBinaryOpExprStorage(const KeyTy &key)
      : AffineExprStorage(static_cast<AffineExprKind>(std::get<0>(key))),
        lhs(std::get<1>(key)), rhs(std::get<2>(key)) {}

  // The operands are compared in order, so d0 + d1 and d1 + d0 are different keys.
  bool operator==(const KeyTy &key) const {
    return static_cast<unsigned>(kind) == std::get<0>(key) &&
           lhs == std::get<1>(key) && rhs == std::get<2>(key);
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }
  // The memory comes from the allocator and must not be deleted on its own.
  static AffineBinaryOpExprStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<AffineBinaryOpExprStorage>())
        AffineBinaryOpExprStorage(key);
  }

  AffineExpr lhs;
  AffineExpr rhs;
};

/// Dimensions and symbols: a kind and a position.
struct AffineDimExprStorage : public AffineExprStorage {
  using KeyTy = std::pair<unsigned, unsigned>;

  AffineDimExprStorage(const KeyTy &key)
      : AffineExprStorage(static_cast<AffineExprKind>(key.first)),
        position(key.second) {}

  // The kind keeps d0 and s0 apart, which both have position 0.
  bool operator==(const KeyTy &key) const {
    return static_cast<unsigned>(kind) == key.first && position == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  static AffineDimExprStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                         const KeyTy &key) {
    return new (alloc.allocate<AffineDimExprStorage>()) AffineDimExprStorage(key);
  }

  unsigned position;
};

// The key is the bare value, since the kind is the same for every object of this class.
struct AffineConstantExprStorage : public AffineExprStorage {
  using KeyTy = int64_t;

  explicit AffineConstantExprStorage(int64_t constant)
      : AffineExprStorage(AffineExprKind::Constant), constant(constant) {}

  bool operator==(const KeyTy &key) const { return constant == key; }
  static hash_code hashKey(const KeyTy &key) { return hash_value(key); }
  static AffineConstantExprStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<AffineConstantExprStorage>())
        AffineConstantExprStorage(key);
  }

  int64_t constant;
};

// The counts belong to the key because the results alone do not identify a map: (d0) -> (d0) and
// (d0, d1) -> (d0) have equal results.
struct AffineMapStorage : public StorageUniquer::BaseStorage {
  using KeyTy = std::tuple<unsigned, unsigned, ArrayRef<AffineExpr>>;

  AffineMapStorage(unsigned numDims, unsigned numSymbols,
                   ArrayRef<AffineExpr> results)
      : numDims(numDims), numSymbols(numSymbols), results(results) {}

  bool operator==(const KeyTy &key) const {
    return numDims == std::get<0>(key) && numSymbols == std::get<1>(key) &&
           results.equals(std::get<2>(key));
  }
  static hash_code hashKey(const KeyTy &key) {
    const auto &results = std::get<2>(key);
    return hash_combine(std::get<0>(key), std::get<1>(key),
                        hash_combine_range(results.begin(), results.end()));
  }
  // The array in the key belongs to the caller and may be gone after the lookup, so the results
  // are copied into the allocator that also holds the storage.
  static AffineMapStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                     const KeyTy &key) {
    return new (alloc.allocate<AffineMapStorage>()) AffineMapStorage(
        std::get<0>(key), std::get<1>(key), alloc.copyInto(std::get<2>(key)));
  }

  unsigned numDims;
  unsigned numSymbols;
  ArrayRef<AffineExpr> results;
  PelmoContext *context = nullptr;
};

/// Registers the affine storage classes with a context's affine uniquer.
void registerAffineStorage(StorageUniquer &uniquer);

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_IR_AFFINEDETAIL_H
