//===- BuiltinAttributes.h - The attributes of the builtin dialect -*- C++ -*-===//
//
// Registered names are "builtin." + a short name ("builtin.integer",
// "builtin.string", ...). Each class also has a fixed qualified class name
// (getQualifiedClassName) for messages that must not depend on the
// compiler's spelling of types.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_BUILTINATTRIBUTES_H
#define PELMO_IR_BUILTINATTRIBUTES_H

#include "pelmo/IR/AffineMap.h"
#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/BuiltinAttributeInterfaces.h"
#include "pelmo/IR/BuiltinTypeInterfaces.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace pelmo {

class InFlightDiagnostic;

namespace detail {
struct IntegerAttrStorage;
struct FloatAttrStorage;
struct StringAttrStorage;
struct TypeAttrStorage;
struct ArrayAttrStorage;
struct DictionaryAttrStorage;
struct DenseArrayAttrStorage;
struct DenseIntOrFPElementsAttrStorage;
struct StridedLayoutAttrStorage;
struct AffineMapAttrStorage;
struct OpaqueAttrStorage;
} // namespace detail

//===----------------------------------------------------------------------===//
// IntegerAttr, BoolAttr
//===----------------------------------------------------------------------===//

/// An integer of an integer or index type: `4 : i32`, `1 : index`.
class IntegerAttr
    : public Attribute::AttrBase<IntegerAttr, Attribute,
                                 detail::IntegerAttrStorage> {
public:
  using Base::Base;
  using ValueType = APInt;
  static constexpr const char *name = "builtin.integer";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::IntegerAttr";
  }

  /// `value` is truncated to the type's width (64 bits for index).
  static IntegerAttr get(Type type, int64_t value);
  /// The APInt must be as wide as the type (64 bits for index).
  static IntegerAttr get(Type type, const APInt &value);
  static IntegerAttr getChecked(function_ref<InFlightDiagnostic()> emitError,
                                Type type, const APInt &value);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              Type type, const APInt &value);

  Type getType() const;
  APInt getValue() const;
  /// The low 64 bits, sign-extended (never fails).
  int64_t getInt() const;
  int64_t getSInt() const;
  /// The low 64 bits, zero-extended.
  uint64_t getUInt() const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  IntegerAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                          ArrayRef<Type> replTypes) const;
};

/// `true` / `false`: exactly an IntegerAttr of the signless i1 type.
class BoolAttr : public IntegerAttr {
public:
  using IntegerAttr::IntegerAttr;
  using ValueType = bool;
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::BoolAttr";
  }
  static bool classof(Attribute attr);

  static BoolAttr get(PelmoContext *ctx, bool value);
  bool getValue() const;
};

//===----------------------------------------------------------------------===//
// FloatAttr
//===----------------------------------------------------------------------===//

/// A float of a float type: `2.5 : f32`.
class FloatAttr
    : public Attribute::AttrBase<FloatAttr, Attribute, detail::FloatAttrStorage> {
public:
  using Base::Base;
  using ValueType = APFloat;
  static constexpr const char *name = "builtin.float";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::FloatAttr";
  }

  /// `value` is rounded to the type's format.
  static FloatAttr get(Type type, double value);
  /// The value's format must be the type's.
  static FloatAttr get(Type type, const APFloat &value);
  static FloatAttr getChecked(function_ref<InFlightDiagnostic()> emitError,
                              Type type, double value);
  static FloatAttr getChecked(function_ref<InFlightDiagnostic()> emitError,
                              Type type, const APFloat &value);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              Type type, const APFloat &value);

  Type getType() const;
  APFloat getValue() const;
  double getValueAsDouble() const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  FloatAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                        ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// StringAttr, UnitAttr, TypeAttr
//===----------------------------------------------------------------------===//

/// `"text"`. Interned: also the context's identifier type.
class StringAttr
    : public Attribute::AttrBase<StringAttr, Attribute, detail::StringAttrStorage> {
public:
  using Base::Base;
  using ValueType = StringRef;
  static constexpr const char *name = "builtin.string";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::StringAttr";
  }

  static StringAttr get(PelmoContext *ctx, StringRef value);
  /// The empty string.
  static StringAttr get(PelmoContext *ctx);

  StringRef getValue() const;
  StringRef strref() const { return getValue(); }
  std::string str() const { return getValue().str(); }
  const char *data() const { return getValue().data(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  operator StringRef() const { return getValue(); }

  /// Orders by text (not by pointer).
  bool operator<(StringAttr other) const {
    return getValue().compare(other.getValue()) < 0;
  }
};

/// `unit`: a flag whose presence is its value.
class UnitAttr
    : public Attribute::AttrBase<UnitAttr, Attribute, AttributeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.unit";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::UnitAttr";
  }
  static UnitAttr get(PelmoContext *ctx);
};

