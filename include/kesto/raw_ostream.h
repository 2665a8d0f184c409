//===- raw_ostream.h - Fast output streams ----------------------*- C++ -*-===//
//
// A small, fast alternative to std::ostream: no locales, no formatting state.
// Subclasses implement write_impl(); the base class buffers (unless told not
// to) and formats numbers.
//
//===----------------------------------------------------------------------===//
#ifndef KESTO_RAW_OSTREAM_H
#define KESTO_RAW_OSTREAM_H

#include "kesto/StringRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace kesto {

template <typename T> class SmallVectorImpl;

class raw_ostream {
public:
  explicit raw_ostream(bool unbuffered = false)
      : Unbuffered(unbuffered) {}
  raw_ostream(const raw_ostream &) = delete;
  raw_ostream &operator=(const raw_ostream &) = delete;
  /// Subclasses must flush in their own destructor: write_impl is gone here.
  virtual ~raw_ostream();

  /// Number of bytes written to this stream so far, buffered ones included.
  uint64_t tell() const { return current_pos() + (Cur - Start); }

  void flush() {
    if (Cur != Start)
      flushNonEmpty();
  }

  raw_ostream &operator<<(char c) {
    if (Cur >= End)
      return write(static_cast<unsigned char>(c));
    *Cur++ = c;
    return *this;
  }
  raw_ostream &operator<<(unsigned char c) { return *this << static_cast<char>(c); }
  raw_ostream &operator<<(signed char c) { return *this << static_cast<char>(c); }
  raw_ostream &operator<<(StringRef s) {
    size_t n = s.size();
    if (n > size_t(End - Cur))
      return write(s.data(), n);
    if (n) {
      std::memcpy(Cur, s.data(), n);
      Cur += n;
    }
    return *this;
  }
  raw_ostream &operator<<(const char *s) { return *this << StringRef(s); }
  raw_ostream &operator<<(const std::string &s) { return *this << StringRef(s); }
  raw_ostream &operator<<(std::string_view s) { return *this << StringRef(s); }
  raw_ostream &operator<<(int v) { return writeSigned(v); }
  raw_ostream &operator<<(long v) { return writeSigned(v); }
  raw_ostream &operator<<(long long v) { return writeSigned(v); }
  raw_ostream &operator<<(unsigned v) { return writeUnsigned(v); }
  raw_ostream &operator<<(unsigned long v) { return writeUnsigned(v); }
  raw_ostream &operator<<(unsigned long long v) { return writeUnsigned(v); }
  /// Shortest text that reads back to the same double.
  raw_ostream &operator<<(double v);
  /// Pointers print in hex with a 0x prefix.
  raw_ostream &operator<<(const void *p);
  /// Say what a bool should look like: `(b ? "true" : "false")` or `int(b)`.
  raw_ostream &operator<<(bool) = delete;

  raw_ostream &write(unsigned char c);
  raw_ostream &write(const char *data, size_t size);
  /// Writes `n` spaces.
  raw_ostream &indent(unsigned n);
  /// Writes `v` in lower-case hex without a prefix.
  raw_ostream &write_hex(unsigned long long v);

  /// Output goes straight to write_impl from now on.
  void SetUnbuffered();
  bool isBuffered() const { return !Unbuffered; }

protected:
  /// Buffers in `buffer`, which the caller owns and keeps alive as long as
  /// the stream uses it, from now on.
  void SetBuffer(char *buffer, size_t size);

  /// Writes raw bytes to the underlying sink.
  virtual void write_impl(const char *data, size_t size) = 0;
  /// Bytes already passed to write_impl.
  virtual uint64_t current_pos() const = 0;
  virtual size_t preferred_buffer_size() const { return 4096; }

private:
  raw_ostream &writeSigned(long long v);
  raw_ostream &writeUnsigned(unsigned long long v);
  void flushNonEmpty();
  void allocateBuffer();

  char *Start = nullptr, *Cur = nullptr, *End = nullptr;
  bool Unbuffered;
  bool OwnsBuffer = true;
};

/// Appends to a std::string. Unbuffered: the string is current at all times.
class raw_string_ostream : public raw_ostream {
public:
  explicit raw_string_ostream(std::string &s) : raw_ostream(true), OS(s) {}
  ~raw_string_ostream() override;
  std::string &str() { return OS; }

private:
  void write_impl(const char *data, size_t size) override;
  uint64_t current_pos() const override { return OS.size(); }
  std::string &OS;
};

/// Appends to a SmallVector<char>. Unbuffered like raw_string_ostream.
class raw_svector_ostream : public raw_ostream {
public:
  explicit raw_svector_ostream(SmallVectorImpl<char> &v);
  ~raw_svector_ostream() override;
  StringRef str() const;

private:
  void write_impl(const char *data, size_t size) override;
  uint64_t current_pos() const override;
  SmallVectorImpl<char> &OS;
};

/// Writes to a file descriptor.
class raw_fd_ostream : public raw_ostream {
public:
  /// Takes over `fd`; closes it on destruction only if `shouldClose`.
  raw_fd_ostream(int fd, bool shouldClose, bool unbuffered = false);
  /// Creates or truncates `path` ("-" is standard output). On failure `ec`
  /// is set and the stream discards everything.
  raw_fd_ostream(StringRef path, std::error_code &ec);
  ~raw_fd_ostream() override;

  void close();
  /// First write or close error, if any. Output after it is discarded: what
  /// reached the file already has a gap.
  std::error_code error() const { return EC; }
  bool has_error() const { return bool(EC); }
  int getFD() const { return FD; }

private:
  void write_impl(const char *data, size_t size) override;
  uint64_t current_pos() const override { return Pos; }

  int FD;
  bool ShouldClose;
  uint64_t Pos = 0;
  std::error_code EC;
};

/// Gathers writes in a buffer of its own, of `Size` bytes, and passes them on
/// to `target` in chunks, so that a run of small writes to an unbuffered
/// stream (a string, standard error) costs the target one write per chunk.
/// Flushes when it goes away; tell() counts on from the target's position.
template <size_t Size = 4096> class raw_buffering_ostream : public raw_ostream {
public:
  explicit raw_buffering_ostream(raw_ostream &target) : Target(target) {
    SetBuffer(Storage, sizeof(Storage));
  }
  ~raw_buffering_ostream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override { Target.write(data, size); }
  uint64_t current_pos() const override { return Target.tell(); }

  raw_ostream &Target;
  char Storage[Size];
};

/// Discards everything.
class raw_null_ostream : public raw_ostream {
public:
  raw_null_ostream() : raw_ostream(true) {}
  ~raw_null_ostream() override;

private:
  void write_impl(const char *, size_t size) override { Pos += size; }
  uint64_t current_pos() const override { return Pos; }
  uint64_t Pos = 0;
};

/// Standard output, buffered; flushed at exit. A tool that must not report
/// success over lost output flushes it and asks error() before it exits.
raw_fd_ostream &outs();
/// Standard error, unbuffered.
raw_ostream &errs();
/// A stream that discards its input.
raw_ostream &nulls();

} // namespace kesto

#endif // KESTO_RAW_OSTREAM_H
