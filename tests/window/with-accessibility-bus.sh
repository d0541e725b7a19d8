#!/usr/bin/env bash
# with-accessibility-bus.sh PROGRAM [ARG...]: runs PROGRAM on a D-Bus session
# bus of its own with the accessibility bus (AT-SPI) up, as a desktop with
# assistive tools turned on has it, and Qt's accessibility on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON); returns PROGRAM's exit status. Run it
# on a display (with-window-manager.sh).
set -u
if [[ -z ${QB_ACCESSIBILITY_BUS:-} ]]; then
  export QB_ACCESSIBILITY_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
# Asking for the accessibility bus's address starts it (and its registry).
if ! dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null; then
  echo "with-accessibility-bus.sh: the accessibility bus did not start; not run" >&2
  exit 77
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$@"
