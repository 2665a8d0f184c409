//===- BuiltinTypes.cpp - The types of the builtin dialect ----------------===//

#include "pelmo/IR/BuiltinTypes.h"

#include "PelmoContextImpl.h"
#include "TypeDetail.h"
#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinDialect.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"

#include <algorithm>
#include <array>

using namespace pelmo;
using namespace pelmo::detail;

//===----------------------------------------------------------------------===//
// IntegerType
//===----------------------------------------------------------------------===//

IntegerType IntegerType::get(PelmoContext *ctx, unsigned width,
                             SignednessSemantics signedness) {
  // The cached fields stand for signless types. A signed or unsigned 32-bit request must not
  // return int32Ty, so it goes straight to the uniquer.
  if (signedness == Signless) {
    // The common widths skip the uniquer once the context has cached them.
    PelmoContextImpl &impl = ctx->getImpl();
    IntegerType cached;
    switch (width) {
    case 1: cached = impl.int1Ty; break;
    case 8: cached = impl.int8Ty; break;
    case 16: cached = impl.int16Ty; break;
    case 32: cached = impl.int32Ty; break;
    case 64: cached = impl.int64Ty; break;
    default: break;
    }
    // A null value means either an uncommon width, such as 24, or a field the context has not
    // filled yet. Both fall through to Base::get().
    if (cached)
      return cached;
  }
  return Base::get(ctx, width, signedness);
}

// Runs verify() before get(), so a bad width produces a diagnostic and a null type. Callers have
// to test the result before using it.
IntegerType IntegerType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                    PelmoContext *ctx, unsigned width,
                                    SignednessSemantics signedness) {
  if (failed(verify(emitError, width, signedness)))
    return IntegerType();
  return get(ctx, width, signedness);
}

// The limit is inclusive, so kMaxWidth itself passes. Width 0 passes as well, and the signedness
// is not examined.
LogicalResult IntegerType::verify(function_ref<InFlightDiagnostic()> emitError,
                                  unsigned width, SignednessSemantics) {
  if (width > kMaxWidth)
    return emitError() << "integer bitwidth is limited to " << kMaxWidth
                       << " bits";
  return success();
}

unsigned IntegerType::getWidth() const { return getImpl()->width; }

IntegerType::SignednessSemantics IntegerType::getSignedness() const {
  return getImpl()->signedness;
}

//===----------------------------------------------------------------------===//
// Singletons
//===----------------------------------------------------------------------===//

IndexType IndexType::get(PelmoContext *ctx) {
  // The type has no parameters, so one instance per context is enough. The uniquer is asked while
  // the cached field is still null.
  if (IndexType cached = ctx->getImpl().indexTy)
    return cached;
  return Base::get(ctx);
}

NoneType NoneType::get(PelmoContext *ctx) {
  if (NoneType cached = ctx->getImpl().noneTy)
    return cached;
  return Base::get(ctx);
}

TokenType TokenType::get(PelmoContext *ctx) { return Base::get(ctx); }

// These parameterless float types read no cached field, so each get() goes through Base::get().
// The four types further down try a context field first.
#define PELMO_DEFINE_FLOAT_GET(CLASS)                                          \
  CLASS CLASS::get(PelmoContext *ctx) { return Base::get(ctx); }
PELMO_DEFINE_FLOAT_GET(Float128Type)
PELMO_DEFINE_FLOAT_GET(FloatTF32Type)
PELMO_DEFINE_FLOAT_GET(Float8E5M2Type)
PELMO_DEFINE_FLOAT_GET(Float8E4M3Type)
PELMO_DEFINE_FLOAT_GET(Float8E4M3FNType)
PELMO_DEFINE_FLOAT_GET(Float8E5M2FNUZType)
PELMO_DEFINE_FLOAT_GET(Float8E4M3FNUZType)
PELMO_DEFINE_FLOAT_GET(Float8E4M3B11FNUZType)
PELMO_DEFINE_FLOAT_GET(Float8E3M4Type)
PELMO_DEFINE_FLOAT_GET(Float8E8M0FNUType)
PELMO_DEFINE_FLOAT_GET(Float6E2M3FNType)
PELMO_DEFINE_FLOAT_GET(Float6E3M2FNType)
PELMO_DEFINE_FLOAT_GET(Float4E2M1FNType)
#undef PELMO_DEFINE_FLOAT_GET

