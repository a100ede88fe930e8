#!/usr/bin/env bash
# Page latency of the web-browser control (a benchmark, not a test): RUNS runs of build/bin/pagebench,
# each showing PAGES page dialogs one after the other in one process on the real engine. Prints the
# median time to the first page and to each later page; target: a page after the first within 0.3 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
RUNS=${RUNS:-5}
PAGES=${PAGES:-5}
[ -x $bin/pagebench ] || { echo "build/bin/pagebench is missing: build the default preset first" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

first=$(mktemp)
later=$(mktemp)
trap 'rm -f "$first" "$later"' EXIT
for _ in $(seq "$RUNS"); do
    $bin/pagebench "$PAGES" | awk -v first="$first" -v later="$later" \
        '$1 == 1 { print $2 >> first; next } { print $2 >> later }'
done
f=$(median < "$first")
l=$(median < "$later")
awk -v f="$f" -v l="$l" -v runs="$RUNS" -v pages="$PAGES" 'BEGIN {
    printf "first page: %.3f s (median of %d runs)\n", f, runs
    printf "later pages: %.3f s (median of %d pages) (target <= 0.3 s) %s\n", l, runs * (pages - 1),
           (l <= 0.3 ? "ok" : "MISSED") }'
