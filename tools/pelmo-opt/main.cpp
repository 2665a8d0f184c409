//===- main.cpp - pelmo-opt: parse, verify and print IR -------------------===//
//
// Reads a text IR file (or standard input), verifies it and writes it back.
// With --split-input-file every `// -----` chunk is a separate input whose
// diagnostics keep the line numbers of the whole file. Bytecode input is
// recognised by its magic number; --emit-bytecode writes bytecode instead of
// text.
//
//===----------------------------------------------------------------------===//

#include "OutputFile.h"

#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/OpAsmPrinter.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/SourceMgrDiagnostics.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include "kesto/raw_ostream.h"

#include "amdgpu/AMDGPUDialect.h"
#include "pelmo/Dialect/AllDialects.h"
// The test dialect is linked into the driver of a build tree only.
#ifdef PELMO_OPT_HAS_PELMOTESTDIALECT
#include "TestDialect.h"
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace pelmo;
using kesto::errs;
using kesto::outs;

namespace {

enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

struct Options {
  std::string inputFile = "-";
  std::string outputFile = "-";
  bool splitInputFile = false;
  bool verifyDiagnostics = false;
  bool printGeneric = false;
  bool noVerify = false;
  bool allowUnregistered = false;
  bool printDebugInfo = false;
  bool emitBytecode = false;
  int64_t bytecodeVersion = bytecode::kCurrentVersion;
  bool canonicalize = false;
};

/// One command-line option. Adding an option is adding a row to kOptions.
struct OptionInfo {
  const char *name;
  /// Non-null for options taking a value (`-o FILE`, `--name=VALUE`).
  const char *valueName;
  const char *help;
  /// Applies the option; returns a message when the value is unusable.
  const char *(*apply)(Options &, const std::string &value);
};

const OptionInfo kOptions[] = {
    {"-o", "FILE", "write the output to FILE (default: standard output)",
     [](Options &o, const std::string &v) -> const char * {
       o.outputFile = v;
       return nullptr;
     }},
    {"--split-input-file", nullptr,
     "handle each `// -----` chunk on its own; join the outputs by `// -----`",
     [](Options &o, const std::string &) -> const char * {
       o.splitInputFile = true;
       return nullptr;
     }},
    {"--verify-diagnostics", nullptr,
     "check the expected-error/-warning/-note annotations of the input",
     [](Options &o, const std::string &) -> const char * {
       o.verifyDiagnostics = true;
       return nullptr;
     }},
    {"--canonicalize", nullptr,
     "run the greedy canonicaliser (patterns, folds, removal of dead pure ops) to a fixed point",
     [](Options &o, const std::string &) -> const char * {
       o.canonicalize = true;
       return nullptr;
     }},
    {"--print-generic", nullptr, "print every op in the generic form",
     [](Options &o, const std::string &) -> const char * {
       o.printGeneric = true;
       return nullptr;
     }},
    {"--no-verify", nullptr, "skip verification (for printing invalid IR)",
     [](Options &o, const std::string &) -> const char * {
       o.noVerify = true;
       return nullptr;
     }},
    {"--allow-unregistered-dialect", nullptr,
     "accept ops of unknown dialects in the generic form",
     [](Options &o, const std::string &) -> const char * {
       o.allowUnregistered = true;
       return nullptr;
     }},
    {"--print-debuginfo", nullptr, "print the location of every op",
     [](Options &o, const std::string &) -> const char * {
       o.printDebugInfo = true;
       return nullptr;
     }},
    {"--emit-bytecode", nullptr, "write bytecode instead of text",
     [](Options &o, const std::string &) -> const char * {
       o.emitBytecode = true;
       return nullptr;
     }},
    {"--bytecode-version", "N",
     "the bytecode version to write (5 to 6, default 6)",
     [](Options &o, const std::string &v) -> const char * {
       char *end = nullptr;
       errno = 0;
       long long n = std::strtoll(v.c_str(), &end, 10);
       if (v.empty() || *end || errno ||
           n < static_cast<long long>(bytecode::kMinSupportedVersion) ||
           n > static_cast<long long>(bytecode::kCurrentVersion))
         return "unsupported bytecode version (supported: 5 to 6)";
       o.bytecodeVersion = n;
       return nullptr;
     }},
};

void printUsage(raw_ostream &os) {
  os << "usage: pelmo-opt [options] [input|-]\n\noptions:\n";
  for (const OptionInfo &option : kOptions) {
    std::string left = option.name;
    if (option.valueName)
      left += std::string(" ") + option.valueName;
    os << "  " << left;
    for (size_t i = left.size(); i < 30; ++i)
      os << ' ';
    os << ' ' << option.help << "\n";
  }
  os << "  -h, --help" << std::string(21, ' ') << "show this text\n";
}

/// A write that failed ends the run with this, whichever the output.
int writeError(const std::string &outputFile, const std::string &reason) {
  errs() << "pelmo-opt: cannot write "
         << (outputFile == "-" ? std::string("standard output")
                               : "output file '" + outputFile + "'")
         << ": " << reason << "\n";
  return ExitFailure;
}

int usageError(const std::string &message) {
  errs() << "pelmo-opt: " << message << "\n"
         << "pelmo-opt: see 'pelmo-opt --help'\n";
  return ExitUsage;
}

const OptionInfo *findOption(const std::string &name) {
  for (const OptionInfo &option : kOptions)
    if (name == option.name)
      return &option;
  return nullptr;
}

/// Fills `options` from argv; returns -1 to go on, else the exit status.
int parseCommandLine(int argc, char **argv, Options &options) {
  bool sawInput = false;
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyPositional || arg == "-" || arg.empty() || arg[0] != '-') {
      if (sawInput)
        return usageError("more than one input file: '" + options.inputFile +
                          "' and '" + arg + "'");
      options.inputFile = arg;
      sawInput = true;
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      printUsage(outs());
      outs().flush();
      if (outs().has_error())
        return writeError("-", outs().error().message());
      return ExitSuccess;
    }
    std::string name = arg, value;
    bool hasInlineValue = false;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasInlineValue = true;
    }
    const OptionInfo *option = findOption(name);
    if (!option)
      return usageError("unknown option '" + arg + "'");
    if (option->valueName && !hasInlineValue) {
      if (i + 1 >= argc)
        return usageError("option '" + name + "' expects a value (" +
                          option->valueName + ")");
      value = argv[++i];
    } else if (!option->valueName && hasInlineValue) {
      return usageError("option '" + name + "' takes no value");
    }
    if (const char *problem = option->apply(options, value))
      return usageError("option '" + name + "': " + problem);
  }
  return -1;
}

