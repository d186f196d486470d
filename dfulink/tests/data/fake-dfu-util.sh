#!/bin/sh
# Stands in for dfu-util: replays one captured run (standard error, standard output,
# exit code) from the files "$FAKE_DFU_CASE".stderr/.stdout/.exit and writes the
# arguments it was given, one per NUL-terminated item, to "$FAKE_DFU_ARGS".
PATH=/usr/bin:/bin
export PATH
if [ -n "$FAKE_DFU_ARGS" ]; then
    : > "$FAKE_DFU_ARGS"
    for argument in "$@"; do
        printf '%s\0' "$argument" >> "$FAKE_DFU_ARGS"
    done
fi
cat "$FAKE_DFU_CASE.stderr" >&2
cat "$FAKE_DFU_CASE.stdout"
code=$(cat "$FAKE_DFU_CASE.exit")
if [ "$code" = "KILL" ]; then
    kill -KILL $$
fi
exit "$code"
