//===- SourceMgrDiagnostics.h - Diagnostics against source files ----------===//
//
// Two diagnostic handlers for tools that read IR files: one prints every
// diagnostic as `file:line:col: error: message`, the other checks them
// against `// expected-error {{...}}` annotations in the source text.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_IR_SOURCEMGRDIAGNOSTICS_H
#define PELMO_IR_SOURCEMGRDIAGNOSTICS_H

#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Support.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmo {

class PelmoContext;

/// The file position a location points at: a file location itself, or the
/// one a name location wraps. Empty for locations without a file position.
std::optional<FileLineColLoc> findFileLocation(Location loc);

/// Writes `file:line:col: <severity>: message` and a newline. Locations
/// without a file position are written as they print (`loc(unknown)`).
void printLocatedMessage(raw_ostream &os, Location loc,
                         DiagnosticSeverity severity, StringRef message);

/// Prints every diagnostic (and its notes after it) to a stream while alive.
class SourceMgrDiagnosticHandler : public ScopedDiagnosticHandler {
public:
  SourceMgrDiagnosticHandler(PelmoContext *ctx, raw_ostream &os,
                             DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context);

  void emitDiagnostic(const Diagnostic &diag);

private:
  raw_ostream &os;
};

/// Collects the diagnostics reported while alive and compares them with the
/// annotations of one source buffer:
///   // expected-error {{text}}        on the line of the diagnostic
///   // expected-error @+2 {{text}}    two lines below (also @-N)
///   // expected-error @above {{...}}  the line above (@below: below)
///   // expected-error @unknown {{..}} a diagnostic without a file position
/// and the same with expected-warning, expected-note, expected-remark. A
/// diagnostic meets an annotation of its severity on its line whose text
/// is contained in its message; each annotation is met at most once.
class SourceMgrDiagnosticVerifierHandler : public ScopedDiagnosticHandler {
public:
  /// `buffer` is the text whose first line is line `firstLine` of the file
  /// `bufferName` (a chunk of a split input keeps its place in the file).
  SourceMgrDiagnosticVerifierHandler(PelmoContext *ctx, StringRef buffer,
                                     StringRef bufferName, unsigned firstLine,
                                     raw_ostream &os,
                                     DiagnosticHandlerScope scope = DiagnosticHandlerScope::Context);
  ~SourceMgrDiagnosticVerifierHandler();

  /// Reports every malformed annotation, every diagnostic that met no
  /// annotation ("unexpected error: ...") and every annotation that no
  /// diagnostic met ("expected error "..." was not produced"); fails if
  /// there was any.
  LogicalResult verify();

private:
  struct Expectation {
    DiagnosticSeverity severity;
    /// 0 for `@unknown`.
    unsigned line;
    unsigned annotationLine, annotationColumn;
    std::string text;
    bool met = false;
  };
  struct Unexpected {
    Location loc;
    DiagnosticSeverity severity;
    std::string message;
  };

  /// The annotations of one line that are alike (one severity, one text),
  /// in the order they are written: a diagnostic meeting one of them meets
  /// all, so they are met in that order and those before `next` are met.
  struct AlikeAnnotations {
    std::vector<size_t> members;
    size_t next = 0;
  };

  void scanAnnotations(StringRef buffer, unsigned firstLine);
  void indexExpectations();
  void process(const Diagnostic &diag);
  bool meet(std::optional<FileLineColLoc> fileLoc, DiagnosticSeverity severity,
            StringRef message);

  std::string bufferName;
  raw_ostream &os;
  std::vector<Expectation> expectations;
  /// Indices into `expectations`, grouped by target line and then into
  /// alike annotations, so that a diagnostic looks once at each different
  /// annotation of its line, however many there are.
  std::vector<AlikeAnnotations> alike;
  DenseMap<unsigned, std::vector<size_t>> alikeByLine;
  std::vector<Unexpected> unexpected;
  /// Malformed annotations, already formatted.
  std::vector<std::string> annotationErrors;
};

} // namespace pelmo

#endif // PELMO_IR_SOURCEMGRDIAGNOSTICS_H