/// Reads a whole file ("-" is standard input) into `out`.
bool readInput(const std::string &path, std::string &out) {
  FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    out.append(buffer, n);
  bool ok = !std::ferror(file);
  if (file != stdin)
    std::fclose(file);
  return ok;
}

void loadDialects(PelmoContext &ctx) {
  loadAllDialects(ctx);
  ctx.getOrLoadDialect<amdgpu::AMDGPUDialect>();
#ifdef PELMO_OPT_HAS_PELMOTESTDIALECT
  test::loadTestDialect(ctx);
#endif
}

/// A chunk of the input and the line its text starts on.
struct Chunk {
  StringRef text;
  unsigned firstLine;
};

/// Splits on lines that read `// -----` (surrounding blanks allowed); the
/// marker lines belong to no chunk.
std::vector<Chunk> splitInput(StringRef input) {
  std::vector<Chunk> chunks;
  size_t chunkStart = 0, pos = 0;
  unsigned line = 1, chunkLine = 1;
  while (pos <= input.size()) {
    size_t eol = input.find('\n', pos);
    size_t lineEnd = eol == StringRef::npos ? input.size() : eol;
    StringRef text = input.substr(pos, lineEnd - pos).trim();
    if (text == "// -----") {
      chunks.push_back({input.substr(chunkStart, pos - chunkStart), chunkLine});
      chunkStart = lineEnd + 1;
      chunkLine = line + 1;
    }
    if (eol == StringRef::npos)
      break;
    pos = eol + 1;
    ++line;
  }
  chunks.push_back({chunkStart <= input.size() ? input.substr(chunkStart)
                                               : StringRef(),
                    chunkLine});
  return chunks;
}

