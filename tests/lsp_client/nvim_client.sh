#!/bin/sh
# Runs nvim_client.lua in a headless Neovim; exit status 77 (skipped) when nvim is missing.
#   nvim_client.sh MORVANE WORK_FOLDER
set -u
command -v nvim >/dev/null || { echo "SKIP: nvim is not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
mkdir -p "$2"
# The README's set-up snippet, as written, starts and attaches the client; `morvane` is the built one.
awk '/^Set-up in Neovim/ { found = 1 } found && /^```lua/ { inside = 1; next } inside && /^```/ { exit }
     inside { print }' "$here/../../README.md" >"$2/readme_setup.lua"
[ -s "$2/readme_setup.lua" ] || { echo "no Neovim set-up snippet in the README"; exit 1; }
PATH=$(cd "$(dirname "$1")" && pwd):$PATH
export PATH
# A home of its own: no user configuration, shada or state file is read or written.
MORVANE=$1 WORK=$2/project SETUP=$2/readme_setup.lua HOME=$2 XDG_CONFIG_HOME=$2/config XDG_DATA_HOME=$2/data \
  XDG_STATE_HOME=$2/state timeout 60 nvim --headless --noplugin -i NONE -u "$here/nvim_client.lua" </dev/null
