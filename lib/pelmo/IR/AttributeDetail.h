//===- AttributeDetail.h - Storage of the builtin attributes ----*- C++ -*-===//
#ifndef PELMO_LIB_IR_ATTRIBUTEDETAIL_H
#define PELMO_LIB_IR_ATTRIBUTEDETAIL_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Location.h"

#include <cstring>
#include <new>
#include <tuple>

namespace pelmo {
namespace detail {

// Defines the records that hold the contents of builtin attributes and locations, each built from
// a lookup key. Every struct follows one protocol: KeyTy describes the contents, hashKey and
// operator== cover the same parts of it, and construct places a new record in the uniquer's
// allocator. Equal keys must hash alike, or one value could end up with two records. Keys may only
// borrow their strings and arrays, so construct copies those into the allocator first, while
// handles and scalars are stored directly.
struct IntegerAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<Type, APInt>;

  IntegerAttrStorage(Type type, const APInt &value)
      : type(type), value(value) {}

  bool operator==(const KeyTy &key) const {
    // The type test has to come first: APInt's == asserts that both operands have the same bit
    // width. Comparing an i8 5 with an i32 5 stops at the type and never reaches the values.
    return type == key.first && value == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  static IntegerAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                       const KeyTy &key) {
    return new (alloc.allocate<IntegerAttrStorage>())
        IntegerAttrStorage(key.first, key.second);
  }

  Type type;
  APInt value;
};

struct FloatAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<Type, APFloat>;

  FloatAttrStorage(Type type, const APFloat &value)
      : type(type), value(value) {}

  /// Bitwise, so that -0.0 and 0.0 (and each NaN) stay distinct.
  bool operator==(const KeyTy &key) const {
    return type == key.first && value.bitwiseIsEqual(key.second);
  }
  static hash_code hashKey(const KeyTy &key) {
    // Hashes the same bit pattern that operator== compares, so keys that are bitwise equal cannot
    // hash apart. APFloat has no hash-friendly numeric form for this: 0.0 and -0.0 compare equal
    // as numbers but differ in the sign bit here.
    return hash_combine(key.first, key.second.bitcastToAPInt());
  }
  static FloatAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                     const KeyTy &key) {
    return new (alloc.allocate<FloatAttrStorage>())
        FloatAttrStorage(key.first, key.second);
  }

  Type type;
  APFloat value;
};

struct StringAttrStorage : public AttributeStorage {
  using KeyTy = StringRef;

  // Keeps the view as given and copies nothing, so the characters must live as long as the record.
  // Go through construct, which guarantees that.
  explicit StringAttrStorage(StringRef value) : value(value) {}

  bool operator==(const KeyTy &key) const { return value == key; }
  static hash_code hashKey(const KeyTy &key) { return hash_value(key); }
  static StringAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                      const KeyTy &key) {
    // The key may point into a caller's temporary buffer. Copying it into the allocator ties the
    // characters' lifetime to that of the record.
    return new (alloc.allocate<StringAttrStorage>())
        StringAttrStorage(alloc.copyInto(key));
  }

  StringRef value;
};

struct TypeAttrStorage : public AttributeStorage {
  using KeyTy = Type;

  explicit TypeAttrStorage(Type value) : value(value) {}

  bool operator==(const KeyTy &key) const { return value == key; }
  static hash_code hashKey(const KeyTy &key) { return hash_value(key); }
  static TypeAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                    const KeyTy &key) {
    return new (alloc.allocate<TypeAttrStorage>()) TypeAttrStorage(key);
  }

  Type value;
};

struct ArrayAttrStorage : public AttributeStorage {
  using KeyTy = ArrayRef<Attribute>;

  explicit ArrayAttrStorage(ArrayRef<Attribute> value) : value(value) {}

  // Compares length, then elements in order, so [a, b] and [b, a] are different arrays and an
  // empty array equals any other empty one.
  bool operator==(const KeyTy &key) const { return value.equals(key); }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine_range(key.begin(), key.end());
  }
  static ArrayAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                     const KeyTy &key) {
    // Only the array of handles is copied; the attributes it refers to are shared with the key.
    return new (alloc.allocate<ArrayAttrStorage>())
        ArrayAttrStorage(alloc.copyInto(key));
  }

  ArrayRef<Attribute> value;
};

