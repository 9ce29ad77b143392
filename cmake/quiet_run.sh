#!/bin/sh
# quiet_run.sh LOG COMMAND...: runs the command with its output in LOG,
# which is shown only when the command fails.
log=$1
shift
"$@" >"$log" 2>&1 || { status=$?; cat "$log"; exit "$status"; }
