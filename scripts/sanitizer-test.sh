#!/usr/bin/env bash
# Builds the test programs that need no display (platform, services, the Core
# helper and the pure rules) with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $BRIMWELL_ASAN_BUILD_DIR) and runs them, inside a
# loopback-only network namespace where the machine allows it. CI runs it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_ASAN_BUILD_DIR:-$root/build-asan}"
bash "$root/scripts/setup.sh"
programs=(test_platform test_library test_corehelper test_local test_remote test_helper test_rules)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMWELL_SANITIZE=ON \
  -DBRIMWELL_BUILD_BENCH=OFF -DBRIMWELL_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" --parallel "${BRIMWELL_JOBS:-$(nproc)}" --target "${programs[@]}"

export QT_QPA_PLATFORM=offscreen
# Qt and the system libraries keep some memory until exit on purpose; leaks
# are not what this pass looks for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
labels="^($(IFS='|'; echo "${programs[*]}"))\$"
ctest_cmd=(ctest --test-dir "$build" --output-on-failure --parallel "${BRIMWELL_TEST_JOBS:-$(nproc)}" --timeout 1200
  -L "$labels" "$@")
if unshare --net true 2>/dev/null; then
  echo "sanitizer-test: running inside a loopback-only network namespace"
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' bash "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
