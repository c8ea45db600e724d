#!/usr/bin/env bash
# Kills the Core helper with SIGKILL at random moments during scans, folder
# renames, moves, metadata saves with a folder change and imports, and checks,
# after each kill, that the library survived it:
#   - the database passes PRAGMA integrity_check,
#   - no user file changed, and no file sits half-written under its final name,
#   - a rescan finds a row for every model file on disk (and none for files
#     that are not there),
#   - an import run again after a killed one copies nothing twice ("name (2)"),
#   - after a killed rename or move and a rescan, every model keeps its metadata.
# Not part of the test suite (it takes minutes); run it after changing how the
# helper writes. Usage: scripts/helper-kill-test.sh [rounds per kind, default 50]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWELL_BUILD_DIR:-$root/build}"
helper="$build/libexec/brimwell/BrimwellCoreHelper"
rounds="${1:-50}"
[ -x "$helper" ] || { echo "build the helper first ($helper)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed" >&2; exit 2; }

work="$(mktemp -d /tmp/brimwell-kill-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# A copy of the program (and its thumbnail module beside it), so a rebuild
# during the run changes nothing.
mkdir -p "$work/bin"
cp "$helper" "$(dirname "$helper")"/libBrimwellHelperThumbnails.so "$work/bin/"
helper="$work/bin/BrimwellCoreHelper"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
library="$work/Library"
source="$work/Source"
db="$library/.brimwell/brimwell.db"
mkdir -p "$library" "$source"

stl() { # name -> a small ASCII STL whose content depends on the name
  printf 'solid %s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex %s 0 0\nvertex 0 10 0\nendloop\nendfacet\nendsolid %s\n' \
    "$1" "${#1}.$RANDOM" "$1"
}
big_stl() { # path, megabytes
  python3 - "$1" "$2" <<'EOF'
import sys, struct, random
path, megabytes = sys.argv[1], int(sys.argv[2])
count = megabytes * 1024 * 1024 // 50
with open(path, 'wb') as f:
    f.write(b'kill test'.ljust(80, b' ') + struct.pack('<I', count))
    chunk = bytearray()
    for i in range(count):
        x = random.random() * 100
        chunk += struct.pack('<12fH', 0, 0, 1, x, 0, 0, x + 1, 0, 0, x, 1, 0, 0)
        if len(chunk) > 1 << 20:
            f.write(chunk); chunk = bytearray()
    f.write(chunk)
EOF
}

# The library for the scans: models in folders, a few large ones, an archive.
for folder in Toys Parts Parts/Small Boats; do
  mkdir -p "$library/$folder"
  for i in $(seq 1 60); do stl "$folder-$i" > "$library/$folder/model-$i.stl"; done
