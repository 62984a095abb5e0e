#!/bin/sh
# Runs one GUI test program on a virtual display of its own, with desktop
# folders (file associations, the registry) of its own that go afterwards.
# The server picks a free display number itself (-displayfd), so runs side by
# side never race for one; it says the number once it takes connections.
home=$(mktemp -d "${TMPDIR:-/tmp}/kvgui_home_XXXXXX") || exit 1
xpid=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$home"' EXIT
trap 'exit 143' TERM INT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
# Without -noreset the server resets whenever its last client goes, and a
# connection made meanwhile is refused (a test may open and close several).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$home/display" 2>"$home/xvfb.log" &
xpid=$!
# However loaded the machine, the server is up within a minute.
n=0
while [ ! -s "$home/display" ]; do
  if ! kill -0 "$xpid" 2>/dev/null || [ $n -ge 600 ]; then
    echo "run_on_display.sh: the virtual display did not start:" >&2; cat "$home/xvfb.log" >&2; exit 1
  fi
  sleep 0.1; n=$((n + 1))
done
DISPLAY=":$(head -n1 "$home/display")"
export DISPLAY
unset XAUTHORITY
"$@"
