#!/usr/bin/env bash
# with-window-manager.sh PROGRAM [ARG...]: runs PROGRAM on a private virtual
# X display (Xvfb) with a window manager (openbox), as a desktop would show
# it, and returns PROGRAM's exit status. When the display or its manager does
# not come up, PROGRAM is not run and the status is 77 (CTest's "skipped"):
# without a manager there is no frame to check.
set -u
# The server picks a free display itself and says which (-displayfd), so
# that tests started at the same moment never take the same one.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 400); do [[ -s $displayfile ]] && break; sleep 0.05; done
n=$(head -n 1 "$displayfile")
rm -f "$displayfile"
if [[ -z $n ]]; then
  echo "with-window-manager.sh: no virtual display came up within 20 s; not run" >&2
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit 77
fi
export DISPLAY=":$n"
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