/// A type used as an attribute.
class TypeAttr
    : public Attribute::AttrBase<TypeAttr, Attribute, detail::TypeAttrStorage> {
public:
  using Base::Base;
  using ValueType = Type;
  static constexpr const char *name = "builtin.type";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::TypeAttr";
  }

  static TypeAttr get(Type type);
  Type getValue() const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  TypeAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                       ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// ArrayAttr, DictionaryAttr
//===----------------------------------------------------------------------===//

/// `[a, b]`.
class ArrayAttr
    : public Attribute::AttrBase<ArrayAttr, Attribute, detail::ArrayAttrStorage> {
public:
  using Base::Base;
  using ValueType = ArrayRef<Attribute>;
  static constexpr const char *name = "builtin.array";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::ArrayAttr";
  }

  static ArrayAttr get(PelmoContext *ctx, ArrayRef<Attribute> value);

  ArrayRef<Attribute> getValue() const;
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  Attribute operator[](size_t index) const { return getValue()[index]; }
  const Attribute *begin() const { return getValue().begin(); }
  const Attribute *end() const { return getValue().end(); }

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  ArrayAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                        ArrayRef<Type> replTypes) const;
};

/// `{a = 1 : i32, b}`: entries sorted by name text, names unique.
class DictionaryAttr
    : public Attribute::AttrBase<DictionaryAttr, Attribute,
                                 detail::DictionaryAttrStorage> {
public:
  using Base::Base;
  using ValueType = ArrayRef<NamedAttribute>;
  static constexpr const char *name = "builtin.dictionary";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::DictionaryAttr";
  }

  /// Sorts the entries; of entries with the same name the last one stays.
  static DictionaryAttr get(PelmoContext *ctx,
                            ArrayRef<NamedAttribute> value = {});
  /// For entries already sorted by name, without duplicates.
  static DictionaryAttr getWithSorted(PelmoContext *ctx,
                                      ArrayRef<NamedAttribute> value);

  ArrayRef<NamedAttribute> getValue() const;
  /// The value under `name`, or null.
  Attribute get(StringRef name) const;
  Attribute get(StringAttr name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  bool contains(StringRef name) const { return static_cast<bool>(get(name)); }
  template <typename AttrT> AttrT getAs(StringRef name) const {
    return kesto::dyn_cast_if_present<AttrT>(get(name));
  }

  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  const NamedAttribute *begin() const { return getValue().begin(); }
  const NamedAttribute *end() const { return getValue().end(); }

  /// Sorts `values` by name (stable); true if it was already sorted.
  static bool sortInPlace(SmallVectorImpl<NamedAttribute> &values);
  /// The first entry whose name repeats, after sorting when needed.
  static std::optional<NamedAttribute>
  findDuplicate(SmallVectorImpl<NamedAttribute> &values, bool isSorted);

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  DictionaryAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                             ArrayRef<Type> replTypes) const;
};

//===----------------------------------------------------------------------===//
// Dense arrays
//===----------------------------------------------------------------------===//

/// `array<i32: 1, 2>`: a list of plain numbers of one element type (i1, i8,
/// i16, i32, i64 signless, f32 or f64).
class DenseArrayAttr
    : public Attribute::AttrBase<DenseArrayAttr, Attribute,
                                 detail::DenseArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.dense_array";

  /// `rawData` holds `size` elements in their C++ representation (bool is
  /// one byte).
  static DenseArrayAttr get(PelmoContext *ctx, Type elementType, int64_t size,
                            ArrayRef<char> rawData);

  Type getElementType() const;
  int64_t size() const;
  bool empty() const { return size() == 0; }
  ArrayRef<char> getRawData() const;

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  DenseArrayAttr replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                             ArrayRef<Type> replTypes) const;
};

