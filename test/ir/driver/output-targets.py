#!/usr/bin/env python3
"""Where pelmo-opt writes. `-o` onto a device, a FIFO, a link or what
standard output or error is writes through it and leaves the node as it was;
a write that fails, on any output path, ends the run with a message and
status 1.

A driver that replaced what -o names would, run by root, replace the
system's /dev/null: root gets a null and a full device made in the scratch
folder instead, and /dev/stdout and /dev/stderr are named through links
there made like them.

    output-targets.py PELMO_OPT
"""

import errno
import os
import resource
import socket
import stat
import subprocess
import sys
import tempfile

SMALL = "func.func @f() {\n  func.return\n}\n"
# Far more text and bytecode than the file-size limit below lets through.
BIG = ("func.func @f(%a: f32) {\n"
       + "".join("  %%v%d = amdgpu.swizzle_bitmode %%a 1 2 3 : f32\n" % i
                 for i in range(2000))
       + "  func.return\n}\n")
SIZE_LIMIT = 4096


def run(pelmo_opt, args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=None):
    return subprocess.run([pelmo_opt] + args, stdout=stdout, stderr=stderr,
                          preexec_fn=preexec_fn, timeout=120)


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (SIZE_LIMIT, SIZE_LIMIT))


def close_stdout():
    os.close(1)


def devices(tmp):
    """A null and a full device that a faulty driver cannot harm, or None."""
    if os.geteuid() != 0:
        return "/dev/null", "/dev/full"
    made = []
    for name, minor in (("null", 3), ("full", 7)):
        path = os.path.join(tmp, name)
        try:
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        except PermissionError:
            return None
        made.append(path)
    return tuple(made)


def read_all(fd):
    got = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return got
        got += chunk


def check_in_place(pelmo_opt, tmp, small, expected, null, failures):
    """Output reaches the node named by -o, and the node stays what it was."""
    def check_node(what, path, is_kind):
        if not is_kind(os.lstat(path).st_mode):
            failures.append("%s: -o replaced %s" % (what, path))

    if null:
        result = run(pelmo_opt, [small, "-o", null])
        if result.returncode != 0:
            failures.append("-o %s: exit %d: %s" % (null, result.returncode, result.stderr.decode()))
        check_node("-o null device", null, stat.S_ISCHR)

    # The reader is there before the driver opens the FIFO; the output is
    # small enough to wait in the pipe until the driver has ended.
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        result = run(pelmo_opt, [small, "-o", fifo])
        try:
            got = read_all(reader)
        except BlockingIOError:
            got = b""
    finally:
        os.close(reader)
    if result.returncode != 0 or got != expected:
        failures.append("-o FIFO: exit %d, the reader got %r: %s"
                        % (result.returncode, got, result.stderr.decode()))
    check_node("-o FIFO", fifo, stat.S_ISFIFO)

    # A link to a file not made yet: the file is made, the link stays.
    os.mkdir(os.path.join(tmp, "links"))
    link = os.path.join(tmp, "links", "link")
    os.symlink("made", link)
    result = run(pelmo_opt, [small, "-o", link])
    made = os.path.join(tmp, "links", "made")
    got = open(made, "rb").read() if os.path.exists(made) else None
    if result.returncode != 0 or got != expected:
        failures.append("-o dangling link: exit %d, the file it names got %r: %s"
                        % (result.returncode, got, result.stderr.decode()))
    check_node("-o dangling link", link, stat.S_ISLNK)

    # Standard output and error as a pipe, or a socket, which cannot be
    # opened by its name.
    for number, stream in ((1, "stdout"), (2, "stderr")):
        name = os.path.join(tmp, "links", stream)
        os.symlink("/proc/self/fd/%d" % number, name)
        for kind in ("pipe", "socket"):
            if kind == "pipe":
                read_end, write_end = os.pipe()
            else:
                a, b = socket.socketpair()
                read_end, write_end = os.dup(a.fileno()), os.dup(b.fileno())
                a.close()
                b.close()
            streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            streams[stream] = write_end
            process = subprocess.Popen([pelmo_opt, small, "-o", name], **streams)
            os.close(write_end)
            got = read_all(read_end)
            os.close(read_end)
            status = process.wait(timeout=120)
            if status != 0 or got != expected:
                failures.append("-o /dev/%s with %s a %s: exit %d, got %r"
                                % (stream, stream, kind, status, got))
            check_node("-o /dev/%s" % stream, name, stat.S_ISLNK)


def check_failed_writes(pelmo_opt, tmp, small, big, full, failures):
    """Every output path reports a write that failed and exits 1."""
    limited = os.path.join(tmp, "limited")
    stdout_message = "pelmo-opt: cannot write standard output: "
    no_space = os.strerror(errno.ENOSPC)
    too_large = os.strerror(errno.EFBIG)
    bad_fd = os.strerror(errno.EBADF)
    # (what, arguments, standard output, set-up in the child, message)
    cases = [
        ("text to closed standard output", [small], None, close_stdout, stdout_message + bad_fd),
        ("text past the file-size limit", [big], limited, limit_file_size,
         stdout_message + too_large),
        ("bytecode past the file-size limit", [big, "--emit-bytecode"], limited,
         limit_file_size, stdout_message + too_large),
        ("-o past the file-size limit", [big, "-o", limited + ".o"], None, limit_file_size,
         "pelmo-opt: cannot write output file '%s.o': %s" % (limited, too_large)),
    ]
    if full:
        cases += [
            ("text to a full device", [small], full, None, stdout_message + no_space),
            ("bytecode to a full device", [small, "--emit-bytecode"], full, None,
             stdout_message + no_space),
            ("help to a full device", ["--help"], full, None, stdout_message + no_space),
            ("-o a full device", [small, "-o", full], None, None,
             "pelmo-opt: cannot write output file '%s': %s" % (full, no_space)),
        ]
    for what, args, stdout_path, set_up, message in cases:
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            result = run(pelmo_opt, args, stdout=out, preexec_fn=set_up)
        finally:
            if stdout_path:
                out.close()
        stderr = result.stderr.decode()
        if result.returncode != 1 or message not in stderr:
            failures.append("%s: exit %d, expected status 1 and %r, got %r"
                            % (what, result.returncode, message, stderr))
    left = [name for name in os.listdir(tmp) if ".tmp-" in name or name == "limited.o"]
    if left:
        failures.append("a failed -o left %s" % left)


def main(argv):
    pelmo_opt = argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="pelmo-output-targets-") as tmp:
        small = os.path.join(tmp, "small.pelmo")
        big = os.path.join(tmp, "big.pelmo")
        with open(small, "w") as f:
            f.write(SMALL)
        with open(big, "w") as f:
            f.write(BIG)
        expected = run(pelmo_opt, [small]).stdout
        nodes = devices(tmp)
        if not nodes:
            print("output-targets: not allowed to make device nodes; those cases are skipped")
        null, full = nodes or (None, None)
        check_in_place(pelmo_opt, tmp, small, expected, null, failures)
        check_failed_writes(pelmo_opt, tmp, small, big, full, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
