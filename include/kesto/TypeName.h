//===- TypeName.h - Readable names of C++ types -----------------*- C++ -*-===//
#ifndef KESTO_TYPENAME_H
#define KESTO_TYPENAME_H

#include "kesto/StringRef.h"

#include <string>

namespace kesto {
namespace detail {
/// Extracts the substituted `T` from a function signature as printed by the
/// compiler, spelling anonymous namespaces "(anonymous namespace)".
std::string typeNameFromSignature(StringRef signature);
} // namespace detail

/// The qualified name of T, e.g. "(anonymous namespace)::Foo<pelmo::Bar>".
/// The text lives for the whole program.
template <typename T> StringRef getTypeName() {
  static const std::string name = detail::typeNameFromSignature(__PRETTY_FUNCTION__);
  return name;
}

} // namespace kesto

#endif // KESTO_TYPENAME_H
