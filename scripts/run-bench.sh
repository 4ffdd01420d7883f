#!/usr/bin/env bash
# Runs every benchmark program in the given folder, each to its end whatever the others do, and names
# at the end those that failed: a non-zero exit, or a benchmark that stopped with an error (Google
# Benchmark reports those as "ERROR OCCURRED" and still exits 0), or one that ran longer than
# BENCH_TIMEOUT seconds (1800 by default). Exits 1 when any failed.
set -uo pipefail
dir=${1:-build/bench/bench}
limit=${BENCH_TIMEOUT:-1800}
failed=()
ran=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  ran=$((ran + 1))
  echo "== $name"
  timeout --kill-after=10 "$limit" "$b" --benchmark_counters_tabular=true 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 124 ]; then
    failed+=("$name (stopped after $limit s)")
  elif [ "$status" -ne 0 ]; then
    failed+=("$name (exit status $status)")
  elif grep -q "ERROR OCCURRED" "$output"; then
    failed+=("$name ($(grep -c "ERROR OCCURRED" "$output") benchmark(s) stopped with an error)")
  fi
done
echo
if [ "$ran" -eq 0 ]; then
  echo "no benchmark programs in $dir"
  exit 1
fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "${#failed[@]} of $ran benchmark programs failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "all $ran benchmark programs ran to the end"
