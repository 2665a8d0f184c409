//===- InferTypeOpInterface.cpp - Result types from operands --------------===//

#include "pelmo/Interfaces/InferTypeOpInterface.h"

#include <string>

namespace pelmo {

LogicalResult detail::reportIncompatibleReturnTypes(StringRef opName,
                                                    std::optional<Location> location,
                                                    ArrayRef<Type> inferred,
                                                    ArrayRef<Type> returnTypes) {
  // Without a location nothing is printed, so a caller can test for compatibility and get just the
  // failure.
  if (!location)
    return failure();
  InFlightDiagnostic diag = emitError(*location);
  diag << "'" << opName << "' op inferred type(s) ";
  for (size_t i = 0; i < inferred.size(); ++i)
    diag << (i ? ", " : "") << inferred[i];
  diag << " are incompatible with return type(s) of operation ";
  for (size_t i = 0; i < returnTypes.size(); ++i)
    diag << (i ? ", " : "") << returnTypes[i];
  return diag;
}

void detail::reportFatalInferReturnTypesError(OperationState &state) {
  std::string text;
  raw_string_ostream os(text);
  os << "Failed to infer result type(s):\n\"" << state.name.getStringRef() << "\"(";
  for (size_t i = 0; i < state.operands.size(); ++i)
    os << (i ? ", " : "") << state.operands[i].getType();
  os << ") {";
  for (size_t i = 0; i < state.attributes.size(); ++i)
    os << (i ? ", " : "") << state.attributes.getAttrs()[i].getNameStr();
  os << "} : (";
  for (size_t i = 0; i < state.operands.size(); ++i)
    os << (i ? ", " : "") << state.operands[i].getType();
  os << ") -> ( ??? )";
  // Flushed before text is read, so that nothing written stays behind in the stream.
  os.flush();
  report_fatal_error(text);
}

} // namespace pelmo
