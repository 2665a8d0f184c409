//===- AMDGPUAttrs.cpp - Enum attributes and the attribute syntax ---------===//
//
// The four enum attribute classes share one storage (a 32-bit value) and one
// way of reading their value: a keyword or a string literal, checked against
// the enum's keywords, with messages that quote the enum's description.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"

#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmParser.h"
#include "pelmo/IR/OpAsmPrinter.h"

#include <string>

// Reads and writes the textual form of the dialect's enum attributes. Parsing starts in
// parseAttribute, which consumes the mnemonic and hands the same parser to the matching class;
// that class reaches parseEnumValue through parseEnumParameter, with EnumSyntax supplying the
// keywords and message texts. Printing mirrors this: printAttribute writes the mnemonic, then the
// class's print writes the value. The two directions must agree on mnemonics, spacing and brackets
// for printed text to be read back. Errors are reported where they are found, and a null Attribute
// then carries the failure outwards.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::AddressSpaceAttr)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::DPPPermAttr)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::LoadTemporalHintAttr)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::amdgpu::ScopeAttr)

namespace pelmo {
namespace amdgpu {

namespace {

/// What the value parser of one enum needs: its keywords, in value order,
/// and the names its messages quote.
template <typename EnumT> struct EnumSyntax;

template <> struct EnumSyntax<AddressSpace> {
  // Bounds only the keyword list in the "expected one of" message, whose loop casts 0 to count - 1
  // to the enum. The values must therefore be contiguous from 0, and count must grow with the
  // enum. Acceptance rests on lookup alone, so a count that is too small shortens the message but
  // rejects nothing.
  static constexpr uint32_t count = 3;
  static constexpr StringRef description = "AMDGPU-specific address spaces";
  static constexpr StringRef attrName = "AMDGPU_AddressSpaceAttr";
  static constexpr StringRef enumName = "::pelmo::amdgpu::AddressSpace";
  static StringRef keyword(uint32_t v) { return stringifyAddressSpace(AddressSpace(v)); }
  static std::optional<AddressSpace> lookup(StringRef k) { return symbolizeAddressSpace(k); }
};

template <> struct EnumSyntax<DPPPerm> {
  static constexpr uint32_t count = 12;
  static constexpr StringRef description = "The possible permutations for a DPP operation";
  static constexpr StringRef attrName = "AMDGPU_DPPPermAttr";
  static constexpr StringRef enumName = "::pelmo::amdgpu::DPPPerm";
  static StringRef keyword(uint32_t v) { return stringifyDPPPerm(DPPPerm(v)); }
  static std::optional<DPPPerm> lookup(StringRef k) { return symbolizeDPPPerm(k); }
};

template <> struct EnumSyntax<LoadTemporalHint> {
  static constexpr uint32_t count = 7;
  // Both errors of parseEnumValue quote this text in full, so rewording it changes the
  // diagnostics. The pieces join into one string, which is why each but the last ends in a space.
  static constexpr StringRef description =
      "AMDGPU-specific prefetch temporal hints for load instructions. "
      "RT - regular temporal for both near and far caches; "
      "NT - non-temporal for both near and far caches; "
      "HT - high-priority temporal for both near and far caches; "
      "LU - last-use; "
      "NT_RT - non-temporal for near cache(s) and regular for far caches; "
      "RT_NT - regular for near cache(s) and non-temporal for far caches; "
      "NT_HT - non-temporal for near cache(s) and high-priority temporal for far caches";
  static constexpr StringRef attrName = "AMDGPU_LoadTemporalHintAttr";
  static constexpr StringRef enumName = "::pelmo::amdgpu::LoadTemporalHint";
  static StringRef keyword(uint32_t v) { return stringifyLoadTemporalHint(LoadTemporalHint(v)); }
  static std::optional<LoadTemporalHint> lookup(StringRef k) {
    return symbolizeLoadTemporalHint(k);
  }
};

template <> struct EnumSyntax<Scope> {
  static constexpr uint32_t count = 4;
  static constexpr StringRef description =
      "AMDGPU-specific cache scopes. WGP - workgroup processor (CUs); "
      "SE - shader engine (GL2); DEV - device; SYS - system";
  // Used in error text only; it differs from the C++ class name, ScopeAttr.
  static constexpr StringRef attrName = "AMDGPU_CacheScopeAttr";
  static constexpr StringRef enumName = "::pelmo::amdgpu::Scope";
  static StringRef keyword(uint32_t v) { return stringifyScope(Scope(v)); }
  static std::optional<Scope> lookup(StringRef k) { return symbolizeScope(k); }
};

/// Reads one enum value written as a keyword or a string literal.
template <typename EnumT>
FailureOr<EnumT> parseEnumValue(AsmParser &parser) {
  using Syntax = EnumSyntax<EnumT>;
  // Taken before the text is consumed, so both errors below point at the value itself and not at
  // what follows it.
  SMLoc loc = parser.getCurrentLocation();
  std::string text;
  if (failed(parser.parseOptionalKeywordOrString(&text)))
    return parser.emitError(loc, "expected keyword for ") << Syntax::description;
  if (std::optional<EnumT> value = Syntax::lookup(text))
    return *value;
  // Kept in a variable because the message is built in pieces. With a count of 3 and the input
  // foo, it reads "expected one of [k0, k1, k2] for <description>, got: foo", where k0 to k2 are
  // the keywords of values 0 to 2.
  InFlightDiagnostic diag = parser.emitError(loc, "expected one of [");
  for (uint32_t i = 0; i < Syntax::count; ++i)
    diag << (i ? ", " : "") << Syntax::keyword(i);
  diag << "] for " << Syntax::description << ", got: " << text;
  // The diagnostic converts to a failed result, so no enum value gets out along this path.
  return diag;
}

/// The enum value, or null after a second error naming the attribute's
/// parameter (the first one says what was wrong with the text).
template <typename EnumT>
FailureOr<EnumT> parseEnumParameter(AsmParser &parser) {
  using Syntax = EnumSyntax<EnumT>;
  FailureOr<EnumT> value = parseEnumValue<EnumT>(parser);
  // The location is asked for again here, after the read, so for an unknown keyword this second
  // error lies past the text that the first one points at.
  if (failed(value))
    return parser.emitError(parser.getCurrentLocation(), "failed to parse ")
           << Syntax::attrName << " parameter 'value' which is to be a `"
           << Syntax::enumName << "`";
  return value;
}

/// A bare-keyword attribute of class AttrT over EnumT.
template <typename AttrT, typename EnumT>
Attribute parseBareEnumAttr(AsmParser &parser) {
  PelmoContext *context = parser.getContext();
  FailureOr<EnumT> value = parseEnumParameter<EnumT>(parser);
  // Both errors are already out by now, so the null result is returned without another message.
  if (failed(value))
    return Attribute();
  return AttrT::get(context, *value);
}

} // namespace

//===----------------------------------------------------------------------===//
// The classes
//===----------------------------------------------------------------------===//


Attribute AddressSpaceAttr::parse(AsmParser &parser, Type) {
  PelmoContext *context = parser.getContext();
  if (failed(parser.parseLess()))
    return Attribute();
  FailureOr<AddressSpace> value = parseEnumParameter<AddressSpace>(parser);
  // The short circuit looks for the closing bracket only once a value has been read, so a bad
  // keyword does not also bring a complaint about a missing '>'.
  if (failed(value) || failed(parser.parseGreater()))
    return Attribute();
  return get(context, *value);
}

void AddressSpaceAttr::print(AsmPrinter &printer) const {
  // The brackets are part of the value's syntax here, matching parseLess and parseGreater in
  // parse; the other three classes print a bare keyword.
  printer << '<' << stringifyAddressSpace(getValue()) << '>';
}

Attribute DPPPermAttr::parse(AsmParser &parser, Type) {
  return parseBareEnumAttr<DPPPermAttr, DPPPerm>(parser);
}
void DPPPermAttr::print(AsmPrinter &printer) const {
  printer << stringifyDPPPerm(getValue());
}

Attribute LoadTemporalHintAttr::parse(AsmParser &parser, Type) {
  return parseBareEnumAttr<LoadTemporalHintAttr, LoadTemporalHint>(parser);
}
void LoadTemporalHintAttr::print(AsmPrinter &printer) const {
  printer << stringifyLoadTemporalHint(getValue());
}

Attribute ScopeAttr::parse(AsmParser &parser, Type) {
  return parseBareEnumAttr<ScopeAttr, Scope>(parser);
}
void ScopeAttr::print(AsmPrinter &printer) const {
  printer << stringifyScope(getValue());
}

//===----------------------------------------------------------------------===//
// The dialect's attribute hooks
//===----------------------------------------------------------------------===//

void AMDGPUDialect::registerAttributes() {
  // A further attribute class also needs its type ID definition above, a mnemonic and branch in
  // parseAttribute, and a branch in printAttribute.
  addAttributes<AddressSpaceAttr, DPPPermAttr, LoadTemporalHintAttr, ScopeAttr>();
}

Attribute AMDGPUDialect::parseAttribute(DialectAsmParser &parser, Type type) const {
  (void)type; // no attribute of this dialect has a type of its own
  // The comparisons below pick entries by index, so reordering this array without them would send
  // a mnemonic to the wrong class.
  static constexpr StringRef kMnemonics[] = {"address_space", "dpp_perm",
                                             "load_temporal_hint", "cache_scope"};
  SMLoc mnemonicLoc = parser.getCurrentLocation();
  StringRef mnemonic;
  // Without a mnemonic there is nothing of ours to report; the framework
  // says that the attribute could not be parsed.
  if (failed(parser.parseOptionalKeyword(&mnemonic)))
    return Attribute();
  if (mnemonic == kMnemonics[0])
    return AddressSpaceAttr::parse(parser, Type());
  if (mnemonic == kMnemonics[1])
    return DPPPermAttr::parse(parser, Type());
  if (mnemonic == kMnemonics[2])
    return LoadTemporalHintAttr::parse(parser, Type());
  if (mnemonic == kMnemonics[3])
    return ScopeAttr::parse(parser, Type());
  // Offers the whole mnemonic list as completions when the keyword read succeeded but gave empty
  // text.
  if (mnemonic.empty())
    parser.codeCompleteExpectedTokens(kMnemonics);
  parser.emitError(mnemonicLoc, "unknown attribute `")
      << mnemonic << "` in dialect `" << getNamespace() << "`";
  return Attribute();
}

// The mnemonics are spelled out again here and must match kMnemonics in parseAttribute. An
// attribute of none of these classes prints nothing.
void AMDGPUDialect::printAttribute(Attribute attr, DialectAsmPrinter &printer) const {
  if (auto space = dyn_cast<AddressSpaceAttr>(attr)) {
    // No trailing space, since the value opens with '<'. The other mnemonics end in one, without
    // which mnemonic and keyword would run together into a single word.
    printer << "address_space";
    space.print(printer);
  } else if (auto perm = dyn_cast<DPPPermAttr>(attr)) {
    printer << "dpp_perm ";
    perm.print(printer);
  } else if (auto hint = dyn_cast<LoadTemporalHintAttr>(attr)) {
    printer << "load_temporal_hint ";
    hint.print(printer);
  } else if (auto scope = dyn_cast<ScopeAttr>(attr)) {
    printer << "cache_scope ";
    scope.print(printer);
  }
}

} // namespace amdgpu
} // namespace pelmo
