#!/bin/sh
# Prints the version of Debian's current amd64 kernel (such as 6.1.0-59-amd64): the one
# the package linux-image-amd64 depends on. Versioned kernel packages leave the archive,
# so the version is looked up, never written down. As root, reads the package lists
# first when they do not know the package yet (a fresh system).
set -u
lookup() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: linux-image-//p' | head -n 1; }
version=$(lookup)
if [ -z "$version" ] && [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null 2>&1
    version=$(lookup)
fi
if [ -z "$version" ]; then
    echo "kernel_version.sh: the package lists know no linux-image-amd64; run apt-get update" >&2
    exit 1
fi
echo "$version"
