#!/bin/sh
# make deb: both packages build, lintian finds no error, and unpacked into a scratch root their
# files are where the Filesystem Hierarchy Standard puts them, the version is the project's,
# the dependencies are computed, and nothing grants a capability or changes a permission.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR JOBS
set -eu
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*"; exit 1; }

make -s -C "$source_dir" BUILD="$build_dir" JOBS="$3" deb >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "make deb failed"; }
if grep '^E: ' "$work/deb.log"; then fail "lintian reports errors"; fi
version=$(sed -n 's/^project(iotest VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb_dir=$build_dir/deb
programs=$deb_dir/iotest_${version}_amd64.deb
module=$deb_dir/iotest-uio-dkms_${version}_all.deb
for deb in "$programs" "$module"; do
    [ -f "$deb" ] || fail "no $(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") is not version $version"
    dpkg-deb -x "$deb" "$work/root"
    # Neither setuid nor setgid bits, nor maintainer scripts that change modes or capabilities.
    if dpkg-deb -c "$deb" | grep -E '^[^ ]*[sS]'; then fail "$(basename "$deb") has setuid or setgid files"; fi
    dpkg-deb -e "$deb" "$work/control"
    if grep -lE 'setcap|chmod|chown|chgrp|statoverride' "$work"/control/*; then fail "$(basename "$deb") changes permissions"; fi
    rm -rf "$work/control"
done

root=$work/root
for path in usr/bin/iotest1 usr/bin/iotest2 usr/bin/iotest3 usr/bin/iotest4 usr/bin/cardsim \
    usr/share/man/man1/iotest3.1.gz usr/share/man/man1/cardsim.1.gz usr/share/doc/iotest/copyright \
    usr/share/doc/iotest/README.md.gz usr/share/doc/iotest/examples/60-iotest-uio.rules \
    usr/share/bash-completion/completions/iotest3 "usr/src/iotest-uio-$version/dkms.conf" \
    "usr/src/iotest-uio-$version/iotest_uio.c" "usr/src/iotest-uio-$version/Kbuild"; do
    [ -e "$root/$path" ] || fail "no /$path in the packages"
done
# Only the package's own folders of /usr/bin, /usr/share and /usr/src: nothing in /etc (no
# active udev rule), /usr/local or elsewhere.
stray=$(cd "$root" && find . ! -type d | grep -vE '^\./usr/(bin|share/(man/man1|doc/iotest[a-z-]*|bash-completion/completions)|src/iotest-uio-[0-9.]*)/' || true)
[ -z "$stray" ] || fail "files outside their places: $stray"

[ "$("$root/usr/bin/iotest3" --version)" = "iotest3 $version" ] || fail "the packaged iotest3 is not version $version"
grep -qx "PACKAGE_VERSION=\"$version\"" "$root/usr/src/iotest-uio-$version/dkms.conf" || fail "dkms.conf is not version $version"
dpkg-deb -f "$programs" Depends | grep -q 'libncursesw6' || fail "iotest's dependencies are not computed from its libraries"
dpkg-deb -f "$module" Depends | grep -q 'dkms' || fail "iotest-uio-dkms does not depend on dkms"
