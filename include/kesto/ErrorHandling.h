//===- ErrorHandling.h - Fatal stops ----------------------------*- C++ -*-===//
//
// For conditions the program cannot recover from: print a message and abort.
// Malformed input is never one of them; it gets a diagnostic instead.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_ERRORHANDLING_H
#define KESTO_ERRORHANDLING_H

#include "kesto/Twine.h"

namespace kesto {

/// Prints "fatal error: " + msg + "\n" to standard error and aborts.
/// `genCrashDiag` asks for the abort (and with it a core dump or crash
/// report) rather than a plain exit; both behave alike here.
[[noreturn]] void report_fatal_error(const Twine &msg, bool genCrashDiag = true);

[[noreturn]] void unreachable_internal(const char *msg, const char *file,
                                       unsigned line);

} // namespace kesto

/// Marks code that must never run; reports where it ran if it does.
#define kesto_unreachable(msg)                                                 \
  ::kesto::unreachable_internal(msg, __FILE__, __LINE__)

#endif // KESTO_ERRORHANDLING_H