#define PELMO_DEFINE_CACHED_FLOAT_GET(CLASS, FIELD)                            \
  CLASS CLASS::get(PelmoContext *ctx) {                                        \
    if (CLASS cached = ctx->getImpl().FIELD)                                   \
      return cached;                                                           \
    return Base::get(ctx);                                                     \
  }
PELMO_DEFINE_CACHED_FLOAT_GET(Float16Type, f16Ty)
PELMO_DEFINE_CACHED_FLOAT_GET(BFloat16Type, bf16Ty)
PELMO_DEFINE_CACHED_FLOAT_GET(Float32Type, f32Ty)
PELMO_DEFINE_CACHED_FLOAT_GET(Float64Type, f64Ty)
#undef PELMO_DEFINE_CACHED_FLOAT_GET

//===----------------------------------------------------------------------===//
// FloatType
//===----------------------------------------------------------------------===//

namespace {
// One row of the float table, keyed by type ID. The semantics pointer is null for a type that has
// a width and a mantissa but no APFloat format, which is the case for Float128Type.
struct FloatInfo {
  TypeID id;
  unsigned width;
  // Counts the implicit leading bit, as APFloat's precision does: 24 for IEEE single and 113 for
  // the f128 row.
  unsigned mantissaWidth;
  const kesto::fltSemantics *semantics;
};
} // namespace

// The table is a function-local static, built on first use under the language's thread-safe
// initialization. It lives until the program ends, so pointers to its rows stay valid.
static ArrayRef<FloatInfo> getFloatInfos() {
  // The row count is written both here and in the lambda's return statement, and both have to
  // change when a float type is added.
  static const std::array<FloatInfo, 17> infos = [] {
    using F = APFloat;
    // Takes the width and precision from the semantics object itself, so the three values of a row
    // cannot disagree.
    auto info = [](TypeID id, const kesto::fltSemantics &sem) {
      return FloatInfo{id, F::getSizeInBits(sem), F::semanticsPrecision(sem),
                       &sem};
    };
    return std::array<FloatInfo, 17>{
        info(TypeID::get<Float32Type>(), F::IEEEsingle()),
        info(TypeID::get<Float16Type>(), F::IEEEhalf()),
        info(TypeID::get<BFloat16Type>(), F::BFloat()),
        info(TypeID::get<Float64Type>(), F::IEEEdouble()),
        FloatInfo{TypeID::get<Float128Type>(), 128, 113, nullptr},
        info(TypeID::get<FloatTF32Type>(), F::FloatTF32()),
        info(TypeID::get<Float8E5M2Type>(), F::Float8E5M2()),
        info(TypeID::get<Float8E4M3Type>(), F::Float8E4M3()),
        info(TypeID::get<Float8E4M3FNType>(), F::Float8E4M3FN()),
        info(TypeID::get<Float8E5M2FNUZType>(), F::Float8E5M2FNUZ()),
        info(TypeID::get<Float8E4M3FNUZType>(), F::Float8E4M3FNUZ()),
        info(TypeID::get<Float8E4M3B11FNUZType>(), F::Float8E4M3B11FNUZ()),
        info(TypeID::get<Float8E3M4Type>(), F::Float8E3M4()),
        info(TypeID::get<Float8E8M0FNUType>(), F::Float8E8M0FNU()),
        info(TypeID::get<Float6E2M3FNType>(), F::Float6E2M3FN()),
        info(TypeID::get<Float6E3M2FNType>(), F::Float6E3M2FN()),
        info(TypeID::get<Float4E2M1FNType>(), F::Float4E2M1FN()),
    };
  }();
  return infos;
}

// Scans the rows in order, so their order affects speed but not the result. A null return means
// the ID is not a float type. classof() turns that into false, while the FloatType getters
// dereference the result directly and so depend on the type having passed classof().
static const FloatInfo *lookupFloatInfo(TypeID id) {
  for (const FloatInfo &info : getFloatInfos())
    if (info.id == id)
      return &info;
  return nullptr;
}

