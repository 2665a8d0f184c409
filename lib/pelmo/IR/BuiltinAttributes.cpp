//===- BuiltinAttributes.cpp - The attributes of the builtin dialect ------===//

#include "pelmo/IR/BuiltinAttributes.h"

#include "AttributeDetail.h"
#include "PelmoContextImpl.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"

#include <algorithm>
#include <cstring>

using namespace pelmo;
using namespace pelmo::detail;

//===----------------------------------------------------------------------===//
// IntegerAttr, BoolAttr
//===----------------------------------------------------------------------===//

/// The width an integer attribute of `type` stores (64 for index).
static unsigned getStorageWidth(Type type) {
  // Index has to be tested first, since it is not an integer type with a width of its own.
  if (type.isIndex())
    return IndexType::kInternalStorageBitWidth;
  unsigned width = type.getIntOrFloatBitWidth();
  // A reported width of 0 becomes 64, so no value is ever created with zero bits; i8 simply gives
  // 8.
  return width ? width : 64;
}

IntegerAttr IntegerAttr::get(Type type, int64_t value) {
  // Only explicitly unsigned types zero-extend; signless ones count as signed. The difference
  // shows in types wider than 64 bits: -1 sets all 128 bits for i128, but only the low 64 for
  // ui128.
  bool isSigned = !type.isUnsignedInteger();
  return get(type, APInt(getStorageWidth(type), static_cast<uint64_t>(value),
                         isSigned));
}

IntegerAttr IntegerAttr::get(Type type, const APInt &value) {
  // One-bit signless values share the context's two bool attributes, so this path and
  // BoolAttr::get give the same handle. The width test keeps a wider value given with an i1 type
  // from being turned into a bool unnoticed.
  if (type.isSignlessInteger(1) && value.getBitWidth() == 1) {
    PelmoContextImpl &impl = type.getContext()->getImpl();
    BoolAttr cached = value.isZero() ? impl.falseAttr : impl.trueAttr;
    // The slots may still be null, in which case the attribute is created in the ordinary way
    // below.
    if (cached)
      return cached;
  }
  return Base::get(type.getContext(), type, value);
}

// For input that may be wrong: reports the problem through emitError and returns a null attribute,
// which the caller has to test for. The value is passed to get only once type and width agree.
IntegerAttr IntegerAttr::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                    Type type, const APInt &value) {
  if (failed(verify(emitError, type, value)))
    return IntegerAttr();
  return get(type, value);
}

LogicalResult IntegerAttr::verify(function_ref<InFlightDiagnostic()> emitError,
                                  Type type, const APInt &value) {
  // The null test must come first, because the type is queried right after it.
  if (!type || !type.isIntOrIndex())
    return emitError() << "expected integer or index type for an integer "
                          "attribute, got "
                       << type;
  unsigned expected = getStorageWidth(type);
  // Widths must match exactly; nothing is extended or truncated. An 8-bit value for i32 fails with
  // 32 as the expected width, and an index needs the internal storage width.
  if (value.getBitWidth() != expected)
    return emitError() << "integer type bit width (" << expected
                       << ") doesn't match value bit width ("
                       << value.getBitWidth() << ")";
  return success();
}

Type IntegerAttr::getType() const { return getImpl()->type; }
APInt IntegerAttr::getValue() const { return getImpl()->value; }
// Sign-extends whatever the type's signedness, so a true i1 reads as -1 here and as 1 through
// getUInt. The value has to fit in 64 bits, which wider types do not guarantee.
int64_t IntegerAttr::getInt() const { return getImpl()->value.getSExtValue(); }
int64_t IntegerAttr::getSInt() const { return getImpl()->value.getSExtValue(); }
uint64_t IntegerAttr::getUInt() const { return getImpl()->value.getZExtValue(); }

// The type is the only sub-element reported. What is reported here, and in which order, is what
// replaceImmediateSubElements gets back, so the two must change together.
void IntegerAttr::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getType());
}

// An empty list keeps the current type. The value is carried over with its old width, so a
// replacement type needs the same storage width: i32 to si32 fits, i32 to i64 does not.
IntegerAttr IntegerAttr::replaceImmediateSubElements(ArrayRef<Attribute>,
                                                     ArrayRef<Type> replTypes) const {
  return get(replTypes.empty() ? getType() : replTypes[0], getValue());
}

