//===- AMDGPUTypes.cpp - Types and the type syntax ------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <new>
#include <utility>

// Defines the dialect's parameterised and singleton types and the hooks that read and write them.
// A parameterised type keeps its parameters in a storage object that the context uniques by key,
// so equal parameters yield the same type. When parsing, the dialect hook reads the mnemonic and
// passes control to the chosen type's parse, which reads the angle-bracketed list and builds the
// type; printing follows the same path in reverse. The gather type additionally checks its element
// and index types, and its parser reports violations at the start of the list.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMBaseType)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMGatherBaseType)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::TDMDescriptorType)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::DsBarrierStateType)

namespace pelmo {
namespace amdgpu {

namespace detail {
// Holds the single parameter, which is itself the uniquing key. Equality and hash must cover the
// same data, or equal types could end up with separate storage.
struct TDMBaseTypeStorage : public TypeStorage {
  using KeyTy = Type;
  explicit TDMBaseTypeStorage(Type elementType) : elementType(elementType) {}
  bool operator==(const KeyTy &key) const { return key == elementType; }
  static hash_code hashKey(const KeyTy &key) { return hash_value(key); }
  static TDMBaseTypeStorage *construct(StorageUniquer::StorageAllocator &allocator,
                                       const KeyTy &key) {
    // Memory comes from the uniquer's allocator, which owns it, so placement new is used and no
    // matching delete exists here.
    return new (allocator.allocate<TDMBaseTypeStorage>()) TDMBaseTypeStorage(key);
  }

  Type elementType;
};

// Both parameters form the key, so <i32, i16> and <i32, i32> are distinct types even though their
// element types agree.
struct TDMGatherBaseTypeStorage : public TypeStorage {
  using KeyTy = std::pair<Type, Type>;
  explicit TDMGatherBaseTypeStorage(const KeyTy &key)
      : elementType(key.first), indexType(key.second) {}
  bool operator==(const KeyTy &key) const {
    return key.first == elementType && key.second == indexType;
  }
  static hash_code hashKey(const KeyTy &key) {
    return hash_combine(key.first, key.second);
  }
  // Packs the separate arguments given to get or getChecked into the pair that hashKey, the
  // comparison and construct work on.
  static KeyTy getKey(Type elementType, Type indexType) {
    return KeyTy(elementType, indexType);
  }
  static TDMGatherBaseTypeStorage *construct(StorageUniquer::StorageAllocator &allocator,
                                             const KeyTy &key) {
    return new (allocator.allocate<TDMGatherBaseTypeStorage>())
        TDMGatherBaseTypeStorage(key);
  }

