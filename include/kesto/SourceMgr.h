//===- SourceMgr.h - Source buffers and positions ---------------*- C++ -*-===//
//
// Owns (or refers to) named text buffers and turns a pointer into one of
// them into a 1-based line and column, for diagnostics and locations.
// Buffer ids start at 1; 0 means "no buffer".
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_SOURCEMGR_H
#define KESTO_SOURCEMGR_H

#include "kesto/StringRef.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kesto {

class SourceMgr {
public:
  SourceMgr();
  SourceMgr(const SourceMgr &) = delete;
  SourceMgr &operator=(const SourceMgr &) = delete;
  ~SourceMgr();

  /// Takes `text` over; returns the new buffer's id.
  unsigned addBuffer(std::string text, StringRef name);
  /// Refers to `text`, which the caller keeps alive and unchanged.
  unsigned addBufferRef(StringRef text, StringRef name);
  /// Reads a file ("-" is standard input) into a new buffer. Returns 0 and
  /// sets `error` when it cannot be read.
  unsigned addFile(StringRef path, std::string &error);

  unsigned getNumBuffers() const { return unsigned(Buffers.size()); }
  StringRef getBufferText(unsigned id) const;
  StringRef getBufferName(unsigned id) const;

  /// The buffer holding `ptr` (its end included), or 0.
  unsigned findBufferContaining(const char *ptr) const;

  /// Line and column, both 1-based, of `ptr`; searches the buffers when
  /// `id` is 0. {0, 0} when `ptr` is in no buffer.
  std::pair<unsigned, unsigned> getLineAndColumn(const char *ptr, unsigned id = 0) const;
  std::pair<unsigned, unsigned> getLineAndColumnOfOffset(unsigned id, size_t offset) const;
  /// The text of a 1-based line, without its line terminator.
  StringRef getLineText(unsigned id, unsigned line) const;
  /// The pointer for a 1-based line and column, or null when out of range.
  const char *getPointer(unsigned id, unsigned line, unsigned column) const;

private:
  struct Buffer;
  const Buffer *getBuffer(unsigned id) const;
  const std::vector<size_t> &lineStarts(const Buffer &b) const;

  std::vector<std::unique_ptr<Buffer>> Buffers;
  mutable std::mutex LineTableMutex;
};

} // namespace kesto

#endif // KESTO_SOURCEMGR_H