// A bool is no separate kind of storage but an integer attribute of type i1. Signed or unsigned
// one-bit integers do not count.
bool BoolAttr::classof(Attribute attr) {
  auto intAttr = dyn_cast<IntegerAttr>(attr);
  return intAttr && intAttr.getType().isSignlessInteger(1);
}

BoolAttr BoolAttr::get(PelmoContext *ctx, bool value) {
  PelmoContextImpl &impl = ctx->getImpl();
  if (BoolAttr cached = value ? impl.trueAttr : impl.falseAttr)
    return cached;
  // Goes straight to the base class, as the cached attributes were just found to be null. The
  // result has the same type and one-bit value that IntegerAttr::get would use.
  IntegerAttr attr = IntegerAttr::Base::get(ctx, IntegerType::get(ctx, 1),
                                            APInt(1, value ? 1 : 0));
  return BoolAttr(attr.getImpl());
}

// Tests the bits instead of using getInt, which would give -1 for true.
bool BoolAttr::getValue() const { return !getImpl()->value.isZero(); }

//===----------------------------------------------------------------------===//
// FloatAttr
//===----------------------------------------------------------------------===//

FloatAttr FloatAttr::get(Type type, double value) {
  // The cast requires a float type, and the type must have float semantics. Callers that cannot
  // promise both use getChecked.
  return get(type, APFloat(cast<FloatType>(type).getFloatSemantics(), value));
}

FloatAttr FloatAttr::get(Type type, const APFloat &value) {
  return Base::get(type.getContext(), type, value);
}

/// Checks the type alone (before a value can be made in its format).
static LogicalResult verifyFloatType(function_ref<InFlightDiagnostic()> emitError,
                                     Type type) {
  // Accepts a null type and treats it like any other type that is not a float.
  auto floatType = dyn_cast_if_present<FloatType>(type);
  if (!floatType)
    return emitError() << "expected floating point type for a float "
                          "attribute, got "
                       << type;
  // Being a float type is not enough: a type without semantics gives no format in which to build
  // or compare an APFloat.
  if (!floatType.hasFloatSemantics())
    return emitError() << "float values of type " << type
                       << " are not supported";
  return success();
}

FloatAttr FloatAttr::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                Type type, double value) {
  // The type is checked before the double is converted, since the conversion itself reads the
  // type's semantics. No full verify is needed, because the value is then made in exactly that
  // format.
  if (failed(verifyFloatType(emitError, type)))
    return FloatAttr();
  return get(type, value);
}

FloatAttr FloatAttr::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                Type type, const APFloat &value) {
  if (failed(verify(emitError, type, value)))
    return FloatAttr();
  return get(type, value);
}

LogicalResult FloatAttr::verify(function_ref<InFlightDiagnostic()> emitError,
                                Type type, const APFloat &value) {
  if (failed(verifyFloatType(emitError, type)))
    return failure();
  // Semantics are compared by address: APFloat has one semantics object per format. Comparing
  // sizes would not do, as f16 and bf16 both have 16 bits but are different formats.
  if (&cast<FloatType>(type).getFloatSemantics() != &value.getSemantics())
    return emitError()
           << "FloatAttr type doesn't match the type implied by its value";
  return success();
}

Type FloatAttr::getType() const { return getImpl()->type; }
APFloat FloatAttr::getValue() const { return getImpl()->value; }
double FloatAttr::getValueAsDouble() const {
  return getImpl()->value.convertToDouble();
}

void FloatAttr::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getType());
}

// Only the type can change; the value keeps its format and is not converted. A replacement type
// therefore needs the same float semantics as the old one.
FloatAttr FloatAttr::replaceImmediateSubElements(ArrayRef<Attribute>,
                                                 ArrayRef<Type> replTypes) const {
  return get(replTypes.empty() ? getType() : replTypes[0], getValue());
}

//===----------------------------------------------------------------------===//
// StringAttr, UnitAttr, TypeAttr
//===----------------------------------------------------------------------===//

StringAttr StringAttr::get(PelmoContext *ctx, StringRef value) {
  // The empty string has a slot in the context. While that slot is null, the string is created
  // like any other.
  if (value.empty())
    if (StringAttr cached = ctx->getImpl().emptyString)
      return cached;
  return Base::get(ctx, value);
}

StringAttr StringAttr::get(PelmoContext *ctx) { return get(ctx, StringRef()); }

StringRef StringAttr::getValue() const { return getImpl()->value; }

