#!/bin/sh
# make install into a scratch DESTDIR: the installed programs run from there (--version, --help,
# iotest3 and cardsim with iotest1 in tmux to the menu and out by "0"), no build-tree path is in them, the man pages
# render without a warning and are found by name, the completion completes; make uninstall
# then leaves no file behind.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
work=$(mktemp -d)
root=$work/root
prefix=$root/usr/local
socket=install_test_$$
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ ! -d "$root" ] || make -s -C "$source_dir" BUILD="$build_dir" uninstall DESTDIR="$root" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install_test: $*"; exit 1; }

make -s -C "$source_dir" BUILD="$build_dir" install DESTDIR="$root" >/dev/null
version=$(sed -n 's/^project(iotest VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

for program in iotest1 iotest2 iotest3 iotest4 cardsim; do
    [ "$("$prefix/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
    "$prefix/bin/$program" --help | head -n 1 | grep -q "^Usage: $program " || fail "$program --help"
    if grep -qF -e "$source_dir" -e "$build_dir" "$prefix/bin/$program"; then fail "$program names a build path"; fi
done
[ -f "$prefix/src/iotest-uio-$version/dkms.conf" ] || fail "no module sources in src/iotest-uio-$version"

# A command line in a terminal: the menu shows, then item 0 ends it with status 0.
menu_then_0() {
    rm -f "$work/status"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 "$1; echo \$? >'$work/status'"
    waited=0
    until tmux -L "$socket" capture-pane -p 2>/dev/null | grep -q "Ende des Programms"; do
        waited=$((waited + 1)); [ $waited -lt 100 ] || fail "$1: no menu"; sleep 0.05
    done
    tmux -L "$socket" send-keys 0
    waited=0
    until [ -s "$work/status" ]; do
        waited=$((waited + 1)); [ $waited -lt 100 ] || fail "$1: did not end on 0"; sleep 0.05
    done
    [ "$(cat "$work/status")" = 0 ] || fail "$1: status $(cat "$work/status")"
}
menu_then_0 "'$prefix/bin/iotest3' --card=absent"
# The installed cardsim serves the installed iotest1's real-card back end.
menu_then_0 "'$prefix/bin/cardsim' -- '$prefix/bin/iotest1' --card=ports"

for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
for program in iotest3 cardsim; do
    LC_ALL=C.UTF-8 man -M "$prefix/share/man" "$program" 2>/dev/null | grep -q "^SYNOPSIS" || fail "man $program"
done

# Completion: the words offered for a command line typed so far (COMP_WORDBREAKS as bash's
# interactive default, so "=" splits words), one a line.
completions=$prefix/share/bash-completion/completions
offered() {
    PATH="$prefix/bin:$PATH" bash -c '. "$1"; COMP_WORDBREAKS="\"'"'"'><=;|&(:"; COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}; _iotest "${2%% *}"; for word in "${COMPREPLY[@]}"; do echo "$word"; done' sh "$completions/${1%% *}" "$1" |
        sort | tr '\n' ' '
}
[ "$(bash -c '. "$1"; complete -p iotest3' sh "$completions/iotest3")" = "complete -F _iotest iotest3" ] ||
    fail "no completion for iotest3"
: >"$work/log-one"
while IFS='|' read -r line expected; do
    [ "$(offered "$line")" = "$expected" ] || fail "completing '$line' offers '$(offered "$line")', not '$expected'"
done <<TABLE
iotest3 --card=|absent comedi ports sim 
cardsim --card=a|absent 
iotest3 --speed |at max 
iotest1 --wir|--wiring= 
iotest2 --ver|--version 
iotest4 --port-log=$work/log-|$work/log-one 
iotest3 --irq-line=|
cardsim -- iotest3|iotest3 
TABLE

make -s -C "$source_dir" BUILD="$build_dir" uninstall DESTDIR="$root" >/dev/null
left=$(find "$root" ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
