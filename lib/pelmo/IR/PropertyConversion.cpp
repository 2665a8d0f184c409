//===- PropertyConversion.cpp - Setting properties from a dictionary ------===//

#include "pelmo/IR/PropertyConversion.h"

using namespace pelmo;

// Checks and reports on attributes meant to become op properties: a null or non-dictionary
// attribute yields a null result, and a diagnostic only if the caller passed an emitter.
DictionaryAttr pelmo::getPropertiesDictionary(Attribute attr,
                                              function_ref<InFlightDiagnostic()> emitError) {
  auto dict = dyn_cast_if_present<DictionaryAttr>(attr);
  if (!dict && emitError)
    emitError() << "expected DictionaryAttr to set properties";
  return dict;
}

// Fails even without an emitter, so a caller can return this call directly.
LogicalResult pelmo::emitInvalidPropertyAttr(function_ref<InFlightDiagnostic()> emitError,
                                             StringRef name, Attribute value) {
  if (emitError)
    emitError() << "Invalid attribute `" << name << "` in property conversion: " << value;
  return failure();
}
