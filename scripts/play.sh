#!/usr/bin/env bash
# Installs what is missing, builds the runtime and the sample game optimised,
# and runs the sample game. Without a display it runs on a virtual one.
#
# "bash scripts/play.sh gpu" runs it from a runtime folder that also holds the
# test E-mote runtime (build/rel/gpu-runtime): the GPU drawing and a marker
# puppet, which no user's run has.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A tree already set up so is only built (the build itself notices changed
# build files).
cache=build/rel/CMakeCache.txt
if ! { [ -f build/rel/build.ninja ] && grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$cache" &&
       grep -qx 'KAVREN_TESTS:BOOL=OFF' "$cache"; }; then
  cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREN_TESTS=OFF >/dev/null
fi
cmake --build build/rel -j "$(nproc)"
game=build/rel/game
exe="$game/kavren"
if [ "${1:-}" = "gpu" ]; then
  shift
  # The runtime's own folder is the real executable's: a copy of it beside
  # the companion libraries and the test E-mote runtime.
  runtime=build/rel/gpu-runtime
  rm -rf "$runtime"
  mkdir -p "$runtime"
  cp build/rel/bin/kavren "$runtime/"
  for lib in build/rel/bin/*.so build/rel/emote_runtime/*.so; do
    ln -s "$(realpath "$lib")" "$runtime/"
  done
  export KAVREN_GAME_DIR="$(realpath "$game")"
  exe="$runtime/kavren"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
else
  echo "No display: running the sample game on a virtual display for 10 seconds."
  # No sound device is expected there either: SDL's dummy driver plays silently.
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  xvfb-run -a -s "-screen 0 1280x1024x24" timeout --preserve-status -s TERM -k 5 10 "$exe" "$@" || true
fi
