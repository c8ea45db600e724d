#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BRIMWELL_BUILD_DIR):
# everything, or only the targets named in $BRIMWELL_TARGETS (space-separated).
# Arguments are passed to the configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
echo "build: configuring $build"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${BRIMWELL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
if [ -n "${BRIMWELL_TARGETS:-}" ]; then
  read -r -a names <<<"$BRIMWELL_TARGETS"
  targets=(--target "${names[@]}")
  echo "build: building ${names[*]}"
else
  echo "build: building everything"
fi
cmake --build "$build" --parallel "${BRIMWELL_JOBS:-$(nproc)}" "${targets[@]}"
