#!/usr/bin/env bash
# Builds and starts Brimwell (under xvfb-run when there is no display). Only
# what the application runs is built: the application, the Core helper with
# its reader and thumbnail module, the extension host, the preview runtime and
# the two web pages; scripts/test.sh builds the rest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
echo "run: checking the packages the build needs"
BRIMWELL_TARGETS="brimwell BrimwellCoreHelper BrimwellHelperSceneReader BrimwellHelperThumbnails brimwell-extension-host brimwell-picture-reader BrimwellPreview brimwell_editor_page brimwell_preview_page" \
  bash "$root/scripts/build.sh"
echo "run: starting $build/bin/brimwell"
# The web views' sandbox refuses to start as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$build/bin/brimwell" "$@"
fi
exec "$build/bin/brimwell" "$@"
