#!/bin/sh
# A card program on Comedi devices, driven in tmux (80 x 25, UTF-8). Usage:
#   comedi_check.sh PROGRAM no-analog   only the parallel port (/dev/comedi0, digital only)
#                                       is configured: the automatic choice finds nothing
#   comedi_check.sh PROGRAM analog      comedi_test is /dev/comedi2 as well (its analog
#                                       inputs read back its outputs): the screens, the
#                                       port log, the parallel port's bits and the refusals
# Prints one line per check ("ok: ..." or "FAIL: ..."); the status is 1 if any failed.
program=$1
phase=$2
analog=/dev/comedi2
parport=/dev/comedi0
# shellcheck source=check_lib.sh
. "$(dirname "$0")/check_lib.sh"

# row N: line N of the pane, the box and bit characters as ASCII ("|", "1"; a 0 bit is "_").
row() { screen | sed -n "${1}p" | sed 's/║/|/g; s/█/1/g'; }

# field ROW CHANNEL: the voltage field of CHANNEL on ROW (9 outputs, 14 inputs).
field() { row "$1" | cut -c$((10 * $2 - 7))-$((10 * $2 - 2)); }

# lower_bits ROW: the lower byte's bits 7..0 on ROW (19 outputs, 23 inputs), as 1 and _.
lower_bits() { row "$1" | cut -c49,53,57,61,65,69,73,77; }

# reads_as TEXT COMMAND...: COMMAND prints TEXT.
reads_as() {
    text=$1
    shift
    [ "$("$@")" = "$text" ]
}

show_row() { echo "    | row $1: $(row "$1")"; }

# field_is ROW CHANNEL TEXT: the field reads TEXT within 20 s; else prints the row.
field_is() { within 20 reads_as "$3" field "$1" "$2" || { show_row "$1"; return 1; }; }

# bits_are ROW BITS: the lower byte's bits on ROW read BITS within 20 s; else prints the row.
bits_are() { within 20 reads_as "$2" lower_bits "$1" || { show_row "$1"; return 1; }; }

# both_are CHANNEL TEXT: the output field of CHANNEL and its input field read TEXT.
both_are() { field_is 9 "$1" "$2" && field_is 14 "$1" "$2"; }

# fields ROW: the eight voltage fields on ROW, one after the other.
fields() { row "$1" | cut -c3-8,13-18,23-28,33-38,43-48,53-58,63-68,73-78; }

# all_are ROW TEXT: every field on ROW reads TEXT within 20 s; else prints the row.
all_are() { within 20 reads_as "$2$2$2$2$2$2$2$2" fields "$1" || { show_row "$1"; return 1; }; }

# leaves TEXT KEYS...: the keys leave the screen that shows TEXT, back to the menu.
leaves() {
    text=$1
    shift
    keys "$@"
    gone "$text" && menu_shown
}

# Item 3 writes CODE to output CHANNEL, item 4 reads input CHANNEL back: EXPECTED.
OUTPUT_DONE='                      Weiter mit beliebiger Taste !'
INPUT_LABEL='Analog-Eingabe-Wert ist (digital) --->  :'
# Each leaves by its key even when its text is wrong, so that the next check starts at the menu.
writes() { # writes CHANNEL CODE
    keys 3 "$1" Enter "$2" Enter
    shows "$OUTPUT_DONE"
    shown=$?
    leaves "$OUTPUT_DONE" Space && [ "$shown" = 0 ]
}
reads() { # reads CHANNEL EXPECTED
    keys 4 "$1" Enter
    shows "$INPUT_LABEL $(printf '%4d' "$2")"
    shown=$?
    leaves "$INPUT_LABEL" Enter && [ "$shown" = 0 ]
}

# CHANNEL CODE EXPECTED: codes 0..4095 span -5.12..5.1175 V on channels 1..4, 0..10.2375 V
# on 5..8; the device's outputs reach 10 V (code 4000), so 4095 on channel 8 clamps.
LOOPBACK='1 0 0
2 2048 2048
3 4095 4095
4 1234 1234
1 4095 4095
5 4000 4000
6 1 1
7 2047 2047
8 4095 4000'