namespace detail {
/// The typed view of a DenseArrayAttr with elements of C++ type T (bool,
/// int8_t, int16_t, int32_t, int64_t, float, double).
template <typename T> class DenseArrayAttrImpl : public DenseArrayAttr {
public:
  using DenseArrayAttr::DenseArrayAttr;
  using ValueType = ArrayRef<T>;

  static DenseArrayAttrImpl get(PelmoContext *ctx, ArrayRef<T> content);
  /// The element type of this view in `ctx`.
  static Type getElementType(PelmoContext *ctx);
  static bool classof(Attribute attr);
  /// "pelmo::detail::DenseArrayAttrImpl<int32_t>" and the like.
  static StringRef getQualifiedClassName();

  ArrayRef<T> asArrayRef() const {
    ArrayRef<char> raw = getRawData();
    return ArrayRef<T>(reinterpret_cast<const T *>(raw.data()),
                       static_cast<size_t>(size()));
  }
  operator ArrayRef<T>() const { return asArrayRef(); }
  T operator[](size_t index) const { return asArrayRef()[index]; }
  const T *begin() const { return asArrayRef().begin(); }
  const T *end() const { return asArrayRef().end(); }
};

extern template class DenseArrayAttrImpl<bool>;
extern template class DenseArrayAttrImpl<int8_t>;
extern template class DenseArrayAttrImpl<int16_t>;
extern template class DenseArrayAttrImpl<int32_t>;
extern template class DenseArrayAttrImpl<int64_t>;
extern template class DenseArrayAttrImpl<float>;
extern template class DenseArrayAttrImpl<double>;
} // namespace detail

using DenseBoolArrayAttr = detail::DenseArrayAttrImpl<bool>;
using DenseI8ArrayAttr = detail::DenseArrayAttrImpl<int8_t>;
using DenseI16ArrayAttr = detail::DenseArrayAttrImpl<int16_t>;
using DenseI32ArrayAttr = detail::DenseArrayAttrImpl<int32_t>;
using DenseI64ArrayAttr = detail::DenseArrayAttrImpl<int64_t>;
using DenseF32ArrayAttr = detail::DenseArrayAttrImpl<float>;
using DenseF64ArrayAttr = detail::DenseArrayAttrImpl<double>;

//===----------------------------------------------------------------------===//
// Dense elements
//===----------------------------------------------------------------------===//

/// `dense<...> : vector<4xf32>`: one IntegerAttr or FloatAttr of the element
/// type per element of a vector type of integers, index or floats. A list
/// whose elements are all equal is kept as a splat (one stored value).
class DenseElementsAttr : public Attribute {
public:
  using Attribute::Attribute;
  static bool classof(Attribute attr);

  /// `values` has one value per element, or one value for a splat.
  static DenseElementsAttr get(ShapedType type, ArrayRef<Attribute> values);
  static DenseElementsAttr
  getChecked(function_ref<InFlightDiagnostic()> emitError, ShapedType type,
             ArrayRef<Attribute> values);

  ShapedType getType() const;
  Type getElementType() const;
  int64_t getNumElements() const;
  bool isSplat() const;
  /// The value at a flat (row-major) index.
  Attribute getValue(uint64_t index) const;
  /// The stored values: one for a splat, else one per element.
  ArrayRef<Attribute> getStoredValues() const;

  /// The splat value as an Attribute class, APInt or APFloat.
  template <typename T> T getSplatValue() const {
    assert(isSplat() && "not a splat");
    return convertValue<T>(getStoredValues().front());
  }
  /// Every element (a splat repeated), as an Attribute class, APInt or
  /// APFloat.
  template <typename T> SmallVector<T> getValues() const {
    SmallVector<T> result;
    int64_t count = getNumElements();
    for (int64_t i = 0; i < count; ++i)
      result.push_back(convertValue<T>(getValue(static_cast<uint64_t>(i))));
    return result;
  }

private:
  template <typename T> static T convertValue(Attribute value) {
    if constexpr (std::is_same<T, APInt>::value)
      return kesto::cast<IntegerAttr>(value).getValue();
    else if constexpr (std::is_same<T, APFloat>::value)
      return kesto::cast<FloatAttr>(value).getValue();
    else if constexpr (std::is_same<T, Attribute>::value)
      return value;
    else
      return kesto::cast<T>(value);
  }
};

