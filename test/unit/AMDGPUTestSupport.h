//===- AMDGPUTestSupport.h - Helpers of the amdgpu unit tests ---*- C++ -*-===//

#ifndef PELMO_TEST_UNIT_AMDGPUTESTSUPPORT_H
#define PELMO_TEST_UNIT_AMDGPUTESTSUPPORT_H

#include "pelmo/IR/OpAsmPrinter.h"

#include <string>

namespace amdgpu_test {

/// A printer into a string, as the framework hands one to a dialect hook or
/// an op printer to an attribute's or type's own `print`.
class StringPrinter final : public pelmo::DialectAsmPrinter {
public:
  StringPrinter() : os(text) {}
  kesto::raw_ostream &getStream() const override { return os; }
  void printType(pelmo::Type type) override { type.print(os); }
  void printAttribute(pelmo::Attribute attr) override { attr.print(os); }
  void printAttributeWithoutType(pelmo::Attribute attr) override { attr.print(os); }
  const std::string &str() { return text; }

private:
  std::string text;
  mutable kesto::raw_string_ostream os;
};

/// The full text, as the framework prints it.
inline std::string printFull(pelmo::Type type) {
  std::string text;
  kesto::raw_string_ostream os(text);
  type.print(os);
  return text;
}
inline std::string printFull(pelmo::Attribute attr) {
  std::string text;
  kesto::raw_string_ostream os(text);
  attr.print(os);
  return text;
}

/// `value.print(AsmPrinter&)`: the own form without mnemonic.
template <typename T> std::string printOwn(T value) {
  StringPrinter printer;
  value.print(printer);
  return printer.str();
}

} // namespace amdgpu_test

#endif // PELMO_TEST_UNIT_AMDGPUTESTSUPPORT_H
