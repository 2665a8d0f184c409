//===- ModuleTextWriter.h - Writing the ops of a bench function -----------===//
//
// The bench modules are written in the printer's own form, so that printing
// gives the text back: one op per line, results numbered from %1 (the body
// starts with the constant %0).
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_BENCH_MODULETEXTWRITER_H
#define PELMO_BENCH_MODULETEXTWRITER_H

#include <cstdint>
#include <string>

namespace pelmo::bench {

/// Appends op lines to `text`, numbering the results.
class OpLineWriter {
public:
  explicit OpLineWriter(std::string &text) : text(text) {}

  /// `%N = rest`; the result becomes the previous one.
  void define(const std::string &rest) {
    previousResult = "%" + std::to_string(next++);
    text += "    " + previousResult + " = " + rest + "\n";
  }
  /// An op without results.
  void effect(const std::string &rest) { text += "    " + rest + "\n"; }
  /// The result defined last.
  const std::string &previous() const { return previousResult; }

private:
  std::string &text;
  int64_t next = 1;
  std::string previousResult;
};

} // namespace pelmo::bench

#endif // PELMO_BENCH_MODULETEXTWRITER_H
