#!/bin/sh
# The guest side of the VM test, run by the VM's init as root. Usage: guest_test.sh SUITE
#   irq     an NE2000 sits at 0x300 on IRQ 3: the module delivers its interrupts
#   absent  nothing at 0x300, and IRQ 9 free (acpi=off: ACPI's interrupt is 9): the module's
#           parameters, the empty ports, ioperm's refusal
#   comedi  a parallel port at 0x378, IRQ 7: Comedi's parallel port driver and its test
#           driver, and the programs on them
#   comedi_bench  comedi_test alone: the panel's figures on it (make bench)
# Prints one line per check ("ok: ..." or "FAIL: ..."); the status is 1 if any failed.
MODULE=/lib/iotest/iotest_uio.ko
MODULES=/lib/iotest
# shellcheck source=check_lib.sh
. /bin/check_lib.sh

card_claim() { grep -q "^ *${1:-0300-0307} : iotest_uio\$" /proc/ioports; }
no_card_claim() { ! grep -q iotest_uio /proc/ioports; }
uio_name_is() { [ "$(cat /sys/class/uio/uio0/name 2>/dev/null)" = "$1" ]; }
no_uio_device() { [ ! -e /sys/class/uio/uio0 ] && [ ! -e /dev/uio0 ]; }
no_kernel_warning() { ! dmesg | grep -E -i "unbalanced|WARNING:|BUG:|Oops"; }

# load NAME PORTS PARAMS...: loads the module, checks its claim of PORTS (0300-0307) and its
# UIO device's name, unloads it.
load() {
    name=$1
    ports=$2
    shift 2
    check "insmod ${*:-(defaults)} loads" insmod $MODULE "$@"
    check "/proc/ioports shows $ports : iotest_uio" card_claim "$ports"
    check "the UIO device is named $name" uio_name_is "$name"
    check "rmmod unloads" rmmod iotest_uio
    check "the ports are free again" no_card_claim
    check "the UIO device is gone" no_uio_device
}

insmod_refused() { ! insmod $MODULE "$@" 2>/dev/null && no_card_claim; }

suite_irq() {
    check "insmod base=0x300 irq=3" insmod $MODULE base=0x300 irq=3
    check "/proc/ioports shows 0300-0307 : iotest_uio" card_claim
    check "/sys/class/uio/uio0/name is iotest_card_0x300_irq3" uio_name_is iotest_card_0x300_irq3
    check "the interrupts arrive on /dev/uio0" guest_check irq /dev/uio0
    check "rmmod unloads" rmmod iotest_uio
    check "the ports are free again" no_card_claim
    check "a line another driver holds (9, ACPI's) is refused, no port kept" insmod_refused irq=2
}

suite_absent() {
    load iotest_card_0x300_irq3 0300-0307
    load iotest_card_0x300_irq9 0300-0307 irq=2
    load iotest_card_0x300_irq9 0300-0307 irq=9
    load iotest_card_0x280_irq7 0280-0287 base=0x280 irq=7
    # Out of range, and ports the serial driver holds (COM1).
    for bad in "irq=8" "irq=1" "irq=10" "base=0xff" "base=0x3f9" "base=0x400" "base=0x3f8"; do
        check "insmod $bad is refused" insmod_refused $bad
    done
    check "the card's ports read 0xff" guest_check ports-absent
    check "ioperm needs CAP_SYS_RAWIO" guest_check rawio
    check "insmod for the program" insmod $MODULE
    program_on_ports iotest3
    check "rmmod unloads" rmmod iotest_uio
}

# program_on_ports NAME: the program's screens on the real, empty ports, if it takes them.
program_on_ports() {
    if "$1" --help | grep -e '--card=' | grep -q ports; then
        check "$1 --card=ports, in tmux" sh /bin/program_check.sh "/usr/bin/$1" --card=ports
    else
        echo "skipped: $1 has no --card=ports"
    fi
}

# comedi_device MINOR DRIVER: /proc/comedi lists DRIVER on /dev/comediMINOR.
comedi_device() { grep -q "^ *$1: $2 " /proc/comedi; }

