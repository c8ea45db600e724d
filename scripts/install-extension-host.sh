#!/usr/bin/env bash
# Registers (or, with --remove, unregisters) the browser extension's
# native-messaging host for the current user: Chromium-family browsers and
# Firefox find it through a manifest in their per-user folders.
#
#   scripts/install-extension-host.sh [--host PATH] [--chromium-id ID]... [--firefox-id ID]... [--remove]
#
# --host defaults to the build tree's brimwell-extension-host. Each browser
# family gets a manifest only when at least one extension id is given for it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="com.brimwell.connect"
host="${BRIMWELL_BUILD_DIR:-$root/build}/libexec/brimwell/brimwell-extension-host"
chromium_ids=()
firefox_ids=()
remove=0

usage() { sed -n '2,9p' "$0" >&2; exit 2; }
valid_id() { [[ "$1" =~ ^[A-Za-z0-9@._{}-]+$ ]]; }

while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="${2:?--host needs a path}"; shift 2 ;;
    --chromium-id) valid_id "${2:-}" || { echo "install-extension-host: invalid Chromium extension id '${2:-}'" >&2; exit 2; }
                   chromium_ids+=("$2"); shift 2 ;;
    --firefox-id) valid_id "${2:-}" || { echo "install-extension-host: invalid Firefox extension id '${2:-}'" >&2; exit 2; }
                  firefox_ids+=("$2"); shift 2 ;;
    --remove) remove=1; shift ;;
    *) usage ;;
  esac
done

config="${XDG_CONFIG_HOME:-$HOME/.config}"
chromium_dirs=("$config/chromium/NativeMessagingHosts" "$config/google-chrome/NativeMessagingHosts"
               "$config/BraveSoftware/Brave-Browser/NativeMessagingHosts" "$config/microsoft-edge/NativeMessagingHosts")
firefox_dirs=("$HOME/.mozilla/native-messaging-hosts")

if [ "$remove" -eq 1 ]; then
  for dir in "${chromium_dirs[@]}" "${firefox_dirs[@]}"; do rm -f "$dir/$name.json"; done
  echo "install-extension-host: removed the $name manifests"
  exit 0
fi

[ ${#chromium_ids[@]} -gt 0 ] || [ ${#firefox_ids[@]} -gt 0 ] || { echo "install-extension-host: give at least one --chromium-id or --firefox-id" >&2; exit 2; }
[ -x "$host" ] || { echo "install-extension-host: no executable host at $host (build first, or pass --host)" >&2; exit 1; }
host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")"
case "$host" in *\"*|*\\*) echo "install-extension-host: the host path may not contain quotes or backslashes" >&2; exit 2 ;; esac

json_list() { local first=1; printf '['; for item in "$@"; do [ $first -eq 1 ] || printf ', '; printf '"%s"' "$item"; first=0; done; printf ']'; }

if [ ${#chromium_ids[@]} -gt 0 ]; then
  origins=(); for id in "${chromium_ids[@]}"; do origins+=("chrome-extension://$id/"); done
  for dir in "${chromium_dirs[@]}"; do
    mkdir -p "$dir"
    cat > "$dir/$name.json" <<JSON
{
  "name": "$name",
  "description": "Brimwell browser extension host",
  "path": "$host",
  "type": "stdio",
  "allowed_origins": $(json_list "${origins[@]}")
}
JSON
  done
fi
if [ ${#firefox_ids[@]} -gt 0 ]; then
  for dir in "${firefox_dirs[@]}"; do
    mkdir -p "$dir"
    cat > "$dir/$name.json" <<JSON
{
  "name": "$name",
  "description": "Brimwell browser extension host",
  "path": "$host",
  "type": "stdio",
  "allowed_extensions": $(json_list "${firefox_ids[@]}")
}
JSON
  done
fi
echo "install-extension-host: registered $host as $name"
