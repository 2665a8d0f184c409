//===- SourceMgrDiagnostics.cpp - Diagnostics against source files --------===//

#include "pelmo/IR/SourceMgrDiagnostics.h"

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/PelmoContext.h"

#include "kesto/raw_ostream.h"

#include <cctype>
#include <string>
#include <unordered_map>

namespace pelmo {

// Prints diagnostics as `file:line:column: severity: message` text and can check them against
// `expected-...` annotations in a source buffer. Both handlers install a callback that passes each
// diagnostic, then its notes, to the handler. The verifying one scans and indexes the annotations
// in its constructor, before the callback is set, so the index is complete when the first
// diagnostic arrives. Each diagnostic then uses up at most one annotation. A final verify()
// reports malformed annotations, diagnostics that met none, and annotations that were not met.
std::optional<FileLineColLoc> findFileLocation(Location loc) {
  // Name locations nest; a parsed file never nests deeply, but a built
  // location could, so walk instead of recursing.
  LocationAttr current = loc;
  while (true) {
    if (auto fileLoc = dyn_cast<FileLineColLoc>(current))
      return fileLoc;
    auto nameLoc = dyn_cast<NameLoc>(current);
    if (!nameLoc)
      return std::nullopt;
    current = nameLoc.getChildLoc();
  }
}

// Locations that do not lead to a file position through name locations are printed in their own
// form.
static void printLocationPrefix(raw_ostream &os, Location loc) {
  if (std::optional<FileLineColLoc> fileLoc = findFileLocation(loc)) {
    os << fileLoc->getFilename().getValue() << ':' << fileLoc->getLine() << ':'
       << fileLoc->getColumn();
    return;
  }
  loc.print(os);
}

void printLocatedMessage(raw_ostream &os, Location loc,
                         DiagnosticSeverity severity, StringRef message) {
  printLocationPrefix(os, loc);
  os << ": " << getDiagnosticSeverityName(severity) << ": " << message << "\n";
}

//===----------------------------------------------------------------------===//
// SourceMgrDiagnosticHandler
//===----------------------------------------------------------------------===//

SourceMgrDiagnosticHandler::SourceMgrDiagnosticHandler(PelmoContext *ctx,
                                                       raw_ostream &os,
                                                       DiagnosticHandlerScope scope)
    : ScopedDiagnosticHandler(ctx, scope), os(os) {
  // The callback holds `this`, so the handler must stay at the same address while it is installed.
  setHandler([this](Diagnostic &diag) { emitDiagnostic(diag); });
}

void SourceMgrDiagnosticHandler::emitDiagnostic(const Diagnostic &diag) {
  printLocatedMessage(os, diag.getLocation(), diag.getSeverity(),
                      diag.getMessage());
  // Notes are printed after their parent by recursion, each with its own location and severity.
  for (const std::unique_ptr<Diagnostic> &note : diag.getNotes())
    emitDiagnostic(*note);
  os.flush();
}

//===----------------------------------------------------------------------===//
// SourceMgrDiagnosticVerifierHandler
//===----------------------------------------------------------------------===//

SourceMgrDiagnosticVerifierHandler::SourceMgrDiagnosticVerifierHandler(
    PelmoContext *ctx, StringRef buffer, StringRef bufferName,
    unsigned firstLine, raw_ostream &os, DiagnosticHandlerScope scope)
    : ScopedDiagnosticHandler(ctx, scope), bufferName(bufferName.str()), os(os) {
  // The order is fixed: indexing reads the scanned expectations and stores their positions, so
  // `expectations` must not be reordered or shortened afterwards.
  scanAnnotations(buffer, firstLine);
  indexExpectations();
  setHandler([this](Diagnostic &diag) { process(diag); });
}

SourceMgrDiagnosticVerifierHandler::~SourceMgrDiagnosticVerifierHandler() =
    default;

namespace {
struct SeverityWord {
  const char *word;
  DiagnosticSeverity severity;
};
const SeverityWord kSeverityWords[] = {
    {"error", DiagnosticSeverity::Error},
    {"warning", DiagnosticSeverity::Warning},
    {"note", DiagnosticSeverity::Note},
    {"remark", DiagnosticSeverity::Remark},
};

size_t skipBlanks(StringRef text, size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
  return pos;
}
} // namespace

void SourceMgrDiagnosticVerifierHandler::scanAnnotations(StringRef buffer,
                                                          unsigned firstLine) {
  unsigned line = firstLine;
  size_t pos = 0;
  // The loop ends at the break below once no newline is left. Using `<=` lets an empty buffer, or
  // the empty line after a final newline, pass through like any other line.
  while (pos <= buffer.size()) {
    size_t eol = buffer.find('\n', pos);
    StringRef text = buffer.slice(pos, eol == StringRef::npos ? buffer.size() : eol);
    // Takes a zero-based column and prints it one-based. Errors are stored rather than written,
    // and verify() prints them and fails.
    auto annotationError = [&](size_t column, const std::string &message) {
      std::string formatted;
      raw_string_ostream fos(formatted);
      fos << bufferName << ':' << line << ':' << (column + 1)
          << ": error: " << message << "\n";
      annotationErrors.push_back(std::move(formatted));
    };

    for (size_t at = text.find("expected-"); at != StringRef::npos;
         at = text.find("expected-", at + 1)) {
      // Steps over the nine characters of "expected-".
      size_t cursor = at + 9;
      const SeverityWord *kind = nullptr;
      for (const SeverityWord &word : kSeverityWords) {
        StringRef w(word.word);
        // The severity word must end here: "expected-error {{" matches, while "expected-errors" is
        // treated as ordinary text.
        if (text.substr(cursor).starts_with(w) &&
            (cursor + w.size() == text.size() ||
             !std::isalnum(static_cast<unsigned char>(text[cursor + w.size()])))) {
          kind = &word;
          cursor += w.size();
          break;
        }
      }
      if (!kind)
        continue;
      cursor = skipBlanks(text, cursor);

      // An optional target line.
      long long target = line;
      bool hasOffset = false;
      if (cursor < text.size() && text[cursor] == '@') {
        hasOffset = true;
        StringRef rest = text.substr(cursor + 1);
        // Counts the characters after '@' that belong to the target, so the cursor later moves by
        // `1 + len`. For "@+12" that is 3 plus the '@' itself.
        size_t len = 0;
        if (rest.starts_with("above")) {
          target = (long long)line - 1;
          len = 5;
        } else if (rest.starts_with("below")) {
          target = (long long)line + 1;
          len = 5;
        } else if (rest.starts_with("unknown")) {
          target = 0;
          len = 7;
        } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
          len = 1;
          unsigned long long offset = 0;
          while (len < rest.size() &&
                 std::isdigit(static_cast<unsigned char>(rest[len])))
            offset = offset * 10 + unsigned(rest[len++] - '0');
          if (len == 1) {
            annotationError(cursor, "expected a line offset after '@" +
                                        std::string(1, rest[0]) + "'");
            continue;
          }
          // Nine digits reach past any file this tool can hold.
          if (len > 10) {
            annotationError(cursor, "line offset is too large");
            continue;
          }
          target = rest[0] == '+' ? (long long)line + (long long)offset
                                  : (long long)line - (long long)offset;
          if (target < 1) {
            annotationError(cursor, "line offset points before the first line");
            continue;
          }
        } else {
          annotationError(cursor, "expected '@+N', '@-N', '@above', '@below' "
                                  "or '@unknown' in expected-" +
                                      std::string(kind->word) + " annotation");
          continue;
        }
        cursor = skipBlanks(text, cursor + 1 + len);
      }

      if (!text.substr(cursor).starts_with("{{")) {
        // Prose that happens to say "expected-error" is not an annotation,
        // but one with a target line clearly is.
        if (hasOffset)
          annotationError(cursor, "expected '{{' in expected-" +
                                      std::string(kind->word) + " annotation");
        continue;
      }
      size_t textStart = cursor + 2;
      // The text may not run into the next annotation on the same line. Otherwise, the search for
      // the last "}}" would merge `{{a}} expected-note {{b}}` into one text.
      size_t nextAnnotation = text.find("expected-", textStart);
      StringRef region = text.slice(textStart, nextAnnotation == StringRef::npos
                                                   ? text.size()
                                                   : nextAnnotation);
      // Taking the last "}}" lets the text itself contain braces: `{{got {{1}} here}}` yields "got
      // {{1}} here".
      size_t close = region.rfind("}}");
      if (close == StringRef::npos) {
        annotationError(cursor, "expected '}}' to end the expected-" +
                                    std::string(kind->word) + " text");
        continue;
      }
      Expectation expectation;
      expectation.severity = kind->severity;
      expectation.line = unsigned(target);
      expectation.annotationLine = line;
      expectation.annotationColumn = unsigned(at + 1);
      expectation.text = region.substr(0, close).str();
      expectations.push_back(std::move(expectation));
    }

    if (eol == StringRef::npos)
      break;
    pos = eol + 1;
    ++line;
  }
}

