#!/bin/sh
# Runs one GUI test program on a virtual display of its own, with desktop
# folders (file associations, the registry) of its own that go afterwards.
home=$(mktemp -d "${TMPDIR:-/tmp}/kvgui_home_XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
# Without -noreset the server resets whenever its last client goes, and a
# connection made meanwhile is refused (a test may open and close several).
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