single_values() {
    while read -r channel code expected; do
        check "item 3 writes $code to output $channel" writes "$channel" "$code"
        check "item 4 reads $expected back on input $channel" reads "$channel" "$expected"
    done <<LIST
$LOOPBACK
LIST
}

waveforms() {
    keys 1 3 Enter
    check "item 1 runs the square wave" shows "toggelt gerade"
    check "item 1 leaves by x" leaves "toggelt gerade" x
    keys 2 3 Enter
    check "item 2 runs the sine" shows "Sinuswerte werden"
    check "item 2 leaves by F1" leaves "Sinuswerte werden" F1
}

# The panel's outputs at their start voltage, "a" and the step keys; the inputs follow.
poll_panel() {
    keys 5
    check "item 5: every output at 0.500 V" all_are 9 " 0.500"
    check "item 5: every input reads 0.500 V" all_are 14 " 0.500"
    keys a 3 Enter 1.25 Enter
    check "a sets output 3 to 1.250 V, input 3 follows" both_are 3 " 1.250"
    keys S-F3 S-F3
    check "Shift+F3 twice: output 3 at 1.255 V, input 3 follows" both_are 3 " 1.255"
    keys F6 F6
    check "F6 twice: output 6 at 0.495 V, input 6 follows" both_are 6 " 0.495"
    keys a 1 Enter -5.12 Enter
    check "a sets output 1 to -5.120 V, input 1 follows" both_are 1 "-5.120"
    check "item 5 leaves by q" leaves "AOUT 1" q
}

# The interrupt monitor: every conversion's end arrives (each input field filled), and the
# inputs follow an output set by "a".
irq_panel() {
    keys 6
    check "item 6 asks for the IRQ" shows "Welcher Hardware-IRQ"
    keys 3 Enter
    check "item 6: the interrupts deliver every input (0.500 V)" all_are 14 " 0.500"
    keys a 2 Enter -1 Enter
    check "item 6: a sets output 2 to -1.000 V, input 2 follows" both_are 2 "-1.000"
    check "item 6 leaves by q" leaves "AOUT 1" q
}

# The card model's jumper (--irq-line=5): a monitor on line 3 gets no interrupt (the input
# fields stay empty), one on line 5 gets them all.
irq_line() {
    start line "$program --card=comedi --irq-line=5 2>$work/line.err"
    check "--irq-line=5: the menu" menu_shown || return
    keys 6 3 Enter
    check "item 6 on line 3 shows the panel" shows "AIN  1"
    sleep 2
    check "item 6 on line 3: no interrupt, input 1 stays empty" field_is 14 1 "      "
    check "item 6 leaves by q" leaves "AOUT 1" q
    keys 6 5 Enter
    check "item 6 on line 5: the interrupts deliver every input" all_are 14 " 0.500"
    check "item 6 leaves by q" leaves "AOUT 1" q
    check "--irq-line=5: 0 ends, status 0" ends_well line
}