// Being listed in the table is what makes a type a float; there is no other marker to keep in
// step.
bool FloatType::classof(Type type) {
  return lookupFloatInfo(type.getTypeID()) != nullptr;
}

unsigned FloatType::getWidth() const {
  return lookupFloatInfo(getTypeID())->width;
}

unsigned FloatType::getFPMantissaWidth() const {
  return lookupFloatInfo(getTypeID())->mantissaWidth;
}

bool FloatType::hasFloatSemantics() const {
  return lookupFloatInfo(getTypeID())->semantics != nullptr;
}

const kesto::fltSemantics &FloatType::getFloatSemantics() const {
  const kesto::fltSemantics *semantics = lookupFloatInfo(getTypeID())->semantics;
  // The return type is a reference and cannot express absence, so asking for the f128 semantics
  // ends the program. Callers that may hold an f128 ask hasFloatSemantics() first; its width and
  // mantissa width are still available.
  if (!semantics)
    report_fatal_error("f128 has no value format");
  return *semantics;
}

//===----------------------------------------------------------------------===//
// FunctionType
//===----------------------------------------------------------------------===//

FunctionType FunctionType::get(PelmoContext *ctx, ArrayRef<Type> inputs,
                               ArrayRef<Type> results) {
  // The context is a separate parameter because a function type with no inputs and no results has
  // no type to take it from.
  return Base::get(ctx, inputs, results);
}

ArrayRef<Type> FunctionType::getInputs() const { return getImpl()->inputs; }
ArrayRef<Type> FunctionType::getResults() const { return getImpl()->results; }

FunctionType FunctionType::clone(ArrayRef<Type> inputs,
                                 ArrayRef<Type> results) const {
  return get(getContext(), inputs, results);
}

// The order is a contract: inputs first, then results. replaceImmediateSubElements() splits its
// list by position and would mix the two up if this order changed.
void FunctionType::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  for (Type type : getInputs())
    walkTypesFn(type);
  for (Type type : getResults())
    walkTypesFn(type);
}

FunctionType
FunctionType::replaceImmediateSubElements(ArrayRef<Attribute>,
                                          ArrayRef<Type> replTypes) const {
  // For (i32, f32) -> index the list holds three types: the first two become the inputs and the
  // third the result. It must hold at least as many entries as there are inputs.
  unsigned numInputs = getNumInputs();
  return get(getContext(), replTypes.take_front(numInputs),
             replTypes.drop_front(numInputs));
}

//===----------------------------------------------------------------------===//
// VectorType
//===----------------------------------------------------------------------===//

bool VectorType::isValidElementType(Type type) {
  // The null test comes first, so a null type is answered with false instead of being queried.
  return type && type.isIntOrIndexOrFloat();
}

VectorType VectorType::get(ArrayRef<int64_t> shape, Type elementType,
                           ArrayRef<bool> scalableDims) {
  // Store one flag per dimension, so that "no flags" and "all false" are the
  // same type.
  SmallVector<bool, 8> flags(scalableDims.begin(), scalableDims.end());
  // Shape [4, 8] without flags is stored as {false, false}. A non-empty list is kept as given, and
  // its length is checked in verify().
  if (flags.empty())
    flags.assign(shape.size(), false);
  return Base::get(elementType.getContext(), shape, elementType,
                   ArrayRef<bool>(flags));
}

// verify() sees the flags as the caller passed them, possibly empty, before get() expands them to
// one per dimension.
VectorType VectorType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                  ArrayRef<int64_t> shape, Type elementType,
                                  ArrayRef<bool> scalableDims) {
  if (failed(verify(emitError, shape, elementType, scalableDims)))
    return VectorType();
  return get(shape, elementType, scalableDims);
}