UnitAttr UnitAttr::get(PelmoContext *ctx) {
  if (UnitAttr cached = ctx->getImpl().unitAttr)
    return cached;
  return Base::get(ctx);
}

// The context comes from the type, so the type must not be null.
TypeAttr TypeAttr::get(Type type) { return Base::get(type.getContext(), type); }
Type TypeAttr::getValue() const { return getImpl()->value; }

void TypeAttr::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getValue());
}

TypeAttr TypeAttr::replaceImmediateSubElements(ArrayRef<Attribute>,
                                               ArrayRef<Type> replTypes) const {
  return replTypes.empty() ? *this : get(replTypes[0]);
}

//===----------------------------------------------------------------------===//
// ArrayAttr
//===----------------------------------------------------------------------===//

ArrayAttr ArrayAttr::get(PelmoContext *ctx, ArrayRef<Attribute> value) {
  return Base::get(ctx, value);
}

ArrayRef<Attribute> ArrayAttr::getValue() const { return getImpl()->value; }

// Null elements are passed on as they are, which keeps positions in step with the list that
// replaceImmediateSubElements takes. Attribute::walk does its own null test.
void ArrayAttr::walkImmediateSubElements(function_ref<void(Attribute)> walkAttrsFn,
                                         function_ref<void(Type)>) const {
  for (Attribute element : getValue())
    walkAttrsFn(element);
}

// The replacements are the complete new contents, one per old element in the same order, not just
// those that changed.
ArrayAttr ArrayAttr::replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                                 ArrayRef<Type>) const {
  return get(getContext(), replAttrs);
}

//===----------------------------------------------------------------------===//
// DictionaryAttr
//===----------------------------------------------------------------------===//

static bool isSortedAndUnique(ArrayRef<NamedAttribute> values) {
  // Starts at 1 so that each entry has a predecessor; empty and one-entry lists pass. Using >=
  // rejects equal names as well as names out of order.
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i - 1].getNameStr().compare(values[i].getNameStr()) >= 0)
      return false;
  return true;
}

// Returns whether the entries were already in order, not whether sorting succeeded. Equal names
// count as ordered and stay in the list; removing them is up to the caller.
bool DictionaryAttr::sortInPlace(SmallVectorImpl<NamedAttribute> &values) {
  auto byName = [](const NamedAttribute &lhs, const NamedAttribute &rhs) {
    return lhs.getNameStr().compare(rhs.getNameStr()) < 0;
  };
  if (std::is_sorted(values.begin(), values.end(), byName))
    return true;
  // Stability matters: DictionaryAttr::get relies on entries with equal names keeping the order in
  // which they were given.
  std::stable_sort(values.begin(), values.end(), byName);
  return false;
}

// Returns the second entry of the first equal pair, or nothing when all names differ. Unless
// isSorted is set, the caller's vector is reordered as a side effect. Passing true for an unsorted
// list can miss duplicates, because only neighbours are compared.
std::optional<NamedAttribute>
DictionaryAttr::findDuplicate(SmallVectorImpl<NamedAttribute> &values,
                              bool isSorted) {
  if (!isSorted)
    sortInPlace(values);
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i - 1].getName() == values[i].getName())
      return values[i];
  return std::nullopt;
}

DictionaryAttr DictionaryAttr::get(PelmoContext *ctx,
                                   ArrayRef<NamedAttribute> value) {
  if (value.empty())
    if (DictionaryAttr cached = ctx->getImpl().emptyDictionary)
      return cached;
  // The usual fast path: a list already in strict order is used without a copy.
  if (isSortedAndUnique(value))
    return Base::get(ctx, value);
  SmallVector<NamedAttribute, 8> sorted(value.begin(), value.end());
  sortInPlace(sorted);
  // The sort is stable: of a run of equal names the last one was written
  // last, and it is the one kept.
  size_t out = 0;
  // Compacts in place. Given b=1, a=2, b=3, the sort yields a=2, b=1, b=3; a=2 is kept, b=1 is
  // skipped because b follows, and b=3 is kept, leaving two entries. As out never passes i, no
  // unread entry is overwritten.
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i].getName() == sorted[i + 1].getName())
      continue;
    sorted[out++] = sorted[i];
  }
  sorted.resize(out);
  return Base::get(ctx, ArrayRef<NamedAttribute>(sorted));
}

