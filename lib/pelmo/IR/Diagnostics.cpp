//===- Diagnostics.cpp - Errors, warnings, notes and remarks --------------===//

#include "pelmo/IR/Diagnostics.h"

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/PelmoContext.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace pelmo;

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
  return "error";
}

//===----------------------------------------------------------------------===//
// Diagnostic
//===----------------------------------------------------------------------===//

Diagnostic &Diagnostic::operator<<(const Twine &text) {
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

Diagnostic &Diagnostic::operator<<(const APInt &value) {
  raw_string_ostream os(message);
  value.print(os, /*isSigned=*/true);
  return *this;
}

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

Diagnostic &Diagnostic::operator<<(const NamedAttribute &attr) {
  return *this << attr.getNameStr();
}

Diagnostic &Diagnostic::operator<<(Location location) {
  raw_string_ostream os(message);
  location.print(os);
  return *this;
}

void Diagnostic::print(raw_ostream &os) const { os << message; }

Diagnostic &Diagnostic::attachNote(std::optional<Location> noteLoc) {
  if (!noteLoc && !loc)
    return *this;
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
  if (isInFlight())
    report();
  owner = other.owner;
  impl = std::move(other.impl);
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
  sink = Diagnostic::getSink();
  return sink;
}

void InFlightDiagnostic::report() {
  if (isInFlight() && impl) {
    DiagnosticEngine *engine = owner;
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
  /// Handlers may emit diagnostics of their own, hence recursive.
  std::recursive_mutex mutex;
  std::vector<std::pair<HandlerID, HandlerTy>> handlers;
  HandlerID nextID = 1;
};

DiagnosticEngine::DiagnosticEngine() : impl(new Impl()) {}
DiagnosticEngine::~DiagnosticEngine() = default;

DiagnosticEngine::HandlerID DiagnosticEngine::registerHandler(HandlerTy handler) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  HandlerID id = impl->nextID++;
  impl->handlers.emplace_back(id, std::move(handler));
  return id;
}

void DiagnosticEngine::eraseHandler(HandlerID id) {
  std::lock_guard<std::recursive_mutex> lock(impl->mutex);
  auto &handlers = impl->handlers;
  handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                [&](const auto &entry) {
                                  return entry.first == id;
                                }),
                 handlers.end());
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
  for (const auto &note : diag.getNotes())
    printToStderr(*note);
  os.flush();
}

void DiagnosticEngine::emit(Diagnostic &&diag) {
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
  if (handlerID)
    getEngine().eraseHandler(*handlerID);
}

DiagnosticEngine &ScopedDiagnosticHandler::getEngine() const {
  return ctx->getDiagEngine();
}

static InFlightDiagnostic emitDiag(Location loc, DiagnosticSeverity severity,
                                   const Twine &message) {
  InFlightDiagnostic diag =
      loc.getContext()->getDiagEngine().emit(loc, severity);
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
