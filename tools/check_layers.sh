#!/bin/sh
# The layer rules, checked over the #include "..." lines of every source.
# Usage: tools/check_layers.sh [SOURCE_ROOT]   (default: the folder above this script)
# Prints one line for each include that breaks a rule (file:line, the include,
# the rule) and exits 1; exits 0, silent, when every include keeps to them.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"

# A source's layer is its top folder; platform/sim, platform/host, platform/comedi and platform/terminal are
# layers of their own. After each layer, the layers it may include besides
# its own. Arrows point down: a layer includes layers below it, never one
# above it or beside it, and only the programs choose the simulator and the
# terminal. "*": test support, which may include anything. Tests (*_test.cpp
# and their *_test_*.h helpers) may include anything too: they put whole
# programs together.
rules='
programs            cardcheck shell io_tests panel channels card console platform platform/sim platform/host platform/comedi platform/terminal
cardsim             programs platform platform/sim
cardcheck           channels card platform
shell               channels card console platform
io_tests            channels card console platform
panel               channels card console platform
channels            card console platform
card                platform
console             platform
platform
platform/sim        platform
platform/terminal   platform
platform/host       platform
platform/comedi     platform platform/sim platform/host
testing             *
hardening           *
e2e                 *
bench               *
vm
'

find . -path ./.git -prune -o -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print |
    sed 's|^\./||' | sort |
    awk -v rules="$rules" '
function layer_of(path) {
    if (match(path, /^platform\/(sim|host|comedi|terminal)\//)) return substr(path, 1, RLENGTH - 1)
    if (index(path, "/") == 0) return ""
    return substr(path, 1, index(path, "/") - 1)
}
function is_test(path) { return path ~ /_test\.cpp$/ || path ~ /_test_[a-z_]+\.h$/ }
function allowed_text(layer,    list, n, i, words, text) {
    n = split(allowed[layer], words, " ")
    text = ""
    for (i = 1; i <= n; ++i) text = text (text == "" ? "" : ", ") words[i] "/"
    return text == "" ? "only its own headers" : text " and its own headers"
}
function fail(message) { print message; failed = 1 }
BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(lines[i], words, " ") == 0) continue
        known[words[1]] = 1
        allowed[words[1]] = ""
        for (j = 2; j in words; ++j) allowed[words[1]] = allowed[words[1]] " " words[j]
        delete words
    }
}
{
    file = $0
    layer = layer_of(file)
    if (!(layer in known)) {
        fail(file ": no layer rule for the folder " (layer == "" ? "." : layer "/") " (tools/check_layers.sh)")
        next
    }
    line_number = 0
    while ((getline text < file) > 0) {
        ++line_number
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        sub(/^[^"]*"/, "", text)
        sub(/".*$/, "", text)
        target = layer_of(text)
        where = file ":" line_number ": #include \"" text "\": "
        if (!(target in known)) {
            fail(where "a header is named by its path from the source root, in a folder with a layer rule")
            continue
        }
        if (target == layer || allowed[layer] == " *" || is_test(file)) continue
        if (index(allowed[layer] " ", " " target " ") > 0) continue
        fail(where layer "/ may include " allowed_text(layer) ", not " target "/")
    }
    close(file)
}
END { exit failed }'
