//===- OutputFile.cpp - An output file replaced only on success -----------===//

#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
} // namespace

OutputFile::OutputFile(std::string outputPath, std::error_code &error)
    : path(std::move(outputPath)) {
  error.clear();
  if (path == "-")
    return;
  // A link is followed, so that the file it names is the one replaced.
  std::string target = path;
  if (char *resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  std::string pattern = target + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return;
  }
  temporaryPath = name.data();
  path = target;
  // mkstemp makes the file private; give it the mode the file has, or the
  // mode a newly created file would have.
  struct stat existing;
  mode_t mode = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
  if (::fchmod(fd, mode) != 0) {
    error = std::error_code(errno, std::generic_category());
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
    return;
  }
  file = std::make_unique<kesto::raw_fd_ostream>(fd, /*shouldClose=*/true);
}

OutputFile::~OutputFile() {
  if (temporaryPath.empty())
    return;
  file.reset();
  ::unlink(temporaryPath.c_str());
}

kesto::raw_ostream &OutputFile::os() {
  if (file)
    return *file;
  return kesto::outs();
}

bool OutputFile::keep(std::string &reason) {
  if (!file) {
    kesto::outs().flush();
    return true;
  }
  file->close();
  if (file->has_error()) {
    reason = file->error().message();
    return false;
  }
  if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    reason = std::error_code(errno, std::generic_category()).message();
    return false;
  }
  temporaryPath.clear();
  return true;
}
