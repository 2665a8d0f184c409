//===- Diagnostics.h - Errors, warnings, notes and remarks ------*- C++ -*-===//
//
// A Diagnostic is a located message built with `<<`. An InFlightDiagnostic
// is one being built: it is reported to the context's DiagnosticEngine when
// it goes out of scope (or on report()), and converts to a failed
// LogicalResult / ParseResult so that `return emitError(loc) << "...";`
// both reports and fails. The engine hands each diagnostic to the handlers
// installed for the thread that raised it, then to the context-wide ones,
// newest first, until one accepts it; unhandled diagnostics go to stderr.
//
// Streaming: texts and numbers are written as they are; a Type is written
// in single quotes ('vector<16xf16>'); an Attribute as it prints.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_DIAGNOSTICS_H
#define PELMO_IR_DIAGNOSTICS_H

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/Support.h"
#include "pelmo/IR/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pelmo {

class DiagnosticEngine;
class PelmoContext;

enum class DiagnosticSeverity {
  Note,
  Warning,
  Error,
  Remark,
};

/// "note", "warning", "error" or "remark".
StringRef getDiagnosticSeverityName(DiagnosticSeverity severity);

class Diagnostic {
public:
  Diagnostic(Location loc, DiagnosticSeverity severity)
      : loc(loc), severity(severity) {}
  /// A diagnostic nobody reads (the note of an inactive diagnostic).
  static Diagnostic getSink() { return Diagnostic(); }
  Diagnostic(Diagnostic &&) = default;
  Diagnostic &operator=(Diagnostic &&) = default;
  Diagnostic(const Diagnostic &) = delete;
  Diagnostic &operator=(const Diagnostic &) = delete;

  DiagnosticSeverity getSeverity() const { return severity; }
  Location getLocation() const { return Location(loc); }
  void setLocation(Location newLoc) { loc = newLoc; }

  Diagnostic &operator<<(StringRef text) {
    message.append(text.data(), text.size());
    return *this;
  }
  Diagnostic &operator<<(const char *text) { return *this << StringRef(text); }
  Diagnostic &operator<<(const std::string &text) {
    return *this << StringRef(text);
  }
  Diagnostic &operator<<(const Twine &text);
  Diagnostic &operator<<(char c) {
    message.push_back(c);
    return *this;
  }
  /// Integers in decimal (not bool: write the text you mean).
  template <typename T>
  std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                       !std::is_same<T, char>::value,
                   Diagnostic &>
  operator<<(T value) {
    if constexpr (std::is_signed<T>::value)
      return appendSigned(static_cast<int64_t>(value));
    else
      return appendUnsigned(static_cast<uint64_t>(value));
  }
  Diagnostic &operator<<(double value);
  Diagnostic &operator<<(const APInt &value);
  /// In single quotes.
  Diagnostic &operator<<(Type type);
  /// As printed.
  Diagnostic &operator<<(Attribute attr);
  /// As the name's text.
  Diagnostic &operator<<(const NamedAttribute &attr);
  Diagnostic &operator<<(Location location);

  /// Appends each element, separated by `delimiter`.
  template <typename Range>
  Diagnostic &appendRange(const Range &range, const char *delimiter = ", ") {
    bool first = true;
    for (const auto &element : range) {
      if (!first)
        *this << delimiter;
      first = false;
      *this << element;
    }
    return *this;
  }
  template <typename T> Diagnostic &operator<<(ArrayRef<T> range) {
    return appendRange(range);
  }

  /// The message text.
  std::string str() const { return message; }
  const std::string &getMessage() const { return message; }
  void print(raw_ostream &os) const;

  /// Adds a note at `noteLoc` (default: this diagnostic's location).
  Diagnostic &attachNote(std::optional<Location> noteLoc = std::nullopt);
  ArrayRef<std::unique_ptr<Diagnostic>> getNotes() const { return notes; }