LogicalResult VectorType::verify(function_ref<InFlightDiagnostic()> emitError,
                                 ArrayRef<int64_t> shape, Type elementType,
                                 ArrayRef<bool> scalableDims) {
  if (!isValidElementType(elementType))
    return emitError()
           << "vector elements must be int/index/float type but got "
           << elementType;
  // Sizes start at 1. Rejecting zero and negative sizes here means the element count check below
  // multiplies positive numbers only.
  if (std::any_of(shape.begin(), shape.end(),
                  [](int64_t size) { return size <= 0; }))
    return emitError() << "vector types must have positive constant sizes but "
                          "got "
                       << shape;
  // An empty list is fine and means that no dimension is scalable. Otherwise the lengths must
  // agree, so shape [4, 8] with a single flag is an error.
  if (!scalableDims.empty() && scalableDims.size() != shape.size())
    return emitError() << "number of dims must match, got "
                       << scalableDims.size() << " and " << shape.size();
  // Protects getNumElements(), which ends the program on overflow. Sizes [2^32, 2^31] multiply to
  // 2^63, one more than int64 can hold, and are refused here with a diagnostic.
  if (!ShapedType::hasRepresentableElementCount(shape))
    return emitError() << "vector types must have an element count that fits "
                          "in a signed 64-bit integer";
  return success();
}

ArrayRef<int64_t> VectorType::getShape() const { return getImpl()->shape; }
Type VectorType::getElementType() const { return getImpl()->elementType; }
ArrayRef<bool> VectorType::getScalableDims() const {
  return getImpl()->scalableDims;
}

// The scalable flags play no part in the count: shape [4, 8] gives 32 whichever dimensions are
// flagged.
int64_t VectorType::getNumElements() const {
  return ShapedType::getNumElements(getShape());
}

bool VectorType::isScalable() const {
  ArrayRef<bool> flags = getScalableDims();
  return std::any_of(flags.begin(), flags.end(), [](bool f) { return f; });
}

unsigned VectorType::getNumScalableDims() const {
  ArrayRef<bool> flags = getScalableDims();
  return static_cast<unsigned>(std::count(flags.begin(), flags.end(), true));
}

// The element type is required even when it stays the same, because get() takes the context from
// it.
VectorType VectorType::cloneWith(std::optional<ArrayRef<int64_t>> shape,
                                 Type elementType) const {
  if (!shape)
    return get(getShape(), elementType, getScalableDims());
  // Scalable flags only carry over when the rank stays.
  if (shape->size() == getShape().size())
    return get(*shape, elementType, getScalableDims());
  // With a new rank the old flags no longer line up with the dimensions, so all of them become
  // false. Going from [4, 8] to [32] ends here, while [2, 8] keeps the flags.
  return get(*shape, elementType);
}

void VectorType::walkImmediateSubElements(
    function_ref<void(Attribute)>, function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getElementType());
}

VectorType VectorType::replaceImmediateSubElements(ArrayRef<Attribute>,
                                                   ArrayRef<Type> replTypes) const {
  // An empty list keeps the current element type. Shape and flags are not sub-elements, so they
  // carry over unchanged.
  return get(getShape(), replTypes.empty() ? getElementType() : replTypes[0],
             getScalableDims());
}

//===----------------------------------------------------------------------===//
// ShapedType
//===----------------------------------------------------------------------===//

int64_t ShapedType::getNumElements(ArrayRef<int64_t> shape) {
  // Starting at 1 gives a rank 0 shape one element. The shape has to be static, since a dynamic
  // marker would be multiplied in like a size.
  int64_t count = 1;
  for (int64_t size : shape)
    if (__builtin_mul_overflow(count, size, &count))
      report_fatal_error("element count of a shape overflows int64");
  return count;
}

bool ShapedType::hasRepresentableElementCount(ArrayRef<int64_t> shape) {
  // A zero size makes the whole count zero, so it is settled before multiplying. Otherwise [2^40,
  // 2^40, 0] would be refused because its first two factors overflow.
  if (std::find(shape.begin(), shape.end(), 0) != shape.end())
    return true;
  int64_t count = 1;
  // Dynamic sizes are skipped, so the answer covers the static part: [?, 2^62, 2] fails because
  // 2^63 does not fit. The verifiers rule out other negative sizes before they call this.
  for (int64_t size : shape)
    if (!isDynamic(size) && __builtin_mul_overflow(count, size, &count))
      return false;
  return true;
}

// An empty shape counts as static, because none_of() is true for an empty range.
bool ShapedType::isStaticShape(ArrayRef<int64_t> shape) {
  return std::none_of(shape.begin(), shape.end(),
                      [](int64_t size) { return isDynamic(size); });
}

int64_t ShapedType::getNumDynamicDims() const {
  ArrayRef<int64_t> shape = getShape();
  return std::count_if(shape.begin(), shape.end(),
                       [](int64_t size) { return isDynamic(size); });
}

