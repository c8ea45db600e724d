#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts what was installed, so
# that a broken install rule (a missing program, library or resource, or a
# layout the application cannot find its parts in) fails here, not on a
# user's desktop. Run after scripts/build.sh; CI runs it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install-check: $*" >&2; exit 1; }
bindir=$(grep -m1 '^#define BRIMWELL_INSTALL_BINDIR' "$build/generated/build-info/BuildInfo.h" | cut -d'"' -f2)
libexecdir=$(grep -m1 '^#define BRIMWELL_INSTALL_LIBEXECDIR' "$build/generated/build-info/BuildInfo.h" | cut -d'"' -f2)
libdir=$(grep -m1 '^#define BRIMWELL_INSTALL_LIBDIR' "$build/generated/build-info/BuildInfo.h" | cut -d'"' -f2)
datadir=$(grep -m1 '^#define BRIMWELL_INSTALL_DATADIR' "$build/generated/build-info/BuildInfo.h" | cut -d'"' -f2)

# Every program answers its version from where it was installed.
for program in "$bindir/brimwell" "$libexecdir/BrimwellCoreHelper" "$libexecdir/BrimwellHelperSceneReader" \
  "$libexecdir/brimwell-extension-host" "$libexecdir/brimwell-picture-reader"; do
  [ -x "$prefix/$program" ] || fail "$program was not installed"
  "$prefix/$program" --version >/dev/null || fail "$program --version failed"
done
for file in "$libexecdir/libBrimwellHelperThumbnails.so" "$libdir/libBrimwellPreview.so" \
  "$datadir/Editor/index.html" "$datadir/preview-page/viewer.js" \
  "${datadir%/brimwell}/applications/brimwell.desktop" "${datadir%/brimwell}/icons/hicolor/scalable/apps/brimwell.svg"; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done

# The installed helper works on a library of its own.
mkdir -p "$work/library"
"$prefix/$libexecdir/BrimwellCoreHelper" library scan --library-root "$work/library" >"$work/scan.json" \
  || fail "the installed Core helper could not scan a library: $(cat "$work/scan.json")"

# The installed picture reader draws a picture with no display at hand (the
# application icon, square, fitted into 64 by 64: a header and its pixels).
mkdir -p "$work/reader-runtime" && chmod 700 "$work/reader-runtime"
env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/reader-runtime" "$prefix/$libexecdir/brimwell-picture-reader" \
  "$prefix/${datadir%/brimwell}/icons/hicolor/scalable/apps/brimwell.svg" 64 64 >"$work/picture" \
  || fail "the installed picture reader could not draw the application icon"
[ "$(stat -c %s "$work/picture")" -eq $((16 + 64 * 64 * 4)) ] || fail "the installed picture reader drew no whole 64 by 64 picture"

# The installed application starts, with a home of its own, and is still
# running a few seconds later.
home="$work/home"
mkdir -p "$home/Documents"
run_app() {
  local flags=""
  if [ "$(id -u)" -eq 0 ]; then flags="--no-sandbox"; fi
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="$flags" \
    xvfb-run -a -s "-noreset -screen 0 1920x1080x24" timeout 8 "$prefix/$bindir/brimwell"
}
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
status=0
if unshare --net true 2>/dev/null; then
  export -f run_app
  export home work prefix bindir
  unshare --net bash -c 'ip link set lo up && run_app' >"$work/app.log" 2>&1 || status=$?
else
  run_app >"$work/app.log" 2>&1 || status=$?
fi
[ "$status" -eq 124 ] || { cat "$work/app.log" >&2; fail "the installed application ended (status $status) instead of running"; }
echo "install-check: the installed tree runs ($("$prefix/$bindir/brimwell" --version))"
