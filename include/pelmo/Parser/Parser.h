//===- Parser.h - Entry points of the textual IR parser -----------*- C++ -*-===//
//
// Parse IR text into a context. Errors are reported through the context's
// diagnostic engine with FileLineColLoc locations (buffer name, line,
// column); the source text must stay alive only while a call runs.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_PARSER_PARSER_H
#define PELMO_PARSER_PARSER_H

#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/Support.h"

#include <type_traits>

namespace pelmo {

class Attribute;
class Block;
class PelmoContext;
class Type;

/// Parse the top-level ops of `source` and append them to `block`. Line 1
/// of `source` is reported as line `firstLine` (for chunks of a split
/// file). On failure `block` is left as it was.
LogicalResult parseSourceString(StringRef source, Block *block,
                                PelmoContext *context,
                                StringRef bufferName = "<string>",
                                unsigned firstLine = 1);

namespace detail {
OwningOpRef<ModuleOp> parseSourceStringToModule(StringRef source,
                                                PelmoContext *context,
                                                StringRef bufferName,
                                                unsigned firstLine);
} // namespace detail

/// Parse `source` into a module: the input itself when it is a single
/// `builtin.module`, else an implicit module holding the top-level ops.
/// Null on failure.
template <typename ContainerOpT = ModuleOp>
OwningOpRef<ContainerOpT> parseSourceString(StringRef source,
                                            PelmoContext *context,
                                            StringRef bufferName = "<string>",
                                            unsigned firstLine = 1) {
  static_assert(std::is_same<ContainerOpT, ModuleOp>::value,
                "only builtin.module is supported as a container");
  return detail::parseSourceStringToModule(source, context, bufferName,
                                           firstLine);
}

/// Parse the whole of `text` as one type or attribute; trailing text is an
/// error. Null on failure (with a diagnostic at "<string>" locations).
Type parseType(StringRef text, PelmoContext *context);
Attribute parseAttribute(StringRef text, PelmoContext *context);

/// As above, reporting how much of `text` was read in `numRead` instead of
/// failing on trailing text.
Type parseType(StringRef text, PelmoContext *context, size_t &numRead);
Attribute parseAttribute(StringRef text, PelmoContext *context,
                         size_t &numRead);

} // namespace pelmo

#endif // PELMO_PARSER_PARSER_H
