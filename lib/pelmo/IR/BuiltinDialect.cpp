//===- BuiltinDialect.cpp - The "builtin" dialect -------------------------===//

#include "pelmo/IR/BuiltinDialect.h"

#include "AttributeDetail.h"
#include "TypeDetail.h"

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Location.h"

using namespace pelmo;

// Assembles the builtin dialect, the home of the core types, attributes, locations and the module
// op. The constructor hands the namespace and type ID to the Dialect base and then calls
// initialize(), which registers each group on this same instance, operations last.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::BuiltinDialect)

BuiltinDialect::BuiltinDialect(PelmoContext *ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<BuiltinDialect>()) {
  initialize();
}

BuiltinDialect::~BuiltinDialect() = default;

void BuiltinDialect::initialize() {
  registerTypes();
  registerAttributes();
  registerLocations();
  registerBuiltinOperations(*this);
}

void BuiltinDialect::registerTypes() {
  addTypes<IntegerType, IndexType, NoneType, TokenType, FunctionType,
           VectorType, MemRefType, UnrankedMemRefType, OpaqueType>();
  // A float class added here also needs a row in getFloatInfos(), or FloatType::classof() will not
  // accept it as a float.
  addTypes<Float16Type, BFloat16Type, Float32Type, Float64Type, Float128Type,
           FloatTF32Type, Float8E5M2Type, Float8E4M3Type, Float8E4M3FNType,
           Float8E5M2FNUZType, Float8E4M3FNUZType, Float8E4M3B11FNUZType,
           Float8E3M4Type, Float8E8M0FNUType, Float6E2M3FNType,
           Float6E3M2FNType, Float4E2M1FNType>();
}

void BuiltinDialect::registerAttributes() {
  addAttributes<IntegerAttr, FloatAttr, StringAttr, UnitAttr, TypeAttr,
                ArrayAttr, DictionaryAttr, DenseArrayAttr,
                DenseIntOrFPElementsAttr, StridedLayoutAttr, AffineMapAttr,
                OpaqueAttr>();
}

void BuiltinDialect::registerLocations() {
  // Locations are attributes too, so they register through the same call.
  addAttributes<FileLineColLoc, NameLoc, UnknownLoc>();
}