  Type elementType;
  Type indexType;
};
} // namespace detail

//===----------------------------------------------------------------------===//
// TDMBaseType
//===----------------------------------------------------------------------===//

TDMBaseType TDMBaseType::get(PelmoContext *context, Type elementType) {
  return Base::get(context, elementType);
}
// The context is read from the element type, so that type must not be null here; the overload
// taking a context has no such need.
TDMBaseType TDMBaseType::get(Type elementType) {
  return get(elementType.getContext(), elementType);
}
Type TDMBaseType::getElementType() const { return getImpl()->elementType; }

// Reads `<elementType>` and returns a null type on any syntax error, which tells the caller that
// parsing failed.
Type TDMBaseType::parse(AsmParser &parser) {
  PelmoContext *context = parser.getContext();
  if (failed(parser.parseLess()))
    return Type();
  Type elementType;
  if (failed(parser.parseType(elementType))) {
    // Adds the parameter's name to whatever the failed type parse has reported, so the user learns
    // which part of the list was wrong.
    parser.emitError(parser.getCurrentLocation(),
                     "failed to parse AMDGPU_TDMBaseType parameter 'elementType' "
                     "which is to be a `Type`");
    return Type();
  }
  if (failed(parser.parseGreater()))
    return Type();
  return get(context, elementType);
}

void TDMBaseType::print(AsmPrinter &printer) const {
  printer << '<';
  printer.printType(getElementType());
  printer << '>';
}

// A null element type is skipped, and replaceImmediateSubElements applies the same test; the two
// have to agree on which parameters take part.
void TDMBaseType::walkImmediateSubElements(function_ref<void(Attribute)>,
                                           function_ref<void(Type)> walkTypesFn) const {
  if (Type elementType = getElementType())
    walkTypesFn(elementType);
}

TDMBaseType TDMBaseType::replaceImmediateSubElements(ArrayRef<Attribute>,
                                                     ArrayRef<Type> replTypes) const {
  Type elementType = getElementType();
  if (elementType && !replTypes.empty())
    elementType = replTypes.front();
  // With an empty replacement list the old element type is passed on, and uniquing then returns
  // the existing type.
  return get(getContext(), elementType);
}

//===----------------------------------------------------------------------===//
// TDMGatherBaseType
//===----------------------------------------------------------------------===//

TDMGatherBaseType TDMGatherBaseType::get(PelmoContext *context, Type elementType,
                                         Type indexType) {
  return Base::get(context, elementType, indexType);
}
TDMGatherBaseType TDMGatherBaseType::get(Type elementType, Type indexType) {
  return get(elementType.getContext(), elementType, indexType);
}

// Unlike get, this route sends a broken rule to emitError, so callers with user input can report
// it and must be ready for a null result.
TDMGatherBaseType
TDMGatherBaseType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                              PelmoContext *context, Type elementType, Type indexType) {
  return Base::getChecked(emitError, context, elementType, indexType);
}
TDMGatherBaseType
TDMGatherBaseType::getChecked(function_ref<InFlightDiagnostic()> emitError,
                              Type elementType, Type indexType) {
  return getChecked(emitError, elementType.getContext(), elementType, indexType);
}

LogicalResult TDMGatherBaseType::verify(function_ref<InFlightDiagnostic()> emitError,
                                        Type elementType, Type indexType) {
  // Only integer and float types have a bit width; anything else (index, a
  // vector, a dialect type) is rejected by name rather than by a made-up width.
  if (!elementType || !elementType.isIntOrFloat())
    return emitError() << "element type must be 1, 2, 4, or 8 bytes wide but type "
                       << elementType << " has no bit width.";
  // The isIntOrFloat test above has to come first, since asking other types for this width is not
  // valid.
  unsigned width = elementType.getIntOrFloatBitWidth();
  // The width is compared in bits because the byte count in the message is rounded down: i12 is
  // reported as 1 byte wide and i1 as 0, yet both are rejected.
  if (width != 8 && width != 16 && width != 32 && width != 64)
    return emitError() << "element type must be 1, 2, 4, or 8 bytes wide but type "
                       << elementType << " is " << width / 8 << " bytes wide.";
  // Signedness matters as well as width: i16 and i32 pass, while si32, ui32, i64 and index are
  // refused.
  if (!indexType || (!indexType.isSignlessInteger(32) && !indexType.isSignlessInteger(16)))
    return emitError() << "index type must be i16 or i32 but index type is "
                       << indexType << ".";
  return success();
}

// Adapter from the invariants hook to verify, so the rules are written in one place.
LogicalResult
TDMGatherBaseType::verifyInvariants(function_ref<InFlightDiagnostic()> emitError,
                                    Type elementType, Type indexType) {
  return verify(emitError, elementType, indexType);
}

Type TDMGatherBaseType::getElementType() const { return getImpl()->elementType; }
Type TDMGatherBaseType::getIndexType() const { return getImpl()->indexType; }

Type TDMGatherBaseType::parse(AsmParser &parser) {
  PelmoContext *context = parser.getContext();
  // Verification errors point at the start of the parameter list.
  SMLoc paramsLoc = parser.getCurrentLocation();
  // From here the list is read strictly in the order element type, comma, index type; print writes
  // the same order, so changing one requires changing the other.
  if (failed(parser.parseLess()))
    return Type();
  Type elementType;
  if (failed(parser.parseType(elementType))) {
    parser.emitError(parser.getCurrentLocation(),
                     "failed to parse AMDGPU_TDMGatherBaseType parameter 'elementType' "
                     "which is to be a `Type`");
    return Type();
  }
  if (failed(parser.parseComma()))
    return Type();
  Type indexType;
  if (failed(parser.parseType(indexType))) {
    parser.emitError(parser.getCurrentLocation(),
                     "failed to parse AMDGPU_TDMGatherBaseType parameter 'indexType' "
                     "which is to be a `Type`");
    return Type();
  }
  if (failed(parser.parseGreater()))
    return Type();
  // getChecked is used because a list can be well formed and still invalid: <i24, i32> parses,
  // then fails on its 3-byte element and yields an error at paramsLoc with a null type.
  return getChecked([&] { return parser.emitError(paramsLoc); }, context, elementType,
                    indexType);
}

void TDMGatherBaseType::print(AsmPrinter &printer) const {
  printer << '<';
  printer.printType(getElementType());
  printer << ", ";
  printer.printType(getIndexType());
  printer << '>';
}

// Visits the element type before the index type. The replacement method below consumes its list in
// this order, so both must change together.
void TDMGatherBaseType::walkImmediateSubElements(function_ref<void(Attribute)>,
                                                 function_ref<void(Type)> walkTypesFn) const {
  if (Type elementType = getElementType())
    walkTypesFn(elementType);
  if (Type indexType = getIndexType())
    walkTypesFn(indexType);
}

TDMGatherBaseType
TDMGatherBaseType::replaceImmediateSubElements(ArrayRef<Attribute>,
                                               ArrayRef<Type> replTypes) const {
  // Replacements come in walk order; a null parameter takes none.
  Type elementType = getElementType();
  Type indexType = getIndexType();
  // With <i8, i16> and replacements [f32, i32], f32 becomes the element type and is dropped from
  // the list, leaving i32 at the front for the index type. Without the drop both parameters would
  // become f32.
  if (elementType && !replTypes.empty()) {
    elementType = replTypes.front();
    replTypes = replTypes.drop_front();
  }
  if (indexType && !replTypes.empty())
    indexType = replTypes.front();
  // No emitter is available here, so the result is built with get; the caller has to supply
  // replacements that still satisfy verify.
  return get(getContext(), elementType, indexType);
}

//===----------------------------------------------------------------------===//
// Singletons
//===----------------------------------------------------------------------===//

TDMDescriptorType TDMDescriptorType::get(PelmoContext *context) {
  // There are no parameters, so the context alone identifies the type and repeated calls give the
  // same one.
  return Base::get(context);
}
DsBarrierStateType DsBarrierStateType::get(PelmoContext *context) {
  return Base::get(context);
}

//===----------------------------------------------------------------------===//
// The dialect's type hooks
//===----------------------------------------------------------------------===//

void AMDGPUDialect::registerTypes() {
  // The types must be registered with the context before any get call can unique them; the
  // dialect's constructor reaches this through initialize.
  addTypes<TDMBaseType, TDMGatherBaseType, TDMDescriptorType, DsBarrierStateType>();
}

// Chooses the type by mnemonic and leaves any parameter list to that type's own parser. A null
// result means failure.
Type AMDGPUDialect::parseType(DialectAsmParser &parser) const {
  static constexpr StringRef kMnemonics[] = {"tdm_base", "tdm_gather_base",
                                             "tdm_descriptor", "ds_barrier_state"};
  // Saved before the keyword is consumed, so the unknown-type error points at the mnemonic itself.
  SMLoc mnemonicLoc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (failed(parser.parseOptionalKeyword(&mnemonic)))
    return Type();
  // The comparisons address the table by position, so its order and these indices have to change
  // together. The same table also feeds the completion list below.
  if (mnemonic == kMnemonics[0])
    return TDMBaseType::parse(parser);
  if (mnemonic == kMnemonics[1])
    return TDMGatherBaseType::parse(parser);
  // The singletons read nothing after the mnemonic; the framework reports
  // whatever follows that does not belong there.
  if (mnemonic == kMnemonics[2])
    return TDMDescriptorType::get(getContext());
  if (mnemonic == kMnemonics[3])
    return DsBarrierStateType::get(getContext());
  // An empty mnemonic offers the known names as completions and then still falls through to the
  // error.
  if (mnemonic.empty())
    parser.codeCompleteExpectedTokens(kMnemonics);
  // The two blanks after "unknown" are part of the message.
  parser.emitError(mnemonicLoc, "unknown  type `")
      << mnemonic << "` in dialect `" << getNamespace() << "`";
  return Type();
}

// Each branch writes the mnemonic that parseType expects, and the two parameterised types append
// their own bracketed list. A new type needs a branch here as well as in parseType, because an
// unmatched type prints nothing.
void AMDGPUDialect::printType(Type type, DialectAsmPrinter &printer) const {
  if (auto base = dyn_cast<TDMBaseType>(type)) {
    printer << "tdm_base";
    base.print(printer);
  } else if (auto gatherBase = dyn_cast<TDMGatherBaseType>(type)) {
    printer << "tdm_gather_base";
    gatherBase.print(printer);
  } else if (isa<TDMDescriptorType>(type)) {
    printer << "tdm_descriptor";
  } else if (isa<DsBarrierStateType>(type)) {
    printer << "ds_barrier_state";
  }
}

} // namespace amdgpu
} // namespace pelmo