  /// Always failure, so that a diagnostic can be returned from a check.
  operator LogicalResult() const { return failure(); }

private:
  Diagnostic() : severity(DiagnosticSeverity::Note) {}
  Diagnostic &appendSigned(int64_t value);
  Diagnostic &appendUnsigned(uint64_t value);

  /// Never null except in the sink.
  LocationAttr loc;
  DiagnosticSeverity severity;
  std::string message;
  std::vector<std::unique_ptr<Diagnostic>> notes;
};

inline raw_ostream &operator<<(raw_ostream &os, const Diagnostic &diag) {
  diag.print(os);
  return os;
}

/// A diagnostic being built; reported when destroyed unless abandoned. A
/// default-constructed one is inactive and swallows everything.
class InFlightDiagnostic {
public:
  InFlightDiagnostic() = default;
  InFlightDiagnostic(InFlightDiagnostic &&other)
      : owner(other.owner), impl(std::move(other.impl)) {
    other.owner = nullptr;
    other.impl.reset();
  }
  InFlightDiagnostic &operator=(InFlightDiagnostic &&other);
  ~InFlightDiagnostic() {
    if (isInFlight())
      report();
  }

  template <typename Arg> InFlightDiagnostic &operator<<(Arg &&arg) & {
    if (isActive())
      *impl << std::forward<Arg>(arg);
    return *this;
  }
  template <typename Arg> InFlightDiagnostic &&operator<<(Arg &&arg) && {
    if (isActive())
      *impl << std::forward<Arg>(arg);
    return std::move(*this);
  }
  template <typename Range>
  InFlightDiagnostic &appendRange(const Range &range,
                                  const char *delimiter = ", ") {
    if (isActive())
      impl->appendRange(range, delimiter);
    return *this;
  }

  /// Adds a note; on an inactive diagnostic the note goes nowhere.
  Diagnostic &attachNote(std::optional<Location> noteLoc = std::nullopt);

  /// The diagnostic under construction, or null when inactive.
  Diagnostic *getUnderlyingDiagnostic() { return impl ? &*impl : nullptr; }

  /// Reports now (once).
  void report();
  /// Drops the diagnostic without reporting it.
  void abandon();

  /// True while there is a diagnostic to write to.
  bool isActive() const { return impl.has_value(); }
  /// True while the diagnostic will still be reported.
  bool isInFlight() const { return owner != nullptr; }

  /// Always failure.
  operator LogicalResult() const { return failure(); }
  template <typename T> operator FailureOr<T>() const { return failure(); }

private:
  friend class DiagnosticEngine;
  InFlightDiagnostic(DiagnosticEngine *owner, Diagnostic &&diag)
      : owner(owner), impl(std::move(diag)) {}

  DiagnosticEngine *owner = nullptr;
  std::optional<Diagnostic> impl;
};

/// Which diagnostics a handler receives: those raised on any thread, or only
/// those raised on the thread that registered it (which also erases it).
/// Thread handlers are asked before the context-wide ones.
enum class DiagnosticHandlerScope {
  Context,
  Thread,
};

/// Routes diagnostics to registered handlers. Thread-safe: context-wide
/// handlers get diagnostics from several threads one at a time; a thread
/// handler runs only on its own thread.
///
/// A handler may register or erase handlers, itself included, while it
/// runs (in either scope): the diagnostic then goes on to the next older
/// handler still registered, so handlers registered meanwhile first see the
/// next diagnostic and erased ones are not called again.
class DiagnosticEngine {
public:
  using HandlerID = uint64_t;
  /// Returns success when it took the diagnostic; failure passes it on to
  /// the next (older) handler.
  using HandlerTy = std::function<LogicalResult(Diagnostic &)>;

  DiagnosticEngine();
  ~DiagnosticEngine();
  DiagnosticEngine(const DiagnosticEngine &) = delete;
  DiagnosticEngine &operator=(const DiagnosticEngine &) = delete;

