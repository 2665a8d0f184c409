//===- TypeDetail.h - Storage of the builtin types --------------*- C++ -*-===//
#ifndef PELMO_LIB_IR_TYPEDETAIL_H
#define PELMO_LIB_IR_TYPEDETAIL_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/TypeSupport.h"

#include <atomic>
#include <new>
#include <tuple>

namespace pelmo {
namespace detail {

// Holds the parameters of the builtin types in the form the storage uniquer needs to keep one
// object per distinct key. A request is hashed with hashKey, candidates are compared through
// operator==, and construct runs only when no equal object exists, placing the new one in the
// uniquer's arena. Keys may borrow the caller's arrays and strings, so construct copies those into
// the arena, while types and attributes are stored as handles. The two key functions must cover
// the same parameters: equal keys that hashed differently would yield duplicate objects. Fields in
// the key must not change after construction.
struct IntegerTypeStorage : public TypeStorage {
  using KeyTy = std::pair<unsigned, IntegerType::SignednessSemantics>;

  explicit IntegerTypeStorage(const KeyTy &key)
      : width(key.first), signedness(key.second) {}

  bool operator==(const KeyTy &key) const {
    // Signedness is part of the identity, so two integer types of width 8 that differ only in
    // signedness are separate objects.
    return width == key.first && signedness == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, static_cast<unsigned>(key.second));
  }
  static IntegerTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                       const KeyTy &key) {
    return new (alloc.allocate<IntegerTypeStorage>()) IntegerTypeStorage(key);
  }

  unsigned width;
  IntegerType::SignednessSemantics signedness;
};

struct FunctionTypeStorage : public TypeStorage {
  using KeyTy = std::pair<ArrayRef<Type>, ArrayRef<Type>>;

  // Keeps the array references as given, so they must already point to memory that lives as long
  // as the storage; construct sees to that.
  FunctionTypeStorage(ArrayRef<Type> inputs, ArrayRef<Type> results)
      : inputs(inputs), results(results) {}

  bool operator==(const KeyTy &key) const {
    return inputs.equals(key.first) && results.equals(key.second);
  }
  static hash_code hashKey(const KeyTy &key) {
    // Each list is hashed as its own range before the two are combined, so moving a type from the
    // inputs to the results changes what is hashed: (a, b) -> () and (a) -> (b) are different
    // keys.
    return hash_combine(hash_combine_range(key.first.begin(), key.first.end()),
                        hash_combine_range(key.second.begin(), key.second.end()));
  }
  static FunctionTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                        const KeyTy &key) {
    return new (alloc.allocate<FunctionTypeStorage>())
        FunctionTypeStorage(alloc.copyInto(key.first), alloc.copyInto(key.second));
  }

  ArrayRef<Type> inputs;
  ArrayRef<Type> results;
};

struct VectorTypeStorage : public TypeStorage {
  using KeyTy = std::tuple<ArrayRef<int64_t>, Type, ArrayRef<bool>>;

  VectorTypeStorage(ArrayRef<int64_t> shape, Type elementType,
                    ArrayRef<bool> scalableDims)
      : shape(shape), elementType(elementType), scalableDims(scalableDims) {}

  bool operator==(const KeyTy &key) const {
    // Sizes compare in order, so 4x8 and 8x4 are different types, and the scalable flags must
    // agree as well as the sizes.
    return shape.equals(std::get<0>(key)) && elementType == std::get<1>(key) &&
           scalableDims.equals(std::get<2>(key));
  }
  static hash_code hashKey(const KeyTy &key) {
    const auto &shape = std::get<0>(key);
    const auto &scalable = std::get<2>(key);
    return hash_combine(hash_combine_range(shape.begin(), shape.end()),
                        std::get<1>(key),
                        hash_combine_range(scalable.begin(), scalable.end()));
  }
  static VectorTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                      const KeyTy &key) {
    // Shape and flags are two separate arena copies; the element type is a handle and needs none.
    return new (alloc.allocate<VectorTypeStorage>())
        VectorTypeStorage(alloc.copyInto(std::get<0>(key)), std::get<1>(key),
                          alloc.copyInto(std::get<2>(key)));
  }

  ArrayRef<int64_t> shape;
  Type elementType;
  ArrayRef<bool> scalableDims;
};

// Besides its key, this storage carries a cached identity layout, which is mutable and atomic
// because threads share the one object. The cache takes no part in hashing or equality, so filling
// it leaves the type's identity alone.
struct MemRefTypeStorage : public TypeStorage {
  /// Shape, element type, layout (null: default), memory space (null: none).
  using KeyTy = std::tuple<ArrayRef<int64_t>, Type, Attribute, Attribute>;

  MemRefTypeStorage(ArrayRef<int64_t> shape, Type elementType,
                    Attribute layout, Attribute memorySpace)
      : shape(shape), elementType(elementType), layout(layout),
        memorySpace(memorySpace) {}

  bool operator==(const KeyTy &key) const {
    // Layout and memory space compare as handles, so a null layout equals only another null
    // layout.
    return shape.equals(std::get<0>(key)) && elementType == std::get<1>(key) &&
           layout == std::get<2>(key) && memorySpace == std::get<3>(key);
  }
  static hash_code hashKey(const KeyTy &key) {
    const auto &shape = std::get<0>(key);
    return hash_combine(hash_combine_range(shape.begin(), shape.end()),
                        std::get<1>(key), std::get<2>(key), std::get<3>(key));
  }
  static MemRefTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                      const KeyTy &key) {
    // The cache is not passed here: a new object starts with it null.
    return new (alloc.allocate<MemRefTypeStorage>())
        MemRefTypeStorage(alloc.copyInto(std::get<0>(key)), std::get<1>(key),
                          std::get<2>(key), std::get<3>(key));
  }

  ArrayRef<int64_t> shape;
  Type elementType;
  Attribute layout;
  Attribute memorySpace;
  /// The identity map attribute standing for a null layout, made on first
  /// request: verifiers ask for layouts of every memref they see.
  mutable std::atomic<const void *> identityLayout{nullptr};
};

struct UnrankedMemRefTypeStorage : public TypeStorage {
  using KeyTy = std::pair<Type, Attribute>;

  // The key holds only handles, so it can be stored directly with no arena copy beyond the object
  // itself.
  explicit UnrankedMemRefTypeStorage(const KeyTy &key)
      : elementType(key.first), memorySpace(key.second) {}

  bool operator==(const KeyTy &key) const {
    return elementType == key.first && memorySpace == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  static UnrankedMemRefTypeStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<UnrankedMemRefTypeStorage>())
        UnrankedMemRefTypeStorage(key);
  }

  Type elementType;
  Attribute memorySpace;
};

struct OpaqueTypeStorage : public TypeStorage {
  using KeyTy = std::pair<StringAttr, StringRef>;

  OpaqueTypeStorage(StringAttr dialectNamespace, StringRef typeData)
      : dialectNamespace(dialectNamespace), typeData(typeData) {}

  bool operator==(const KeyTy &key) const {
    // The namespace compares as an attribute handle, the type data by its characters.
    return dialectNamespace == key.first && typeData == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  static OpaqueTypeStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                      const KeyTy &key) {
    // Only the string data is copied. The allocator's copyInto adds a terminating NUL outside the
    // length, and returns an empty reference without allocating for an empty string.
    return new (alloc.allocate<OpaqueTypeStorage>())
        OpaqueTypeStorage(key.first, alloc.copyInto(key.second));
  }

  StringAttr dialectNamespace;
  // Points into the arena that holds this object, so both are released together.
  StringRef typeData;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_IR_TYPEDETAIL_H
