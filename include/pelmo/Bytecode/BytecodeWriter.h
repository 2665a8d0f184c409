//===- BytecodeWriter.h - Writing IR as bytecode ----------------*- C++ -*-===//

#ifndef PELMO_BYTECODE_BYTECODEWRITER_H
#define PELMO_BYTECODE_BYTECODEWRITER_H

#include "pelmo/Bytecode/BytecodeImplementation.h"
#include "pelmo/IR/Support.h"

namespace pelmo {
class Operation;

struct BytecodeWriterConfig {
  /// The version to write: any from bytecode::kMinSupportedVersion up to
  /// bytecode::kCurrentVersion.
  int64_t version = bytecode::kCurrentVersion;
};

/// Writes `op` (usually a module) and everything nested in it. Fails, with
/// a diagnostic and nothing written, when the version is not supported or
/// when an op inside uses a value or a block from outside `op`.
LogicalResult writeBytecodeToFile(Operation *op, raw_ostream &os,
                                  const BytecodeWriterConfig &config = {});

} // namespace pelmo

#endif // PELMO_BYTECODE_BYTECODEWRITER_H
