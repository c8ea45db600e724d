#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs them over their
# corpora. New inputs are kept in a scratch folder, never in the seed corpus.
#
#   scripts/fuzz.sh [--seconds N] [--no-build] [--build-dir DIR] [target ...]
#
# Targets are the names after "fuzz_" (http_request, multipart, mdns_response, scene_file,
# three_mf, obj, gcode, binary_gcode, native_message,
# description_html); all by
# default. Long runs: scripts/fuzz.sh --seconds 3600. The test suite runs each
# target for a few seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=600
build_dir="${BRIMWELL_BUILD_DIR:-$root/build}/fuzz"
do_build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=(http_request multipart mdns_response scene_file three_mf obj gcode binary_gcode native_message description_html)
fi

if [ "$do_build" -eq 1 ]; then
  clangxx="$(command -v clang++ || command -v clang++-14 || true)"
  if [ -z "$clangxx" ]; then
    echo "fuzz: clang++ is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root/fuzz" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" "${launcher[@]}" >/dev/null
  cmake --build "$build_dir" --parallel "${BRIMWELL_JOBS:-4}"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
status=0
for target in "${targets[@]}"; do
  binary="$build_dir/fuzz_$target"
  seeds="$root/fuzz/corpus/$target"
  scratch="$build_dir/corpus/$target"
  mkdir -p "$scratch"
  echo "fuzz: $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build_dir/crash-$target-" "$scratch" "$seeds"; then
    echo "fuzz: $target FAILED (reproducer in $build_dir)" >&2
    status=1
  fi
done
exit $status
