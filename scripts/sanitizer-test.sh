#!/usr/bin/env bash
# Builds the test programs that need no window (platform, services, the
# Core helper, the pure rules and the controller's archive review) with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $BRIMWELL_ASAN_BUILD_DIR) and runs them, inside a loopback-only network
# namespace where the machine allows it. CI runs it.
# Warnings are the main build's to check: this one builds with other flags.
# --build-only builds and stops; --no-build runs what was built.
set -euo pipefail
build_step=1
test_step=1
case "${1:-}" in
  --build-only) test_step=0; shift ;;
  --no-build) build_step=0; shift ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_ASAN_BUILD_DIR:-$root/build-asan}"
programs=(test_platform test_library test_corehelper test_local test_remote test_rules test_helper test_app_review)

# -O1 with line tables only: half the compile time of -O2 -g, and the
# sanitizers' reports still name files and lines.
if [ "$build_step" -eq 1 ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMWELL_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DBRIMWELL_BUILD_BENCH=OFF -DBRIMWELL_BUILD_FUZZ=OFF -DBRIMWELL_WARNINGS_AS_ERRORS=OFF >/dev/null
  cmake --build "$build" --parallel "${BRIMWELL_JOBS:-$(nproc)}" --target "${programs[@]}"
fi
[ "$test_step" -eq 1 ] || exit 0

# The desktop opener the workspace tests start wants a display.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
# The sanitizers' options are compiled into each sanitized program
# (cmake/SanitizerOptions.cpp), the same for listing and running.
labels="^($(IFS='|'; echo "${programs[*]}"))\$"
ctest_cmd=(xvfb-run -a -s "-noreset -screen 0 1920x1080x24" ctest --test-dir "$build" --output-on-failure --parallel "${BRIMWELL_TEST_JOBS:-$(nproc)}" --timeout 1200
  -L "$labels" "$@")
if unshare --net true 2>/dev/null; then
  echo "sanitizer-test: running inside a loopback-only network namespace"
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' bash "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