// Puts annotations with the same line, severity and text into one group, so meet() looks at one
// candidate per group instead of at every repetition. The text comes last in the key, so a colon
// inside it cannot make two different annotations look alike.
void SourceMgrDiagnosticVerifierHandler::indexExpectations() {
  std::unordered_map<std::string, size_t> alikeIndex;
  for (size_t i = 0; i < expectations.size(); ++i) {
    const Expectation &expectation = expectations[i];
    std::string key = std::to_string(expectation.line) + ":" +
                      std::to_string(unsigned(expectation.severity)) + ":" +
                      expectation.text;
    // The proposed index is that of the group about to be added. If the key exists already,
    // emplace keeps the old index and the annotation joins that group.
    auto inserted = alikeIndex.emplace(std::move(key), alike.size());
    if (inserted.second) {
      alikeByLine[expectation.line].push_back(alike.size());
      alike.emplace_back();
    }
    // Positions are added in increasing order, so the members of a group stay in written order.
    alike[inserted.first->second].members.push_back(i);
  }
}

bool SourceMgrDiagnosticVerifierHandler::meet(
    std::optional<FileLineColLoc> fileLoc, DiagnosticSeverity severity,
    StringRef message) {
  // Diagnostics pointing into another file can only meet `@unknown`.
  unsigned line = 0;
  if (fileLoc && fileLoc->getFilename().getValue() == bufferName)
    line = fileLoc->getLine();
  auto found = alikeByLine.find(line);
  if (found == alikeByLine.end())
    return false;
  // The first unmet annotation, in written order, that the diagnostic meets.
  AlikeAnnotations *first = nullptr;
  for (size_t index : found->second) {
    AlikeAnnotations &group = alike[index];
    // Every annotation in this group has been used. A further identical diagnostic must meet
    // another group or count as unexpected.
    if (group.next == group.members.size())
      continue;
    const Expectation &expectation = expectations[group.members[group.next]];
    // The annotation text need only occur somewhere in the message, so one diagnostic can fit
    // several groups.
    if (expectation.severity != severity ||
        message.find(expectation.text) == StringRef::npos)
      continue;
    // Groups are compared by their next unused member. With members {0, 2} and {1} that all fit,
    // three diagnostics use annotations 0, 1 and 2 in turn.
    if (!first || group.members[group.next] < first->members[first->next])
      first = &group;
  }
  if (!first)
    return false;
  expectations[first->members[first->next++]].met = true;
  return true;
}

