//===- BuiltinTypes.h - The types of the builtin dialect --------*- C++ -*-===//
//
// Integers, index, floats (the IEEE and small formats), none, token,
// function, vector, memref and opaque types. Registered names are
// "builtin." + the class's short name ("builtin.integer", "builtin.memref",
// "builtin.vector", "builtin.f32", ...).
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_BUILTINTYPES_H
#define PELMO_IR_BUILTINTYPES_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributeInterfaces.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>
#include <optional>

namespace pelmo {

class InFlightDiagnostic;
class StringAttr;

namespace detail {
struct IntegerTypeStorage;
struct FunctionTypeStorage;
struct VectorTypeStorage;
struct MemRefTypeStorage;
struct UnrankedMemRefTypeStorage;
struct OpaqueTypeStorage;
} // namespace detail

//===----------------------------------------------------------------------===//
// IntegerType
//===----------------------------------------------------------------------===//

/// `i<N>`, `si<N>`, `ui<N>`.
class IntegerType
    : public Type::TypeBase<IntegerType, Type, detail::IntegerTypeStorage,
                            MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.integer";

  enum SignednessSemantics : uint32_t {
    Signless, ///< No signedness; operations decide.
    Signed,
    Unsigned,
  };

  /// The widest integer type.
  static constexpr unsigned kMaxWidth = (1u << 24) - 1;

  static IntegerType get(PelmoContext *ctx, unsigned width,
                         SignednessSemantics signedness = Signless);
  static IntegerType getChecked(function_ref<InFlightDiagnostic()> emitError,
                                PelmoContext *ctx, unsigned width,
                                SignednessSemantics signedness = Signless);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              unsigned width, SignednessSemantics signedness);

  unsigned getWidth() const;
  SignednessSemantics getSignedness() const;
  bool isSignless() const { return getSignedness() == Signless; }
  bool isSigned() const { return getSignedness() == Signed; }
  bool isUnsigned() const { return getSignedness() == Unsigned; }
};

//===----------------------------------------------------------------------===//
// IndexType, NoneType, TokenType
//===----------------------------------------------------------------------===//

/// `index`: a target-sized integer, 64 bits inside constants.
class IndexType : public Type::TypeBase<IndexType, Type, TypeStorage,
                                        MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.index";
  /// Width of index values stored in attributes.
  static constexpr unsigned kInternalStorageBitWidth = 64;
  static IndexType get(PelmoContext *ctx);
};

/// `none`.
class NoneType : public Type::TypeBase<NoneType, Type, TypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.none";
  static NoneType get(PelmoContext *ctx);
};

/// `token`: an opaque value with no data.
class TokenType : public Type::TypeBase<TokenType, Type, TypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.token";
  static TokenType get(PelmoContext *ctx);
};

//===----------------------------------------------------------------------===//
// Float types
//===----------------------------------------------------------------------===//

/// Base of every float type class.
class FloatType : public Type {
public:
  using Type::Type;
  static bool classof(Type type);

  unsigned getWidth() const;
  /// Bits of the significand, the implicit bit included.
  unsigned getFPMantissaWidth() const;
  /// The value format. Fatal for f128, which has no value support.
  const kesto::fltSemantics &getFloatSemantics() const;
  /// False only for f128.
  bool hasFloatSemantics() const;
};

#define PELMO_DECLARE_FLOAT_TYPE(CLASS, TEXT)                                 \
  class CLASS : public Type::TypeBase<CLASS, FloatType, TypeStorage,          \
                                      MemRefElementTypeInterface::Trait> {    \
  public:                                                                      \
    using Base::Base;                                                          \
    static constexpr const char *name = "builtin." TEXT;                       \
    static CLASS get(PelmoContext *ctx);                                       \
  };