ShapedType ShapedType::cloneWith(std::optional<ArrayRef<int64_t>> shape,
                                 Type elementType) const {
  // The concrete type's implementation decides what survives the change, such as a vector's flags
  // or a memref's layout.
  return ShapedType(getImpl()->cloneWith(*this, shape, elementType));
}

// Peels off one level: a memref of vector<4xf32> gives vector<4xf32>, not f32. A type without
// elements, such as i32, is returned as it is, and so is a null type.
Type pelmo::getElementTypeOrSelf(Type type) {
  // Memrefs and vectors, the shaped types verifiers ask about most, answer
  // without the interface.
  if (!type)
    return type;
  if (auto memref = dyn_cast<MemRefType>(type))
    return memref.getElementType();
  if (auto vector = dyn_cast<VectorType>(type))
    return vector.getElementType();
  if (auto shaped = dyn_cast<ShapedType>(type))
    return shaped.getElementType();
  return type;
}

/// Fills `strides` (as many as `sizes`) with the row-major suffix products.
static void fillSuffixProduct(ArrayRef<int64_t> sizes, SmallVectorImpl<int64_t> &strides) {
  // The innermost stride is 1. For an empty or one-entry list this is already the full result, as
  // the loop below does not run.
  strides.assign(sizes.size(), 1);
  // Works from the innermost dimension outwards. Sizes [2, 3, 4] give 1 * 4 = 4 and then 4 * 3 =
  // 12, so the strides are [12, 4, 1]. The outermost size is not read, since no stride depends on
  // it.
  for (size_t i = sizes.size(); i > 1; --i) {
    int64_t next = strides[i - 1];
    int64_t size = sizes[i - 1];
    int64_t product;
    // An unknown size makes every stride outside it unknown: [2, ?, 4] gives [?, 4, 1]. The
    // markers are tested before multiplying so they are not treated as numbers. A product too
    // large for int64 is also recorded as dynamic rather than reported.
    if (ShapedType::isDynamic(next) || ShapedType::isDynamic(size) ||
        __builtin_mul_overflow(next, size, &product))
      product = ShapedType::kDynamic;
    strides[i - 2] = product;
  }
}

SmallVector<int64_t> pelmo::computeSuffixProduct(ArrayRef<int64_t> sizes) {
  SmallVector<int64_t> strides;
  fillSuffixProduct(sizes, strides);
  return strides;
}

//===----------------------------------------------------------------------===//
// BaseMemRefType
//===----------------------------------------------------------------------===//

bool BaseMemRefType::classof(Type type) {
  // The accessors below test for the ranked class and otherwise cast to the unranked one, so
  // adding a third class here means changing them too.
  return isa<MemRefType, UnrankedMemRefType>(type);
}

bool BaseMemRefType::hasRank() const { return isa<MemRefType>(*this); }

Type BaseMemRefType::getElementType() const {
  if (auto ranked = dyn_cast<MemRefType>(*this))
    return ranked.getElementType();
  return cast<UnrankedMemRefType>(*this).getElementType();
}

Attribute BaseMemRefType::getMemorySpace() const {
  if (auto ranked = dyn_cast<MemRefType>(*this))
    return ranked.getMemorySpace();
  return cast<UnrankedMemRefType>(*this).getMemorySpace();
}

ArrayRef<int64_t> BaseMemRefType::getShape() const {
  if (auto ranked = dyn_cast<MemRefType>(*this))
    return ranked.getShape();
  // A rank 0 memref has an empty shape as well, so hasRank() is what tells the two apart.
  return {};
}

//===----------------------------------------------------------------------===//
// MemRefType
//===----------------------------------------------------------------------===//

/// Integer 0 is the default memory space, the same as none.
static Attribute normalizeMemorySpace(Attribute memorySpace) {
  // The integer's type does not matter: 0 : i32 and 0 : i64 both become null, so memrefs written
  // either way are one type.
  if (auto intSpace = dyn_cast_if_present<IntegerAttr>(memorySpace))
    if (intSpace.getValue().isZero())
      return Attribute();
  return memorySpace;
}

