#!/usr/bin/env bash
# Starts the built program on a virtual X server and finds its window by its caption.
set -u
program=$1
caption='Velmora Originalbildsåterställning  version 1.0'
# The server picks a free display itself and says which (two tests may start at once).
numberFile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$numberFile" 2>/dev/null &
xvfb=$!
app=
trap 'kill $app $xvfb 2>/dev/null; rm -f "$numberFile"' EXIT
# Generous waits: the machine may be busy with the other tests.
for _ in $(seq 300); do [ -s "$numberFile" ] && break; sleep 0.1; done
display=$(head -n1 "$numberFile")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
for _ in $(seq 100); do xwininfo -display ":$display" -root >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=":$display" "$program" &
app=$!
for _ in $(seq 300); do
  if DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\""; then
    echo "found the window \"$caption\""
    exit 0
  fi
  sleep 0.1
done
echo "no window with the caption \"$caption\"" >&2
DISPLAY=":$display" xwininfo -root -tree >&2
exit 1
