//===- ROCDLDialect.cpp - The "rocdl" dialect -----------------------------===//

#include "pelmo/Dialect/ROCDL/ROCDLDialect.h"

#include "../Utils/EnumAttrSupport.h"
#include "pelmo/IR/OpAsmPrinter.h"

// Defines the rocdl dialect and the text forms of its two enum attributes: a single-choice
// permutation and a bit mask written as keywords joined by `|`. The dialect hooks handle the
// mnemonic and the angle brackets, while the attributes read and write only the short form between
// them. Each attribute has one keyword table for both directions, so the order of its entries
// fixes the numeric values.
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::ROCDL::ROCDLDialect)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::ROCDL::MFMAPermBAttr)
PELMO_DEFINE_EXPLICIT_TYPE_ID(pelmo::ROCDL::SchedGroupMaskAttr)

namespace pelmo {
namespace ROCDL {

ROCDLDialect::ROCDLDialect(PelmoContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<ROCDLDialect>()) {
  addAttributes<MFMAPermBAttr, SchedGroupMaskAttr>();
}

ROCDLDialect::~ROCDLDialect() = default;

/// `<short form>` after a mnemonic.
template <typename AttrT> static Attribute parseWrapped(AsmParser &parser, Type type) {
  if (failed(parser.parseLess()))
    return Attribute();
  Attribute attr = AttrT::parse(parser, type);
  // The null test comes first, so after a failed short form no `>` is looked for.
  if (!attr || failed(parser.parseGreater()))
    return Attribute();
  return attr;
}

Attribute ROCDLDialect::parseAttribute(DialectAsmParser &parser, Type type) const {
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (failed(parser.parseKeyword(&mnemonic)))
    return Attribute();
  if (mnemonic == "mfma_perm_b")
    return parseWrapped<MFMAPermBAttr>(parser, type);
  if (mnemonic == "sched_group_mask")
    return parseWrapped<SchedGroupMaskAttr>(parser, type);
  pelmo::detail::emitUnknownAttribute(parser, loc, mnemonic, getNamespace());
  return Attribute();
}

// The brackets are written here because the attributes' own print methods omit them; this has to
// match what parseWrapped reads.
void ROCDLDialect::printAttribute(Attribute attr, DialectAsmPrinter &printer) const {
  if (auto perm = dyn_cast<MFMAPermBAttr>(attr)) {
    printer << "mfma_perm_b<";
    perm.print(printer);
    printer << '>';
  } else if (auto mask = dyn_cast<SchedGroupMaskAttr>(attr)) {
    printer << "sched_group_mask<";
    mask.print(printer);
    printer << '>';
  }
}

//===----------------------------------------------------------------------===//
// MFMAPermBAttr
//===----------------------------------------------------------------------===//

/// Indexed by value.
static const StringRef kMFMAPermBKeywords[] = {
    "none",           "bcast_first_32",  "bcast_second_32", "rotate_16_right",
    "bcast_first_16", "bcast_second_16", "bcast_third_16",  "bcast_fourth_16"};

StringRef stringifyMFMAPermB(MFMAPermB value) {
  return pelmo::detail::stringifyEnumKeyword(kMFMAPermBKeywords, uint32_t(value));
}

std::optional<MFMAPermB> symbolizeMFMAPermB(StringRef keyword) {
  return pelmo::detail::symbolizeEnumKeyword<MFMAPermB>(kMFMAPermBKeywords, keyword);
}

Attribute MFMAPermBAttr::parse(AsmParser &parser, Type) {
  size_t index = 0;
  if (failed(pelmo::detail::parseEnumKeyword(parser, kMFMAPermBKeywords,
                                             "the MFMA permutation of B", index)))
    return Attribute();
  // The table starts at value 0, so the index is the value: "rotate_16_right" gives 3.
  return get(parser.getContext(), MFMAPermB(index));
}

void MFMAPermBAttr::print(AsmPrinter &printer) const {
  printer << stringifyMFMAPermB(getValue());
}

//===----------------------------------------------------------------------===//
// SchedGroupMaskAttr
//===----------------------------------------------------------------------===//

/// "none", then the keyword of bit i at index i + 1.
static const StringRef kSchedGroupMaskKeywords[] = {
    "none",     "non_mem_non_side_effect", "valu",   "salu",    "mfma",     "all_vmem",
    "vmem_read", "vmem_write",             "all_ds", "ds_read", "ds_write", "transcendental"};
// Must stay one less than the number of keywords, as "none" has no bit. If a keyword is added
// without raising it, stringifySchedGroupMask prints the new bit as a number and isValidValue
// refuses it.
static constexpr uint32_t kNumSchedGroupMaskBits = 11;

/// The bits a keyword stands for (index into the keyword table).
static uint32_t schedGroupMaskBits(size_t keywordIndex) {
  // Index 0 needs its own case because subtracting 1 would wrap around and make the shift invalid.
  // "mfma" at index 4 gives 1 << 3, which is 8.
  return keywordIndex == 0 ? 0u : 1u << (keywordIndex - 1);
}

// Lists the set bits from lowest to highest: 10 has bits 1 and 3 and gives "valu|mfma".
std::string stringifySchedGroupMask(SchedGroupMask value) {
  uint32_t raw = uint32_t(value);
  if (raw == 0)
    return "none";
  std::string text;
  for (uint32_t bit = 0; bit < kNumSchedGroupMaskBits; ++bit) {
    if (!(raw & (1u << bit)))
      continue;
    if (!text.empty())
      text += '|';
    text += kSchedGroupMaskKeywords[bit + 1].str();
  }
  // Bits above the named ones are kept as one decimal number, so 2049 gives
  // "non_mem_non_side_effect|2048". symbolizeSchedGroupMask knows only keywords and returns
  // nullopt for such text.
  if (uint32_t unknown = raw & ~((1u << kNumSchedGroupMaskBits) - 1)) {
    if (!text.empty())
      text += '|';
    text += std::to_string(unknown);
  }
  return text;
}

// Words must match exactly, without spaces around the bar. An empty text or a trailing `|` leaves
// an empty word, which matches no keyword and gives nullopt. Repeated words change nothing, and
// "none" adds no bits, so "none|valu" equals "valu".
std::optional<SchedGroupMask> symbolizeSchedGroupMask(StringRef text) {
  uint32_t bits = 0;
  while (true) {
    size_t bar = text.find('|');
    StringRef word = text.substr(0, bar);
    size_t index = 0;
    while (index < std::size(kSchedGroupMaskKeywords) && kSchedGroupMaskKeywords[index] != word)
      ++index;
    if (index == std::size(kSchedGroupMaskKeywords))
      return std::nullopt;
    bits |= schedGroupMaskBits(index);
    // Has to precede the substr below: npos + 1 wraps to 0, which would scan the same text again
    // without end.
    if (bar == StringRef::npos)
      return SchedGroupMask(bits);
    text = text.substr(bar + 1);
  }
}

Attribute SchedGroupMaskAttr::parse(AsmParser &parser, Type) {
  uint32_t bits = 0;
  // The body runs before any bar is looked for, so at least one keyword is required, and another
  // after each `|`.
  do {
    size_t index = 0;
    if (failed(pelmo::detail::parseEnumKeyword(parser, kSchedGroupMaskKeywords,
                                               "a scheduling group mask", index)))
      return Attribute();
    bits |= schedGroupMaskBits(index);
  } while (succeeded(parser.parseOptionalVerticalBar()));
  return get(parser.getContext(), SchedGroupMask(bits));
}

bool SchedGroupMaskAttr::isValidValue(SchedGroupMask value) {
  // Accepts 0 to 2047: 2047 >> 11 is 0, while 2048 >> 11 is 1.
  return (uint32_t(value) >> kNumSchedGroupMaskBits) == 0;
}

void SchedGroupMaskAttr::print(AsmPrinter &printer) const {
  printer << stringifySchedGroupMask(getValue());
}

} // namespace ROCDL
} // namespace pelmo
