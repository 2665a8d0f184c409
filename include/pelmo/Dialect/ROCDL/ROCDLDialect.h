//===- ROCDLDialect.h - The "rocdl" dialect ---------------------*- C++ -*-===//
//
// Only two attributes that AMDGPU ops carry:
//   #rocdl.mfma_perm_b<bcast_first_32>        (short form: bcast_first_32)
//   #rocdl.sched_group_mask<valu|salu>        (short form: valu|salu)
// The short forms are what op syntax embeds: the classes' static `parse`
// reads them and their `print` writes them.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_DIALECT_ROCDL_ROCDLDIALECT_H
#define PELMO_DIALECT_ROCDL_ROCDLDIALECT_H

#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/EnumAttr.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo {
class AsmParser;
class AsmPrinter;

namespace ROCDL {

class ROCDLDialect : public Dialect {
public:
  explicit ROCDLDialect(PelmoContext *context);
  ~ROCDLDialect() override;
  static constexpr StringRef getDialectNamespace() { return "rocdl"; }

  Attribute parseAttribute(DialectAsmParser &parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter &printer) const override;
};

//===----------------------------------------------------------------------===//
// MFMA permutation of the B operand
//===----------------------------------------------------------------------===//

/// How an MFMA instruction permutes the lanes of its B operand; none (0)
/// leaves them as they are.
enum class MFMAPermB : uint32_t {
  none = 0,
  bcast_first_32 = 1,
  bcast_second_32 = 2,
  rotate_16_right = 3,
  bcast_first_16 = 4,
  bcast_second_16 = 5,
  bcast_third_16 = 6,
  bcast_fourth_16 = 7,
};

/// The keyword of a value; empty for values above 7.
StringRef stringifyMFMAPermB(MFMAPermB value);
std::optional<MFMAPermB> symbolizeMFMAPermB(StringRef keyword);

class MFMAPermBAttr
    : public EnumAttr<MFMAPermBAttr, MFMAPermB> {
public:
  using Base::Base;
  static constexpr const char *name = "rocdl.mfma_perm_b";
  static constexpr StringRef getQualifiedClassName() { return "pelmo::ROCDL::MFMAPermBAttr"; }
  /// Whether the value has a keyword.
  static bool isValidValue(MFMAPermB value) { return !stringifyMFMAPermB(value).empty(); }

  /// The short form: the keyword alone. Reports its own errors.
  static Attribute parse(AsmParser &parser, Type type);
  /// Writes the keyword.
  void print(AsmPrinter &printer) const;
};

//===----------------------------------------------------------------------===//
// Scheduling group masks
//===----------------------------------------------------------------------===//

/// The kinds of instructions a scheduling group may take, as a bit set.
enum class SchedGroupMask : uint32_t {
  none = 0,
  non_mem_non_side_effect = 1u << 0,
  valu = 1u << 1,
  salu = 1u << 2,
  mfma = 1u << 3,
  all_vmem = 1u << 4,
  vmem_read = 1u << 5,
  vmem_write = 1u << 6,
  all_ds = 1u << 7,
  ds_read = 1u << 8,
  ds_write = 1u << 9,
  transcendental = 1u << 10,
};

constexpr SchedGroupMask operator|(SchedGroupMask a, SchedGroupMask b) {
  return SchedGroupMask(uint32_t(a) | uint32_t(b));
}
constexpr SchedGroupMask operator&(SchedGroupMask a, SchedGroupMask b) {
  return SchedGroupMask(uint32_t(a) & uint32_t(b));
}
/// True when every bit of `bits` is set in `value`.
constexpr bool bitEnumContainsAll(SchedGroupMask value, SchedGroupMask bits) {
  return (uint32_t(value) & uint32_t(bits)) == uint32_t(bits);
}

/// "none" for 0, else the set bits' keywords joined by "|" in bit order;
/// bits above 10 are written as one number at the end.
std::string stringifySchedGroupMask(SchedGroupMask value);
/// Keywords joined by "|" (without blanks); nullopt for an unknown word.
std::optional<SchedGroupMask> symbolizeSchedGroupMask(StringRef text);

class SchedGroupMaskAttr
    : public EnumAttr<SchedGroupMaskAttr, SchedGroupMask> {
public:
  using Base::Base;
  static constexpr const char *name = "rocdl.sched_group_mask";
  static constexpr StringRef getQualifiedClassName() {
    return "pelmo::ROCDL::SchedGroupMaskAttr";
  }
  /// Whether every set bit has a keyword.
  static bool isValidValue(SchedGroupMask value);

  /// The short form: keywords joined by `|` (`valu | salu` reads too).
  static Attribute parse(AsmParser &parser, Type type);
  void print(AsmPrinter &printer) const;
};

} // namespace ROCDL
} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::ROCDL::ROCDLDialect)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::ROCDL::MFMAPermBAttr)
PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::ROCDL::SchedGroupMaskAttr)

#endif // PELMO_DIALECT_ROCDL_ROCDLDIALECT_H
