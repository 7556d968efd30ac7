#!/bin/sh
# A card program driven in tmux: every screen with no card on the bus (all reads 0xFF)
# shows its absent-card text and leaves by its own key, the program ends with status 0,
# its port sequence is the simulated absent card's, and without CAP_SYS_RAWIO it ends
# with one line and status 1. Usage: program_check.sh PROGRAM CARD_OPTION
# (CARD_OPTION --card=ports in the VM; --card=absent tries the script on the simulated PC.)
# Prints one line per check ("ok: ..." or "FAIL: ..."); the status is 1 if any failed.
program=$1
card=$2
work=${TMPDIR:-/tmp}/program_check.$$
tmux_cmd="tmux -L program_check"
failures=0
mkdir -p "$work"

check() { # check WHAT COMMAND...
    what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

screen() { $tmux_cmd capture-pane -p -t card 2>/dev/null; }

# shows TEXT [SECONDS]: the pane shows TEXT within SECONDS (default 20); else prints the pane.
shows() {
    tries=$((${2:-20} * 10))
    while [ "$tries" -gt 0 ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    screen | sed 's/^/    | /'
    return 1
}

# ends NAME: the session's program ended within 20 s; its status is in $work/NAME.status.
ends() {
    tries=200
    while [ "$tries" -gt 0 ] && [ ! -s "$work/$1.status" ]; do
        sleep 0.1
        tries=$((tries - 1))
    done
    [ -s "$work/$1.status" ]
}

status_is() { [ "$(cat "$work/$2.status" 2>/dev/null)" = "$1" ]; }

# start NAME COMMAND: COMMAND in a new 80 x 25 session; its status goes to $work/NAME.status.
start() {
    $tmux_cmd kill-server 2>/dev/null
    $tmux_cmd new-session -d -s card -x 80 -y 25 "LANG=C.UTF-8 $2; echo \$? >$work/$1.status"
}

keys() { $tmux_cmd send-keys -t card "$@"; }

menu_shown() { shows "Ihr Wunsch ? :"; }

# holds_open PATH: some process has PATH open.
holds_open() {
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}

# capabilities_dropped: the running program (started as root) holds no capability any more:
# its effective and permitted sets are empty once it has its ports.
capabilities_dropped() {
    name=$(basename "$program")
    for status in /proc/[0-9]*/status; do
        grep -q "^Name:[[:space:]]*$name\$" "$status" 2>/dev/null || continue
        grep -q '^CapEff:[[:space:]]*0*$' "$status" && grep -q '^CapPrm:[[:space:]]*0*$' "$status" && return 0
        grep '^Cap' "$status" | sed 's/^/    | /'
        return 1
    done
    echo "    | no process named $name"
    return 1
}

# The screens: the keys from the menu into one, what it shows, the keys that leave it, and
# on the real ports the device it holds open (item 6: the card's interrupt device).
SCREENS='1 3 Enter|toggelt gerade|x|
2 3 Enter|Sinuswerte werden|F1|
3 3 Enter 1000 Enter|Weiter mit beliebiger Taste|Space|
4 3 Enter|Analog-Eingabe-Wert ist (digital) --->  : ----|Enter|
5|║  ----║  ║  ----║|q|
5 a 3 Enter|Analoger Ausgabewert in VOLT|1 Enter q|
6 3 Enter|AIN  1|q|/dev/uio0'

every_screen() {
    start screens "$program $card"
    check "$program $card shows the menu" menu_shown || return
    if [ "$card" = --card=ports ]; then
        check "$program $card runs with no capability left" capabilities_dropped
    fi
    while IFS='|' read -r enter text leave device; do
        # shellcheck disable=SC2086 # the key lists are split on purpose
        keys $enter
        check "menu $enter shows '$text'" shows "$text"
        if [ -n "$device" ] && [ "$card" = --card=ports ]; then
            check "menu $enter holds $device open" holds_open "$device"
        fi
        keys $leave
        check "menu $enter leaves by $leave" menu_shown
    done <<LIST
$SCREENS
LIST
    keys 0
    check "0 ends the program" ends screens
    check "the program's status is 0" status_is 0 screens
}

# The events of a port log, times left out.
events() { grep -v '^#' "$1" | cut -d' ' -f2-; }

# The same session (start, end: the card brought to rest twice) on the real ports and on
# the simulated absent card: the same port accesses in the same order. (A screen that
# converts until a key comes makes as many accesses as the key's time allows.)
same_ports_as_simulated() {
    for run in ports:$card sim:--card=absent; do
        name=${run%%:*}
        start "$name" "$program ${run#*:} --port-log=$work/$name.log"
        menu_shown && keys 0 && ends "$name" || return 1
    done
    events "$work/ports.log" >"$work/ports.events"
    events "$work/sim.log" >"$work/sim.events"
    [ -s "$work/sim.events" ] && cmp -s "$work/ports.events" "$work/sim.events" ||
        { diff "$work/sim.events" "$work/ports.events" | head -n 20; return 1; }
}

# Without CAP_SYS_RAWIO (uid 1000): one line on stderr, status 1.
refused_unprivileged() {
    start refused "guest_check unprivileged $program $card 2>$work/refused.err"
    ends refused
    sed 's/^/    | /' "$work/refused.err"
    status_is 1 refused && [ "$(wc -l <"$work/refused.err")" = 1 ] && grep -q CAP_SYS_RAWIO "$work/refused.err"
}

every_screen
check "the port accesses are the simulated absent card's" same_ports_as_simulated
if [ "$card" = --card=ports ]; then
    check "without CAP_SYS_RAWIO: one line, status 1" refused_unprivileged
fi
$tmux_cmd kill-server 2>/dev/null
rm -rf "$work"
echo "$failures failed"
[ "$failures" = 0 ]
