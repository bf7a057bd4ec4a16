# Sourced by the build checks that watch the program's system calls: takes the program's path
# as $1 into $morvane (absolute), ends with 77 (skipped) where strace cannot trace, and leaves
# the shell in a fresh work folder removed at exit, with $failures at 0.
set -u
morvane=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v strace >/dev/null 2>&1 || exit 77
strace -o /dev/null true >/dev/null 2>&1 || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
