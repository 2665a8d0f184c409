//===- PropertyConversion.h - Setting properties from a dictionary -*- C++ -*-===//
//
// Every op class with properties reads them back from the dictionary form
// the same way and with the same messages; these are those steps.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_PROPERTYCONVERSION_H
#define PELMO_IR_PROPERTYCONVERSION_H

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OperationSupport.h"

namespace pelmo {

/// `attr` as the dictionary that properties are set from; null after
/// "expected DictionaryAttr to set properties".
DictionaryAttr getPropertiesDictionary(Attribute attr,
                                       function_ref<InFlightDiagnostic()> emitError);

/// Reports "Invalid attribute `<name>` in property conversion: <value>"
/// (when `emitError` is given); always failure.
LogicalResult emitInvalidPropertyAttr(function_ref<InFlightDiagnostic()> emitError,
                                      StringRef name, Attribute value);

/// Sets `field` from the entry `name` of `dict` when there is one; an entry
/// that is not an AttrT fails as above and leaves `field` alone.
template <typename AttrT>
LogicalResult convertPropertyAttr(DictionaryAttr dict, StringRef name, AttrT &field,
                                  function_ref<InFlightDiagnostic()> emitError) {
  Attribute value = dict.get(name);
  if (!value)
    return success();
  auto typed = dyn_cast<AttrT>(value);
  if (!typed)
    return emitInvalidPropertyAttr(emitError, name, value);
  field = typed;
  return success();
}

/// Fills the operand segment sizes from `sizes` (nothing to do when null);
/// messages start with "for `operandSegmentSizes`: ".
template <typename StorageT>
LogicalResult convertSegmentSizesProperty(StorageT &storage, Attribute sizes,
                                          function_ref<InFlightDiagnostic()> emitError) {
  if (!sizes)
    return success();
  auto prefixed = [&]() -> InFlightDiagnostic {
    InFlightDiagnostic diag = emitError();
    diag << "for `operandSegmentSizes`: ";
    return diag;
  };
  using EmitFn = function_ref<InFlightDiagnostic()>;
  return convertFromAttribute(storage, sizes, emitError ? EmitFn(prefixed) : EmitFn());
}

} // namespace pelmo

#endif // PELMO_IR_PROPERTYCONVERSION_H
