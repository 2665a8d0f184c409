//===- OutputFile.h - An output file replaced only on success ---*- C++ -*-===//
//
// The driver writes a regular file (or a new one) into a temporary file
// beside it and renames it into place only when the run succeeded, so that a
// failing run leaves an existing file as it was. Devices, FIFOs and sockets
// (and what has no path to rename onto, such as /dev/stdout when it is a
// pipe) are written in place: a regular file put in their stead would stop
// their readers from getting the output. A link is never replaced. A
// temporary file is removed when SIGINT, SIGTERM or SIGHUP ends the run.
//
//===----------------------------------------------------------------------===//

#ifndef PELMO_OPT_OUTPUTFILE_H
#define PELMO_OPT_OUTPUTFILE_H

#include "kesto/raw_ostream.h"

#include <memory>
#include <string>
#include <system_error>

namespace pelmo_opt {

class OutputFile {
public:
  /// Standard output for "-", else the named device, FIFO or socket, else a
  /// new temporary file in the directory of the file `path` names. On failure `error` is
  /// set. At most one OutputFile has a temporary file at a time.
  OutputFile(std::string path, std::error_code &error);
  /// Removes the temporary file unless keep() moved it into place.
  ~OutputFile();

  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  kesto::raw_ostream &os();

  /// Flushes the output and, for a temporary file, closes it and renames it
  /// over the named path. On failure reports the reason and returns false.
  bool keep(std::string &reason);
  /// Flushes the output; returns false with the reason if a write failed.
  bool written(std::string &reason);

private:
  kesto::raw_fd_ostream &stream();
  void removeTemporary();

  std::string path;
  std::string temporaryPath;
  std::unique_ptr<kesto::raw_fd_ostream> file;
};

} // namespace pelmo_opt

#endif // PELMO_OPT_OUTPUTFILE_H
