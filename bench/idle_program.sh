#!/usr/bin/env bash
# The idle program: the release build, headless, with one paired phone sending a heartbeat once a
# second for 60 s. Reports resident memory (targets: at most 40 MB) and CPU time as a share of the wall
# time (at most 0.5 %: nothing may poll). Needs build/release/TavlinMac/TavlinMac and a built
# tavlin-phone (from the asan build).
#   bench/idle_program.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
PROGRAM=build/release/TavlinMac/TavlinMac
PHONE=${PHONE:-build/asan/tests/app/tavlin-phone}
[ -x "$PROGRAM" ] || { echo "build the release program first: cmake --build --preset release --target TavlinMac" >&2; exit 2; }
[ -x "$PHONE" ] || { echo "build the phone first: cmake --build --preset asan --target tavlin-phone" >&2; exit 2; }

RUN=$(mktemp -d /tmp/tavlin-idle-XXXXXX)
trap 'kill "$PID" 2>/dev/null || true; rm -rf "$RUN"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$RUN/config" XDG_RUNTIME_DIR="$RUN" \
  "$PROGRAM" -cvTestPorts "${PORT:-47801}" -cvStateDir "$RUN/state" >"$RUN/out" 2>"$RUN/err" &
PID=$!
for _ in $(seq 100); do grep -q '^Pairing link: ' "$RUN/out" && break; sleep 0.1; done
LINK=$(sed -n 's/^Pairing link: //p' "$RUN/out" | head -1)
[ -n "$LINK" ] || { echo "no pairing link; program output:" >&2; cat "$RUN/out" "$RUN/err" >&2; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
HZ=$(getconf CLK_TCK)
T0=$(ticks); W0=$(date +%s.%N)
"$PHONE" --link "$LINK" --id idle-phone --heartbeats "$SECONDS_TO_RUN" >/dev/null
T1=$(ticks); W1=$(date +%s.%N)
RSS=$(awk '/^VmRSS/ {print $2}' "/proc/$PID/status")
HWM=$(awk '/^VmHWM/ {print $2}' "/proc/$PID/status")
awk -v t0="$T0" -v t1="$T1" -v w0="$W0" -v w1="$W1" -v hz="$HZ" -v rss="$RSS" -v hwm="$HWM" 'BEGIN {
  cpu = (t1 - t0) / hz; wall = w1 - w0;
  printf "idle program over %.1f s: CPU %.3f s = %.3f %% of wall (target <= 0.5 %%)\n", wall, cpu, 100 * cpu / wall;
  printf "resident memory %.1f MB, peak %.1f MB (target <= 40 MB)\n", rss / 1024, hwm / 1024;
}'
