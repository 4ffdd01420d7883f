#!/usr/bin/env bash
# Drives one libFuzzer target.
#   run-fuzz.sh replay TARGET CORPUS              runs every file of the checked-in corpus once
#   run-fuzz.sh run TARGET CORPUS SECONDS WORKDIR fuzzes for SECONDS from the corpus; new inputs go to
#                                                 WORKDIR/<target>/corpus (never into the tree), a finding
#                                                 to WORKDIR/<target>/ as crash-*, leak-*, timeout-*
# The last line printed by `run` is a summary: target, executions, coverage, features, seconds.
set -euo pipefail

mode=$1
target=$2
corpus=$3
name=$(basename "$target")

# Options for every run; a dictionary beside the corpus is used when there is one.
options=(-rss_limit_mb=2048 -timeout=25 -print_final_stats=1)
dict="$(dirname "$corpus")/../dict/${name%_fuzz}.dict"
if [ -f "$dict" ]; then
  options+=(-dict="$dict")
fi

case "$mode" in
  replay)
    shopt -s nullglob
    files=("$corpus"/*)
    if [ ${#files[@]} -eq 0 ]; then
      echo "run-fuzz: $corpus holds no inputs" >&2
      exit 1
    fi
    exec "$target" "${options[@]}" "${files[@]}"
    ;;
  run)
    seconds=$4
    work="$5/$name"
    mkdir -p "$work/corpus"
    log="$work/last-run.log"
    status=0
    "$target" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$work/" \
      "$work/corpus" "$corpus" >"$log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
      tail -n 60 "$log" >&2
      echo "run-fuzz: $name found a failure; the input is in $work/" >&2
      exit $status
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    echo "$name executions=${runs:-0} cov=${cov:-0} ft=${ft:-0} seconds=$seconds"
    ;;
  *)
    echo "usage: run-fuzz.sh replay|run TARGET CORPUS [SECONDS WORKDIR]" >&2
    exit 2
    ;;
esac
