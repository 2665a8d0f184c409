#!/usr/bin/env python3
"""The IR-test runner removes its scratch folder when a file's run ends,
whether the run passed or failed.

    scratch-cleanup.py RUNNER PELMO_OPT PASSING_FILE
"""

import os
import subprocess
import sys
import tempfile


def main(argv):
    runner, pelmo_opt, passing = argv[1:4]
    with tempfile.TemporaryDirectory(prefix="pelmo-runner-check-") as tmp:
        failing = os.path.join(tmp, "failing.pelmo")
        with open(failing, "w") as f:
            f.write("// RUN: pelmo-opt %s -o %t | check %s\n// CHECK: no such output\n")
        scratch_parent = os.path.join(tmp, "scratch")
        os.mkdir(scratch_parent)
        env = dict(os.environ, TMPDIR=scratch_parent)
        for path, should_pass in ((passing, True), (failing, False)):
            status = subprocess.run([sys.executable, runner, "--pelmo-opt", pelmo_opt, path],
                                    env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
            if (status == 0) != should_pass:
                print("%s: unexpected exit status %d" % (path, status))
                return 1
            left = os.listdir(scratch_parent)
            if left:
                print("%s: the runner left %s in its temporary folder" % (path, left))
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
