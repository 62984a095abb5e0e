#!/usr/bin/env bash
# Installs what is missing, builds the runtime and the sample game optimised,
# and runs the sample game. Without a display it runs on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_TESTS=OFF >/dev/null
cmake --build build/rel -j "$(nproc)"
game=build/rel/game
if [ -n "${DISPLAY:-}" ]; then
  exec "$game/kavren" "$@"
else
  echo "No display: running the sample game on a virtual display for 10 seconds."
  # No sound device is expected there either: SDL's dummy driver plays silently.
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  xvfb-run -a -s "-screen 0 1280x1024x24" timeout --preserve-status -s TERM 10 "$game/kavren" "$@" || true
fi
