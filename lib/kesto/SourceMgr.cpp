//===- SourceMgr.cpp ------------------------------------------------------===//
#include "kesto/SourceMgr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace kesto;

// Keeps source texts under ids that start at 1 and translates between pointers, offsets and line
// and column pairs. Adding a text appends a heap-allocated Buffer and hands back its id, while 0
// stands for a failed load or no buffer. Position queries look the buffer up, then share its table
// of line starts, which is built under a mutex. Lines and columns count from 1, and columns count
// bytes.
struct SourceMgr::Buffer {
  // Stays empty for a buffer added by reference; otherwise it holds the characters that text
  // views.
  std::string owned;
  StringRef text;
  std::string name;
  // Offsets of line starts, built on first position query: most buffers
  // never produce a diagnostic.
  mutable std::vector<size_t> lines;
  mutable bool linesBuilt = false;
};

SourceMgr::SourceMgr() = default;
SourceMgr::~SourceMgr() = default;

unsigned SourceMgr::addBuffer(std::string text, StringRef name) {
  auto b = std::make_unique<Buffer>();
  b->owned = std::move(text);
  // The view must be taken after the move: a short string may store its characters inline, so a
  // view of the parameter would dangle. The Buffer stays at its heap address when Buffers grows.
  b->text = b->owned;
  b->name = name.str();
  Buffers.push_back(std::move(b));
  return getNumBuffers();
}

// The characters are not copied, so the caller must keep them alive for as long as this manager
// may use them.
unsigned SourceMgr::addBufferRef(StringRef text, StringRef name) {
  auto b = std::make_unique<Buffer>();
  b->text = text;
  b->name = name.str();
  Buffers.push_back(std::move(b));
  return getNumBuffers();
}

unsigned SourceMgr::addFile(StringRef path, std::string &error) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    std::string name = path.str();
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "could not open '" + name + "': " + std::strerror(errno);
      return 0;
    }
  }
  std::string text;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // The message is built before the close, which may change errno.
      error = "could not read '" + path.str() + "': " + std::strerror(errno);
      if (fd != STDIN_FILENO)
        ::close(fd);
      return 0;
    }
    text.append(chunk, size_t(n));
  }
  if (fd != STDIN_FILENO)
    ::close(fd);
  return addBuffer(std::move(text), path == "-" ? StringRef("<stdin>") : path);
}

const SourceMgr::Buffer *SourceMgr::getBuffer(unsigned id) const {
  if (id == 0 || id > Buffers.size())
    return nullptr;
  return Buffers[id - 1].get();
}

StringRef SourceMgr::getBufferText(unsigned id) const {
  const Buffer *b = getBuffer(id);
  return b ? b->text : StringRef();
}

StringRef SourceMgr::getBufferName(unsigned id) const {
  const Buffer *b = getBuffer(id);
  return b ? StringRef(b->name) : StringRef();
}

unsigned SourceMgr::findBufferContaining(const char *ptr) const {
  for (unsigned i = 0; i < Buffers.size(); ++i) {
    StringRef t = Buffers[i]->text;
    // The end itself counts as inside, so a position at the end of the input still finds its
    // buffer.
    if (ptr >= t.begin() && ptr <= t.end())
      return i + 1;
  }
  return 0;
}

// Callers use the reference after the lock is released, which works because the table does not
// change once linesBuilt is set.
const std::vector<size_t> &SourceMgr::lineStarts(const Buffer &b) const {
  std::lock_guard<std::mutex> lock(LineTableMutex);
  if (!b.linesBuilt) {
    b.lines.push_back(0);
    const char *begin = b.text.data(), *end = begin + b.text.size();
    for (const char *p = begin; p != end;) {
      const void *nl = std::memchr(p, '\n', size_t(end - p));
      if (!nl)
        break;
      p = static_cast<const char *>(nl) + 1;
      b.lines.push_back(size_t(p - begin));
    }
    b.linesBuilt = true;
  }
  return b.lines;
}

std::pair<unsigned, unsigned> SourceMgr::getLineAndColumnOfOffset(unsigned id,
                                                                  size_t offset) const {
  const Buffer *b = getBuffer(id);
  if (!b || offset > b->text.size())
    return {0, 0};
  const std::vector<size_t> &lines = lineStarts(*b);
  // The last line start at or before the offset.
  auto it = std::upper_bound(lines.begin(), lines.end(), offset);
  size_t line = size_t(it - lines.begin());
  return {unsigned(line), unsigned(offset - lines[line - 1] + 1)};
}

std::pair<unsigned, unsigned> SourceMgr::getLineAndColumn(const char *ptr, unsigned id) const {
  if (id == 0)
    id = findBufferContaining(ptr);
  const Buffer *b = getBuffer(id);
  if (!b || ptr < b->text.begin() || ptr > b->text.end())
    return {0, 0};
  return getLineAndColumnOfOffset(id, size_t(ptr - b->text.begin()));
}

StringRef SourceMgr::getLineText(unsigned id, unsigned line) const {
  const Buffer *b = getBuffer(id);
  if (!b || line == 0)
    return StringRef();
  const std::vector<size_t> &lines = lineStarts(*b);
  if (line > lines.size())
    return StringRef();
  size_t start = lines[line - 1];
  // The next line's start less 1 is the newline, which is left out; the last line runs to the end
  // of the text.
  size_t end = line < lines.size() ? lines[line] - 1 : b->text.size();
  StringRef text = b->text.slice(start, end);
  if (text.ends_with("\r"))
    text = text.drop_back();
  return text;
}

const char *SourceMgr::getPointer(unsigned id, unsigned line, unsigned column) const {
  const Buffer *b = getBuffer(id);
  if (!b || line == 0 || column == 0)
    return nullptr;
  const std::vector<size_t> &lines = lineStarts(*b);
  if (line > lines.size())
    return nullptr;
  size_t lineEnd = line < lines.size() ? lines[line] - 1 : b->text.size();
  size_t offset = lines[line - 1] + column - 1;
  if (offset > lineEnd)
    return nullptr;
  return b->text.data() + offset;
}
