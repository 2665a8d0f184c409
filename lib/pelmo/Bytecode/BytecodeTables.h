//===- BytecodeTables.h - Fixed tables of the bytecode format ---*- C++ -*-===//

#ifndef PELMO_LIB_BYTECODE_BYTECODETABLES_H
#define PELMO_LIB_BYTECODE_BYTECODETABLES_H

#include "pelmo/IR/Types.h"

#include <optional>

namespace pelmo {
namespace bytecode {

/// The position of a builtin float type in the format's float table. New
/// float types are only ever appended, so that old files keep their meaning.
std::optional<unsigned> getFloatTypeKind(Type type);
/// The float type at `kind`, or null for a position the table lacks.
Type getFloatTypeForKind(PelmoContext *context, uint64_t kind);

} // namespace bytecode
} // namespace pelmo

#endif // PELMO_LIB_BYTECODE_BYTECODETABLES_H
