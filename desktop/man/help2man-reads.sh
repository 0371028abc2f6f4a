#!/usr/bin/env bash
# Runs $QUIRE_MAN_PROGRAM with the arguments help2man gives (--help,
# --version), with its usage lines marked as help2man looks for them
# ("Usage:", then "or:" before each further line), so that they become the
# page's synopsis. Everything else is the program's own words.
set -euo pipefail
"$QUIRE_MAN_PROGRAM" "$@" | sed '/^usage:/,/^$/{s/^usage:/Usage:/; s/^ \+\([^ ]\)/  or: \1/}'