DictionaryAttr DictionaryAttr::getWithSorted(PelmoContext *ctx,
                                             ArrayRef<NamedAttribute> value) {
  // The order is checked by this assertion only. In builds without assertions the caller's promise
  // is all there is, and getNamed's binary search depends on it.
  assert(isSortedAndUnique(value) && "entries must be sorted and unique");
  if (value.empty())
    if (DictionaryAttr cached = ctx->getImpl().emptyDictionary)
      return cached;
  return Base::get(ctx, value);
}

ArrayRef<NamedAttribute> DictionaryAttr::getValue() const {
  return getImpl()->value;
}

std::optional<NamedAttribute> DictionaryAttr::getNamed(StringRef name) const {
  ArrayRef<NamedAttribute> values = getValue();
  // Finds the first entry whose name is not less than the key. That may be a neighbour: looking up
  // "b" among "a" and "c" lands on "c", hence the equality test that follows.
  auto it = std::lower_bound(
      values.begin(), values.end(), name,
      [](const NamedAttribute &entry, StringRef key) { return entry < key; });
  if (it != values.end() && it->getNameStr() == name)
    return *it;
  return std::nullopt;
}

// A null attribute means that the name is absent.
Attribute DictionaryAttr::get(StringRef name) const {
  std::optional<NamedAttribute> entry = getNamed(name);
  return entry ? entry->getValue() : Attribute();
}

Attribute DictionaryAttr::get(StringAttr name) const {
  ArrayRef<NamedAttribute> values = getValue();
  // Names are interned: for small dictionaries comparing pointers beats a
  // binary search over the texts.
  if (values.size() <= 8) {
    for (const NamedAttribute &entry : values)
      if (entry.getName() == name)
        return entry.getValue();
    return Attribute();
  }
  return get(name.getValue());
}

// Each entry gives two attributes, name then value. replaceImmediateSubElements relies on this
// alternation to pair them up again.
void DictionaryAttr::walkImmediateSubElements(
    function_ref<void(Attribute)> walkAttrsFn, function_ref<void(Type)>) const {
  for (const NamedAttribute &entry : getValue()) {
    walkAttrsFn(entry.getName());
    walkAttrsFn(entry.getValue());
  }
}

DictionaryAttr
DictionaryAttr::replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                            ArrayRef<Type>) const {
  SmallVector<NamedAttribute, 8> entries;
  // Reads name and value pairs: entry n sits at positions 2n and 2n + 1. Each replacement for a
  // name must itself be a StringAttr, or the cast fails.
  for (size_t i = 0; i + 1 < replAttrs.size(); i += 2)
    entries.push_back(NamedAttribute(cast<StringAttr>(replAttrs[i]),
                                     replAttrs[i + 1]));
  // Uses get and not getWithSorted, since replaced names may be out of order or may now coincide;
  // in that case the later entry wins.
  return get(getContext(), entries);
}

//===----------------------------------------------------------------------===//
// Dense arrays
//===----------------------------------------------------------------------===//

DenseArrayAttr DenseArrayAttr::get(PelmoContext *ctx, Type elementType,
                                   int64_t size, ArrayRef<char> rawData) {
  // The size counts elements while rawData counts bytes: three i32 elements mean size 3 and 12
  // bytes. Nothing here checks that the two agree.
  return Base::get(ctx, elementType, size, rawData);
}

Type DenseArrayAttr::getElementType() const { return getImpl()->elementType; }
int64_t DenseArrayAttr::size() const { return getImpl()->size; }
ArrayRef<char> DenseArrayAttr::getRawData() const { return getImpl()->rawData; }

void DenseArrayAttr::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getElementType());
}

// The bytes and the count stay as they are, so a replacement element type must have elements of
// the same stored size.
DenseArrayAttr DenseArrayAttr::replaceImmediateSubElements(
    ArrayRef<Attribute>, ArrayRef<Type> replTypes) const {
  return get(getContext(), replTypes.empty() ? getElementType() : replTypes[0],
             size(), getRawData());
}

