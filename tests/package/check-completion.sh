#!/usr/bin/env bash
# Runs lintoro-cli's bash completion as bash would on a few command lines, and checks that
# it offers every option the built lintoro-cli --help lists (so it cannot go stale).
#   check-completion.sh COMPLETION_FILE LINTORO_CLI
set -euo pipefail

completion_file=$1 cli=$2

fail() { echo "FAILED: $*" >&2; exit 1; }

bash_completion=/usr/share/bash-completion/bash_completion
[[ -f "$bash_completion" ]] || fail "bash-completion is not installed (scripts/install-deps.sh --test installs it)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# bash-completion's own code trips over -e and -u.
set +eu
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion_file"

# What the completion offers with the cursor at the end of the line, sorted, on one line.
# Like bash, splits the words at blanks and makes '=' a word of its own.
offered()
{
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<< "${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _lintoro_cli lintoro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

# The folder -o completes in: WAV files (either case) and folders, nothing else.
mkdir -p "$work/files/sub"
touch "$work/files/a.wav" "$work/files/c.WAV" "$work/files/notes.txt" "$work/files/d.MXF"
cd "$work/files" || fail "cannot enter $work/files"

# command line | what it should offer
cases=(
    "lintoro-cli --fps 29|29.97df 29.97nd"
    "lintoro-cli --fps=2|23.976 24 25 29.97df 29.97nd"
    "lintoro-cli --sample-rate 4|44100 48000"
    "lintoro-cli --bits |16 24 8"
    "lintoro-cli --timing |chunked exact"
    "lintoro-cli --channels |1 2 3 4 5 6 7 8"
    "lintoro-cli --channels 3 --ltc-channel |1 2 3"
    "lintoro-cli --channels=2 --ltc-channel |1 2"
    "lintoro-cli --ltc-channel |1 2 3 4 5 6 7 8"
    "lintoro-cli --start |"
    "lintoro-cli --fps 25 --duration |"
    "lintoro-cli --level |"
    "lintoro-cli --user-bits |"
    "lintoro-cli -o |a.wav c.WAV sub"
    "lintoro-cli stamp --out-dir |sub"
    "lintoro-cli stamp --rate 2|23.976 24 25 29.97df 29.97nd"
    "lintoro-cli stamp --in-place |a.wav c.WAV d.MXF sub"
    "lintoro-cli st|stamp"
    "lintoro-cli --output s|sub"
    "lintoro-cli --qu|--quiet"
    "lintoro-cli --bits 24 --ver|--verify --version"
    "lintoro-cli --sample|--sample-rate"
    "lintoro-cli ch|check"
    "lintoro-cli p|play"
    "lintoro-cli r|read"
    "lintoro-cli read --every |frame second"
    "lintoro-cli play --star|--start"
    "lintoro-cli play --st|--stall-timeout --start"
    "lintoro-cli play --start |now"
    "lintoro-cli play --date t|today"
    "lintoro-cli play --device |alsa jack"
    "lintoro-cli play --fps=2|23.976 24 25 29.97df 29.97nd"
    "lintoro-cli play --channels 2 --ltc-channel |1 2"
    "lintoro-cli play --offset |"
    "lintoro-cli check --|--channel --frames --help --json"
    "lintoro-cli check --channel |1 2 3 4 5 6 7 8"
    "lintoro-cli check --json |a.wav c.WAV sub"
)

failures=0
for case in "${cases[@]}"; do
    line=${case%|*} expected=${case##*|}
    actual="$(offered "$line")"
    if [[ "$actual" != "$expected" ]]; then
        echo "'$line<TAB>' offers '$actual', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done

# Every option each --help lists (the file mode's and each subcommand's): on the lines that
# start with an option, a word starting with '-' or '--' and a letter, after a blank, a
# comma, a bracket or a '|'.
options_seen=0
for command in "" check play read stamp; do
    "$cli" $command --help > "$work/help.txt" || fail "$cli $command --help failed"
    mapfile -t options < <(grep -E '^ +-' "$work/help.txt" | grep -oE '(^|[[:space:],|[(])--?[A-Za-z][-A-Za-z0-9]*' | sed -E 's/^[^-]+//' | sort -u)
    [[ " ${options[*]} " == *" --help "* ]] || fail "found no options in $cli $command --help"

    all_offered=" $(offered "lintoro-cli ${command:+$command }-") "
    for option in "${options[@]}"; do
        if [[ "$all_offered" != *" $option "* ]]; then
            echo "$command --help lists $option, the completion does not offer it" >&2
            failures=$((failures + 1))
        fi
    done
    options_seen=$((options_seen + ${#options[@]}))
done

((failures == 0)) || fail "$failures completion problems (above)"
echo "completion OK: ${#cases[@]} command lines, ${options_seen} options from the --help texts"
