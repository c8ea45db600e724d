#!/usr/bin/env bash
# Builds and starts Brimwell (under xvfb-run when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/brimwell" "$@"
fi
exec "$build/bin/brimwell" "$@"