namespace pelmo {
namespace detail {

// Must mirror DenseArrayAttrImpl::getElementType below, or an array made for T would fail its own
// classof. Bool needs its own case, because sizeof(T) * 8 would give the width of its storage, not
// 1.
template <typename T> static bool isElementTypeOf(Type type) {
  if constexpr (std::is_same<T, float>::value)
    return type.isF32();
  else if constexpr (std::is_same<T, double>::value)
    return type.isF64();
  else if constexpr (std::is_same<T, bool>::value)
    return type.isSignlessInteger(1);
  else
    return type.isSignlessInteger(sizeof(T) * 8);
}

template <typename T>
Type DenseArrayAttrImpl<T>::getElementType(PelmoContext *ctx) {
  if constexpr (std::is_same<T, float>::value)
    return Float32Type::get(ctx);
  else if constexpr (std::is_same<T, double>::value)
    return Float64Type::get(ctx);
  else if constexpr (std::is_same<T, bool>::value)
    return IntegerType::get(ctx, 1);
  else
    return IntegerType::get(ctx, sizeof(T) * 8);
}

template <typename T>
DenseArrayAttrImpl<T> DenseArrayAttrImpl<T>::get(PelmoContext *ctx,
                                                 ArrayRef<T> content) {
  // Views the elements as bytes in the host's own layout, without converting them. Bools therefore
  // take sizeof(bool) bytes each, although their element type is i1.
  ArrayRef<char> raw(reinterpret_cast<const char *>(content.data()),
                     content.size() * sizeof(T));
  DenseArrayAttr attr = DenseArrayAttr::get(
      ctx, getElementType(ctx), static_cast<int64_t>(content.size()), raw);
  return DenseArrayAttrImpl<T>(attr.getImpl());
}

// The element type alone tells the variants apart, so bool and int8_t arrays stay distinct even
// where both use one byte per element.
template <typename T> bool DenseArrayAttrImpl<T>::classof(Attribute attr) {
  auto dense = dyn_cast<DenseArrayAttr>(attr);
  return dense && isElementTypeOf<T>(dense.getElementType());
}

// The final branch takes whatever is left to be double, which holds for the instantiations below.
// A new element type needs its own branch.
template <typename T> StringRef DenseArrayAttrImpl<T>::getQualifiedClassName() {
  if constexpr (std::is_same<T, bool>::value)
    return "pelmo::detail::DenseArrayAttrImpl<bool>";
  else if constexpr (std::is_same<T, int8_t>::value)
    return "pelmo::detail::DenseArrayAttrImpl<int8_t>";
  else if constexpr (std::is_same<T, int16_t>::value)
    return "pelmo::detail::DenseArrayAttrImpl<int16_t>";
  else if constexpr (std::is_same<T, int32_t>::value)
    return "pelmo::detail::DenseArrayAttrImpl<int32_t>";
  else if constexpr (std::is_same<T, int64_t>::value)
    return "pelmo::detail::DenseArrayAttrImpl<int64_t>";
  else if constexpr (std::is_same<T, float>::value)
    return "pelmo::detail::DenseArrayAttrImpl<float>";
  else
    return "pelmo::detail::DenseArrayAttrImpl<double>";
}

// The member templates are defined in a source file, so other source files can link only against
// the element types instantiated here.
template class DenseArrayAttrImpl<bool>;
template class DenseArrayAttrImpl<int8_t>;
template class DenseArrayAttrImpl<int16_t>;
template class DenseArrayAttrImpl<int32_t>;
template class DenseArrayAttrImpl<int64_t>;
template class DenseArrayAttrImpl<float>;
template class DenseArrayAttrImpl<double>;

} // namespace detail
} // namespace pelmo

//===----------------------------------------------------------------------===//
// Dense elements
//===----------------------------------------------------------------------===//

bool DenseElementsAttr::classof(Attribute attr) {
  return isa<DenseIntOrFPElementsAttr>(attr);
}

// Does not verify. Input that may be wrong goes through getChecked, which tests type, count and
// element types first.
DenseElementsAttr DenseElementsAttr::get(ShapedType type,
                                         ArrayRef<Attribute> values) {
  return DenseIntOrFPElementsAttr::get(type, values);
}

DenseElementsAttr
DenseElementsAttr::getChecked(function_ref<InFlightDiagnostic()> emitError,
                              ShapedType type, ArrayRef<Attribute> values) {
  if (failed(DenseIntOrFPElementsAttr::verify(emitError, type, values)))
    return DenseElementsAttr();
  return get(type, values);
}

// DenseElementsAttr has no storage of its own; its accessors go through this cast to the one
// concrete class that classof accepts.
static DenseIntOrFPElementsAttrStorage *getDenseStorage(Attribute attr) {
  return cast<DenseIntOrFPElementsAttr>(attr).getImpl();
}