/// The identity affine map is the default layout, the same as none.
static Attribute normalizeLayout(Attribute layout, size_t rank) {
  if (auto mapAttr = dyn_cast_if_present<AffineMapAttr>(layout)) {
    AffineMap map = mapAttr.getValue();
    // The rank has to match as well: a two-dimensional identity map on a rank 3 shape is kept, as
    // is a map with symbols.
    if (map.isIdentity() && map.getNumDims() == rank &&
        map.getNumSymbols() == 0)
      return Attribute();
  }
  return layout;
}

// Accepts no space, an integer, an opaque attribute, or an attribute owned by another dialect.
// Other builtin attributes, a string for example, are refused.
static bool isSupportedMemorySpace(Attribute memorySpace) {
  if (!memorySpace || isa<IntegerAttr, OpaqueAttr>(memorySpace))
    return true;
  // Other dialects' attributes name their own spaces.
  return memorySpace.getDialect().getNamespace() !=
         BuiltinDialect::getDialectNamespace();
}

// Besides the scalars a vector can hold, a memref can hold vectors and other memrefs. Further
// types opt in through MemRefElementTypeInterface.
bool MemRefType::isValidElementType(Type type) {
  return type && (type.isIntOrIndexOrFloat() ||
                  isa<VectorType, MemRefType, UnrankedMemRefType,
                      MemRefElementTypeInterface>(type));
}

MemRefType MemRefType::get(ArrayRef<int64_t> shape, Type elementType,
                           MemRefLayoutAttrInterface layout,
                           Attribute memorySpace) {
  // Normalizing has to happen before uniquing. Otherwise an explicit identity layout or space 0
  // would create a second type, unequal to the memref that leaves them out.
  return Base::get(elementType.getContext(), shape, elementType,
                   normalizeLayout(layout, shape.size()),
                   normalizeMemorySpace(memorySpace));
}

MemRefType MemRefType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                  ArrayRef<int64_t> shape, Type elementType,
                                  MemRefLayoutAttrInterface layout,
                                  Attribute memorySpace) {
  // verify() receives the layout as passed, so even an identity map that get() would drop goes
  // through verifyLayout() first.
  if (failed(verify(emitError, shape, elementType, layout, memorySpace)))
    return MemRefType();
  return get(shape, elementType, layout, memorySpace);
}

LogicalResult MemRefType::verify(function_ref<InFlightDiagnostic()> emitError,
                                 ArrayRef<int64_t> shape, Type elementType,
                                 MemRefLayoutAttrInterface layout,
                                 Attribute memorySpace) {
  if (!isValidElementType(elementType))
    return emitError() << "invalid memref element type";
  // Unlike a vector, a memref may have zero and dynamic sizes. Any other negative size is an
  // error, and catching it here keeps it out of the product below.
  for (int64_t size : shape)
    if (size < 0 && !ShapedType::isDynamic(size))
      return emitError() << "invalid memref size";
  if (!ShapedType::hasRepresentableElementCount(shape))
    return emitError() << "memref types must have an element count that fits "
                          "in a signed 64-bit integer";
  if (layout && failed(layout.verifyLayout(shape, emitError)))
    return failure();
  if (!isSupportedMemorySpace(memorySpace))
    return emitError() << "unsupported memory space Attribute";
  return success();
}

ArrayRef<int64_t> MemRefType::getShape() const { return getImpl()->shape; }
Type MemRefType::getElementType() const { return getImpl()->elementType; }

// The storage holds null for the default layout, yet callers receive a real attribute: the
// identity map of this rank, built on first request and then remembered in the storage.
MemRefLayoutAttrInterface MemRefType::getLayout() const {
  if (Attribute layout = getImpl()->layout)
    return MemRefLayoutAttrInterface(layout);
  // Racing threads unique the same attribute, so either store is right.
  std::atomic<const void *> &cached = getImpl()->identityLayout;
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished attribute behind it.
  if (const void *identity = cached.load(std::memory_order_acquire))
    return MemRefLayoutAttrInterface(Attribute::getFromOpaquePointer(identity));
  Attribute identity = AffineMapAttr::get(
      AffineMap::getMultiDimIdentityMap(getShape().size(), getContext()));
  cached.store(identity.getAsOpaquePointer(), std::memory_order_release);
  return MemRefLayoutAttrInterface(identity);
}

