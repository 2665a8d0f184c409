#!/bin/sh
# Seeds the text parser fuzzer with the inputs under fuzz/seeds and every
# input of the IR test files (split at their `// -----` lines, the amdgpu
# ones first), then fuzzes for the given time. FUZZ_JOBS sets the number of
# fuzzing processes (default 3).
#
#   fuzz/run-text-fuzzer.sh FUZZER SECONDS [WORK_DIR]
#
# Crashing inputs land in WORK_DIR/artifacts; the corpus grows in
# WORK_DIR/corpus and is reused by later runs. WORK_DIR defaults to
# fuzz-text-work in the fuzzer's build tree (the folder above its bin/), so
# that runs leave nothing in the source tree.
set -eu
fuzzer=$1
seconds=$2
work=${3:-$(dirname "$(dirname "$fuzzer")")/fuzz-text-work}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$work/corpus" "$work/artifacts"
python3 - "$source_dir/test/ir" "$work/corpus" "$source_dir/fuzz/seeds" <<'PY'
import glob, sys
root, out, seeds = sys.argv[1], sys.argv[2], sys.argv[3]
files = sorted(glob.glob(root + '/**/*.pelmo', recursive=True))
files.sort(key=lambda f: '/amdgpu/' not in f)
files = sorted(glob.glob(seeds + '/*.pelmo')) + files
n = 0
for f in files:
    for chunk in open(f).read().split('\n// -----\n'):
        chunk = chunk.strip()
        if chunk and len(chunk) <= 4096:
            open('%s/seed-%04d.pelmo' % (out, n), 'w').write(chunk + '\n')
            n += 1
print('%d seeds written to %s' % (n, out))
PY

exec "$fuzzer" "$work/corpus" -fork="${FUZZ_JOBS:-3}" -ignore_crashes=1 \
  -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/"