void SourceMgrDiagnosticVerifierHandler::process(const Diagnostic &diag) {
  if (!meet(findFileLocation(diag.getLocation()), diag.getSeverity(),
            diag.getMessage()))
    unexpected.push_back(
        {diag.getLocation(), diag.getSeverity(), diag.getMessage()});
  // Notes are matched separately from their parent, so each note needs an annotation of its own.
  for (const std::unique_ptr<Diagnostic> &note : diag.getNotes())
    process(*note);
}

LogicalResult SourceMgrDiagnosticVerifierHandler::verify() {
  bool ok = annotationErrors.empty() && unexpected.empty();
  for (const std::string &error : annotationErrors)
    os << error;
  for (const Unexpected &diag : unexpected) {
    std::string message = "unexpected ";
    message += getDiagnosticSeverityName(diag.severity).str();
    message += ": ";
    message += diag.message;
    printLocatedMessage(os, diag.loc, DiagnosticSeverity::Error, message);
  }
  for (const Expectation &expectation : expectations) {
    if (expectation.met)
      continue;
    ok = false;
    os << bufferName << ':' << expectation.annotationLine << ':'
       << expectation.annotationColumn << ": error: expected "
       << getDiagnosticSeverityName(expectation.severity) << " \""
       << expectation.text << "\" was not produced\n";
  }
  os.flush();
  // Each report is given once, even if verify() is asked again.
  annotationErrors.clear();
  unexpected.clear();
  for (Expectation &expectation : expectations)
    expectation.met = true;
  // Marks every group as used up, so a diagnostic that arrives after verify() is recorded as
  // unexpected. A repeated call with nothing new succeeds, so the caller must keep the first
  // result.
  for (AlikeAnnotations &group : alike)
    group.next = group.members.size();
  return success(ok);
}

} // namespace pelmo
