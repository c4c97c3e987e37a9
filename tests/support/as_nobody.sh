#!/usr/bin/env bash
# as_nobody.sh COMMAND...: runs COMMAND as nobody (setpriv), for a test that root passes
# without trying (root writes a read-only file). Run by anyone else, COMMAND has run as that
# user already: it says so and ends with 77, CTest's skip.
set -u
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: run as $(id -un), not root: the test needs no other user"
    exit 77
fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