  HandlerID registerHandler(HandlerTy handler,
                            DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context);
  /// A handler returning void takes every diagnostic.
  template <typename FnT,
            typename RetT = std::invoke_result_t<FnT, Diagnostic &>>
  std::enable_if_t<std::is_void<RetT>::value, HandlerID>
  registerHandler(FnT &&handler,
                  DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context) {
    return registerHandler(HandlerTy([fn = std::forward<FnT>(handler)](
                                         Diagnostic &diag) -> LogicalResult {
                             fn(diag);
                             return success();
                           }),
                           scope);
  }
  /// Erases a context-wide handler, or a thread handler of this thread;
  /// an id already erased is ignored. Erasing a thread handler on another
  /// thread than the one that registered it is a fatal error.
  void eraseHandler(HandlerID id);

  /// Starts a diagnostic reported to this engine; an inactive one while
  /// this thread's diagnostics are suppressed.
  InFlightDiagnostic emit(Location loc, DiagnosticSeverity severity);
  /// Delivers a finished diagnostic.
  void emit(Diagnostic &&diag);

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

/// Registers a handler for its own lifetime. A thread handler must be
/// destroyed on the thread that made it (elsewhere it is a fatal error).
class ScopedDiagnosticHandler {
public:
  template <typename FnT>
  ScopedDiagnosticHandler(PelmoContext *ctx, FnT &&handler,
                          DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context)
      : ctx(ctx), scope(scope) {
    setHandler(std::forward<FnT>(handler));
  }
  ~ScopedDiagnosticHandler();
  ScopedDiagnosticHandler(const ScopedDiagnosticHandler &) = delete;
  ScopedDiagnosticHandler &operator=(const ScopedDiagnosticHandler &) = delete;

protected:
  explicit ScopedDiagnosticHandler(
      PelmoContext *ctx, DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context)
      : ctx(ctx), scope(scope) {}

  template <typename FnT> void setHandler(FnT &&handler) {
    DiagnosticEngine &engine = getEngine();
    if (handlerID)
      engine.eraseHandler(*handlerID);
    handlerID = engine.registerHandler(std::forward<FnT>(handler), scope);
  }
  PelmoContext *getContext() const { return ctx; }

private:
  DiagnosticEngine &getEngine() const;

  PelmoContext *ctx;
  DiagnosticHandlerScope scope;
  std::optional<DiagnosticEngine::HandlerID> handlerID;
};

/// While alive, diagnostics this thread raises in `ctx` are dropped before
/// they are built (emit hands out inactive diagnostics); other threads and
/// the handlers are untouched. For checks whose messages nobody reads.
class ScopedDiagnosticSuppression {
public:
  explicit ScopedDiagnosticSuppression(PelmoContext *ctx);
  ~ScopedDiagnosticSuppression();
  ScopedDiagnosticSuppression(const ScopedDiagnosticSuppression &) = delete;
  ScopedDiagnosticSuppression &operator=(const ScopedDiagnosticSuppression &) = delete;

private:
  DiagnosticEngine *engine;
};

/// Start a diagnostic at `loc` in the context of `loc`.
InFlightDiagnostic emitError(Location loc);
InFlightDiagnostic emitError(Location loc, const Twine &message);
InFlightDiagnostic emitWarning(Location loc);
InFlightDiagnostic emitWarning(Location loc, const Twine &message);
InFlightDiagnostic emitRemark(Location loc);
InFlightDiagnostic emitRemark(Location loc, const Twine &message);

/// An error at `loc` with the arguments streamed in, when `loc` is set;
/// failure either way.
template <typename... Args>
LogicalResult emitOptionalError(std::optional<Location> loc, Args &&...args) {
  if (loc)
    return (emitError(*loc) << ... << std::forward<Args>(args));
  return failure();
}

} // namespace pelmo

#endif // PELMO_IR_DIAGNOSTICS_H
