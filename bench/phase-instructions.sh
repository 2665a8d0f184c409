#!/bin/sh
# Instructions per op of every stage, counted by callgrind:
#   bench/phase-instructions.sh <build dir> <ops> [barrier|buffer|buffer-inbounds|conversion|crosslane|simple|tensor-dma|transfer|wait-run]
# Build the program first (RelWithDebInfo or Release):
#   cmake --build <build dir> --target pelmo-bench-phase-instructions
set -eu
build=$1
ops=$2
kind=${3:-buffer}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
  "$build/bin/pelmo-bench-phase-instructions" "$ops" "$kind" >/dev/null 2>"$out/log" ||
  { cat "$out/log" >&2; exit 1; }
for dump in "$out"/cg.*; do
  stage=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  total=$(sed -n 's/^summary: //p' "$dump")
  [ -n "$stage" ] && [ -n "$total" ] && echo "$stage $((total / ops))"
done | sort
