# bash completion for iotest1..iotest4 and cardsim: their options and the options' values,
# read from the program's own --help, so the two never disagree.

# The program's options, one a line: "--name" or "--name=VALUES" (VALUES as --help shows them:
# a|b|c, or FILE, PATH, N, S).
_iotest_options() {
    "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z-]*\)\(=[^ ]*\)\{0,1\}.*/\1\2/p'
}

# The values of option NAME for the word VALUE: the choices --help lists (an optional
# part such as "[:DEVICE]" left out), or file names.
_iotest_values() {
    local program=$1 name=$2 value=$3 accepted
    accepted=$(_iotest_options "$program" | sed -n "s/^$name=//p" | sed 's/\[[^]]*\]//g')
    case $accepted in
        *'|'*) compgen -W "${accepted//|/ }" -- "$value" ;;
        FILE | PATH) compgen -f -- "$value" ;;
    esac
}

_iotest() {
    local program=$1 line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<<"$line"
    [[ $line == *' ' ]] && words+=("")
    local cur=${words[-1]} prev=${words[-2]:-}
    local i
    # cardsim: after "--" comes the program to run and its own arguments.
    for ((i = 1; i < ${#words[@]} - 1; i++)); do
        if [[ ${words[i]} == -- ]]; then
            if ((i == ${#words[@]} - 2)); then
                COMPREPLY=($(compgen -c -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
        fi
    done
    COMPREPLY=()
    if [[ $cur == --*=* ]]; then
        # Readline replaces only the part after "=" while "=" breaks words.
        local prefix=
        [[ $COMP_WORDBREAKS == *=* ]] || prefix=${cur%%=*}=
        local value
        while IFS= read -r value; do
            COMPREPLY+=("$prefix$value")
        done < <(_iotest_values "$program" "${cur%%=*}" "${cur#*=}")
    elif [[ $prev == --* && $prev != *=* ]] && _iotest_options "$program" | grep -q "^$prev="; then
        mapfile -t COMPREPLY < <(_iotest_values "$program" "$prev" "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -W "$(_iotest_options "$program" | sed 's/=.*/=/')" -- "$cur")
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
    return 0
}
complete -F _iotest iotest1 iotest2 iotest3 iotest4 cardsim cardcheck