PELMO_DECLARE_FLOAT_TYPE(Float16Type, "f16")
PELMO_DECLARE_FLOAT_TYPE(BFloat16Type, "bf16")
PELMO_DECLARE_FLOAT_TYPE(Float32Type, "f32")
PELMO_DECLARE_FLOAT_TYPE(Float64Type, "f64")
PELMO_DECLARE_FLOAT_TYPE(Float128Type, "f128")
PELMO_DECLARE_FLOAT_TYPE(FloatTF32Type, "tf32")
PELMO_DECLARE_FLOAT_TYPE(Float8E5M2Type, "f8E5M2")
PELMO_DECLARE_FLOAT_TYPE(Float8E4M3Type, "f8E4M3")
PELMO_DECLARE_FLOAT_TYPE(Float8E4M3FNType, "f8E4M3FN")
PELMO_DECLARE_FLOAT_TYPE(Float8E5M2FNUZType, "f8E5M2FNUZ")
PELMO_DECLARE_FLOAT_TYPE(Float8E4M3FNUZType, "f8E4M3FNUZ")
PELMO_DECLARE_FLOAT_TYPE(Float8E4M3B11FNUZType, "f8E4M3B11FNUZ")
PELMO_DECLARE_FLOAT_TYPE(Float8E3M4Type, "f8E3M4")
PELMO_DECLARE_FLOAT_TYPE(Float8E8M0FNUType, "f8E8M0FNU")
PELMO_DECLARE_FLOAT_TYPE(Float6E2M3FNType, "f6E2M3FN")
PELMO_DECLARE_FLOAT_TYPE(Float6E3M2FNType, "f6E3M2FN")
PELMO_DECLARE_FLOAT_TYPE(Float4E2M1FNType, "f4E2M1FN")

#undef PELMO_DECLARE_FLOAT_TYPE

//===----------------------------------------------------------------------===//
// FunctionType
//===----------------------------------------------------------------------===//

/// `(inputs) -> results`.
class FunctionType
    : public Type::TypeBase<FunctionType, Type, detail::FunctionTypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.function";

  static FunctionType get(PelmoContext *ctx, ArrayRef<Type> inputs,
                          ArrayRef<Type> results);

  ArrayRef<Type> getInputs() const;
  ArrayRef<Type> getResults() const;
  unsigned getNumInputs() const { return getInputs().size(); }
  unsigned getNumResults() const { return getResults().size(); }
  Type getInput(unsigned i) const { return getInputs()[i]; }
  Type getResult(unsigned i) const { return getResults()[i]; }
  FunctionType clone(ArrayRef<Type> inputs, ArrayRef<Type> results) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  FunctionType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                           ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// VectorType
//===----------------------------------------------------------------------===//

/// `vector<4x[8]xf32>`; rank 0 is `vector<f32>`.
class VectorType
    : public Type::TypeBase<VectorType, Type, detail::VectorTypeStorage,
                            ShapedType::Trait,
                            MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.vector";

  /// `scalableDims` is empty (no scalable dimension) or one flag per size.
  static VectorType get(ArrayRef<int64_t> shape, Type elementType,
                        ArrayRef<bool> scalableDims = {});
  static VectorType getChecked(function_ref<InFlightDiagnostic()> emitError,
                               ArrayRef<int64_t> shape, Type elementType,
                               ArrayRef<bool> scalableDims = {});
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              ArrayRef<int64_t> shape, Type elementType,
                              ArrayRef<bool> scalableDims);
  /// Integers, index and floats.
  static bool isValidElementType(Type type);

  ArrayRef<int64_t> getShape() const;
  Type getElementType() const;
  /// One flag per dimension.
  ArrayRef<bool> getScalableDims() const;
  bool hasRank() const { return true; }
  int64_t getRank() const { return static_cast<int64_t>(getShape().size()); }
  /// Product of the sizes as written (scalable sizes count once).
  int64_t getNumElements() const;
  bool isScalable() const;
  unsigned getNumScalableDims() const;

  VectorType cloneWith(std::optional<ArrayRef<int64_t>> shape,
                       Type elementType) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  VectorType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                         ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// Memref types
//===----------------------------------------------------------------------===//

/// Either memref kind.
class BaseMemRefType : public Type {
public:
  using Type::Type;
  static bool classof(Type type);

  bool hasRank() const;
  Type getElementType() const;
  /// Null when the memref has no memory space.
  Attribute getMemorySpace() const;
  /// Only for ranked memrefs.
  ArrayRef<int64_t> getShape() const;
  int64_t getRank() const { return static_cast<int64_t>(getShape().size()); }
};