ShapedType DenseElementsAttr::getType() const {
  return ShapedType(getDenseStorage(*this)->type);
}

Type DenseElementsAttr::getElementType() const {
  return getType().getElementType();
}

int64_t DenseElementsAttr::getNumElements() const {
  return getType().getNumElements();
}

// Looks at the stored count, not the shape, so a one-element vector is also a splat.
bool DenseElementsAttr::isSplat() const {
  return getDenseStorage(*this)->values.size() == 1;
}

Attribute DenseElementsAttr::getValue(uint64_t index) const {
  ArrayRef<Attribute> values = getDenseStorage(*this)->values;
  // A splat gives its single value for any index, without a range check. Otherwise the index must
  // be below the number of stored values.
  return values.size() == 1 ? values[0] : values[index];
}

// For a splat this holds one value, whatever getNumElements says. Use getValue to read by element
// position.
ArrayRef<Attribute> DenseElementsAttr::getStoredValues() const {
  return getDenseStorage(*this)->values;
}

// Four values 7, 7, 7, 7 are stored as one 7, giving the same contents as a call with a single 7.
// Equality and isSplat thus do not depend on how the caller spelled the list.
DenseIntOrFPElementsAttr DenseIntOrFPElementsAttr::get(ShapedType type,
                                                       ArrayRef<Attribute> values) {
  // A list of equal values is the splat of that value.
  if (values.size() > 1 &&
      std::all_of(values.begin() + 1, values.end(),
                  [&](Attribute value) { return value == values[0]; }))
    values = values.take_front(1);
  return Base::get(type.getContext(), Type(type), values);
}

LogicalResult
DenseIntOrFPElementsAttr::verify(function_ref<InFlightDiagnostic()> emitError,
                                 ShapedType type, ArrayRef<Attribute> values) {
  if (!type || !isa<VectorType>(type))
    return emitError() << "dense elements need a vector type, got "
                       << Type(type);
  Type elementType = type.getElementType();
  if (!elementType.isIntOrIndexOrFloat())
    return emitError() << "dense elements need an integer, index or float "
                          "element type, got "
                       << elementType;
  int64_t numElements = type.getNumElements();
  // One value is accepted for any shape, as a splat. For vector<4xi32> a list of 1 or 4 values
  // passes, while 3 values fail.
  if (values.size() != 1 && static_cast<int64_t>(values.size()) != numElements)
    return emitError() << "expected " << numElements << " elements for "
                       << Type(type) << ", got " << values.size();
  for (size_t i = 0; i < values.size(); ++i) {
    Attribute value = values[i];
    // Stays null when the value is null or neither an integer nor a float attribute. The
    // comparison below then fails, as the element type is not null, so one test covers all these
    // cases.
    Type valueType;
    if (auto intAttr = dyn_cast_if_present<IntegerAttr>(value))
      valueType = intAttr.getType();
    else if (auto floatAttr = dyn_cast_if_present<FloatAttr>(value))
      valueType = floatAttr.getType();
    if (valueType != elementType)
      return emitError() << "dense element #" << i << " must be a value of type "
                         << elementType;
  }
  return success();
}

// The type comes first, then the stored values only: a splat reports one value, not one per
// element.
void DenseIntOrFPElementsAttr::walkImmediateSubElements(
    function_ref<void(Attribute)> walkAttrsFn,
    function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getImpl()->type);
  for (Attribute value : getImpl()->values)
    walkAttrsFn(value);
}

unsigned DenseIntOrFPElementsAttr::computeNestingDepth() const {
  unsigned depth = Base::computeNestingDepth();
  // A splat adds no levels for its shape, so the base depth stands.
  if (isSplat())
    return depth;
  size_t rank = getType().getShape().size();
  // Otherwise the depth is at least rank + 1: a non-splat 2x3 vector counts as 3 or more. The base
  // result is kept when it is larger.
  return unsigned(std::max<size_t>(depth, rank + 1));
}

DenseIntOrFPElementsAttr DenseIntOrFPElementsAttr::replaceImmediateSubElements(
    ArrayRef<Attribute> replAttrs, ArrayRef<Type> replTypes) const {
  Type type = replTypes.empty() ? getImpl()->type : replTypes[0];
  // The replacements stand for the stored values, so a splat stays a splat. Values that become
  // equal through replacement are folded into one by get. The new type must be shaped.
  return get(ShapedType(type), replAttrs);
}

