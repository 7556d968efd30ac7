#!/bin/bash
# The CPU a program uses while one menu item runs in a terminal (tmux, paced).
# usage: tools/measure_item_cpu.sh PROGRAM "KEYS..." [SECONDS]
#   e.g. tools/measure_item_cpu.sh build/bin/iotest3 "1 5 Enter" 10
set -eu
program=$(readlink -f "$1")
keys=$2
seconds=${3:-10}
socket=iotest_cpu_$$
tmux -L "$socket" new-session -d -x 80 -y 25 "LC_ALL=C.UTF-8 TERM=tmux-256color $program"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
sleep 1
pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
for key in $keys; do tmux -L "$socket" send-keys "$key"; sleep 0.2; done
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
echo "$keys: $(echo "($t1 - $t0) / $(getconf CLK_TCK) / ($s1 - $s0) * 100" | bc -l | cut -c1-5) % of one core"
