#!/bin/bash
# Builds the module the way DKMS does, from dkms.conf alone: its MAKE line run in a copy of
# this folder at DKMS's build path, for kernel KVER; the module it names must come out.
# Usage: dkms_build_test.sh KVER WORK_DIR
set -eu
kernelver=$1
dkms_tree=$2/dkms
kernel_source_dir=/lib/modules/$kernelver/build
source "$(dirname "$0")/dkms.conf"
build=$dkms_tree/$PACKAGE_NAME/$PACKAGE_VERSION/build
rm -rf "$dkms_tree" && mkdir -p "$build"
cp "$(dirname "$0")"/iotest_uio.c "$(dirname "$0")"/Kbuild "$(dirname "$0")"/dkms.conf "$build/"
(cd "$build" && eval "${MAKE[0]}") >"$2/dkms_build.log" 2>&1 || { cat "$2/dkms_build.log"; exit 1; }
module=$build/${BUILT_MODULE_NAME[0]}.ko
[ -f "$module" ] || { echo "no $module"; exit 1; }
[ "$(/sbin/modinfo -F version "$module")" = "$PACKAGE_VERSION" ] || { echo "$module: not version $PACKAGE_VERSION"; exit 1; }
[ "$AUTOINSTALL" = yes ] && [ "${DEST_MODULE_LOCATION[0]}" = /updates/dkms ]
