//===- BuiltinDialect.h - The "builtin" dialect -----------------*- C++ -*-===//
//
// Loaded by every context at construction. Owns the builtin types,
// attributes and locations, and the module op (registered by
// registerBuiltinOperations, which lives with the builtin ops).
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_BUILTINDIALECT_H
#define PELMO_IR_BUILTINDIALECT_H

#include "pelmo/IR/Dialect.h"

namespace pelmo {

class BuiltinDialect : public Dialect {
public:
  explicit BuiltinDialect(PelmoContext *ctx);
  ~BuiltinDialect() override;

  static constexpr StringRef getDialectNamespace() { return "builtin"; }

private:
  void initialize();
  void registerTypes();
  void registerAttributes();
  void registerLocations();

  friend void registerBuiltinOperations(BuiltinDialect &dialect);
};

/// Registers the builtin ops (builtin.module) with the dialect; defined
/// with the ops themselves.
void registerBuiltinOperations(BuiltinDialect &dialect);

} // namespace pelmo

PELMO_DECLARE_EXPLICIT_TYPE_ID(pelmo::BuiltinDialect)

#endif // PELMO_IR_BUILTINDIALECT_H
