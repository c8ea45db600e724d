#!/usr/bin/env bash
# Renders the application's main states into PNG pictures for people to look
# at: builds, makes a demo library of a few hundred generated models of every
# file type (indexed by the Core helper, which draws their thumbnails; some
# are left without one), starts the application on it under Xvfb and saves
# the pictures into the folder given as the only argument.
#
#   bash scripts/screenshots.sh <output folder> [model count]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <output folder> [model count]" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
count="${2:-300}"
bash "$root/scripts/build.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_DATA_HOME/Brimwell/Settings" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
library="$HOME/Documents/Demo Library"

python3 "$root/scripts/make_demo_library.py" "$library" "$count"
"$build/libexec/brimwell/BrimwellCoreHelper" library scan --library-root "$library" >/dev/null
# Authors, sources and printed marks as a real library has them; some models
# lose their thumbnail so that the placeholder artwork shows too.
python3 - "$library/.brimwell/brimwell.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
authors = ["Ada Forge", "Bram Lathe", "Cleo Nozzle", "", "Dev Layer", "Esme Infill"]
sites = ["https://www.printables.com/model/", "https://www.thingiverse.com/thing:", "", "https://makerworld.com/models/"]
rows = db.execute("SELECT Id FROM Models ORDER BY RelativePath").fetchall()
for i, (model_id,) in enumerate(rows):
    site = sites[i % len(sites)]
    db.execute("UPDATE Models SET Author = ?, SourceUrl = ?, PrintedStatus = ? WHERE Id = ?",
               (authors[i % len(authors)], site + str(1000 + i) if site else None, (i // 3) % 3, model_id))
    if i % 7 == 3:
        db.execute("UPDATE Models SET ThumbnailImageBase64 = NULL WHERE Id = ?", (model_id,))
db.commit()
PY
python3 - "$XDG_DATA_HOME/Brimwell/Settings/settings.json" "$library" <<'PY'
import json, sys
json.dump({"libraryFolderPath": sys.argv[2], "hasCompletedOnboarding": True, "scanOnStartup": False},
          open(sys.argv[1], "w"), indent=2, sort_keys=True)
PY

export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
# The web views' sandbox refuses to start as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
fi
# Nothing the application starts may reach beyond this machine.
isolated() {
  if unshare --net true 2>/dev/null; then
    unshare --net bash -c 'ip link set lo up && exec "$@"' bash "$@"
  else
    "$@"
  fi
}
isolated xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$build/bin/brimwell_screenshots" "$out"
# The window on a small screen: a run of its own on a 1240x720 screen.
isolated xvfb-run -a -s "-noreset -screen 0 1240x720x24" "$build/bin/brimwell_screenshots" --only small-screen "$out"
echo "screenshots: $out"
