//===- GPUDialect.cpp - The "gpu" dialect ---------------------------------===//

#include "pelmo/Dialect/GPU/GPUDialect.h"

#include "../Utils/EnumAttrSupport.h"
#include "pelmo/IR/OpAsmPrinter.h"

// Defines the gpu dialect and converts its address space attribute to and from text such as
// `address_space<workgroup>`. The dialect hooks deal with the mnemonic, and AddressSpaceAttr reads
// and writes the bracketed keyword. Both directions share one keyword table whose first entry
// stands for value 1, so table positions and enum values differ by one throughout.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::gpu::GPUDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::gpu::AddressSpaceAttr)

namespace pelmo {
namespace gpu {

GPUDialect::GPUDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<GPUDialect>()) {
  addAttributes<AddressSpaceAttr>();
}

GPUDialect::~GPUDialect() = default;

Attribute GPUDialect::parseAttribute(DialectAsmParser &parser, Type type) const {
  // Saved before the keyword is consumed, so that an unknown mnemonic is reported where it starts.
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (failed(parser.parseKeyword(&mnemonic)))
    return Attribute();
  if (mnemonic == "address_space")
    return AddressSpaceAttr::parse(parser, type);
  pelmo::detail::emitUnknownAttribute(parser, loc, mnemonic, getNamespace());
  return Attribute();
}

void GPUDialect::printAttribute(Attribute attr, DialectAsmPrinter &printer) const {
  if (auto space = dyn_cast<AddressSpaceAttr>(attr)) {
    printer << "address_space";
    space.print(printer);
  }
}

//===----------------------------------------------------------------------===//
// AddressSpaceAttr
//===----------------------------------------------------------------------===//

/// Keywords in value order, from Global (1).
static const StringRef kAddressSpaceKeywords[] = {"global", "workgroup", "private"};

// The last argument is the value of the first keyword: value 2 gives entry 1, "workgroup".
// symbolizeAddressSpace must pass the same base.
StringRef stringifyAddressSpace(AddressSpace value) {
  return pelmo::detail::stringifyEnumKeyword(kAddressSpaceKeywords, uint32_t(value), 1);
}

std::optional<AddressSpace> symbolizeAddressSpace(StringRef keyword) {
  return pelmo::detail::symbolizeEnumKeyword<AddressSpace>(kAddressSpaceKeywords, keyword, 1);
}

Attribute AddressSpaceAttr::parse(AsmParser &parser, Type) {
  size_t index = 0;
  // The short-circuit keeps the order `<`, keyword, `>` and stops at the first failure, which
  // gives a null attribute.
  if (failed(parser.parseLess()) ||
      failed(pelmo::detail::parseEnumKeyword(parser, kAddressSpaceKeywords,
                                             "a gpu address space", index)) ||
      failed(parser.parseGreater()))
    return Attribute();
  // Undoes the table offset: "private" is at index 2 and becomes value 3.
  return get(parser.getContext(), AddressSpace(index + 1));
}

void AddressSpaceAttr::print(AsmPrinter &printer) const {
  printer << '<' << stringifyAddressSpace(getValue()) << '>';
}

} // namespace gpu
} // namespace pelmo
