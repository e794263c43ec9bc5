# bash completion for lintoro-cli                              -*- shell-script -*-
# Completes every option, the values of the options that take one from a fixed list,
# and WAV files for -o. Free values (labels, levels, user bits, dates) get no guesses.
# After the subcommand `check`: its own options, and any file or folder to read (the
# reader goes by content, not by name); after `play` (chasing and converting too) and
# `read`: their options, and the
# values of those that take one from a fixed list; after `stamp`: its options, folders
# for --out-dir, and recordings or folders to stamp.

_lintoro_cli_options='-h --help -V --version -o --output
    --fps --sample-rate --bits --start --duration --end
    --force --quiet --verify
    --level --user-bits --date --bwf --channels --ltc-channel --timing'

_lintoro_cli_check_options='-h --help --channel --frames --json --csv -r --recursive'

_lintoro_cli_stamp_options='-h --help --out-dir --in-place --force --dry-run --rate --offset
    --channel -r --recursive --json'

_lintoro_cli_play_options='-h --help --list-devices --device --buffer --sample-rate --to --no-connect
    --stall-timeout --unpaced
    --channels --ltc-channel --fps --start --duration --end --utc --offset
    --level --user-bits --date --quiet
    --chase --input-device --connect --channel --freewheel --jam-once --mtc --artnet'

_lintoro_cli_read_options='-h --help --device --connect --no-connect --sample-rate --buffer --channel
    --stall-timeout --unpaced --utc --json --every --log --quiet'

# Offers the words of $1 that start with what is typed.
_lintoro_cli_offer()
{
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# The channels --ltc-channel may name: 1 to the --channels typed so far, else 1 to 8.
_lintoro_cli_channels()
{
    local channels=8 i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --channels) [[ ${words[i + 1]-} == [1-8] ]] && channels=${words[i + 1]} ;;
            --channels=[1-8]) channels=${words[i]#--channels=} ;;
        esac
    done
    seq 1 "$channels"
}

# `lintoro-cli check [OPTIONS] FILE...`
_lintoro_cli_check()
{
    case $prev in
        -h | --help)
            return
            ;;
        --channel)
            _lintoro_cli_offer '1 2 3 4 5 6 7 8'
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        _lintoro_cli_offer "$_lintoro_cli_check_options"
    else
        _filedir
    fi
}

# `lintoro-cli stamp [OPTIONS] FILE|DIR...`
_lintoro_cli_stamp()
{
    case $prev in
        -h | --help)
            return
            ;;
        --out-dir)
            _filedir -d
            return
            ;;
        --rate)
            _lintoro_cli_offer '23.976 24 25 30 29.97df 29.97nd'
            return
            ;;
        --channel)
            _lintoro_cli_offer '1 2 3 4 5 6 7 8'
            return
            ;;
        --offset)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        _lintoro_cli_offer "$_lintoro_cli_stamp_options"
    else
        _filedir '@(wav|WAV|wave|WAVE|rf64|RF64|bwf|BWF|mov|MOV|mp4|MP4|m4v|M4V|mxf|MXF)'
    fi
}

# `lintoro-cli play [OPTIONS]`
_lintoro_cli_play()
{
    case $prev in
        -h | --help | --list-devices)
            return
            ;;
        --device | --input-device)
            _lintoro_cli_offer 'jack alsa'
            return
            ;;
        --sample-rate)
            _lintoro_cli_offer '44100 48000 96000'
            return
            ;;
        --freewheel)
            _lintoro_cli_offer 'forever'
            return
            ;;
        --to | --connect)
            # The running JACK server's ports, when its tools are there.
            _lintoro_cli_offer "$(jack_lsp 2>/dev/null)"
            return
            ;;
        --fps)
            _lintoro_cli_offer '23.976 24 25 30 29.97df 29.97nd'
            return
            ;;
        --start)
            _lintoro_cli_offer 'now'
            return
            ;;
        --date)
            _lintoro_cli_offer 'today'
            return
            ;;
        --channels)
            _lintoro_cli_offer '1 2 3 4 5 6 7 8'
            return
            ;;
        --ltc-channel)
            _lintoro_cli_offer "$(_lintoro_cli_channels)"
            return
            ;;
        --buffer | --duration | --end | --offset | --level | --user-bits | --stall-timeout | --channel | --artnet)
            return
            ;;
    esac

    $split && return
    _lintoro_cli_offer "$_lintoro_cli_play_options"
}

# `lintoro-cli read [OPTIONS]`
_lintoro_cli_read()
{
    case $prev in
        -h | --help)
            return
            ;;
        --device)
            _lintoro_cli_offer 'jack alsa'
            return
            ;;
        --connect)
            # The running JACK server's ports, when its tools are there.
            _lintoro_cli_offer "$(jack_lsp 2>/dev/null)"
            return
            ;;
        --sample-rate)
            _lintoro_cli_offer '44100 48000 96000'
            return
            ;;
        --every)
            _lintoro_cli_offer 'frame second'
            return
            ;;
        --log)
            _filedir
            return
            ;;
        --buffer | --channel | --stall-timeout)
            return
            ;;
    esac

    $split && return
    _lintoro_cli_offer "$_lintoro_cli_read_options"
}

_lintoro_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    if ((cword > 1)) && [[ ${words[1]} == check ]]; then
        _lintoro_cli_check
        return
    fi

    if ((cword > 1)) && [[ ${words[1]} == stamp ]]; then
        _lintoro_cli_stamp
        return
    fi

    if ((cword > 1)) && [[ ${words[1]} == play ]]; then
        _lintoro_cli_play
        return
    fi

    if ((cword > 1)) && [[ ${words[1]} == read ]]; then
        _lintoro_cli_read
        return
    fi

    case $prev in
        -h | --help | -V | --version)
            return
            ;;
        -o | --output)
            _filedir wav
            return
            ;;
        --fps)
            _lintoro_cli_offer '23.976 24 25 30 29.97df 29.97nd'
            return
            ;;
        --sample-rate)
            _lintoro_cli_offer '44100 48000 96000'
            return
            ;;
        --bits)
            _lintoro_cli_offer '8 16 24'
            return
            ;;
        --channels)
            _lintoro_cli_offer '1 2 3 4 5 6 7 8'
            return
            ;;
        --ltc-channel)
            _lintoro_cli_offer "$(_lintoro_cli_channels)"
            return
            ;;
        --timing)
            _lintoro_cli_offer 'exact chunked'
            return
            ;;
        --start | --duration | --end | --level | --user-bits | --date)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        _lintoro_cli_offer "$_lintoro_cli_options"
    elif ((cword == 1)); then
        _lintoro_cli_offer 'check play read stamp'
    fi
} &&
    complete -F _lintoro_cli lintoro-cli