/// The storage class of dense integer and float elements.
class DenseIntOrFPElementsAttr
    : public Attribute::AttrBase<DenseIntOrFPElementsAttr, DenseElementsAttr,
                                 detail::DenseIntOrFPElementsAttrStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.dense_int_or_fp_elements";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::DenseIntOrFPElementsAttr";
  }

  static DenseIntOrFPElementsAttr get(ShapedType type,
                                      ArrayRef<Attribute> values);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              ShapedType type, ArrayRef<Attribute> values);

  void walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                function_ref<void(Type)> walkTypesFn) const;
  /// A literal of several values nests a list per dimension as well.
  unsigned computeNestingDepth() const;
  DenseIntOrFPElementsAttr
  replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                              ArrayRef<Type> replTypes) const;
};

/// A DenseElementsAttr that is a splat.
class SplatElementsAttr : public DenseElementsAttr {
public:
  using DenseElementsAttr::DenseElementsAttr;
  static bool classof(Attribute attr);
};

//===----------------------------------------------------------------------===//
// Layouts
//===----------------------------------------------------------------------===//

/// `strided<[4, 1], offset: ?>`; strides and offset may be dynamic
/// (ShapedType::kDynamic).
class StridedLayoutAttr
    : public Attribute::AttrBase<StridedLayoutAttr, Attribute,
                                 detail::StridedLayoutAttrStorage,
                                 MemRefLayoutAttrInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.strided_layout";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::StridedLayoutAttr";
  }

  static StridedLayoutAttr get(PelmoContext *ctx, int64_t offset,
                               ArrayRef<int64_t> strides);

  int64_t getOffset() const;
  ArrayRef<int64_t> getStrides() const;
  /// True when offset and every stride are static.
  bool hasStaticLayout() const;

  // MemRefLayoutAttrInterface.
  AffineMap getAffineMap() const;
  /// True only when the map is the identity: rank 1, stride 1, offset 0.
  bool isIdentity() const;
  LogicalResult verifyLayout(ArrayRef<int64_t> shape,
                             function_ref<InFlightDiagnostic()> emitError) const;
  LogicalResult getStridesAndOffset(ArrayRef<int64_t> shape,
                                    SmallVectorImpl<int64_t> &strides,
                                    int64_t &offset) const;
};

/// `affine_map<(d0, d1) -> (d1, d0)>`.
class AffineMapAttr
    : public Attribute::AttrBase<AffineMapAttr, Attribute,
                                 detail::AffineMapAttrStorage,
                                 MemRefLayoutAttrInterface::Trait> {
public:
  using Base::Base;
  using ValueType = AffineMap;
  static constexpr const char *name = "builtin.affine_map";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::AffineMapAttr";
  }

  static AffineMapAttr get(AffineMap value);
  AffineMap getValue() const;

  // MemRefLayoutAttrInterface.
  AffineMap getAffineMap() const { return getValue(); }
  bool isIdentity() const { return getValue().isIdentity(); }
  LogicalResult verifyLayout(ArrayRef<int64_t> shape,
                             function_ref<InFlightDiagnostic()> emitError) const;
  /// The identity map gives suffix-product strides; other maps fail.
  LogicalResult getStridesAndOffset(ArrayRef<int64_t> shape,
                                    SmallVectorImpl<int64_t> &strides,
                                    int64_t &offset) const;
};

//===----------------------------------------------------------------------===//
// OpaqueAttr
//===----------------------------------------------------------------------===//

/// `#ns<"data">` of a dialect that is not loaded (when the context allows
/// unregistered dialects).
class OpaqueAttr
    : public Attribute::AttrBase<OpaqueAttr, Attribute, detail::OpaqueAttrStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "builtin.opaque";

  static OpaqueAttr get(StringAttr dialectNamespace, StringRef attrData,
                        Type type);
  static OpaqueAttr getChecked(function_ref<InFlightDiagnostic()> emitError,
                               StringAttr dialectNamespace, StringRef attrData,
                               Type type);
  static LogicalResult verify(function_ref<InFlightDiagnostic()> emitError,
                              StringAttr dialectNamespace, StringRef attrData,
                              Type type);

  StringAttr getDialectNamespace() const;
  StringRef getAttrData() const;
  /// The none type when written without one.
  Type getType() const;
};

} // namespace pelmo

#endif // PELMO_IR_BUILTINATTRIBUTES_H
