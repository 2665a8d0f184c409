//===- OutputFile.cpp - An output file replaced only on success -----------===//

#include "OutputFile.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace pelmo_opt;

namespace {
/// The mode a file created by open(path, O_CREAT, 0666) would get.
mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

/// The path of the file `path` names, links followed. A link to nothing yet
/// gives the path it points to, where a new file is made as open(O_CREAT)
/// would: the link itself is never replaced. Empty when what `path` names
/// has no path of its own (a pipe, a socket or a deleted file reached
/// through /proc/self/fd).
std::string resolveLinks(const std::string &path) {
  if (char *resolved = ::realpath(path.c_str(), nullptr)) {
    std::string result = resolved;
    std::free(resolved);
    return result;
  }
  struct stat named;
  if (::stat(path.c_str(), &named) == 0)
    return std::string();
  std::string current = path;
  // As many links as the kernel follows in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat entry;
    if (::lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode))
      return current;
    std::vector<char> target(PATH_MAX + 1);
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size())
      return current;
    std::string next(target.data(), size_t(length));
    if (next.empty())
      return current;
    size_t slash = current.rfind('/');
    if (next[0] == '/' || slash == std::string::npos)
      current = next;
    else
      current = current.substr(0, slash + 1) + next;
  }
  return current;
}

/// Opens a device, FIFO or socket for writing, as it is: no creating, no
/// truncating. What standard output or error already has open is written
/// through their descriptor, since a socket cannot be opened by its name
/// (`-o /dev/stdout` under a service manager).
int openInPlace(const std::string &target, const struct stat &named) {
  for (int standard : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat opened;
    if (::fstat(standard, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
  }
  int fd;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

//===----------------------------------------------------------------------===//
// Removing the temporary file when a signal ends the run
//===----------------------------------------------------------------------===//

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// The temporary file a signal handler removes, or null. It is set once the
/// file exists and cleared before the file is renamed or removed, with the
/// signals blocked in between, so the handler never removes a file it does
/// not own.
std::atomic<const char *> pendingTemporary{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free,
              "the signal handler reads the pointer");

extern "C" void removeTemporaryAndRaise(int signo) {
  if (const char *temporary = pendingTemporary.load())
    ::unlink(temporary);
  // SA_RESETHAND put the default action back: raised again, the signal ends
  // the process with it once this handler returns.
  ::raise(signo);
}

void installCleanupHandlers() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  for (int signo : kCleanupSignals) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signo, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndRaise;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals)
      sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signo, &action, nullptr);
  }
}

/// Holds off the cleanup signals while the temporary file and the handler's
/// pointer to it change together.
class CleanupSignalsBlocked {
public:
  CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signo : kCleanupSignals)
      sigaddset(&blocked, signo);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  }
  ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked &) = delete;
  CleanupSignalsBlocked &operator=(const CleanupSignalsBlocked &) = delete;

private:
  sigset_t previous;
};
} // namespace

OutputFile::OutputFile(std::string outputPath, std::error_code &error)
    : path(std::move(outputPath)) {
  error.clear();
  if (path == "-")
    return;
  // A link is followed, so that the file it names is the one replaced.
  std::string target = resolveLinks(path);
  bool hasPath = !target.empty();
  if (!hasPath)
    target = path;
  struct stat existing;
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || !hasPath)) {
    int fd = openInPlace(target, existing);
    if (fd < 0) {
      error = lastError();
      return;
    }
    struct stat opened;
    if (!hasPath || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      path = target;
      file = std::make_unique<kesto::raw_fd_ostream>(fd, /*shouldClose=*/true);
      return;
    }
    // A regular file took its place meanwhile: that one is replaced whole.
    ::close(fd);
    exists = ::stat(target.c_str(), &existing) == 0;
  }

  installCleanupHandlers();
  std::string pattern = target + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd;
  {
    CleanupSignalsBlocked blocked;
    fd = ::mkstemp(name.data());
    if (fd < 0) {
      error = lastError();
      return;
    }
    temporaryPath = name.data();
    assert(!pendingTemporary && "one temporary output file at a time");
    pendingTemporary = temporaryPath.c_str();
  }
  path = target;
  // mkstemp makes the file private; give it the mode the file has, or the
  // mode a newly created file would have.
  mode_t mode = exists ? existing.st_mode & 07777 : newFileMode();
  if (::fchmod(fd, mode) != 0) {
    error = lastError();
    ::close(fd);
    removeTemporary();
    return;
  }
  file = std::make_unique<kesto::raw_fd_ostream>(fd, /*shouldClose=*/true);
}

OutputFile::~OutputFile() {
  if (temporaryPath.empty())
    return;
  file.reset();
  removeTemporary();
}

void OutputFile::removeTemporary() {
  CleanupSignalsBlocked blocked;
  pendingTemporary = nullptr;
  ::unlink(temporaryPath.c_str());
  temporaryPath.clear();
}

kesto::raw_fd_ostream &OutputFile::stream() {
  if (file)
    return *file;
  return kesto::outs();
}

kesto::raw_ostream &OutputFile::os() { return stream(); }

bool OutputFile::written(std::string &reason) {
  kesto::raw_fd_ostream &out = stream();
  out.flush();
  if (!out.has_error())
    return true;
  reason = out.error().message();
  return false;
}

bool OutputFile::keep(std::string &reason) {
  if (file)
    file->close();
  if (!written(reason))
    return false;
  if (temporaryPath.empty())
    return true;
  CleanupSignalsBlocked blocked;
  if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    reason = lastError().message();
    return false;
  }
  pendingTemporary = nullptr;
  temporaryPath.clear();
  return true;
}
