#!/usr/bin/env bash
# Benchmarks (not tests): median seconds over a few runs per configuration. `make bench`.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
RUNS=${RUNS:-3}
cores=$(nproc)

# median of the timing lines a command prints (one "%lf" line per repetition)
median() { "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
