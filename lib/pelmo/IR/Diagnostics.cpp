//===- Diagnostics.cpp - Errors, warnings, notes and remarks --------------===//

#include "pelmo/IR/Diagnostics.h"

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace pelmo;

// Carries a diagnostic from the place that raises it to whoever handles it. The emit functions ask
// the engine of the location's context for an in-flight diagnostic, callers stream text and notes
// into it, and report() hands it back to the engine. The engine offers it to the calling thread's
// handlers first, then to the context-wide ones under a lock, and prints it to stderr when none
// takes it. Handlers and suppressions of a thread live in thread-local lists tagged with their
// engine, so they affect only what is emitted on that same thread.
StringRef pelmo::getDiagnosticSeverityName(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::Note:
    return "note";
  case DiagnosticSeverity::Warning:
    return "warning";
  case DiagnosticSeverity::Error:
    return "error";
  case DiagnosticSeverity::Remark:
    return "remark";
  }
  // Reached only when severity holds a value outside the cases above, such as one cast from an
  // integer.
  return "error";
}

//===----------------------------------------------------------------------===//
// Diagnostic
//===----------------------------------------------------------------------===//

Diagnostic &Diagnostic::operator<<(const Twine &text) {
  // The stream writes onto the end of message, so chained insertions build up one string in call
  // order.
  raw_string_ostream os(message);
  text.print(os);
  return *this;
}

Diagnostic &Diagnostic::appendSigned(int64_t value) {
  raw_string_ostream os(message);
  os << value;
  return *this;
}

Diagnostic &Diagnostic::appendUnsigned(uint64_t value) {
  raw_string_ostream os(message);
  os << value;
  return *this;
}

Diagnostic &Diagnostic::operator<<(double value) {
  raw_string_ostream os(message);
  os << value;
  return *this;
}

// The top bit is read as a sign: an 8-bit value with all bits set appears as -1, not 255.
Diagnostic &Diagnostic::operator<<(const APInt &value) {
  raw_string_ostream os(message);
  value.print(os, /*isSigned=*/true);
  return *this;
}

// Types are put in single quotes to set them off from the surrounding prose, while attributes are
// appended bare. A null type is spelled out, so building a message about a broken operation does
// not call print on it.
Diagnostic &Diagnostic::operator<<(Type type) {
  raw_string_ostream os(message);
  os << '\'';
  if (type)
    type.print(os);
  else
    os << "<<NULL TYPE>>";
  os << '\'';
  return *this;
}

Diagnostic &Diagnostic::operator<<(Attribute attr) {
  raw_string_ostream os(message);
  if (attr)
    attr.print(os);
  else
    os << "<<NULL ATTRIBUTE>>";
  return *this;
}

// Appends the name alone; the attribute's value is left out.
Diagnostic &Diagnostic::operator<<(const NamedAttribute &attr) {
  return *this << attr.getNameStr();
}

Diagnostic &Diagnostic::operator<<(Location location) {
  raw_string_ostream os(message);
  location.print(os);
  return *this;
}

// Writes the text only. Severity, location and notes are left to the caller, as printToStderr
// does.
void Diagnostic::print(raw_ostream &os) const { os << message; }

// Without a location of its own the note takes that of its parent. If the parent has none either,
// no note is made and the parent itself is returned, so the caller's text lands in the parent's
// message.
Diagnostic &Diagnostic::attachNote(std::optional<Location> noteLoc) {
  if (!noteLoc && !loc)
    return *this;
  // Notes are held by pointer, so a reference returned here stays valid when later notes make the
  // vector grow.
  notes.push_back(std::make_unique<Diagnostic>(
      noteLoc ? *noteLoc : Location(loc), DiagnosticSeverity::Note));
  return *notes.back();
}

//===----------------------------------------------------------------------===//
// InFlightDiagnostic
//===----------------------------------------------------------------------===//

InFlightDiagnostic &InFlightDiagnostic::operator=(InFlightDiagnostic &&other) {
  if (this == &other)
    return *this;
  // A diagnostic still pending here would be lost when overwritten, so it is delivered first.
  if (isInFlight())
    report();
  owner = other.owner;
  impl = std::move(other.impl);
  // Clearing the source leaves a single object responsible for reporting the message.
  other.owner = nullptr;
  other.impl.reset();
  return *this;
}

Diagnostic &InFlightDiagnostic::attachNote(std::optional<Location> noteLoc) {
  if (impl)
    return impl->attachNote(noteLoc);
  // An inactive diagnostic still hands out a note to write into; it is
  // dropped. One per thread is enough since nothing reads it.
  static thread_local Diagnostic sink = Diagnostic::getSink();
  // Starting afresh on each call keeps discarded text and notes from piling up. References from
  // earlier calls on this thread name the same object, so they see it blanked.
  sink = Diagnostic::getSink();
  return sink;
}