suite_comedi() {
    check "insmod comedi.ko with two legacy minors" insmod $MODULES/comedi.ko comedi_num_legacy_minors=2
    check "insmod comedi_parport.ko" insmod $MODULES/comedi_parport.ko
    check "comedi_config: comedi_parport at 0x378, IRQ 7 on /dev/comedi0" \
        comedi_config /dev/comedi0 comedi_parport 0x378,7
    check "/proc/comedi: comedi_parport on minor 0" comedi_device 0 comedi_parport
    check "/proc/ioports shows 0378-037a : comedi_parport" grep -q '0378-037a : comedi_parport' /proc/ioports
    check "/proc/interrupts: IRQ 7 is comedi_parport's" grep -q '^ *7:.*comedi_parport' /proc/interrupts
    check "the parallel port's data lines read back" guest_check comedi-dio /dev/comedi0
    program_on_comedi iotest3 no-analog
    check "insmod comedi_test.ko" insmod $MODULES/comedi_test.ko
    check "/proc/comedi: comedi_test on minor 2 (after the legacy ones)" comedi_device 2 comedi_test
    check "comedi_test's analog inputs read back its outputs" guest_check comedi-loopback /dev/comedi2
    program_on_comedi iotest3 analog
    check "cardcheck --card=comedi on comedi_test: analog 1-4 pass, 5-8 clamp, no digital bits, IRQ 5" cardcheck_on_comedi_test
    check "cardcheck on a missing Comedi device: one line, status 3" cardcheck_refused
}

# cardcheck's table on comedi_test: its loopback carries analog 1 to 4 exactly, 5 to 8 only
# up to 10 V; it has no digital lines; the interrupt is the card model's, on the jumper.
cardcheck_on_comedi_test() {
    cardcheck --card=comedi --irq-line=5 >/tmp/cardcheck.out 2>/tmp/cardcheck.err
    status=$?
    sed 's/^/    | /' /tmp/cardcheck.out /tmp/cardcheck.err
    [ "$status" = 1 ] &&
        [ "$(grep -c '^analog [1-4] *pass *max error 0 LSB' /tmp/cardcheck.out)" = 4 ] &&
        [ "$(grep -c '^analog [5-8] *FAIL' /tmp/cardcheck.out)" = 4 ] &&
        grep -q '^digital .*FAIL *bits 0-15 stuck at 0' /tmp/cardcheck.out &&
        grep -q '^interrupt *pass *IRQ 5 ' /tmp/cardcheck.out &&
        grep -q "clamped to the device's range: analog output 5 " /tmp/cardcheck.err
}

cardcheck_refused() {
    cardcheck --card=comedi:/dev/comedi9 >/tmp/cardcheck.out 2>/tmp/cardcheck.err
    status=$?
    [ "$status" = 3 ] && [ ! -s /tmp/cardcheck.out ] && [ "$(wc -l </tmp/cardcheck.err)" = 1 ] &&
        grep -q "cannot open '/dev/comedi9'" /tmp/cardcheck.err
}

# program_on_comedi NAME PHASE: the program's checks on the Comedi devices, if it takes them.
program_on_comedi() {
    if "$1" --help | grep -e '--card=' | grep -q comedi; then
        check "$1 --card=comedi ($2), in tmux" sh /bin/comedi_check.sh "/usr/bin/$1" "$2"
    else
        echo "skipped: $1 has no --card=comedi"
    fi
}

suite_comedi_bench() {
    check "insmod comedi.ko" insmod $MODULES/comedi.ko
    check "insmod comedi_test.ko" insmod $MODULES/comedi_test.ko
    check "the panel on comedi_test for 5 s" comedi_panel_bench 5 /dev/comedi0
}

insmod $MODULES/uio.ko || { echo "FAIL: uio.ko does not load"; exit 1; }
case $1 in
    irq) suite_irq ;;
    absent) suite_absent ;;
    comedi) suite_comedi ;;
    comedi_bench) suite_comedi_bench ;;
    *) echo "FAIL: no suite '$1'"; exit 1 ;;
esac
check "no kernel warning (dmesg)" no_kernel_warning
echo "$failures failed"
[ "$failures" = 0 ] || dmesg | tail -n 40
[ "$failures" = 0 ]
