#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses it as a separate project
# would: the consumer in this folder finds the package, loads the dialect,
# parses, verifies, prints and builds an op; the installed driver reads the
# example and knows no test dialect.
#   test/package/check.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# An older default standard than the package needs: the targets must raise it.
cmake -S "$here" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_CXX_STANDARD=11 >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/pelmo-consumer" | grep -q 'amdgpu.fat_raw_buffer_cast %arg0'

"$scratch/prefix/bin/pelmo-opt" "$top/examples/buffer-ops.pelmo" >/dev/null
if "$scratch/prefix/bin/pelmo-opt" "$top/test/ir/testdialect/syntax.pelmo" >/dev/null 2>&1; then
  echo "the installed driver accepts the test dialect's ops" >&2
  exit 1
fi
if [ -e "$scratch/prefix/lib/libPelmoTestDialect.so" ]; then
  echo "the test dialect is installed" >&2
  exit 1
fi
echo "package check passed"