// Delivers at most once: a second call, or one after abandon(), finds no owner and only clears
// state.
void InFlightDiagnostic::report() {
  if (isInFlight() && impl) {
    DiagnosticEngine *engine = owner;
    // The owner is cleared before handlers run, so this object no longer counts as in flight while
    // they do.
    owner = nullptr;
    engine->emit(std::move(*impl));
  }
  owner = nullptr;
  impl.reset();
}

void InFlightDiagnostic::abandon() {
  owner = nullptr;
  impl.reset();
}

//===----------------------------------------------------------------------===//
// DiagnosticEngine
//===----------------------------------------------------------------------===//

struct DiagnosticEngine::Impl {
  /// Guards the context-wide handlers; handlers may emit diagnostics of
  /// their own, hence recursive.
  std::recursive_mutex mutex;
  // Kept in registration order; emit walks it from the back so the newest handler gets the first
  // say.
  std::vector<std::pair<HandlerID, HandlerTy>> handlers;
  /// Shared by both scopes, so that eraseHandler can tell them apart.
  std::atomic<HandlerID> nextID{1};
};

namespace {
/// A handler of one thread, for one engine.
struct ThreadHandler {
  // Compared by address only, to pick out the entries of one engine in a list that may serve
  // several.
  const DiagnosticEngine *engine;
  DiagnosticEngine::HandlerID id;
  DiagnosticEngine::HandlerTy handler;
};

/// What a thread set up for itself. Only that thread reads or writes it, so
/// none of it needs a lock.
struct ThreadDiagnosticState {
  /// Oldest first; shared so that a handler erasing itself keeps running.
  std::vector<std::shared_ptr<ThreadHandler>> handlers;
  /// One entry per live suppression.
  std::vector<const DiagnosticEngine *> suppressed;
};

// The state is created on a thread's first call and lasts until that thread ends.
ThreadDiagnosticState &getThreadState() {
  static thread_local ThreadDiagnosticState state;
  return state;
}
} // namespace

DiagnosticEngine::DiagnosticEngine() : impl(new Impl()) {}
DiagnosticEngine::~DiagnosticEngine() = default;

DiagnosticEngine::HandlerID
DiagnosticEngine::registerHandler(HandlerTy handler, DiagnosticHandlerScope scope) {
  // fetch_add returns the old value, so ids run 1, 2, 3. Relaxed order is enough because only
  // uniqueness matters; the context-wide list is guarded by the mutex.
  HandlerID id = impl->nextID.fetch_add(1, std::memory_order_relaxed);
  if (scope == DiagnosticHandlerScope::Thread) {
    getThreadState().handlers.push_back(
        std::make_shared<ThreadHandler>(ThreadHandler{this, id, std::move(handler)}));
    return id;
  }
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  impl->handlers.emplace_back(id, std::move(handler));
  return id;
}

// Looks through the calling thread's handlers, then the context-wide ones. A thread-scoped handler
// is therefore found only on the thread that registered it; from another thread, as with an
// unknown id, nothing is removed.
void DiagnosticEngine::eraseHandler(HandlerID id) {
  auto &threadHandlers = getThreadState().handlers;
  auto threadIt = std::find_if(threadHandlers.begin(), threadHandlers.end(),
                               [&](const std::shared_ptr<ThreadHandler> &entry) {
                                 return entry->engine == this && entry->id == id;
                               });
  if (threadIt != threadHandlers.end()) {
    threadHandlers.erase(threadIt);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  auto &handlers = impl->handlers;
  handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                [&](const auto &entry) {
                                  return entry.first == id;
                                }),
                 handlers.end());
}

InFlightDiagnostic DiagnosticEngine::emit(Location loc, DiagnosticSeverity severity) {
  const std::vector<const DiagnosticEngine *> &suppressed = getThreadState().suppressed;
  // Suppression is decided when the diagnostic is created, not when it is reported. One already in
  // flight is still delivered if a suppression begins afterwards.
  if (!suppressed.empty() &&
      std::find(suppressed.begin(), suppressed.end(), this) != suppressed.end())
    return InFlightDiagnostic();
  return InFlightDiagnostic(this, Diagnostic(loc, severity));
}

/// "file:line:col: " for file locations (looking through names), else the
/// location's text.
static void printLocationPrefix(raw_ostream &os, Location loc) {
  Attribute current = loc;
  while (auto name = dyn_cast<NameLoc>(current))
    current = Attribute(name.getChildLoc());
  if (auto file = dyn_cast<FileLineColLoc>(current)) {
    os << file.getFilename().getValue() << ":" << file.getLine() << ":"
       << file.getColumn() << ": ";
    return;
  }
  loc.print(os);
  os << ": ";
}