struct DictionaryAttrStorage : public AttributeStorage {
  using KeyTy = ArrayRef<NamedAttribute>;

  explicit DictionaryAttrStorage(ArrayRef<NamedAttribute> value)
      : value(value) {}

  // Order counts here as well, and nothing in this struct sorts entries or drops duplicates.
  // Callers must pass entries in one agreed order, otherwise {a, b} and {b, a} become two distinct
  // dictionaries.
  bool operator==(const KeyTy &key) const { return value.equals(key); }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine_range(key.begin(), key.end());
  }
  static DictionaryAttrStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<DictionaryAttrStorage>())
        DictionaryAttrStorage(alloc.copyInto(key));
  }

  ArrayRef<NamedAttribute> value;
};

// Elements are kept as raw bytes instead of one attribute per element. Equality is therefore
// bytewise: float arrays that differ only in the sign of a zero are distinct.
struct DenseArrayAttrStorage : public AttributeStorage {
  using KeyTy = std::tuple<Type, int64_t, ArrayRef<char>>;

  DenseArrayAttrStorage(Type elementType, int64_t size, ArrayRef<char> rawData)
      : elementType(elementType), size(size), rawData(rawData) {}

  bool operator==(const KeyTy &key) const {
    return elementType == std::get<0>(key) && size == std::get<1>(key) &&
           rawData.equals(std::get<2>(key));
  }
  static hash_code hashKey(const KeyTy &key) {
    const auto &raw = std::get<2>(key);
    // The bytes are reduced to one code first, then mixed with the type and size, matching the
    // three parts that operator== checks.
    return hash_combine(std::get<0>(key), std::get<1>(key),
                        hash_combine_range(raw.begin(), raw.end()));
  }
  static DenseArrayAttrStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    // The typed views read the bytes in place: keep them 8-byte aligned.
    ArrayRef<char> raw = std::get<2>(key);
    char *copy = nullptr;
    // Empty input skips both the allocation and memcpy, whose pointers must be valid even for zero
    // bytes. The record then holds a null pointer with length 0, which still equals any empty key.
    if (!raw.empty()) {
      // Three i32 elements, for example, request 12 bytes at an 8-byte boundary. The source may
      // have any alignment, since memcpy moves plain bytes.
      copy = static_cast<char *>(alloc.allocate(raw.size(), 8));
      std::memcpy(copy, raw.data(), raw.size());
    }
    return new (alloc.allocate<DenseArrayAttrStorage>()) DenseArrayAttrStorage(
        std::get<0>(key), std::get<1>(key), ArrayRef<char>(copy, raw.size()));
  }

  Type elementType;
  // Stored as passed in; it is not checked against the length of rawData, so whoever builds the
  // key must keep the two consistent.
  int64_t size;
  ArrayRef<char> rawData;
};

struct DenseIntOrFPElementsAttrStorage : public AttributeStorage {
  /// The shaped type and the stored values (one for a splat).
  using KeyTy = std::pair<Type, ArrayRef<Attribute>>;

  DenseIntOrFPElementsAttrStorage(Type type, ArrayRef<Attribute> values)
      : type(type), values(values) {}

  bool operator==(const KeyTy &key) const {
    // A splat and its expanded form are different keys: for a four-element type, [7] does not
    // equal [7, 7, 7, 7]. Producers have to choose the form consistently for equal contents to
    // share a record.
    return type == key.first && values.equals(key.second);
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, hash_combine_range(key.second.begin(),
                                                      key.second.end()));
  }
  static DenseIntOrFPElementsAttrStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<DenseIntOrFPElementsAttrStorage>())
        DenseIntOrFPElementsAttrStorage(key.first, alloc.copyInto(key.second));
  }

  Type type;
  // Its length can be 1 whatever the shape, so take the element count from the type and not from
  // here.
  ArrayRef<Attribute> values;
};

struct StridedLayoutAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<int64_t, ArrayRef<int64_t>>;

  StridedLayoutAttrStorage(int64_t offset, ArrayRef<int64_t> strides)
      : offset(offset), strides(strides) {}

  bool operator==(const KeyTy &key) const {
    // Strides are compared by position: offset 0 with [4, 1] differs from offset 0 with [1, 4]. An
    // empty stride list is a valid key, told apart by its offset alone.
    return offset == key.first && strides.equals(key.second);
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, hash_combine_range(key.second.begin(),
                                                      key.second.end()));
  }
  static StridedLayoutAttrStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<StridedLayoutAttrStorage>())
        StridedLayoutAttrStorage(key.first, alloc.copyInto(key.second));
  }

  int64_t offset;
  ArrayRef<int64_t> strides;
};

