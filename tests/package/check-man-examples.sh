#!/usr/bin/env bash
# Runs every example of the lintoro-cli man page as a user would paste it from the rendered
# page: each command (with its backslash continuations) must be valid shell (sh -n) and run
# without a fault, in an empty temporary folder, with the built lintoro-cli first on PATH.
#   check-man-examples.sh MAN_PAGE LINTORO_CLI
set -euo pipefail

page=$1 cli=$2

fail() { echo "FAILED: $*" >&2; exit 1; }

command -v man >/dev/null || fail "man is not installed (scripts/install-deps.sh --test installs it)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" > "$work/page.txt" 2> "$work/man.err" || fail "man cannot render $page: $(cat "$work/man.err")"

# The EXAMPLES section's commands: a line starting with lintoro-cli, and the lines after it
# while the one before ends with a backslash (a blank one among them is pasted too, and
# ends the command there). Each goes into a file of its own. A line right below a command
# that is not its continuation means the page broke the command: noted in broken.txt.
awk -v out="$work/example" -v broken="$work/broken.txt" '
    /^[A-Z]/ { inExamples = ($0 == "EXAMPLES") }
    ! inExamples { next }
    continued { line = $0; sub (/^ +/, "", line); print line >> file; if (line != "") continued = /\\$/; ended = ! continued; next }
    ended && /[^ ]/ && ! /^ +lintoro-cli / { print "below " file ": " $0 >> broken }
    { ended = 0 }
    /^ +lintoro-cli / { file = out "." ++count ".sh"; line = $0; sub (/^ +/, "", line); print line > file; continued = /\\$/; ended = ! continued }
' "$work/page.txt"

[[ ! -s "$work/broken.txt" ]] || fail "the page breaks a command across lines: $(cat "$work/broken.txt")"
mapfile -t examples < <(find "$work" -maxdepth 1 -name 'example.*.sh' | sort -t. -k2 -n)
((${#examples[@]} > 0)) || fail "found no example in the EXAMPLES section of $page"

mkdir "$work/bin"
ln -s "$cli" "$work/bin/lintoro-cli"

for example in "${examples[@]}"; do
    shown="$(tr '\n' ' ' < "$example")"
    sh -n "$example" 2> "$work/syntax.err" || fail "not valid shell as printed: $shown: $(cat "$work/syntax.err")"

    folder="$work/run"
    mkdir "$folder"
    (cd "$folder" && PATH="$work/bin:$PATH" sh "$example" > "$work/out.txt" 2> "$work/err.txt") \
        || fail "exit status $? from: $shown: $(cat "$work/err.txt")"
    ! grep -q "^lintoro-cli: " "$work/err.txt" || fail "lintoro-cli failed in: $shown: $(cat "$work/err.txt")"
    [[ -n "$(ls -A "$folder")" ]] || fail "wrote no file: $shown"
    rm -rf "$folder"
    echo "ran: $shown"
done

echo "man page examples OK: ${#examples[@]} run as printed"
