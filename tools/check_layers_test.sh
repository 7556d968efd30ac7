#!/bin/sh
# The layer check on small source trees: a tree that keeps the rules passes;
# the same tree with one bad include (or a folder with no rule) fails with one
# line naming the file, the include and the rule.
set -eu
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# put ROOT FILE INCLUDE... : FILE in ROOT, with one #include "..." line per INCLUDE.
put() {
    put_path="$1/$2"
    shift 2
    mkdir -p "$(dirname "$put_path")"
    : >"$put_path"
    for include in "$@"; do printf '#include "%s"\n' "$include" >>"$put_path"; done
}

good_tree() {
    rm -rf "$1"
    put "$1" platform/pc.h platform/frontend.h
    put "$1" platform/host/host_pc.cpp platform/pc.h
    put "$1" platform/sim/pic8259.h platform/pc.h
    put "$1" platform/terminal/terminal.cpp platform/pc.h
    put "$1" card/card.cpp card/card.h platform/pc.h
    put "$1" card/card_test.cpp testing/run.h programs/program.h platform/sim/pic8259.h
    put "$1" panel/panel_test_fixture.h testing/run.h
    put "$1" panel/panel.cpp channels/table.h card/card.h console/console.h platform/pc.h
    put "$1" io_tests/io_tests.h console/choice_mode.h
    put "$1" programs/main.cpp shell/main_menu.h platform/sim/pic8259.h platform/terminal/terminal.h
    put "$1" testing/run.h programs/program.h platform/sim/pic8259.h
    put "$1" build-asan/junk.cpp card/nowhere.h
    put "$1" console/console.cpp
    printf '  #  include "platform/pc.h"\n#include <vector>\n' >>"$1/console/console.cpp"
}

# expect NAME FILE INCLUDE... MESSAGE: the good tree plus FILE fails with MESSAGE.
expect_failure() {
    name=$1 file=$2
    shift 2
    root="$work/$name"
    good_tree "$root"
    mkdir -p "$root/$(dirname "$file")"
    while [ $# -gt 1 ]; do
        printf '#include "%s"\n' "$1" >>"$root/$file"
        shift
    done
    if output=$(sh "$check" "$root" 2>&1); then
        echo "FAIL $name: the check passed"
        failures=$((failures + 1))
    elif [ "$output" != "$1" ]; then
        printf 'FAIL %s: expected\n  %s\ngot\n  %s\n' "$name" "$1" "$output"
        failures=$((failures + 1))
    fi
}

good_tree "$work/good"
if ! output=$(sh "$check" "$work/good" 2>&1) || [ -n "$output" ]; then
    printf 'FAIL good tree: %s\n' "$output"
    failures=$((failures + 1))
fi

expect_failure sibling card/card.cpp console/console.h \
    'card/card.cpp:3: #include "console/console.h": card/ may include platform/ and its own headers, not console/'
expect_failure upward platform/pc.h card/card.h \
    'platform/pc.h:2: #include "card/card.h": platform/ may include only its own headers, not card/'
expect_failure simulator_from_a_menu panel/panel.cpp platform/sim/pic8259.h \
    'panel/panel.cpp:5: #include "platform/sim/pic8259.h": panel/ may include channels/, card/, console/, platform/ and its own headers, not platform/sim/'
expect_failure simulator_from_the_program_side platform/pc.h platform/sim/pic8259.h \
    'platform/pc.h:2: #include "platform/sim/pic8259.h": platform/ may include only its own headers, not platform/sim/'
expect_failure simulator_from_the_host platform/host/host_pc.cpp platform/sim/pic8259.h \
    'platform/host/host_pc.cpp:2: #include "platform/sim/pic8259.h": platform/host/ may include platform/ and its own headers, not platform/sim/'
expect_failure terminal_from_the_simulator platform/sim/pic8259.h platform/terminal/terminal.h \
    'platform/sim/pic8259.h:2: #include "platform/terminal/terminal.h": platform/sim/ may include platform/ and its own headers, not platform/terminal/'
expect_failure test_support_in_production console/console.cpp testing/run.h \
    'console/console.cpp:3: #include "testing/run.h": console/ may include platform/ and its own headers, not testing/'
expect_failure menu_sibling shell/main_menu.cpp io_tests/io_tests.h \
    'shell/main_menu.cpp:1: #include "io_tests/io_tests.h": shell/ may include channels/, card/, console/, platform/ and its own headers, not io_tests/'
expect_failure not_a_root_path card/card.cpp card.h \
    'card/card.cpp:3: #include "card.h": a header is named by its path from the source root, in a folder with a layer rule'
expect_failure folder_without_rule tools/helper.cpp platform/pc.h \
    'tools/helper.cpp: no layer rule for the folder tools/ (tools/check_layers.sh)'
[ "$failures" -eq 0 ] && echo "layer check: every case as expected"
[ "$failures" -eq 0 ]
