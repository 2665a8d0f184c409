#!/usr/bin/env python3
"""A run writing `-o FILE` that SIGINT, SIGTERM or SIGHUP interrupts removes
its temporary file and ends by that signal; a signal the caller ignores
(nohup) stays ignored and the run completes.

    interrupted-output.py PELMO_OPT
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

# Enough ops that the run goes on well after its temporary file appears.
OPS = 400000
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def temporaries(tmp):
    return [name for name in os.listdir(tmp) if name.startswith("out.tmp-")]


def interrupt(pelmo_opt, tmp, big, signo, ignored):
    """Sends `signo` once the temporary file in `tmp` exists; returns what
    went wrong."""
    out = os.path.join(tmp, "out")

    def dispositions():
        for s in SIGNALS:
            signal.signal(s, signal.SIG_DFL)
        if ignored:
            signal.signal(signo, signal.SIG_IGN)

    process = subprocess.Popen([pelmo_opt, big, "-o", out], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=dispositions)
    deadline = time.monotonic() + 120
    while not temporaries(tmp):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            process.wait()
            return "the run ended before its temporary file was seen (status %s)" % process.returncode
        time.sleep(0.001)
    process.send_signal(signo)
    _, stderr = process.communicate(timeout=120)
    name = signal.Signals(signo).name
    left = temporaries(tmp)
    if ignored:
        if process.returncode != 0 or left or not os.path.exists(out):
            return "%s ignored: status %d, left %s, stderr %r" % (
                name, process.returncode, left, stderr.decode())
        return None
    if process.returncode != -signo or left or os.path.exists(out):
        return "%s: status %d (expected %d), left %s, output %s" % (
            name, process.returncode, -signo, left,
            "written" if os.path.exists(out) else "absent")
    return None


def main(argv):
    pelmo_opt = argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="pelmo-interrupted-") as tmp:
        big = os.path.join(tmp, "big.pelmo")
        with open(big, "w") as f:
            f.write("func.func @f(%a: f32) {\n")
            for i in range(OPS):
                f.write("  %%v%d = amdgpu.swizzle_bitmode %%a 1 2 3 : f32\n" % i)
            f.write("  func.return\n}\n")
        cases = [(s, False) for s in SIGNALS] + [(signal.SIGHUP, True)]
        for index, (signo, ignored) in enumerate(cases):
            case_dir = os.path.join(tmp, str(index))
            os.mkdir(case_dir)
            failure = interrupt(pelmo_opt, case_dir, big, signo, ignored)
            if failure:
                failures.append(failure)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
