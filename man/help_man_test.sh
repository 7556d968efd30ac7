#!/bin/sh
# The options of each PROGRAM's --help against those its man page lists in OPTIONS: the same
# names with the same values ("--card=sim|absent|ports"), or a diff of the two lists and exit 1.
# Usage: help_man_test.sh PAGE PROGRAM...   (PAGE: the built roff page)
set -eu
page=$1
shift
man_options=$(mktemp)
help_options=$(mktemp)
trap 'rm -f "$man_options" "$help_options"' EXIT

# An item of OPTIONS: the option in bold on a line of its own, its text indented below (.RS).
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | awk '/^\.RS/ && previous ~ /^\\fB--/ { print previous } { previous = $0 }' |
    sed 's/\\f[BIR]//g; s/\\&//g; s/ .*//' | sort >"$man_options"
[ -s "$man_options" ] || { echo "$page: no options found in OPTIONS"; exit 1; }

status=0
for program in "$@"; do
    "$program" --help | sed -n 's/^  \(--[a-z-]*[^ ]*\).*/\1/p' | sort >"$help_options"
    if ! diff -u --label "$(basename "$program") --help" --label "$page" "$help_options" "$man_options"; then
        status=1
    fi
done
exit $status