bool SplatElementsAttr::classof(Attribute attr) {
  auto dense = dyn_cast<DenseElementsAttr>(attr);
  return dense && dense.isSplat();
}

//===----------------------------------------------------------------------===//
// StridedLayoutAttr
//===----------------------------------------------------------------------===//

StridedLayoutAttr StridedLayoutAttr::get(PelmoContext *ctx, int64_t offset,
                                         ArrayRef<int64_t> strides) {
  return Base::get(ctx, offset, strides);
}

int64_t StridedLayoutAttr::getOffset() const { return getImpl()->offset; }
ArrayRef<int64_t> StridedLayoutAttr::getStrides() const {
  return getImpl()->strides;
}

// One dynamic stride or a dynamic offset is enough to make the layout non-static.
bool StridedLayoutAttr::hasStaticLayout() const {
  return ShapedType::isStatic(getOffset()) &&
         ShapedType::isStaticShape(getStrides());
}

AffineMap StridedLayoutAttr::getAffineMap() const {
  return makeStridedLinearLayoutMap(getStrides(), getOffset(), getContext());
}

// The map is `offset + sum(d_i * stride_i)`, a single result: it is the
// identity `(d0) -> (d0)` only for one unit stride at offset 0. Answered
// from the parts, since building the map would unique it on every call.
bool StridedLayoutAttr::isIdentity() const {
  ArrayRef<int64_t> strides = getStrides();
  return getOffset() == 0 && strides.size() == 1 && strides[0] == 1;
}

// Only the rank is checked; stride values and possible overlap are not. A layout without strides
// fits rank 0.
LogicalResult
StridedLayoutAttr::verifyLayout(ArrayRef<int64_t> shape,
                                function_ref<InFlightDiagnostic()> emitError) const {
  if (shape.size() != getStrides().size())
    return emitError() << "expected the number of strides to match the rank";
  return success();
}

// The outputs are written only on success and may contain ShapedType::kDynamic.
LogicalResult StridedLayoutAttr::getStridesAndOffset(
    ArrayRef<int64_t> shape, SmallVectorImpl<int64_t> &strides,
    int64_t &offset) const {
  if (shape.size() != getStrides().size())
    return failure();
  strides.assign(getStrides().begin(), getStrides().end());
  offset = getOffset();
  return success();
}

//===----------------------------------------------------------------------===//
// AffineMapAttr
//===----------------------------------------------------------------------===//

AffineMapAttr AffineMapAttr::get(AffineMap value) {
  // Takes the context from the map, so the map must not be null.
  return Base::get(value.getContext(), value);
}

AffineMap AffineMapAttr::getValue() const { return getImpl()->value; }

LogicalResult
AffineMapAttr::verifyLayout(ArrayRef<int64_t> shape,
                            function_ref<InFlightDiagnostic()> emitError) const {
  if (getValue().getNumDims() != shape.size())
    return emitError() << "memref layout mismatch between rank and affine map: "
                       << shape.size() << " != " << getValue().getNumDims();
  return success();
}

/// Adds `value` to a stride or offset; a dynamic side makes it dynamic.
/// False on overflow.
static bool addToStrideOrOffset(int64_t &slot, int64_t value) {
  // Dynamic is a marker value and must not enter the arithmetic. Once a slot is dynamic, later
  // additions leave it so.
  if (ShapedType::isDynamic(slot) || ShapedType::isDynamic(value)) {
    slot = ShapedType::kDynamic;
    return true;
  }
  return !__builtin_add_overflow(slot, value, &slot);
}

