#!/bin/sh
# Seeds the bytecode reader fuzzer with the inputs under fuzz/seeds and every
# IR test file, written as bytecode (both versions), then fuzzes for the
# given time. FUZZ_JOBS sets the number of fuzzing processes (default 3).
#
#   fuzz/run-bytecode-fuzzer.sh FUZZER PELMO_OPT SECONDS [WORK_DIR]
#
# Crashing inputs land in WORK_DIR/artifacts; the corpus grows in
# WORK_DIR/corpus and is reused by later runs. WORK_DIR defaults to
# fuzz-work in the fuzzer's build tree (the folder above its bin/), so that
# runs leave nothing in the source tree.
set -eu
fuzzer=$1
pelmo_opt=$2
seconds=$3
work=${4:-$(dirname "$(dirname "$fuzzer")")/fuzz-work}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$work/corpus" "$work/artifacts"
n=0
for file in $(find "$source_dir/fuzz/seeds" "$source_dir/test/ir" -name '*.pelmo' | sort); do
  for version in 5 6; do
    # Files made of several inputs, or of invalid IR, simply give no seed.
    if "$pelmo_opt" --allow-unregistered-dialect --no-verify --emit-bytecode \
         --bytecode-version=$version "$file" -o "$work/corpus/seed-$n.bc" \
         2>/dev/null; then
      n=$((n + 1))
    else
      rm -f "$work/corpus/seed-$n.bc"
    fi
  done
done
echo "$n seeds written to $work/corpus"

exec "$fuzzer" "$work/corpus" -fork="${FUZZ_JOBS:-3}" -ignore_crashes=1 \
  -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/"
