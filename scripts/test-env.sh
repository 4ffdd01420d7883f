#!/usr/bin/env bash
# Runs a command (normally ctest) inside the environment the tests need.
# Every service started here is stopped by the process id saved when it started.
set -uo pipefail

RUN_DIR=$(mktemp -d /tmp/tavlin-test-XXXXXX)
chmod 0700 "$RUN_DIR"
export XDG_RUNTIME_DIR="$RUN_DIR"
export TAVLIN_TEST_RUN_DIR="$RUN_DIR"

PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT INT TERM

"$@"
status=$?
exit $status
