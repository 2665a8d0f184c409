#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses it as a separate project
# would: the consumer in this folder finds the package, loads the dialect,
# parses, verifies, prints and builds an op, and so does the README's
# example; the installed driver reads the example and knows no test dialect.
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

# The README's example, its CMake lines and its program, builds and runs as
# written there.
mkdir "$scratch/readme"
python3 - "$top/README.md" "$scratch/readme" <<'PY'
import re, sys
readme, out = sys.argv[1], sys.argv[2]
text = open(readme).read()
section = text[text.index("## Using the installed package"):]
section = section[:section.index("\n## ", 1)]
cmake = re.search(r"```cmake\n(.*?)```", section, re.S).group(1)
cpp = re.search(r"```cpp\n(.*?)```", section, re.S).group(1)
with open(out + "/CMakeLists.txt", "w") as f:
    f.write("cmake_minimum_required(VERSION 3.25)\nproject(readme CXX)\n" + cmake)
with open(out + "/main.cpp", "w") as f:
    f.write(cpp)
PY
cmake -S "$scratch/readme" -B "$scratch/readme/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
if ! cmake --build "$scratch/readme/build" >"$scratch/readme/log" 2>&1; then
  cat "$scratch/readme/log" >&2
  echo "the README's example does not build" >&2
  exit 1
fi
"$scratch/readme/build/tool" | grep -q 'amdgpu.swizzle_bitmode'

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
