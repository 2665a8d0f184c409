//===- BytecodeTables.cpp - Fixed tables of the bytecode format -----------===//

#include "BytecodeTables.h"
#include "pelmo/IR/BuiltinTypes.h"

using namespace pelmo;

namespace {
// One row serves both directions: typeID is matched to turn a type into its position, and get
// rebuilds the type from that position.
struct FloatTypeEntry {
  TypeID typeID;
  Type (*get)(PelmoContext *);
};

template <typename T> FloatTypeEntry entry() {
  // The lambda captures nothing, so it converts to a plain function pointer; its declared return
  // type turns what T::get yields into the base Type.
  return {TypeID::get<T>(),
          [](PelmoContext *ctx) -> Type { return T::get(ctx); }};
}

/// Append only: a position, once written to a file, keeps its type.
const FloatTypeEntry *getFloatTable(size_t &size) {
  static const FloatTypeEntry table[] = {
      entry<Float16Type>(),        entry<BFloat16Type>(),
      entry<Float32Type>(),        entry<Float64Type>(),
      entry<Float128Type>(),       entry<FloatTF32Type>(),
      entry<Float8E5M2Type>(),     entry<Float8E4M3Type>(),
      entry<Float8E4M3FNType>(),   entry<Float8E5M2FNUZType>(),
      entry<Float8E4M3FNUZType>(), entry<Float8E4M3B11FNUZType>(),
      entry<Float8E3M4Type>(),     entry<Float8E8M0FNUType>(),
      entry<Float6E2M3FNType>(),   entry<Float6E3M2FNType>(),
      entry<Float4E2M1FNType>(),
  };
  size = sizeof(table) / sizeof(table[0]);
  return table;
}
} // namespace

std::optional<unsigned> bytecode::getFloatTypeKind(Type type) {
  if (!isa<FloatType>(type))
    return std::nullopt;
  size_t size;
  const FloatTypeEntry *table = getFloatTable(size);
  for (size_t i = 0; i < size; ++i)
    if (table[i].typeID == type.getTypeID())
      return static_cast<unsigned>(i);
  // A float type without a row also ends here, so passing the isa check does not guarantee a
  // position.
  return std::nullopt;
}

Type bytecode::getFloatTypeForKind(PelmoContext *context, uint64_t kind) {
  size_t size;
  const FloatTypeEntry *table = getFloatTable(size);
  // Checked at full 64-bit width before indexing: with 17 rows, kind 16 gives Float4E2M1FNType and
  // 17 gives null.
  if (kind >= size)
    return Type();
  return table[kind].get(context);
}
