#!/bin/busybox sh
# The test VM's init: mounts the kernel's file systems, runs the suite the kernel command
# line names (iotest_suite=NAME) and ends QEMU with its status through isa-debug-exit.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin HOME=/root
mkdir -p /proc /sys /dev /tmp /root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
suite=$(sed -n 's/.*iotest_suite=\([a-z_]*\).*/\1/p' /proc/cmdline)
sh /guest_test.sh "$suite"
status=$?
echo "guest test status $status"
/bin/guest_check exit "$status"
poweroff -f