# stderr_is NAME PATTERN...: the run's stderr has one line per PATTERN, in order, each
# holding its PATTERN.
stderr_is() {
    err=$work/$1.err
    shift
    sed 's/^/    | /' "$err"
    [ "$(wc -l <"$err")" = $# ] || return 1
    line=1
    for pattern in "$@"; do
        sed -n "${line}p" "$err" | grep -q -- "$pattern" || return 1
        line=$((line + 1))
    done
}

# The start-up lines: what each device connects (comedi_test: no digital subdevices; the
# parallel port: no analog ones, output bits 0-11, input bits 0-13).
ANALOG_ONLY="$analog (comedi_test): connected analog outputs 8 of 8, analog inputs 8 of 8, digital outputs 0 of 16, digital inputs 0 of 16"
DIGITAL_ONLY="$parport (comedi_parport): connected analog outputs 0 of 8, analog inputs 0 of 8, digital outputs 12 of 16, digital inputs 14 of 16"

ends_well() { # ends_well NAME: "0" ends the program with status 0
    keys 0
    ends "$1" && status_is 0 "$1"
}

# The automatic choice (/dev/comedi2: the parallel port has no analog subdevice).
automatic() {
    start auto "$program --card=comedi 2>$work/auto.err"
    check "--card=comedi shows the menu" menu_shown || return
    check "--card=comedi takes $analog" holds_open $analog
    check "--card=comedi leaves $parport alone" eval "! holds_open $parport"
    waveforms
    single_values
    poll_panel
    irq_panel
    check "0 ends the program, status 0" ends_well auto
    check "stderr: what is connected, at exit the clamping of output 8 alone" \
        stderr_is auto "$ANALOG_ONLY" "clamped to the device's range: analog output 8 (-10 V to 10 V)\$"
}

logs_interrupts() { grep -q ' int 0x0b$' "$1" && grep -q ' iret$' "$1"; }
times_rise() { grep -v '^#' "$1" | cut -d' ' -f1 | sort -n -c; }

port_log() {
    log=$work/comedi.log
    start log "$program --card=comedi --port-log=$log 2>$work/log.err"
    check "--port-log: the menu" menu_shown || return
    check "--port-log: item 4 reads input 1 (2048 at rest)" reads 1 2048
    keys 6 3 Enter
    check "--port-log: item 6 delivers every input" all_are 14 " 0.500"
    check "--port-log: item 6 leaves by q" leaves "AOUT 1" q
    check "--port-log: 0 ends, status 0" ends_well log
    sed -n 1p "$log" | sed 's/^/    | /'
    echo "    | $(wc -l <"$log") lines"
    check "--port-log: the header says host time" grep -q '^#.*host time' "$log"
    check "--port-log: the conversions' accesses are logged" grep -q ' in 0x304 0x' "$log"
    check "--port-log: the interrupts on vector 0x0b and their returns" logs_interrupts "$log"
    check "--port-log: the times never decrease" times_rise "$log"
    check "--port-log: stderr says what is connected, nothing else" stderr_is log "$ANALOG_ONLY"
}

# The parallel port: digital only; the output bits 0..7 (the lower byte) drive its data lines,
# which read back as the input bits 0..7.
parallel_port() {
    start lpt "$program --card=comedi:$parport 2>$work/lpt.err"
    check "--card=comedi:$parport shows the menu" menu_shown || return
    keys 5
    check "item 5 on $parport" shows "AOUT 1"
    keys d 0 Enter 165 Enter
    check "d 0 165: the OUT row's lower byte" bits_are 19 1_1__1_1
    check "d 0 165: the IN row's lower byte reads it back" bits_are 23 1_1__1_1
    keys d 255 Enter 90 Enter
    check "d 255 90: the IN row's lower byte reads 90 back" bits_are 23 _1_11_1_
    check "item 5 leaves by q" leaves "AOUT 1" q
    check "0 ends the program, status 0" ends_well lpt
    check "stderr: what is connected, nothing else" stderr_is lpt "$DIGITAL_ONLY"
}

# Devices missing, not permitted or busy: one line, status 1, the terminal untouched; with
# the simulated card's options: a usage error, status 2.
refusals() {
    check "a device that is not there" refused missing 1 "No such file or directory" "$program --card=comedi:/dev/comedi9"
    mode=$(stat -c %a $analog)
    chmod 600 $analog
    check "no permission (uid 1000, mode 600)" refused denied 1 "Permission denied" \
        "guest_check unprivileged $program --card=comedi:$analog"
    chmod "$mode" $analog
    start first "$program --card=comedi:$analog"
    if menu_shown; then
        check "a device in use by another run" refused busy 1 "busy" "$program --card=comedi:$analog"
    else
        check "a first run holds $analog" false
    fi
    check "the first run still ends, status 0" ends_well first
    check "--wiring with --card=comedi: usage error" refused wiring 2 wiring "$program --card=comedi --wiring=open"
    check "--vcd with --card=comedi: usage error" refused vcd 2 vcd "$program --card=comedi --vcd=$work/x.vcd"
    check "--vcd with --card=comedi: no trace file" eval "[ ! -e $work/x.vcd ]"
}

case $phase in
    no-analog)
        check "--card=comedi with no analog device" refused auto 1 "no Comedi device with an analog subdevice" \
            "$program --card=comedi"
        ;;
    analog)
        automatic
        irq_line
        port_log
        parallel_port
        refusals
        ;;
    *) echo "FAIL: no phase '$phase'"; exit 1 ;;
esac
finish
