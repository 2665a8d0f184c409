//===- BuiltinTypeInterfaces.h - Shaped and memref-element views -*- C++ -*-===//
//
// ShapedType is the common view of vectors and memrefs (shape, element
// type, rank). MemRefElementTypeInterface marks the types allowed as memref
// elements; it has no operations.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_BUILTINTYPEINTERFACES_H
#define PELMO_IR_BUILTINTYPEINTERFACES_H

#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace pelmo {

namespace detail {
struct ShapedTypeInterfaceTraits {
  struct Concept {
    virtual ~Concept() = default;
    virtual bool hasRank(Type type) const = 0;
    virtual ArrayRef<int64_t> getShape(Type type) const = 0;
    virtual Type getElementType(Type type) const = 0;
    virtual Type cloneWith(Type type, std::optional<ArrayRef<int64_t>> shape,
                           Type elementType) const = 0;
  };
  template <typename ConcreteT> struct Model : Concept {
    bool hasRank(Type type) const override {
      return kesto::cast<ConcreteT>(type).hasRank();
    }
    ArrayRef<int64_t> getShape(Type type) const override {
      return kesto::cast<ConcreteT>(type).getShape();
    }
    Type getElementType(Type type) const override {
      return kesto::cast<ConcreteT>(type).getElementType();
    }
    Type cloneWith(Type type, std::optional<ArrayRef<int64_t>> shape,
                   Type elementType) const override {
      return kesto::cast<ConcreteT>(type).cloneWith(shape, elementType);
    }
  };
};

struct MemRefElementTypeInterfaceTraits {
  struct Concept {};
  template <typename ConcreteT> struct Model : Concept {};
};
} // namespace detail

class ShapedType
    : public TypeInterface<ShapedType, detail::ShapedTypeInterfaceTraits> {
public:
  using TypeInterface<ShapedType,
                      detail::ShapedTypeInterfaceTraits>::TypeInterface;

  /// Marks a dynamic size (and a dynamic stride or offset in layouts).
  static constexpr int64_t kDynamic = std::numeric_limits<int64_t>::min();
  static constexpr bool isDynamic(int64_t value) { return value == kDynamic; }
  static constexpr bool isStatic(int64_t value) { return value != kDynamic; }
  /// The product of the sizes (1 for rank 0); sizes must be static. Every
  /// vector and memref made through getChecked, the parser or the bytecode
  /// reader has a count that fits; a product that overflows stops the program.
  static int64_t getNumElements(ArrayRef<int64_t> shape);
  /// Whether the product of the static sizes (dynamic ones left out) fits in
  /// int64; a zero size makes it zero whatever the others are.
  static bool hasRepresentableElementCount(ArrayRef<int64_t> shape);
  /// True when every size is static.
  static bool isStaticShape(ArrayRef<int64_t> shape);

  Type getElementType() const { return getImpl()->getElementType(*this); }
  bool hasRank() const { return getImpl()->hasRank(*this); }
  /// Empty for unranked types.
  ArrayRef<int64_t> getShape() const { return getImpl()->getShape(*this); }
  int64_t getRank() const { return static_cast<int64_t>(getShape().size()); }
  int64_t getNumElements() const { return getNumElements(getShape()); }
  int64_t getDimSize(unsigned index) const { return getShape()[index]; }
  bool isDynamicDim(unsigned index) const {
    return isDynamic(getShape()[index]);
  }
  bool hasStaticShape() const { return hasRank() && isStaticShape(getShape()); }
  int64_t getNumDynamicDims() const;
  /// Bit width of an integer or float element type, else 0.
  unsigned getElementTypeBitWidth() const {
    return getElementType().getIntOrFloatBitWidth();
  }

  /// The same kind of type with another shape and/or element type.
  ShapedType cloneWith(std::optional<ArrayRef<int64_t>> shape,
                       Type elementType) const;
  ShapedType clone(ArrayRef<int64_t> shape, Type elementType) const {
    return cloneWith(shape, elementType);
  }
  ShapedType clone(ArrayRef<int64_t> shape) const {
    return cloneWith(shape, getElementType());
  }
  ShapedType clone(Type elementType) const {
    return cloneWith(std::nullopt, elementType);
  }
};

class MemRefElementTypeInterface
    : public TypeInterface<MemRefElementTypeInterface,
                           detail::MemRefElementTypeInterfaceTraits> {
public:
  using TypeInterface<MemRefElementTypeInterface,
                      detail::MemRefElementTypeInterfaceTraits>::TypeInterface;
};

} // namespace pelmo

#endif // PELMO_IR_BUILTINTYPEINTERFACES_H
