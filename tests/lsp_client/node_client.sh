#!/bin/sh
# Installs the client libraries pinned in package-lock.json (their hashes are checked by npm)
# into the build folder once, then runs node_client.js. Exit status 77 (skipped) when node or
# npm is missing or the packages cannot be fetched (no network).
#   node_client.sh MORVANE BUILD_FOLDER
set -u
morvane=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/vscode-languageserver-protocol" ]; then
  command -v npm >/dev/null || { echo "SKIP: npm is not installed"; exit 77; }
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  if ! (cd "$work" && timeout 180 npm ci --no-audit --no-fund --ignore-scripts >"$work/npm.log" 2>&1); then
    rm -f "$work/package-lock.json"
    echo "SKIP: npm could not install the client libraries (no network?):"
    tail -5 "$work/npm.log"
    exit 77
  fi
fi
NODE_PATH="$work/node_modules" exec node "$here/node_client.js" "$morvane" "$work/project"
