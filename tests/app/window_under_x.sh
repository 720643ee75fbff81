#!/usr/bin/env bash
# Starts the built program on a virtual X server and finds its window by its caption.
set -u
program=$1
caption='Velmora Originalbildsåterställning  version 1.0'
for display in $(seq 91 140); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null' EXIT
app=
# Generous waits: the machine may be busy with the other tests.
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
