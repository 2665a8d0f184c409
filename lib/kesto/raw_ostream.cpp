//===- raw_ostream.cpp ----------------------------------------------------===//
#include "kesto/raw_ostream.h"
#include "kesto/SmallVector.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

using namespace kesto;

// The subclass part is already gone when this runs, so write_impl can no longer be reached and
// bytes still in the buffer would be lost.
raw_ostream::~raw_ostream() {
  assert(Cur == Start && "a subclass destructor must flush the buffer");
  if (OwnsBuffer)
    delete[] Start;
}

void raw_ostream::SetUnbuffered() {
  flush();
  if (OwnsBuffer)
    delete[] Start;
  Start = Cur = End = nullptr;
  // Deleting the null Start is harmless. allocateBuffer does not set this flag, so it has to be
  // true already when a buffer is allocated later.
  OwnsBuffer = true;
  Unbuffered = true;
}

// The caller keeps ownership of `buffer` and must keep it alive while the stream uses it. Bytes
// pending in the old buffer are written out first, which preserves their order.
void raw_ostream::SetBuffer(char *buffer, size_t size) {
  flush();
  if (OwnsBuffer)
    delete[] Start;
  Start = Cur = buffer;
  End = buffer + size;
  OwnsBuffer = false;
  Unbuffered = false;
}

void raw_ostream::allocateBuffer() {
  size_t size = preferred_buffer_size();
  Start = Cur = new char[size];
  End = Start + size;
}

void raw_ostream::flushNonEmpty() {
  size_t n = Cur - Start;
  // Reset first: write_impl may call back into tell().
  Cur = Start;
  // The bytes still lie at Start, where new output would overwrite them, so write_impl has to
  // consume them before anything else is written to this stream.
  write_impl(Start, n);
}

raw_ostream &raw_ostream::write(unsigned char c) {
  char ch = static_cast<char>(c);
  return write(&ch, 1);
}

// With a capacity of 8 and 5 bytes pending, writing 20 copies 3, flushes 8 and passes the other 17
// straight to write_impl. Writing 6 copies 3, flushes 8 and leaves 3 buffered.
raw_ostream &raw_ostream::write(const char *data, size_t size) {
  if (size == 0)
    return *this;
  if (Unbuffered) {
    write_impl(data, size);
    return *this;
  }
  if (!Start)
    allocateBuffer();
  size_t room = End - Cur;
  // An exact fit leaves the buffer full but unflushed; the next non-empty write then finds no room
  // and flushes first.
  if (size <= room) {
    std::memcpy(Cur, data, size);
    Cur += size;
    return *this;
  }
  // Fill the buffer, flush, then pass large remainders straight through.
  std::memcpy(Cur, data, room);
  Cur += room;
  data += room;
  size -= room;
  flushNonEmpty();
  size_t capacity = End - Start;
  if (size >= capacity) {
    write_impl(data, size);
    return *this;
  }
  std::memcpy(Cur, data, size);
  Cur += size;
  return *this;
}

raw_ostream &raw_ostream::indent(unsigned n) {
  static const char spaces[] = "                                        ";
  constexpr unsigned chunk = sizeof(spaces) - 1;
  while (n > chunk) {
    write(spaces, chunk);
    n -= chunk;
  }
  return write(spaces, n);
}

// The longest 64-bit decimal, sign included, is 20 characters.
static constexpr size_t kMaxDecimalLength = 20;

// "00" to "99": decimals are written two digits at a time.
static constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";

// Zero counts as one digit. For 1234567 the first round leaves 123 with length 5, and the second
// returns 5 + 2 = 7.
static unsigned decimalLength(unsigned long long v) {
  unsigned length = 1;
  for (;;) {
    if (v < 10)
      return length;
    if (v < 100)
      return length + 1;
    if (v < 1000)
      return length + 2;
    if (v < 10000)
      return length + 3;
    v /= 10000;
    length += 4;
  }
}

