#!/usr/bin/env bash
# Writes help2man's include file for quire-tool(1) from what the tool
# prints, so that the manual page says what the tool says: a COMMANDS
# section with each command's own help (quire-tool help COMMAND), in place
# of the bare list of commands that `quire-tool --help` ends with.
# Usage: tool-commands.sh QUIRE_TOOL OUT
set -euo pipefail
tool=$1
out=$2
# roff: a backslash is written \e, and a line may not start with . or '.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
usage=$("$tool" --help)
{
  echo '[=DESCRIPTION]'
  echo 'The commands follow, each with the help that \fBquire-tool help\fR \fICOMMAND\fR prints.'
  echo '[COMMANDS]'
  sed -n '/^commands:/,$p' <<<"$usage" | sed 1d | while read -r name _; do
    help=$("$tool" help "$name")
    echo '.TP'
    # The first line is the usage ("usage: quire-tool NAME ARGS"), then a blank.
    sed -n '1s/^usage: quire-tool //p' <<<"$help" | roff | sed 's/^/.B /'
    sed '1,2d' <<<"$help" | roff
  done
} >"$out"
