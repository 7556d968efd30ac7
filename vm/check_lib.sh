# The shell helpers of the guest checks, sourced by the check scripts: one line per check
# ("ok: ..." or "FAIL: ..."), and a card program driven in an 80 x 25 tmux session (session
# "card") whose status, stderr and terminal output land in $work.
failures=0
work=${TMPDIR:-/tmp}/$(basename "$0" .sh).$$
tmux_cmd="tmux -L $(basename "$0" .sh)"

check() { # check WHAT COMMAND...: runs COMMAND, counts a failure if it fails
    what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

screen() { $tmux_cmd capture-pane -p -t card 2>/dev/null; }

# within SECONDS COMMAND...: COMMAND succeeds within SECONDS (tried every 0.1 s).
within() {
    tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

pane_has() { screen | grep -qF -- "$1"; }
pane_lacks() { ! pane_has "$1"; }
show_pane() { screen | sed 's/^/    | /'; }

# shows TEXT [SECONDS]: the pane shows TEXT within SECONDS (default 20); else prints the pane.
shows() { within "${2:-20}" pane_has "$1" || { show_pane; return 1; }; }

# gone TEXT: the pane no longer shows TEXT within 20 s; else prints the pane.
gone() { within 20 pane_lacks "$1" || { show_pane; return 1; }; }

# ends NAME: the session's program ended within 20 s; its status is in $work/NAME.status.
ends() { within 20 test -s "$work/$1.status"; }

status_is() { [ "$(cat "$work/$2.status" 2>/dev/null)" = "$1" ]; }

# start NAME COMMAND: COMMAND in a new 80 x 25 session (every other one ended first); its
# status goes to $work/NAME.status.
start() {
    mkdir -p "$work"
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

# run_recorded NAME COMMAND: COMMAND on a terminal of its own, in a session NAME beside the
# running one, until it ends: its stderr in $work/NAME.err, its status in $work/NAME.status
# and every byte it wrote to the terminal in $work/NAME.tty (recorded from its first byte:
# the command waits until the recording runs).
run_recorded() {
    mkdir -p "$work"
    rm -f "$work/$1.go" "$work/$1.err" "$work/$1.status" "$work/$1.tty"
    mkfifo "$work/$1.go"
    $tmux_cmd new-session -d -s "$1" -x 80 -y 25 \
        "read go <$work/$1.go; LANG=C.UTF-8 $2 2>$work/$1.err; echo \$? >$work/$1.status"
    $tmux_cmd pipe-pane -o -t "$1" "cat >$work/$1.tty"
    echo go >"$work/$1.go"
    ends "$1" && sleep 0.3
}

# refused NAME STATUS PATTERN COMMAND: COMMAND ends with STATUS and one line on stderr that
# holds PATTERN, and leaves its terminal untouched (writes nothing to it).
refused() {
    run_recorded "$1" "$4" || { echo "    | did not end"; return 1; }
    sed 's/^/    | /' "$work/$1.err"
    [ -s "$work/$1.tty" ] && { echo "    | wrote to the terminal:"; od -c "$work/$1.tty" | head -n 5; }
    status_is "$2" "$1" && [ "$(wc -l <"$work/$1.err")" = 1 ] && grep -q -- "$3" "$work/$1.err" &&
        [ ! -s "$work/$1.tty" ]
}

# finish: ends the sessions, removes $work, prints the count; the status is 1 if any failed.
finish() {
    $tmux_cmd kill-server 2>/dev/null
    rm -rf "$work"
    echo "$failures failed"
    [ "$failures" = 0 ]
}
