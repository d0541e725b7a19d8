#!/usr/bin/env bash
# with-window-manager.sh PROGRAM [ARG...]: runs PROGRAM on a private virtual
# X display (Xvfb) with a window manager (openbox), as a desktop would show
# it, and returns PROGRAM's exit status. When the display or its manager does
# not come up, PROGRAM is not run and the status is 77 (CTest's "skipped"):
# without a manager there is no frame to check.
set -u
n=120
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 400); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The manager is up once it has put its check window on the root window; on a
# loaded machine that can take a while.
up=0
for _ in $(seq 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    up=1
    break
  fi
  sleep 0.05
done
if ((!up)); then
  echo "with-window-manager.sh: no window manager came up on $DISPLAY within 30 s; not run" >&2
  kill "$wm" "$xvfb" 2>/dev/null
  wait "$wm" "$xvfb" 2>/dev/null
  exit 77
fi
sleep 0.2
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit "$status"