/// Writes the `length` digits of `v` from `out` on. Instantiated for 32 bits
/// too, where dividing is cheaper: most numbers printed are small.
template <typename UInt> static void writeDecimal(UInt v, char *out, unsigned length) {
  // Digits are filled in from the end, so `length` must be the exact digit count. 12345 stores
  // "45", then "23", then the single "1".
  char *p = out + length;
  while (v >= 100) {
    unsigned pair = unsigned(v % 100) * 2;
    v /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  // One or two digits remain. A pair lookup for a single digit would store a leading zero in front
  // of `out`.
  if (v >= 10) {
    p[-1] = kDigitPairs[v * 2 + 1];
    p[-2] = kDigitPairs[v * 2];
  } else {
    p[-1] = char('0' + v);
  }
}

raw_ostream &raw_ostream::writeSigned(long long v) {
  if (v >= 0)
    return writeUnsigned((unsigned long long)v);
  *this << '-';
  // Negated in unsigned arithmetic, which also holds the most negative value.
  return writeUnsigned(0ull - (unsigned long long)v);
}

raw_ostream &raw_ostream::writeUnsigned(unsigned long long v) {
  unsigned length = decimalLength(v);
  char buf[kMaxDecimalLength];
  // With room, the digits go straight into the buffer.
  char *out = size_t(End - Cur) >= length ? Cur : buf;
  if (v <= 0xFFFFFFFFull)
    writeDecimal(uint32_t(v), out, length);
  else
    writeDecimal(v, out, length);
  // Without a buffer, or with too little room, write does the allocating, flushing or direct
  // output.
  if (out == buf)
    return write(buf, length);
  Cur += length;
  return *this;
}

raw_ostream &raw_ostream::write_hex(unsigned long long v) {
  char buf[20];
  // A 64-bit value has at most 16 hex digits, so the conversion cannot run out of space.
  auto r = std::to_chars(buf, buf + sizeof(buf), v, 16);
  return write(buf, r.ptr - buf);
}

raw_ostream &raw_ostream::operator<<(double v) {
  char buf[40];
  // This overload gives the shortest text that reads back as the same double, such as "0.1", and
  // it fits in the array.
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return write(buf, r.ptr - buf);
}

raw_ostream &raw_ostream::operator<<(const void *p) {
  *this << "0x";
  return write_hex(reinterpret_cast<uintptr_t>(p));
}

//===----------------------------------------------------------------------===//

raw_string_ostream::~raw_string_ostream() = default;

void raw_string_ostream::write_impl(const char *data, size_t size) {
  OS.append(data, size);
}

// Being unbuffered, the stream appends each write to the vector at once, so str() needs no flush.
raw_svector_ostream::raw_svector_ostream(SmallVectorImpl<char> &v)
    : raw_ostream(true), OS(v) {}
raw_svector_ostream::~raw_svector_ostream() = default;

StringRef raw_svector_ostream::str() const { return StringRef(OS.data(), OS.size()); }

void raw_svector_ostream::write_impl(const char *data, size_t size) {
  OS.append(data, data + size);
}

// Characters the vector held before the stream was attached count too.
uint64_t raw_svector_ostream::current_pos() const { return OS.size(); }

raw_null_ostream::~raw_null_ostream() = default;

//===----------------------------------------------------------------------===//

raw_fd_ostream::raw_fd_ostream(int fd, bool shouldClose, bool unbuffered)
    : raw_ostream(unbuffered), FD(fd), ShouldClose(shouldClose) {}

raw_fd_ostream::raw_fd_ostream(StringRef path, std::error_code &ec)
    : raw_ostream(false), FD(-1), ShouldClose(false) {
  ec = std::error_code();
  if (path == "-") {
    FD = STDOUT_FILENO;
    return;
  }
  std::string name = path.str();
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // FD stays -1 after a failed open, so later writes are dropped.
    ec = std::error_code(errno, std::generic_category());
    EC = ec;
    return;
  }
  FD = fd;
  ShouldClose = true;
}

raw_fd_ostream::~raw_fd_ostream() {
  // The flush has to happen here, while write_impl still resolves to this class and the descriptor
  // is open.
  flush();
  if (FD >= 0 && ShouldClose)
    ::close(FD);
}

void raw_fd_ostream::close() {
  if (FD < 0)
    return;
  flush();
  // The descriptor is closed before EC is tested, so an earlier write error does not keep it open,
  // and that first error is retained.
  if (ShouldClose && ::close(FD) != 0 && !EC)
    EC = std::error_code(errno, std::generic_category());
  FD = -1;
}

void raw_fd_ostream::write_impl(const char *data, size_t size) {
  // The position also advances for bytes that are dropped after an error.
  Pos += size;
  if (FD < 0 || EC)
    return;
  while (size) {
    ssize_t n = ::write(FD, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      if (!EC)
        EC = std::error_code(errno, std::generic_category());
      return;
    }
    // The system may take only part of the data: if 60 of 100 bytes go out, the next round offers
    // the other 40.
    data += n;
    size -= n;
  }
}

raw_fd_ostream &kesto::outs() {
  static raw_fd_ostream stream(STDOUT_FILENO, false, false);
  return stream;
}

raw_ostream &kesto::errs() {
  // Unbuffered, so each message reaches the descriptor without a flush.
  static raw_fd_ostream stream(STDERR_FILENO, false, true);
  return stream;
}

raw_ostream &kesto::nulls() {
  static raw_null_ostream stream;
  return stream;
}