// Reads the stored field, where null means default. Asking getLayout() would build an identity map
// just to answer this.
bool MemRefType::hasDefaultLayout() const { return !getImpl()->layout; }

Attribute MemRefType::getMemorySpace() const { return getImpl()->memorySpace; }

// The default layout does not fail: strides that cannot be computed come out as dynamic. An
// explicit layout computes its own answer and may fail.
LogicalResult MemRefType::getStridesAndOffset(SmallVectorImpl<int64_t> &strides,
                                              int64_t &offset) const {
  if (hasDefaultLayout()) {
    // Straight into the caller's vector: no temporary for the common layout.
    fillSuffixProduct(getShape(), strides);
    offset = 0;
    return success();
  }
  return getLayout().getStridesAndOffset(getShape(), strides, offset);
}

// Tells whether the last n dimensions lie in memory without gaps. An n outside 0 to rank gives
// false. Zero dimensions give true before the layout is asked, so its failure cannot matter there.
bool MemRefType::areTrailingDimsContiguous(int64_t n) const {
  int64_t rank = getRank();
  if (n < 0 || n > rank)
    return false;
  if (n == 0)
    return true;
  SmallVector<int64_t> strides;
  int64_t offset;
  if (failed(getStridesAndOffset(strides, offset)))
    return false;
  ArrayRef<int64_t> shape = getShape();
  int64_t expected = 1;
  // expected is the stride a gapless layout would have at dimension i. Shape [2, 3, 4] with
  // strides [24, 4, 1] matches 1 and then 4, so n = 2 holds; the outermost dimension would need 12
  // but has 24, so n = 3 does not.
  for (int64_t i = rank - 1; i >= rank - n; --i) {
    // A dynamic expectation needs its own test, because two dynamic markers compare equal without
    // proving that the actual strides are.
    if (ShapedType::isDynamic(expected) || strides[i] != expected)
      return false;
    int64_t product;
    // An unknown size matters only if another dimension outside it is still to be checked. With
    // the default layout, [?, 4] passes for n = 2, while [2, ?] fails at its outer dimension.
    if (ShapedType::isDynamic(shape[i]) ||
        __builtin_mul_overflow(expected, shape[i], &product))
      expected = ShapedType::kDynamic;
    else
      expected = product;
  }
  return true;
}

MemRefType MemRefType::cloneWith(std::optional<ArrayRef<int64_t>> shape,
                                 Type elementType) const {
  // Only the ranks are compared: going from [4, 8] to [2, 8] keeps the layout, while [32] falls
  // back to the default. The memory space is kept in both cases.
  ArrayRef<int64_t> newShape = shape ? *shape : getShape();
  // A layout only fits the rank it was made for.
  Attribute layout = newShape.size() == getShape().size() ? getImpl()->layout
                                                          : Attribute();
  return get(newShape, elementType, MemRefLayoutAttrInterface(layout),
             getMemorySpace());
}

void MemRefType::walkImmediateSubElements(
    function_ref<void(Attribute)> walkAttrsFn,
    function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getElementType());
  // Null attributes are not reported, so the visitor receives between zero and two, the layout
  // before the space.
  if (Attribute layout = getImpl()->layout)
    walkAttrsFn(layout);
  if (Attribute space = getMemorySpace())
    walkAttrsFn(space);
}

MemRefType MemRefType::replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                                   ArrayRef<Type> replTypes) const {
  Type elementType = replTypes.empty() ? getElementType() : replTypes[0];
  Attribute layout = getImpl()->layout;
  Attribute space = getMemorySpace();
  // next advances only for attributes the walk reported. With a default layout and a memory space
  // the list has one entry, and the null layout must not consume it, or the space would end up as
  // the layout.
  size_t next = 0;
  if (layout && next < replAttrs.size())
    layout = replAttrs[next++];
  if (space && next < replAttrs.size())
    space = replAttrs[next++];
  // get() normalizes again, so a replacement equal to a default is dropped from the type.
  return get(getShape(), elementType, MemRefLayoutAttrInterface(layout), space);
}

