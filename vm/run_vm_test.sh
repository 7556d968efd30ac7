#!/bin/sh
# The VM test: Debian's own kernel under QEMU (TCG) with a busybox initramfs that holds the
# card's interrupt module and the guest checks. Usage:
#   run_vm_test.sh prepare SOURCE_DIR BUILD_DIR [PROGRAM...]
#       builds the module (make module), fetches the kernel image it was built for into
#       BUILD_DIR/vm/cache (once per version) and writes BUILD_DIR/vm/initrd.cpio.gz with
#       busybox, the module, the kernel's UIO and Comedi modules, the guest checks and
#       each PROGRAM (in /usr/bin) with its libraries.
#   run_vm_test.sh boot SUITE BUILD_DIR [--append=KERNEL_ARGS] [QEMU_OPTION...]
#       boots the VM with the suite (vm/guest_test.sh) and exits 0 when the guest
#       reported success, 1 otherwise; the console goes to stdout and BUILD_DIR/vm/SUITE.log.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# The kernel version the module was built for, from its vermagic.
module_kernel() { /sbin/modinfo -F vermagic "$1" | cut -d' ' -f1; }

# fetch_kernel KVER CACHE: the kernel package's files unpacked under CACHE/KVER/root.
fetch_kernel() {
    dir=$2/$1
    [ -f "$dir/root/boot/vmlinuz-$1" ] && return 0
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get download -q "linux-image-$1" >download.log 2>&1) ||
        { cat "$dir/download.log" >&2; echo "cannot download linux-image-$1" >&2; exit 1; }
    dpkg-deb -x "$dir"/linux-image-*.deb "$dir/root"
    rm -f "$dir"/linux-image-*.deb
}

# The initramfs under construction.
root=

# add_file SOURCE [DEST]: SOURCE at DEST (default: the same path) in the initramfs.
add_file() {
    dest=$root${2:-$1}
    mkdir -p "$(dirname "$dest")"
    cp -L "$1" "$dest"
}

# add_tree DIR: a folder with everything in it, at the same path.
add_tree() {
    mkdir -p "$root$(dirname "$1")"
    cp -a "$1" "$root$(dirname "$1")/"
}

# add_module NAME: the kernel's module NAME.ko at /lib/iotest/NAME.ko, and the modules it
# depends on (busybox insmod resolves nothing: the suite loads them in order).
add_module() {
    file=$(find "$kernel_root/lib/modules/$kver/kernel" -name "$1.ko" | head -n 1)
    [ -n "$file" ] || { echo "the kernel $kver has no module $1" >&2; exit 1; }
    add_file "$file" "/lib/iotest/$1.ko"
    for dependency in $(/sbin/modinfo -F depends "$file" | tr ',' ' '); do
        add_module "$dependency"
    done
}

# add_program PATH: a program in /usr/bin, with the shared libraries and loader it needs.
add_program() {
    add_file "$1" "/usr/bin/$(basename "$1")"
    for lib in $(ldd "$1" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\).*/\1/p'); do
        add_file "$lib"
    done
}

prepare() {
    source_dir=$1 build_dir=$2
    shift 2
    make -s -C "$source_dir" module BUILD="$build_dir"
    module=$build_dir/module/iotest_uio.ko
    kver=$(module_kernel "$module")
    fetch_kernel "$kver" "$build_dir/vm/cache"
    kernel_root=$build_dir/vm/cache/$kver/root
    cp "$kernel_root/boot/vmlinuz-$kver" "$build_dir/vm/vmlinuz"

    root=$build_dir/vm/initramfs
    rm -rf "$root" && mkdir -p "$root"
    add_file /bin/busybox
    add_file "$here/init.sh" /init
    add_file "$here/guest_test.sh" /guest_test.sh
    add_file "$build_dir/bin/guest_check" /bin/guest_check
    add_file "$module" /lib/iotest/iotest_uio.ko
    for module in uio comedi_test comedi_parport; do
        add_module "$module"
    done
    for script in check_lib.sh program_check.sh comedi_check.sh; do
        add_file "$here/$script" "/bin/$script"
    done
    for program in "$@"; do
        add_program "$program"
    done
    # What full-screen programs need: the terminal descriptions and the UTF-8 locale.
    add_tree /lib/terminfo
    add_tree /usr/lib/locale/C.utf8
    chmod 755 "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$build_dir/vm/initrd.cpio.gz"
}

boot() {
    suite=$1 build_dir=$2
    shift 2
    log=$build_dir/vm/$suite.log
    kernel_args=
    case ${1:-} in --append=*) kernel_args=${1#--append=} && shift ;; esac
    status=0
    timeout 240 qemu-system-x86_64 -M pc -accel tcg -m 512 -nographic -no-reboot -net none \
        -kernel "$build_dir/vm/vmlinuz" -initrd "$build_dir/vm/initrd.cpio.gz" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 iotest_suite=$suite $kernel_args" \
        -device isa-debug-exit,iobase=0x501,iosize=1 "$@" </dev/null >"$log" 2>&1 || status=$?
    cat "$log"
    # isa-debug-exit ends QEMU with (value << 1) | 1: 1 is the guest's status 0. Any other
    # status is a failed suite, a VM that ended without reporting (0) or a timeout (124).
    [ "$status" = 1 ] || { echo "VM test $suite failed: QEMU status $status" >&2; exit 1; }
}

usage() {
    echo "usage: run_vm_test.sh prepare SOURCE_DIR BUILD_DIR [PROGRAM...] | boot SUITE BUILD_DIR [--append=KERNEL_ARGS] [QEMU_OPTION...]" >&2
    exit 2
}

[ $# -ge 3 ] || usage
command=$1
shift
case $command in
    prepare) prepare "$@" ;;
    boot) boot "$@" ;;
    *) usage ;;
esac
