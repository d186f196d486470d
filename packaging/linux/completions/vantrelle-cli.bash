# bash completion for vantrelle-cli: commands, options, device identifiers and preset names.
# Devices come from `vantrelle-cli list --ids`, which opens no port; presets from
# `vantrelle-cli preset list --names`.

_vantrelle_cli_devices() {
    # The discovery options typed so far decide where a pad may be.
    local -a discovery=()
    local i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --no-serial | --all-ports | --demo) discovery+=("${words[i]}") ;;
            --connect) discovery+=(--connect "${words[i + 1]}") ;;
            --connect=*) discovery+=("${words[i]}") ;;
        esac
    done
    if [[ " ${discovery[*]} " == *" --demo "* ]]; then
        printf '%s\n' demo
        return
    fi
    timeout 5 "${words[0]}" "${discovery[@]}" list --ids 2>/dev/null
}

_vantrelle_cli_presets() {
    timeout 5 "${words[0]}" preset list --names 2>/dev/null
}

# Offers the lines of a helper's output, each a whole word (names may hold spaces).
_vantrelle_cli_offer_lines() {
    local line
    local -a matches=()
    while IFS= read -r line; do
        [[ -n $line && $line == "$cur"* ]] && matches+=("$(printf '%q' "$line")")
    done
    COMPREPLY+=("${matches[@]}")
}

_vantrelle_cli() {
    COMPREPLY=()
    local cur prev words cword
    # bash-completion keeps "tcp:HOST:PORT" one word; plain bash splits it at the colons.
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n : cur prev words cword
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur="${words[cword]}"
        prev="${words[cword - 1]}"
    fi
    _vantrelle_cli_complete
    if declare -F __ltrim_colon_completions >/dev/null; then
        __ltrim_colon_completions "$cur"
    fi
}

_vantrelle_cli_complete() {

    local globals="--connect --no-serial --all-ports --json --demo --help --version"
    local commands="list info alias power pending save discard bootloader state record recording check tune curve backup restore preset dfu firmware flash overlay"

    # Find the command and its positional words so far.
    local i command="" sub="" first=0
    for ((i = 1; i < cword; i++)); do
        local word="${words[i]}"
        if [[ -z $command ]]; then
            case "$word" in
                --connect) ((i++)) ;;
                -*) ;;
                *) command="$word"; first=$((i + 1)) ;;
            esac
        elif [[ -z $sub && ($command == preset || $command == tune || $command == dfu || $command == firmware) ]]; then
            sub="$word"
            first=$((i + 1))
        fi
    done

    if [[ $prev == --connect ]]; then
        return # HOST:PORT: nothing to guess
    fi
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$globals" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    case "$command" in
        preset)
            [[ -z $sub ]] && { mapfile -t COMPREPLY < <(compgen -W "list save apply delete" -- "$cur"); return; }
            command="preset $sub" ;;
        tune)
            [[ -z $sub ]] && { mapfile -t COMPREPLY < <(compgen -W "propose apply" -- "$cur"); return; }
            command="tune $sub" ;;
        dfu | firmware)
            [[ -z $sub ]] && { mapfile -t COMPREPLY < <(compgen -W "list" -- "$cur"); return; }
            command="$command $sub" ;;
    esac

    # The positional words before the one being completed.
    local -a positional=()
    for ((i = first; i < cword; i++)); do
        case "${words[i]}" in
            --interval | --file | --version | --host | --listen | --arrows | --arrow | --seconds | --out | --recording) ((i++)) ;;
            -*) ;;
            *) positional+=("${words[i]}") ;;
        esac
    done
    local position=${#positional[@]}

    local options=""
    case "$command" in
        list) options="--ids" ;;
        state) options="--watch --interval" ;;
        record) options="--arrows --seconds --out" ;;
        check) options="--seconds --recording" ;;
        restore) options="--alias --save" ;;
        flash) options="--file --version --latest --host --no-backup" ;;
        overlay) options="--listen" ;;
        "firmware list") options="--host" ;;
        "preset list") options="--names" ;;
        "preset save") options="--replace" ;;
        "preset apply") options="--alias --save" ;;
        "tune propose") options="--arrow" ;;
        "tune apply") options="--save" ;;
    esac
    case "$prev" in
        --file | --out | --recording) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames; return ;;
        --arrow)
            mapfile -t COMPREPLY < <(compgen -W "left down up right" -- "$cur")
            return ;;
        --arrows)
            local done_part=${cur%,*}
            [[ $cur == *,* ]] && done_part+="," || done_part=""
            mapfile -t COMPREPLY < <(compgen -P "$done_part" -W "left down up right" -- "${cur##*,}")
            compopt -o nospace
            return ;;
        --interval | --version | --host | --listen | --seconds) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi

    case "$command:$position" in
        info:0 | alias:0 | power:0 | pending:0 | save:0 | discard:0 | bootloader:0 | state:0 | \
            record:0 | check:0 | curve:0 | backup:0 | restore:0 | flash:0 | overlay:0 | "preset save:0" | \
            "preset apply:0" | "tune apply:0")
            _vantrelle_cli_offer_lines < <(_vantrelle_cli_devices) ;;
        state:1 | curve:1)
            mapfile -t COMPREPLY < <(compgen -W "left down up right" -- "$cur") ;;
        curve:2)
            mapfile -t COMPREPLY < <(compgen -W "add move remove" -- "$cur") ;;
        backup:1 | restore:1 | recording:0 | "tune propose:0" | "tune apply:1")
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames ;;
        "preset apply:1" | "preset delete:0")
            _vantrelle_cli_offer_lines < <(_vantrelle_cli_presets) ;;
    esac
}

complete -F _vantrelle_cli vantrelle-cli
