#!/bin/sh
# A card program driven in tmux: every screen with no card on the bus (all reads 0xFF)
# shows its absent-card text and leaves by its own key, the program ends with status 0,
# its port sequence is the simulated absent card's, and without CAP_SYS_RAWIO it ends
# with one line and status 1. Usage: program_check.sh PROGRAM CARD_OPTION
# (CARD_OPTION --card=ports in the VM; --card=absent tries the script on the simulated PC.)
# Prints one line per check ("ok: ..." or "FAIL: ..."); the status is 1 if any failed.
program=$1
card=$2
# shellcheck source=check_lib.sh
. "$(dirname "$0")/check_lib.sh"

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


every_screen
check "the port accesses are the simulated absent card's" same_ports_as_simulated
if [ "$card" = --card=ports ]; then
    check "without CAP_SYS_RAWIO (uid 1000): one line, status 1, terminal untouched" \
        refused unprivileged 1 CAP_SYS_RAWIO "guest_check unprivileged $program $card"
fi
finish
