#!/usr/bin/env python3
"""Where pelmo-opt writes. `-o` onto a device, a FIFO or what standard output
or error is writes it in place and leaves the node as it was; a write that
fails, on any output path, ends the run with a message and status 1.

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


def check_in_place(pelmo_opt, tmp, small, expected, failures):
    """Output reaches the node named by -o, and the node stays what it was."""
    def check_node(what, path, is_kind):
        if not is_kind(os.lstat(path).st_mode):
            failures.append("%s: -o replaced %s" % (what, path))

    result = run(pelmo_opt, [small, "-o", "/dev/null"])
    if result.returncode != 0:
        failures.append("-o /dev/null: exit %d: %s" % (result.returncode, result.stderr.decode()))
    check_node("-o /dev/null", "/dev/null", stat.S_ISCHR)

    # The reader is there before the driver opens the FIFO; the output is
    # small enough to wait in the pipe until the driver has ended.
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        result = run(pelmo_opt, [small, "-o", fifo])
        got = b""
        try:
            while True:
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                got += chunk
        except BlockingIOError:
            pass
    finally:
        os.close(reader)
    if result.returncode != 0 or got != expected:
        failures.append("-o FIFO: exit %d, the reader got %r: %s"
                        % (result.returncode, got, result.stderr.decode()))
    check_node("-o FIFO", fifo, stat.S_ISFIFO)

    # /dev/stdout and /dev/stderr name whatever the streams are: a pipe, or a
    # socket, which cannot be opened by its name.
    for name, stream in (("/dev/stdout", "stdout"), ("/dev/stderr", "stderr")):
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
            got = b""
            while True:
                chunk = os.read(read_end, 65536)
                if not chunk:
                    break
                got += chunk
            os.close(read_end)
            status = process.wait(timeout=120)
            if status != 0 or got != expected:
                failures.append("-o %s with %s a %s: exit %d, got %r"
                                % (name, stream, kind, status, got))

    # A device node made where anyone may write (root only; skipped else).
    node = os.path.join(tmp, "mynull")
    try:
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError:
        print("output-targets: not allowed to make a device node; that case is skipped")
        return
    result = run(pelmo_opt, [small, "-o", node])
    if result.returncode != 0:
        failures.append("-o device node: exit %d: %s" % (result.returncode, result.stderr.decode()))
    check_node("-o device node", node, stat.S_ISCHR)


def check_failed_writes(pelmo_opt, tmp, small, big, failures):
    """Every output path reports a write that failed and exits 1."""
    limited = os.path.join(tmp, "limited")
    stdout_message = "pelmo-opt: cannot write standard output: "
    full = os.strerror(errno.ENOSPC)
    too_large = os.strerror(errno.EFBIG)
    bad_fd = os.strerror(errno.EBADF)
    # (what, arguments, standard output, set-up in the child, message)
    cases = [
        ("text to a full device", [small], "/dev/full", None, stdout_message + full),
        ("bytecode to a full device", [small, "--emit-bytecode"], "/dev/full", None,
         stdout_message + full),
        ("help to a full device", ["--help"], "/dev/full", None, stdout_message + full),
        ("text to closed standard output", [small], None, close_stdout, stdout_message + bad_fd),
        ("text past the file-size limit", [big], limited, limit_file_size,
         stdout_message + too_large),
        ("bytecode past the file-size limit", [big, "--emit-bytecode"], limited,
         limit_file_size, stdout_message + too_large),
        ("-o past the file-size limit", [big, "-o", limited + ".o"], None, limit_file_size,
         "pelmo-opt: cannot write output file '%s.o': %s" % (limited, too_large)),
        ("-o a full device", [small, "-o", "/dev/full"], None, None,
         "pelmo-opt: cannot write output file '/dev/full': " + full),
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
        check_in_place(pelmo_opt, tmp, small, expected, failures)
        check_failed_writes(pelmo_opt, tmp, small, big, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