/// `memref<4x?xf32, strided<[?, 1]>, 1>`. An identity affine-map layout is
/// the same as no layout and an integer memory space 0 the same as none:
/// `get` drops both, so they give the same uniqued type.
class MemRefType
    : public Type::TypeBase<MemRefType, BaseMemRefType,
                            detail::MemRefTypeStorage, ShapedType::Trait,
                            MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.memref";

  static MemRefType get(ArrayRef<int64_t> shape, Type elementType,
                        MemRefLayoutAttrInterface layout = {},
                        Attribute memorySpace = {});
  /// Also checks the element type, the sizes, the layout and the memory
  /// space ("invalid memref element type", ...).
  static MemRefType getChecked(function_ref<InFlightDiagnostic()> emitError,
                               ArrayRef<int64_t> shape, Type elementType,
                               MemRefLayoutAttrInterface layout = {},
                               Attribute memorySpace = {});
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              ArrayRef<int64_t> shape, Type elementType,
                              MemRefLayoutAttrInterface layout,
                              Attribute memorySpace);
  /// Builtin integers, index, floats, vectors and memrefs, and every type
  /// implementing MemRefElementTypeInterface.
  static bool isValidElementType(Type type);

  ArrayRef<int64_t> getShape() const;
  Type getElementType() const;
  bool hasRank() const { return true; }
  int64_t getRank() const { return static_cast<int64_t>(getShape().size()); }
  int64_t getNumElements() const { return ShapedType::getNumElements(getShape()); }

  /// The layout; the identity AffineMapAttr when none was given.
  MemRefLayoutAttrInterface getLayout() const;
  /// True when no layout is stored (printed without one).
  bool hasDefaultLayout() const;
  /// Null when there is no memory space (or it was integer 0).
  Attribute getMemorySpace() const;

  /// Strides and offset of the layout. The default layout gives the suffix
  /// products of the shape (dynamic once a later size is dynamic) and offset
  /// 0; a strided layout its own; any other layout fails.
  LogicalResult getStridesAndOffset(SmallVectorImpl<int64_t> &strides,
                                    int64_t &offset) const;
  /// True when the last `n` dimensions are laid out contiguously.
  bool areTrailingDimsContiguous(int64_t n) const;

  MemRefType cloneWith(std::optional<ArrayRef<int64_t>> shape,
                       Type elementType) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  MemRefType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                         ArrayRef<Type> replTypes) const;
};

/// `memref<*xf32, 1>`.
class UnrankedMemRefType
    : public Type::TypeBase<UnrankedMemRefType, BaseMemRefType,
                            detail::UnrankedMemRefTypeStorage,
                            ShapedType::Trait,
                            MemRefElementTypeInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.unranked_memref";

  static UnrankedMemRefType get(Type elementType, Attribute memorySpace = {});
  static UnrankedMemRefType
  getChecked(function_ref<InFlightDiagnostic()> emitError, Type elementType,
             Attribute memorySpace = {});
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              Type elementType, Attribute memorySpace);

  Type getElementType() const;
  Attribute getMemorySpace() const;
  bool hasRank() const { return false; }
  ArrayRef<int64_t> getShape() const { return {}; }

  /// With a shape this gives a ranked memref.
  BaseMemRefType cloneWith(std::optional<ArrayRef<int64_t>> shape,
                           Type elementType) const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  UnrankedMemRefType replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                                 ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// OpaqueType
//===----------------------------------------------------------------------===//

/// `!ns<"data">` for a dialect that is not loaded (when the context allows
/// unregistered dialects).
class OpaqueType
    : public Type::TypeBase<OpaqueType, Type, detail::OpaqueTypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.opaque";

  static OpaqueType get(StringAttr dialectNamespace, StringRef typeData);
  static OpaqueType getChecked(function_ref<InFlightDiagnostic()> emitError,
                               StringAttr dialectNamespace, StringRef typeData);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              StringAttr dialectNamespace, StringRef typeData);

  StringAttr getDialectNamespace() const;
  StringRef getTypeData() const;
};

//===----------------------------------------------------------------------===//
// Helpers
//===----------------------------------------------------------------------===//

/// The element type of a shaped type, else the type itself.
Type getElementTypeOrSelf(Type type);

/// Suffix products: [4, 8] gives [8, 1], [] gives []. A dynamic size makes
/// every stride before it dynamic.
SmallVector<int64_t> computeSuffixProduct(ArrayRef<int64_t> sizes);

/// Free form of MemRefType::getStridesAndOffset.
LogicalResult getStridesAndOffset(MemRefType type,
                                  SmallVectorImpl<int64_t> &strides,
                                  int64_t &offset);

} // namespace pelmo

#endif // PELMO_IR_BUILTINTYPES_H
