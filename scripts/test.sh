#!/usr/bin/env bash
# Builds the project and runs every test with ctest under xvfb-run. Setup and
# build run normally; the tests run inside a private network namespace with
# only loopback up, where the machine allows it, so nothing can leave it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
export LIBGL_ALWAYS_SOFTWARE=1
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
fi

jobs="${BRIMWELL_TEST_JOBS:-$(nproc)}"
ctest_cmd=(ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600 "$@")
run=(xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "${ctest_cmd[@]}")

if unshare --net true 2>/dev/null; then
  echo "test: running inside a loopback-only network namespace"
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' bash "${run[@]}"
fi
echo "test: no private network namespace available; running in the host namespace"
exec "${run[@]}"
