//===- BytecodeReader.h - Reading IR from bytecode --------------*- C++ -*-===//

#ifndef PELMO_BYTECODE_BYTECODEREADER_H
#define PELMO_BYTECODE_BYTECODEREADER_H

#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/Support.h"

namespace pelmo {
class Block;
class PelmoContext;

/// True when `buffer` starts with the bytecode magic number. Text never
/// does: the magic's first byte cannot start a UTF-8 character.
bool isBytecode(StringRef buffer);

/// Reads the top-level ops of a bytecode file and appends them to `into`.
/// Malformed input is reported through the context's diagnostic engine, at
/// a location naming `bufferName`, and leaves `into` as it was.
LogicalResult readBytecodeFile(StringRef buffer, Block *into,
                               PelmoContext *context,
                               StringRef bufferName = "<bytecode>");
LogicalResult readBytecodeFile(ArrayRef<char> buffer, Block *into,
                               PelmoContext *context,
                               StringRef bufferName = "<bytecode>");

/// Reads a bytecode file as one module: its single top-level builtin.module,
/// or a new module around its top-level ops. Null (after the diagnostics)
/// when the input is malformed.
OwningOpRef<ModuleOp> readBytecodeModule(StringRef buffer,
                                         PelmoContext *context,
                                         StringRef bufferName = "<bytecode>");

} // namespace pelmo

#endif // PELMO_BYTECODE_BYTECODEREADER_H
