//===- ErrorHandling.cpp --------------------------------------------------===//
#include "kesto/ErrorHandling.h"
#include "kesto/SmallVector.h"
#include "kesto/raw_ostream.h"

#include <cstdlib>
#include <unistd.h>

using namespace kesto;

// Ends the process with a message on standard error. Each path finishes in std::abort, so control
// does not return to the caller and destructors do not run.
void kesto::report_fatal_error(const Twine &msg, bool genCrashDiag) {
  (void)genCrashDiag;
  // Build the whole line first: one write keeps it intact when several
  // threads fail at once.
  std::string text = "fatal error: " + msg.str() + "\n";
  // Abort skips the static stream's destructor, so text still buffered for standard output would
  // be lost without this flush.
  outs().flush();
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
  std::abort();
}

void kesto::unreachable_internal(const char *msg, const char *file, unsigned line) {
  raw_ostream &os = errs();
  if (msg)
    os << msg << "\n";
  os << "UNREACHABLE executed";
  if (file)
    os << " at " << file << ":" << line;
  os << "!\n";
  // errs() is unbuffered, so the message has already been written and needs no flush.
  std::abort();
}

void kesto::detail::reportCapacityOverflow(size_t requested) {
  report_fatal_error("SmallVector capacity overflow: requested " +
                     Twine(static_cast<unsigned long long>(requested)) + " elements");
}
