//===- EnumAttr.h - Attributes uniqued by one enum value --------*- C++ -*-===//
//
// Dialects have many attribute classes that hold nothing but one 32-bit enum
// or bit-set value; they share one storage, one base class and the keyword
// tables that convert their values to and from text.
//   class FooAttr : public EnumAttr<FooAttr, Foo> {
//   public:
//     using Base::Base;
//     static bool isValidValue(Foo value);  // has it a form in text?
//     ...
//   };
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_ENUMATTR_H
#define PELMO_IR_ENUMATTR_H

#include "pelmo/IR/AttributeSupport.h"
#include "pelmo/IR/Attributes.h"

#include <cstdint>
#include <new>
#include <optional>

namespace pelmo {
namespace detail {

/// The enum value as a plain 32-bit number, so that a value outside the
/// enumeration is kept as given.
struct EnumAttrStorage : public AttributeStorage {
  using KeyTy = uint32_t;
  explicit EnumAttrStorage(uint32_t value) : value(value) {}
  bool operator==(KeyTy key) const { return key == value; }
  static hash_code hashKey(KeyTy key) { return kesto::hash_value(key); }
  static EnumAttrStorage *construct(StorageUniquer::StorageAllocator &allocator,
                                    KeyTy key) {
    return new (allocator.allocate<EnumAttrStorage>()) EnumAttrStorage(key);
  }

  uint32_t value;
};

/// The keyword of `value` in `keywords`, which lists the keywords of the
/// values `first`, `first + 1`, ...; empty for a value without one.
inline StringRef stringifyEnumKeyword(ArrayRef<StringRef> keywords,
                                      uint32_t value, uint32_t first = 0) {
  if (value < first || value - first >= keywords.size())
    return StringRef();
  return keywords[value - first];
}

/// The value whose keyword in `keywords` (laid out as above) is `keyword`.
template <typename EnumT>
std::optional<EnumT> symbolizeEnumKeyword(ArrayRef<StringRef> keywords,
                                          StringRef keyword,
                                          uint32_t first = 0) {
  for (uint32_t i = 0, e = uint32_t(keywords.size()); i != e; ++i)
    if (keywords[i] == keyword)
      return EnumT(first + i);
  return std::nullopt;
}

/// `value` as an EnumT when `keywords` (laid out as above) has its keyword.
template <typename EnumT>
std::optional<EnumT> symbolizeEnumValue(ArrayRef<StringRef> keywords,
                                        uint32_t value, uint32_t first = 0) {
  if (value < first || value - first >= keywords.size())
    return std::nullopt;
  return EnumT(value);
}

/// Fatal: an attribute of class `attrName` was asked for `value`.
[[noreturn]] void reportInvalidEnumAttrValue(const char *attrName, uint32_t value);
/// Reports the same through `emitError` (when given) and fails.
LogicalResult emitInvalidEnumAttrValue(function_ref<InFlightDiagnostic()> emitError,
                                       const char *attrName, uint32_t value);

} // namespace detail

/// Base of an attribute class uniqued by one value of EnumT. Only values that
/// ConcreteT::isValidValue accepts (a keyword's value, or a set of known bits)
/// are made: any other would print as text that reads back as nothing.
template <typename ConcreteT, typename EnumT>
class EnumAttr
    : public Attribute::AttrBase<ConcreteT, Attribute, detail::EnumAttrStorage> {
  using AttrBase =
      Attribute::AttrBase<ConcreteT, Attribute, detail::EnumAttrStorage>;

public:
  using AttrBase::AttrBase;
  using Base = EnumAttr;

  /// Fatal for a value ConcreteT::isValidValue refuses.
  static ConcreteT get(PelmoContext *context, EnumT value) {
    if (!ConcreteT::isValidValue(value))
      detail::reportInvalidEnumAttrValue(ConcreteT::name, uint32_t(value));
    return AttrBase::get(context, uint32_t(value));
  }
  /// Null, after reporting through `emitError`, for such a value.
  static ConcreteT getChecked(function_ref<InFlightDiagnostic()> emitError,
                              PelmoContext *context, EnumT value) {
    if (!ConcreteT::isValidValue(value)) {
      (void)detail::emitInvalidEnumAttrValue(emitError, ConcreteT::name, uint32_t(value));
      return ConcreteT();
    }
    return AttrBase::get(context, uint32_t(value));
  }
  EnumT getValue() const { return EnumT(this->getImpl()->value); }
};

} // namespace pelmo

#endif // PELMO_IR_ENUMATTR_H