/// Takes one term of a strided layout's sum `offset + sum(d_i * stride_i)`:
/// a constant or symbol adds to the offset, a dim alone or times a constant
/// or symbol to that dim's stride (symbols are dynamic). False for any term
/// of another form.
static bool addStridedTerm(AffineExpr expr, MutableArrayRef<int64_t> strides,
                           int64_t &offset) {
  switch (expr.getKind()) {
  case AffineExprKind::Add: {
    auto sum = cast<AffineBinaryOpExpr>(expr);
    return addStridedTerm(sum.getLHS(), strides, offset) &&
           addStridedTerm(sum.getRHS(), strides, offset);
  }
  case AffineExprKind::Constant:
    return addToStrideOrOffset(offset, cast<AffineConstantExpr>(expr).getValue());
  case AffineExprKind::SymbolId:
    // Overwrites instead of adding, since a dynamic offset absorbs any constant found before or
    // after it.
    offset = ShapedType::kDynamic;
    return true;
  case AffineExprKind::DimId:
    // The position indexes strides directly, so there must be one slot per dim of the map;
    // getStridesAndOffset ensures this with its rank check.
    return addToStrideOrOffset(strides[cast<AffineDimExpr>(expr).getPosition()], 1);
  case AffineExprKind::Mul: {
    auto product = cast<AffineBinaryOpExpr>(expr);
    AffineExpr dim = product.getLHS(), factor = product.getRHS();
    // Accepts the dim on either side. When neither side is a dim, as in s0 * 3 or (d0 + 1) * 4,
    // the cast below gives null and the term is rejected.
    if (!isa<AffineDimExpr>(dim))
      std::swap(dim, factor);
    auto dimExpr = dyn_cast<AffineDimExpr>(dim);
    if (!dimExpr)
      return false;
    int64_t &stride = strides[dimExpr.getPosition()];
    if (auto constant = dyn_cast<AffineConstantExpr>(factor))
      return addToStrideOrOffset(stride, constant.getValue());
    if (isa<AffineSymbolExpr>(factor))
      return addToStrideOrOffset(stride, ShapedType::kDynamic);
    // Reached for factors such as another dim: d0 * d1 has no fixed stride.
    return false;
  }
  default:
    return false;
  }
}

LogicalResult AffineMapAttr::getStridesAndOffset(
    ArrayRef<int64_t> shape, SmallVectorImpl<int64_t> &strides,
    int64_t &offset) const {
  AffineMap map = getValue();
  if (map.getNumDims() != shape.size())
    return failure();
  // An identity map has one result per dim, so above rank 1 it would fail the single-result test
  // below. Its strides follow from the shape alone, with offset 0.
  if (map.isIdentity() && map.getNumSymbols() == 0) {
    SmallVector<int64_t> suffix = computeSuffixProduct(shape);
    strides.assign(suffix.begin(), suffix.end());
    offset = 0;
    return success();
  }
  // Otherwise only a single linear result in strided form describes strides.
  if (map.getNumResults() != 1)
    return failure();
  // Starts from zero, so a dim that does not occur in the result ends up with stride 0. Working on
  // local copies leaves the caller's outputs untouched when a term is rejected.
  SmallVector<int64_t> found(shape.size(), 0);
  int64_t foundOffset = 0;
  if (!addStridedTerm(map.getResult(0), found, foundOffset))
    return failure();
  strides.assign(found.begin(), found.end());
  offset = foundOffset;
  return success();
}

//===----------------------------------------------------------------------===//
// OpaqueAttr
//===----------------------------------------------------------------------===//

OpaqueAttr OpaqueAttr::get(StringAttr dialectNamespace, StringRef attrData,
                           Type type) {
  // The namespace supplies the context and so must not be null, whereas a null type is allowed and
  // is stored as NoneType.
  PelmoContext *ctx = dialectNamespace.getContext();
  return Base::get(ctx, dialectNamespace, attrData,
                   type ? type : Type(NoneType::get(ctx)));
}

OpaqueAttr OpaqueAttr::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                  StringAttr dialectNamespace,
                                  StringRef attrData, Type type) {
  if (failed(verify(emitError, dialectNamespace, attrData, type)))
    return OpaqueAttr();
  return get(dialectNamespace, attrData, type);
}

LogicalResult OpaqueAttr::verify(function_ref<InFlightDiagnostic()> emitError,
                                 StringAttr dialectNamespace,
                                 StringRef attrData, Type) {
  PelmoContext *ctx = dialectNamespace.getContext();
  // Passes if either condition holds: the context allows unregistered dialects, or the named
  // dialect is already loaded. The type is not examined, and the data is used only in the message.
  if (!ctx->allowsUnregisteredDialects() &&
      !ctx->getLoadedDialect(dialectNamespace.getValue()))
    return emitError() << "#" << dialectNamespace.getValue() << "<\""
                       << attrData
                       << "\"> attribute created with unregistered dialect; "
                          "allow unregistered dialects to accept it";
  return success();
}

StringAttr OpaqueAttr::getDialectNamespace() const {
  return getImpl()->dialectNamespace;
}
StringRef OpaqueAttr::getAttrData() const { return getImpl()->attrData; }
Type OpaqueAttr::getType() const { return getImpl()->type; }
