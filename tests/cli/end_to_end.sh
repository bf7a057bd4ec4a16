#!/bin/sh
# Runs the built program once per case folder under cases/ and compares standard output,
# standard error and the exit status with the folder's expected_* files.
# A case folder holds: args (one argument per line), expected_stdout, expected_stderr,
# expected_status, and optionally files/ (copied into the empty folder the case runs in),
# expected_files/ (each file must be in the folder afterwards with exactly these bytes) and
# absent_files (one path a line that must not be in the folder afterwards). A case may add a
# sed script `normalise`, applied to each written file before it is compared with
# expected_files/ (for a line that holds the time of the build), and a file `before`: one
# morvane command a line (its arguments separated by blanks), run in order in the folder
# before the command under test, each of which must succeed (to assemble the objects a link
# reads, say). A file `env` (NAME=VALUE a line) sets variables for the command under test.
# Usage: end_to_end.sh path/to/morvane
set -u
morvane=$1
cases=$(cd "$(dirname "$0")/cases" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

for case in "$cases"/*/; do
  name=$(basename "$case")
  work="$scratch/$name"
  mkdir -p "$work"
  if [ -d "$case/files" ]; then cp -R "$case/files/." "$work/"; fi
  if [ -f "$case/before" ]; then
    set -f
    while IFS= read -r step || [ -n "$step" ]; do
      [ -z "$step" ] && continue
      # shellcheck disable=SC2086 # the step's words are its arguments
      if ! (cd "$work" && "$morvane" $step >"$scratch/$name.before" 2>&1); then
        echo "FAIL $name: step \`$step\` of before failed"
        cat "$scratch/$name.before"
        failures=$((failures + 1))
      fi
    done <"$case/before"
    set +f
  fi
  set --
  if [ -f "$case/env" ]; then
    while IFS= read -r setting || [ -n "$setting" ]; do set -- "$@" "$setting"; done <"$case/env"
  fi
  set -- "$@" "$morvane"
  while IFS= read -r arg || [ -n "$arg" ]; do set -- "$@" "$arg"; done <"$case/args"
  (cd "$work" && env "$@" >"$scratch/$name.out" 2>"$scratch/$name.err")
  status=$?
  expected=$(cat "$case/expected_status")
  if [ "$status" != "$expected" ]; then
    echo "FAIL $name: exit status $status, expected $expected"
    failures=$((failures + 1))
  fi
  if ! cmp -s "$case/expected_stdout" "$scratch/$name.out"; then
    echo "FAIL $name: standard output differs"
    diff "$case/expected_stdout" "$scratch/$name.out"
    failures=$((failures + 1))
  fi
  if ! cmp -s "$case/expected_stderr" "$scratch/$name.err"; then
    echo "FAIL $name: standard error differs"
    diff "$case/expected_stderr" "$scratch/$name.err"
    failures=$((failures + 1))
  fi
  if [ -d "$case/expected_files" ]; then
    for expected_file in $(cd "$case/expected_files" && find . -type f | sort); do
      actual="$work/$expected_file"
      if [ -f "$case/normalise" ] && [ -f "$actual" ]; then
        sed -f "$case/normalise" "$actual" >"$scratch/$name.normalised"
        actual="$scratch/$name.normalised"
      fi
      if ! cmp -s "$case/expected_files/$expected_file" "$actual"; then
        echo "FAIL $name: $expected_file missing or different"
        failures=$((failures + 1))
      fi
    done
  fi
  if [ -f "$case/absent_files" ]; then
    while IFS= read -r absent || [ -n "$absent" ]; do
      if [ -n "$absent" ] && [ -e "$work/$absent" ]; then
        echo "FAIL $name: $absent should not have been written"
        failures=$((failures + 1))
      fi
    done <"$case/absent_files"
  fi
done

# An argument that is not UTF-8 cannot be written into an args file portably.
"$morvane" "$(printf 'x\377')" >"$scratch/utf8.out" 2>"$scratch/utf8.err"
status=$?
if [ "$status" != 1 ] || [ -s "$scratch/utf8.out" ] || ! grep -q 'is not valid UTF-8' "$scratch/utf8.err"; then
  echo "FAIL invalid UTF-8 argument"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all end-to-end cases passed"
exit "$failures"