LogicalResult pelmo::getStridesAndOffset(MemRefType type,
                                         SmallVectorImpl<int64_t> &strides,
                                         int64_t &offset) {
  return type.getStridesAndOffset(strides, offset);
}

//===----------------------------------------------------------------------===//
// UnrankedMemRefType
//===----------------------------------------------------------------------===//

UnrankedMemRefType UnrankedMemRefType::get(Type elementType,
                                           Attribute memorySpace) {
  // There is no layout to normalize here, since a layout is tied to a rank.
  return Base::get(elementType.getContext(), elementType,
                   normalizeMemorySpace(memorySpace));
}

UnrankedMemRefType
UnrankedMemRefType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                               Type elementType, Attribute memorySpace) {
  if (failed(verify(emitError, elementType, memorySpace)))
    return UnrankedMemRefType();
  return get(elementType, memorySpace);
}

LogicalResult
UnrankedMemRefType::verify(function_ref<InFlightDiagnostic()> emitError,
                           Type elementType, Attribute memorySpace) {
  // Uses the same element and memory space rules as the ranked type, so the two accept the same
  // combinations.
  if (!MemRefType::isValidElementType(elementType))
    return emitError() << "invalid memref element type";
  if (!isSupportedMemorySpace(memorySpace))
    return emitError() << "unsupported memory space Attribute";
  return success();
}

Type UnrankedMemRefType::getElementType() const {
  return getImpl()->elementType;
}
Attribute UnrankedMemRefType::getMemorySpace() const {
  return getImpl()->memorySpace;
}

BaseMemRefType
UnrankedMemRefType::cloneWith(std::optional<ArrayRef<int64_t>> shape,
                              Type elementType) const {
  // Supplying a shape turns the type into a ranked memref with the default layout, which is why
  // the return type is the common base class. Without a shape it stays unranked.
  if (shape)
    return MemRefType::get(*shape, elementType, {}, getMemorySpace());
  return get(elementType, getMemorySpace());
}

void UnrankedMemRefType::walkImmediateSubElements(
    function_ref<void(Attribute)> walkAttrsFn,
    function_ref<void(Type)> walkTypesFn) const {
  walkTypesFn(getElementType());
  if (Attribute space = getMemorySpace())
    walkAttrsFn(space);
}

UnrankedMemRefType
UnrankedMemRefType::replaceImmediateSubElements(ArrayRef<Attribute> replAttrs,
                                                ArrayRef<Type> replTypes) const {
  Type elementType = replTypes.empty() ? getElementType() : replTypes[0];
  Attribute space = getMemorySpace();
  // The space is the one attribute the walk can report, so it owns the first entry. If there was
  // none, it stays null.
  if (space && !replAttrs.empty())
    space = replAttrs[0];
  return get(elementType, space);
}

//===----------------------------------------------------------------------===//
// OpaqueType
//===----------------------------------------------------------------------===//

OpaqueType OpaqueType::get(StringAttr dialectNamespace, StringRef typeData) {
  // The context comes from the namespace attribute, which therefore must not be null. verify()
  // relies on the same.
  return Base::get(dialectNamespace.getContext(), dialectNamespace, typeData);
}

OpaqueType OpaqueType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                                  StringAttr dialectNamespace,
                                  StringRef typeData) {
  if (failed(verify(emitError, dialectNamespace, typeData)))
    return OpaqueType();
  return get(dialectNamespace, typeData);
}

LogicalResult OpaqueType::verify(function_ref<InFlightDiagnostic()> emitError,
                                 StringAttr dialectNamespace,
                                 StringRef typeData) {
  PelmoContext *ctx = dialectNamespace.getContext();
  // An unknown namespace is accepted if the context allows unregistered dialects; otherwise its
  // dialect must already be loaded. The type data is not checked, just quoted in the message.
  if (!ctx->allowsUnregisteredDialects() &&
      !ctx->getLoadedDialect(dialectNamespace.getValue()))
    return emitError() << "`!" << dialectNamespace.getValue() << "<\""
                       << typeData
                       << "\">` type created with unregistered dialect; "
                          "allow unregistered dialects to accept it";
  return success();
}

StringAttr OpaqueType::getDialectNamespace() const {
  return getImpl()->dialectNamespace;
}
StringRef OpaqueType::getTypeData() const { return getImpl()->typeData; }
