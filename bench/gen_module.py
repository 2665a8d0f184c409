#!/usr/bin/env python3
"""Writes a large module of test.add ops, for the benchmarks and for timing
the driver by hand:

    gen_module.py NUM_OPS [-o FILE]        (NUM_OPS from 1 to 10000000)
    build/bin/pelmo-opt FILE > /dev/null

The text is deterministic and already in the form the printer writes, so
printing the parsed module gives it back byte for byte. Each op adds the
previous result to one of the last 64 values, which keeps use lists short
and the operands spread like those of ordinary code.
ParseVerifyPrintBench.cpp builds the same text in memory (makeModuleText).
"""

import argparse
import sys

MAX_OPS = 10_000_000
WINDOW = 64
# Scatters the second operand over the window (a multiplicative hash).
MULTIPLIER = 2654435761


def operand(k):
    """The name of value k (-2 and -1 are the arguments)."""
    return "%arg0" if k == -2 else "%arg1" if k == -1 else "%" + str(k)


def module_lines(num_ops):
    yield "module {\n"
    yield "  func.func @bench(%arg0: i32, %arg1: i32) -> i32 {\n"
    for i in range(num_ops):
        if i == 0:
            lhs, rhs = -2, -1
        else:
            lhs = i - 1
            rhs = i - 1 - ((i * MULTIPLIER) >> 16) % min(i, WINDOW)
        yield "    %{} = test.add {}, {} : i32\n".format(
            i, operand(lhs), operand(rhs))
    yield "    func.return %{} : i32\n".format(num_ops - 1)
    yield "  }\n"
    yield "}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("num_ops", type=int)
    parser.add_argument("-o", "--output", default="-")
    args = parser.parse_args()
    if not 1 <= args.num_ops <= MAX_OPS:
        parser.error("NUM_OPS must be between 1 and {}".format(MAX_OPS))
    out = sys.stdout if args.output == "-" else open(args.output, "w")
    with out:
        out.writelines(module_lines(args.num_ops))


if __name__ == "__main__":
    main()