/// Parses, verifies and prints one chunk. Returns whether it succeeded; under
/// --verify-diagnostics success means the annotations were met exactly.
bool processChunk(PelmoContext &ctx, const Options &options,
                  StringRef bufferName, const Chunk &chunk, raw_ostream &os) {
  std::unique_ptr<SourceMgrDiagnosticVerifierHandler> verifier;
  std::unique_ptr<SourceMgrDiagnosticHandler> printer;
  if (options.verifyDiagnostics)
    verifier = std::make_unique<SourceMgrDiagnosticVerifierHandler>(
        &ctx, chunk.text, bufferName, chunk.firstLine, errs());
  else
    printer = std::make_unique<SourceMgrDiagnosticHandler>(&ctx, errs());

  OwningOpRef<ModuleOp> module =
      isBytecode(chunk.text)
          ? readBytecodeModule(chunk.text, &ctx, bufferName)
          : parseSourceString<ModuleOp>(chunk.text, &ctx, bufferName,
                                        chunk.firstLine);
  Operation *op = module ? module.get().getOperation() : nullptr;
  // Patterns are written for valid IR: their input is verified even under
  // --no-verify. They may break what verified; verify again after them.
  bool verifyInput = !options.noVerify || options.canonicalize;
  bool ok = op && (!verifyInput || succeeded(verify(op)));
  if (ok && options.canonicalize)
    ok = succeeded(canonicalize(op)) && (options.noVerify || succeeded(verify(op)));

  if (ok && options.emitBytecode) {
    BytecodeWriterConfig config;
    config.version = options.bytecodeVersion;
    ok = succeeded(writeBytecodeToFile(op, os, config));
  } else if (ok) {
    OpPrintingFlags flags;
    flags.printGenericOpForm(options.printGeneric)
        .printDebugInfo(options.printDebugInfo)
        .assumeVerified(!options.noVerify);
    op->print(os, flags);
    os << "\n";
  }
  if (verifier)
    return succeeded(verifier->verify());
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  // Past a file-size limit a write then fails with EFBIG, which is reported,
  // instead of the signal ending the run with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  int status = parseCommandLine(argc, argv, options);
  if (status >= 0)
    return status;
  if (options.emitBytecode && options.splitInputFile)
    return usageError(
        "--emit-bytecode cannot be combined with --split-input-file");

  std::string input;
  if (!readInput(options.inputFile, input))
    return usageError("cannot read input file '" + options.inputFile +
                      "': " + std::strerror(errno));

  // Opened before parsing, so that a path that cannot be written is bad
  // usage; the file named is replaced only when the run succeeds.
  std::error_code error;
  pelmo_opt::OutputFile output(options.outputFile, error);
  if (error)
    return usageError("cannot open output file '" + options.outputFile +
                      "': " + error.message());
  raw_ostream *os = &output.os();

  PelmoContext ctx;
  ctx.allowUnregisteredDialects(options.allowUnregistered);
  loadDialects(ctx);

  std::string bufferName = options.inputFile == "-" ? "<stdin>" : options.inputFile;
  std::vector<Chunk> chunks;
  // Bytecode is binary: it has no `// -----` lines to split on.
  if (options.splitInputFile && !isBytecode(input))
    chunks = splitInput(input);
  else
    chunks.push_back({StringRef(input), 1});

  bool ok = true;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i != 0)
      *os << "// -----\n";
    ok &= processChunk(ctx, options, bufferName, chunks[i], *os);
  }
  // A failed run keeps no file, but output lost on its way is still said.
  std::string reason;
  if (!(ok ? output.keep(reason) : output.written(reason)))
    return writeError(options.outputFile, reason);
  return ok ? ExitSuccess : ExitFailure;
}
