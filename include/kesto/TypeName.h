//===- TypeName.h - Readable names of C++ types -----------------*- C++ -*-===//
#ifndef KESTO_TYPENAME_H
#define KESTO_TYPENAME_H

#include "kesto/StringRef.h"

#include <string>

/// Lives outside every namespace: the compiler writes the argument relative
/// to the enclosing namespace, and only the global one keeps it qualified.
template <typename T> const char *kestoTypeNameSignature() { return __PRETTY_FUNCTION__; }

namespace kesto {
namespace detail {
/// Extracts the substituted `T` from a function signature as printed by the
/// compiler, spelling anonymous namespaces "(anonymous namespace)".
std::string typeNameFromSignature(StringRef signature);
} // namespace detail

/// The qualified name of T, e.g. "(anonymous namespace)::Foo<pelmo::Bar>".
/// The text lives for the whole program.
template <typename T> StringRef getTypeName() {
  static const std::string name =
      detail::typeNameFromSignature(::kestoTypeNameSignature<T>());
  return name;
}

} // namespace kesto

#endif // KESTO_TYPENAME_H
