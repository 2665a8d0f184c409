//===- Diagnostics.cpp - Errors, warnings, notes and remarks --------------===//

#include "pelmo/IR/Diagnostics.h"

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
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

namespace {
using HandlerID = DiagnosticEngine::HandlerID;
using HandlerTy = DiagnosticEngine::HandlerTy;

/// One registered handler. The function is shared so that a handler erased
/// while it runs (by itself or by one it calls) lives until it returns.
struct HandlerEntry {
  const DiagnosticEngine *engine;
  HandlerID id;
  std::shared_ptr<HandlerTy> handler;
};

/// Ids of every engine and scope come from one counter, and each list is
/// appended in the order its ids were drawn: every list is in id order,
/// which lets a delivery find its place again after the list changed.
std::atomic<HandlerID> nextHandlerID{1};

/// Offers `diag` to the handlers of `engine` in `handlers` (oldest first),
/// newest first until one takes it; true when one did. A handler may add or
/// erase entries meanwhile: the walk goes on with the next older entry
/// still there, so new entries are not asked and erased ones not again.
bool deliver(std::vector<HandlerEntry> &handlers, const DiagnosticEngine *engine,
             Diagnostic &diag) {
  size_t next = handlers.size();
  while (next > 0) {
    const HandlerEntry &entry = handlers[next - 1];
    if (entry.engine != engine) {
      --next;
      continue;
    }
    HandlerID id = entry.id;
    std::shared_ptr<HandlerTy> handler = entry.handler;
    if (succeeded((*handler)(diag)))
      return true;
    if (next <= handlers.size() && handlers[next - 1].id == id) {
      --next;
      continue;
    }
    // The list changed: the older entries are those below the first one
    // not older than this handler.
    next = size_t(std::lower_bound(handlers.begin(), handlers.end(), id,
                                   [](const HandlerEntry &e, HandlerID key) {
                                     return e.id < key;
                                   }) -
                  handlers.begin());
  }
  return false;
}

/// Erases the entry `id` of `engine`; false when there is none.
bool eraseEntry(std::vector<HandlerEntry> &handlers, const DiagnosticEngine *engine,
                HandlerID id) {
  auto it = std::lower_bound(handlers.begin(), handlers.end(), id,
                             [](const HandlerEntry &e, HandlerID key) { return e.id < key; });
  if (it == handlers.end() || it->id != id || it->engine != engine)
    return false;
  handlers.erase(it);
  return true;
}

/// What a thread set up for itself. Only that thread reads or writes it, so
/// none of it needs a lock.
struct ThreadDiagnosticState {
  /// The thread handlers of every engine, oldest first.
  std::vector<HandlerEntry> handlers;
  /// One entry per live suppression.
  std::vector<const DiagnosticEngine *> suppressed;
};

// The state is created on a thread's first call and lasts until that thread ends.
ThreadDiagnosticState &getThreadState() {
  static thread_local ThreadDiagnosticState state;
  return state;
}
} // namespace

struct DiagnosticEngine::Impl {
  /// Guards the context-wide handlers; handlers may emit diagnostics of
  /// their own, hence recursive.
  std::recursive_mutex mutex;
  std::vector<HandlerEntry> handlers;
  /// The thread that registered each live thread handler, so that erasing
  /// one on another thread is caught; touched only to register and erase.
  std::mutex ownersMutex;
  std::unordered_map<HandlerID, std::thread::id> threadHandlerOwners;
};

DiagnosticEngine::DiagnosticEngine() : impl(new Impl()) {}
DiagnosticEngine::~DiagnosticEngine() = default;

DiagnosticEngine::HandlerID
DiagnosticEngine::registerHandler(HandlerTy handler, DiagnosticHandlerScope scope) {
  auto shared = std::make_shared<HandlerTy>(std::move(handler));
  if (scope == DiagnosticHandlerScope::Thread) {
    HandlerID id = nextHandlerID.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(impl->ownersMutex);
      impl->threadHandlerOwners.emplace(id, std::this_thread::get_id());
    }
    getThreadState().handlers.push_back(HandlerEntry{this, id, std::move(shared)});
    return id;
  }
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  // Drawn under the lock, so that the list stays in id order.
  HandlerID id = nextHandlerID.fetch_add(1, std::memory_order_relaxed);
  impl->handlers.push_back(HandlerEntry{this, id, std::move(shared)});
  return id;
}

void DiagnosticEngine::eraseHandler(HandlerID id) {
  bool erasedHere = eraseEntry(getThreadState().handlers, this, id);
  {
    std::lock_guard<std::mutex> lock(impl->ownersMutex);
    auto owner = impl->threadHandlerOwners.find(id);
    if (owner != impl->threadHandlerOwners.end()) {
      // Left registered, the handler would be called on its own thread
      // after whatever it refers to is gone.
      if (!erasedHere && owner->second != std::this_thread::get_id())
        report_fatal_error("diagnostic handler " + Twine(id) +
                           " erased on a thread other than the one that registered it; "
                           "a thread handler must be erased (its ScopedDiagnosticHandler "
                           "destroyed) on its own thread");
      // Erased here, or its thread ended (its handlers went with it) and
      // this thread was given that thread's id.
      impl->threadHandlerOwners.erase(owner);
      return;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  eraseEntry(impl->handlers, this, id);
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

void DiagnosticEngine::emit(Diagnostic &&diag) {
  if (deliver(getThreadState().handlers, this, diag))
    return;
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  if (!deliver(impl->handlers, this, diag))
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