struct AffineMapAttrStorage : public AttributeStorage {
  using KeyTy = AffineMap;

  explicit AffineMapAttrStorage(AffineMap value) : value(value) {}

  bool operator==(const KeyTy &key) const { return value == key; }
  static hash_code hashKey(const KeyTy &key) { return hash_value(key); }
  static AffineMapAttrStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    // The map is stored by value, so there is no array or string to copy first.
    return new (alloc.allocate<AffineMapAttrStorage>())
        AffineMapAttrStorage(key);
  }

  AffineMap value;
};

struct OpaqueAttrStorage : public AttributeStorage {
  using KeyTy = std::tuple<StringAttr, StringRef, Type>;

  OpaqueAttrStorage(StringAttr dialectNamespace, StringRef attrData, Type type)
      : dialectNamespace(dialectNamespace), attrData(attrData), type(type) {}

  bool operator==(const KeyTy &key) const {
    // The data is compared as text, without interpretation, so two spellings that differ only in
    // spacing are different attributes.
    return dialectNamespace == std::get<0>(key) &&
           attrData == std::get<1>(key) && type == std::get<2>(key);
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }
  static OpaqueAttrStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                      const KeyTy &key) {
    // Only the data string needs copying; the namespace is already an attribute handle.
    return new (alloc.allocate<OpaqueAttrStorage>()) OpaqueAttrStorage(
        std::get<0>(key), alloc.copyInto(std::get<1>(key)), std::get<2>(key));
  }

  StringAttr dialectNamespace;
  StringRef attrData;
  Type type;
};

struct FileLineColLocStorage : public AttributeStorage {
  using KeyTy = std::tuple<StringAttr, unsigned, unsigned>;

  FileLineColLocStorage(StringAttr filename, unsigned line, unsigned column)
      : filename(filename), line(line), column(column) {}

  bool operator==(const KeyTy &key) const {
    return filename == std::get<0>(key) && line == std::get<1>(key) &&
           column == std::get<2>(key);
  }
  /// One mix of the three words: a location is hashed for every parsed op,
  /// and the general combiner costs several times more.
  static hash_code hashKey(const KeyTy &key) {
    // Hashing the address agrees with operator== only if equal filenames share one pointer. It
    // also means the hash can change from run to run, so don't persist it or let output order
    // depend on it.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(std::get<0>(key).getAsOpaquePointer()));
    h ^= (uint64_t(std::get<1>(key)) << 32 | std::get<2>(key)) * 0x9E3779B97F4A7C15ull;
    // The line affects only the upper half of the product above. This shift folds those bits down;
    // without it, locations in one file and column would share their low 32 bits whatever their
    // line.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    // Each xor-shift and odd multiplication is reversible, so two positions in the same file
    // cannot collide in the 64-bit result. A narrower size_t would lose that guarantee.
    return size_t(h ^ (h >> 33));
  }
  static FileLineColLocStorage *
  construct(StorageUniquer::StorageAllocator &alloc, const KeyTy &key) {
    return new (alloc.allocate<FileLineColLocStorage>()) FileLineColLocStorage(
        std::get<0>(key), std::get<1>(key), std::get<2>(key));
  }

  StringAttr filename;
  unsigned line;
  unsigned column;
};

struct NameLocStorage : public AttributeStorage {
  using KeyTy = std::pair<StringAttr, Attribute>;

  NameLocStorage(StringAttr name, Attribute child) : name(name), child(child) {}

  bool operator==(const KeyTy &key) const {
    // Both parts must match: the same name around a different child is a separate location.
    return name == key.first && child == key.second;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  static NameLocStorage *construct(StorageUniquer::StorageAllocator &alloc,
                                   const KeyTy &key) {
    return new (alloc.allocate<NameLocStorage>())
        NameLocStorage(key.first, key.second);
  }

  StringAttr name;
  // Must exist before the key can be formed, so nested locations are built from the innermost
  // outwards.
  Attribute child;
};

} // namespace detail
} // namespace pelmo

#endif // PELMO_LIB_IR_ATTRIBUTEDETAIL_H