static void printToStderr(const Diagnostic &diag) {
  raw_ostream &os = kesto::errs();
  printLocationPrefix(os, diag.getLocation());
  os << getDiagnosticSeverityName(diag.getSeverity()) << ": " << diag.str()
     << "\n";
  // Each note is printed after its parent on a line of its own, with its own location and
  // severity, and may carry further notes.
  for (const auto &note : diag.getNotes())
    printToStderr(*note);
  os.flush();
}

/// Offers `diag` to the thread's own handlers of `engine`, newest first;
/// true when one took it. Handlers may add or erase handlers meanwhile.
static bool deliverToThreadHandlers(const DiagnosticEngine *engine, Diagnostic &diag) {
  std::vector<std::shared_ptr<ThreadHandler>> &handlers = getThreadState().handlers;
  // Indices are used because a handler may change the vector, which would invalidate iterators.
  // The index is clamped to the current size: with three handlers, if the newest erases itself, i
  // becomes min(2, 2) and the second is tried next. If it adds one instead, i is still 2 and the
  // newcomer is not asked.
  for (size_t i = handlers.size(); i > 0; i = std::min(i - 1, handlers.size())) {
    if (handlers[i - 1]->engine != engine)
      continue;
    // This copy keeps the handler alive during the call even if its entry is erased from the list.
    std::shared_ptr<ThreadHandler> entry = handlers[i - 1];
    if (succeeded(entry->handler(diag)))
      return true;
  }
  return false;
}

void DiagnosticEngine::emit(Diagnostic &&diag) {
  if (deliverToThreadHandlers(this, diag))
    return;
  // Thread handlers ran without this lock. It is held through the stderr fallback too, so reports
  // from different threads to one engine do not interleave there.
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  // Newest handler first; one that declines passes the diagnostic on.
  for (auto it = impl->handlers.rbegin(); it != impl->handlers.rend(); ++it)
    if (succeeded(it->second(diag)))
      return;
  printToStderr(diag);
}

//===----------------------------------------------------------------------===//
// ScopedDiagnosticHandler and the emit functions
//===----------------------------------------------------------------------===//

ScopedDiagnosticHandler::~ScopedDiagnosticHandler() {
  // Without an id nothing was registered, so there is nothing to take back.
  if (handlerID)
    getEngine().eraseHandler(*handlerID);
}

DiagnosticEngine &ScopedDiagnosticHandler::getEngine() const {
  return ctx->getDiagEngine();
}

ScopedDiagnosticSuppression::ScopedDiagnosticSuppression(PelmoContext *ctx)
    : engine(&ctx->getDiagEngine()) {
  // Suppressions of one engine may nest. Each adds its own entry, and emission resumes once the
  // last is gone.
  getThreadState().suppressed.push_back(engine);
}

ScopedDiagnosticSuppression::~ScopedDiagnosticSuppression() {
  std::vector<const DiagnosticEngine *> &suppressed = getThreadState().suppressed;
  // Removes the latest entry for this engine. With entries A, B, A and engine A, the reverse
  // search stops at index 2, base() points one past it at 3, and subtracting one gives 2 again.
  // The object must be destroyed on the thread that created it, since the entry is in that
  // thread's list.
  suppressed.erase(std::find(suppressed.rbegin(), suppressed.rend(), engine).base() - 1);
}

static InFlightDiagnostic emitDiag(Location loc, DiagnosticSeverity severity,
                                   const Twine &message) {
  InFlightDiagnostic diag =
      loc.getContext()->getDiagEngine().emit(loc, severity);
  // With no message the diagnostic goes back empty for the caller to stream into; with one,
  // further text is appended after it.
  if (!message.isTriviallyEmpty())
    diag << message;
  return diag;
}

InFlightDiagnostic pelmo::emitError(Location loc) {
  return emitDiag(loc, DiagnosticSeverity::Error, Twine());
}
InFlightDiagnostic pelmo::emitError(Location loc, const Twine &message) {
  return emitDiag(loc, DiagnosticSeverity::Error, message);
}
InFlightDiagnostic pelmo::emitWarning(Location loc) {
  return emitDiag(loc, DiagnosticSeverity::Warning, Twine());
}
InFlightDiagnostic pelmo::emitWarning(Location loc, const Twine &message) {
  return emitDiag(loc, DiagnosticSeverity::Warning, message);
}
InFlightDiagnostic pelmo::emitRemark(Location loc) {
  return emitDiag(loc, DiagnosticSeverity::Remark, Twine());
}
InFlightDiagnostic pelmo::emitRemark(Location loc, const Twine &message) {
  return emitDiag(loc, DiagnosticSeverity::Remark, message);
}