done
big_stl "$library/Boats/hull.stl" 40
big_stl "$library/Parts/frame.stl" 40
(cd "$library/Toys" && python3 -c "
import zipfile
with zipfile.ZipFile('kit.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(20): z.writestr('kit/part-%d.stl' % i, 'solid p%d\nendsolid p%d\n' % (i, i))
")
# The source of the imports: many small files, two large ones.
for i in $(seq 1 300); do stl "source-$i" > "$source/import-$i.stl"; done
big_stl "$source/large-a.stl" 48
big_stl "$source/large-b.stl" 48

user_files() { # relative paths and hashes of the user's files (no hidden entries)
  (cd "$library" && find . -path ./.brimwell -prune -o -type f -not -name '.*' -print0 | sort -z | xargs -0 -r sha256sum)
}
model_files() { # relative paths of the model files a scan should index
  (cd "$library" && find . -path ./.brimwell -prune -o -type f -not -name '.*' \
     \( -iname '*.stl' -o -iname '*.zip' \) -printf '%P\n' | sort)
}
indexed_files() {
  sqlite3 "$db" "SELECT RelativePath FROM Models WHERE COALESCE(StorageKind, 'File') = 'File' ORDER BY RelativePath;" | sort
}
now_ms() { date +%s%3N; }

# Runs the helper and kills it after a random part of `span` milliseconds;
# prints "killed" or "finished".
run_and_kill() {
  local span="$1"; shift
  "$helper" "$@" >/dev/null 2>&1 &
  local pid=$!
  local delay=$(( RANDOM * RANDOM % (span > 0 ? span : 1) ))
  sleep "$(awk "BEGIN{print $delay/1000}")"
  if kill -9 "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; echo killed; else wait "$pid" 2>/dev/null || true; echo finished; fi
}

integrity_failures=0 changed_files=0 rescan_misses=0 duplicates=0 killed=0 finished=0 partial_files=0

check_after_kill() { # label, expected user files before (file)
  local label="$1" before="$2"
  if [ -f "$db" ]; then
    local integrity
    integrity="$(sqlite3 "$db" 'PRAGMA integrity_check;' 2>&1 | head -1)"
    if [ "$integrity" != "ok" ]; then
      integrity_failures=$((integrity_failures + 1)); echo "  $label: integrity_check: $integrity"
    fi
  fi
  # Every file that was there is unchanged; every new file is a whole copy of a source file.
  local after="$work/after.txt"
  user_files > "$after"
  local missing
  missing="$(comm -23 <(sort "$before") <(sort "$after") | wc -l)"
  if [ "$missing" -ne 0 ]; then
    changed_files=$((changed_files + missing)); echo "  $label: $missing user files changed or gone"
  fi
  while read -r hash path; do
    if ! grep -q "^$hash " "$work/source-hashes.txt"; then
      partial_files=$((partial_files + 1)); echo "  $label: $path is not a whole copy of any source file"
    fi
  done < <(comm -13 <(sort "$before") <(sort "$after"))
  # A full rescan recovers every file.
  "$helper" library scan --library-root "$library" --no-thumbnails >/dev/null 2>&1 || { echo "  $label: rescan failed"; rescan_misses=$((rescan_misses + 1)); }
  local diff
  diff="$(diff <(model_files) <(indexed_files | sed 's|^\./||') | grep -c '^[<>]' || true)"
  if [ "$diff" -ne 0 ]; then
    rescan_misses=$((rescan_misses + 1)); echo "  $label: rescan disagrees with the disk in $diff paths"
  fi
}

(cd "$source" && sha256sum ./*) > "$work/source-hashes.txt"
(cd "$library" && find . -type f -not -path './.brimwell/*' -exec sha256sum {} +) >> "$work/source-hashes.txt"

# How long an unkilled scan (first scan, with thumbnails) and import take.
start=$(now_ms); "$helper" library scan --library-root "$library" >/dev/null 2>&1; scan_span=$(( $(now_ms) - start ))
rm -rf "$library/.brimwell"
start=$(now_ms); "$helper" library import --library-root "$library" --destination-folder Probe --path "$source" >/dev/null 2>&1
import_span=$(( $(now_ms) - start ))
rm -rf "$library/Probe" "$library/.brimwell"
echo "unkilled: first scan ${scan_span} ms, import ${import_span} ms"

echo "scans: $rounds rounds"
for round in $(seq 1 "$rounds"); do
  # Give the scan work: new files, changed files, and now and then a fresh index.
  stl "new-$round" > "$library/Toys/new-$round.stl"
  stl "changed-$round" > "$library/Parts/model-$(( round % 60 + 1 )).stl"
  [ $((round % 10)) -eq 1 ] && rm -rf "$library/.brimwell"
  user_files > "$work/before.txt"
  outcome="$(run_and_kill "$scan_span" library scan --library-root "$library")"
  [ "$outcome" = killed ] && killed=$((killed + 1)) || finished=$((finished + 1))
  check_after_kill "scan $round" "$work/before.txt"
done

echo "renames, moves and metadata saves with a folder change: $rounds rounds"
# Every model of the scan library gets metadata; after each kill and rescan,
# every one of them must still have it (its row followed its file).
"$helper" library scan --library-root "$library" --no-thumbnails >/dev/null 2>&1
mapfile -t ids < <(sqlite3 "$db" "SELECT Id FROM Models WHERE COALESCE(StorageKind, 'File') = 'File';")
id_args=(); for id in "${ids[@]}"; do id_args+=(--id "$id"); done
"$helper" library batch-metadata --library-root "$library" "${id_args[@]}" --set-author "Kill Test" \
  --replace-tags "kill, test" --replace-description "<p>kept</p>" >/dev/null 2>&1
with_metadata() {
  sqlite3 "$db" "SELECT COUNT(*) FROM Models WHERE Author = 'Kill Test' AND Tags = 'kill, test' AND Description = '<p>kept</p>';"
}
contents() { user_files | awk '{print $1}' | sort; }
expected_metadata="$(with_metadata)"
metadata_lost=0
start=$(now_ms)
"$helper" library folder-rename --library-root "$library" --folder Toys --target-folder Shelf/Toys >/dev/null 2>&1
"$helper" library folder-rename --library-root "$library" --folder Shelf/Toys --target-folder Toys >/dev/null 2>&1
rename_span=$(( ($(now_ms) - start) / 2 ))
echo "unkilled: folder rename ${rename_span} ms; $expected_metadata models with metadata"
for round in $(seq 1 "$rounds"); do
  case $((round % 3)) in
    0) if [ -d "$library/Toys" ]; then from=Toys to=Shelf/Toys; else from=Shelf/Toys to=Toys; fi
       command=(folder-rename --folder "$from" --target-folder "$to") ;;
    1) if [ -d "$library/Moved" ] && [ -n "$(ls -A "$library/Moved" 2>/dev/null)" ]; then from=Moved to=Boats; else from=Boats to=Moved; fi
       mapfile -t move_ids < <(sqlite3 "$db" "SELECT Id FROM Models WHERE Folder = '$from' ORDER BY RANDOM() LIMIT 8;")
       command=(folder-move-models --folder "$to")
       for id in "${move_ids[@]}"; do command+=(--id "$id"); done ;;
    2) id="$(sqlite3 "$db" "SELECT Id FROM Models WHERE Folder IN ('Parts/Small', 'Parts/Other') ORDER BY RANDOM() LIMIT 1;")"
       folder="$(sqlite3 "$db" "SELECT Folder FROM Models WHERE Id = '$id';")"
       [ "$folder" = Parts/Small ] && to=Parts/Other || to=Parts/Small
       command=(metadata --id "$id" --folder "$to" --summary "round $round") ;;
  esac
  contents > "$work/before.txt"
  outcome="$(run_and_kill "$rename_span" library "${command[0]}" --library-root "$library" "${command[@]:1}")"
  [ "$outcome" = killed ] && killed=$((killed + 1)) || finished=$((finished + 1))
  integrity="$(sqlite3 "$db" 'PRAGMA integrity_check;' 2>&1 | head -1)"
  if [ "$integrity" != "ok" ]; then
    integrity_failures=$((integrity_failures + 1)); echo "  rename $round: integrity_check: $integrity"
  fi
  if ! diff -q "$work/before.txt" <(contents) >/dev/null; then
    changed_files=$((changed_files + 1)); echo "  rename $round: the library's contents changed"
  fi
  "$helper" library scan --library-root "$library" --no-thumbnails >/dev/null 2>&1 || { echo "  rename $round: rescan failed"; rescan_misses=$((rescan_misses + 1)); }
  diff="$(diff <(model_files) <(indexed_files | sed 's|^\./||') | grep -c '^[<>]' || true)"
  if [ "$diff" -ne 0 ]; then
    rescan_misses=$((rescan_misses + 1)); echo "  rename $round: rescan disagrees with the disk in $diff paths"
  fi
  now_metadata="$(with_metadata)"
  if [ "$now_metadata" -ne "$expected_metadata" ]; then
    metadata_lost=$((metadata_lost + expected_metadata - now_metadata))
    echo "  rename $round (${command[0]}, $outcome): $((expected_metadata - now_metadata)) models lost their metadata"
    expected_metadata="$now_metadata"
  fi
done

echo "imports: $rounds rounds"
# Each import goes into a library of its own (the same content imported twice
# into one library is skipped as a duplicate, which would hide copies).
for round in $(seq 1 "$rounds"); do
  library="$work/ImportLibrary"
  db="$library/.brimwell/brimwell.db"
  rm -rf "$library"; mkdir -p "$library"
  user_files > "$work/before.txt"
  outcome="$(run_and_kill "$import_span" library import --library-root "$library" --destination-folder "Imports/round-$round" --path "$source")"
  [ "$outcome" = killed ] && killed=$((killed + 1)) || finished=$((finished + 1))
  check_after_kill "import $round" "$work/before.txt"
  # The same import again completes what the killed one began, without copies.
  if ! answer="$("$helper" library import --library-root "$library" --destination-folder "Imports/round-$round" --path "$source" 2>&1)"; then
    echo "  import $round: the second run failed: ${answer:0:300}"
  fi
  copies="$( (find "$library/Imports/round-$round" -name '* (2)*' 2>/dev/null || true) | wc -l)"
  count="$( (find "$library/Imports/round-$round" -type f -not -name '.*' 2>/dev/null || true) | wc -l)"
  if [ "$copies" -ne 0 ] || [ "$count" -ne "$(ls "$source" | wc -l)" ]; then
    duplicates=$((duplicates + copies)); echo "  import $round: $count files after the second run, $copies copies"
  fi
done
stale="$( (find "$library/.brimwell" -maxdepth 1 -name 'import-*' 2>/dev/null || true) | wc -l)"

echo
echo "kills landed: $killed, runs that finished first: $finished"
echo "integrity_check failures: $integrity_failures"
echo "user files changed or lost: $changed_files"
echo "half-written files under a final name: $partial_files"
echo "rescans that did not recover every file: $rescan_misses"
echo "copies made by re-running a killed import: $duplicates"
echo "staging folders left after the last run: $stale"
echo "models whose metadata a killed rename, move or metadata save lost: $metadata_lost"
[ $((integrity_failures + changed_files + partial_files + rescan_misses + duplicates + metadata_lost)) -eq 0 ]
