#!/usr/bin/env bash
# Page latency of the web-browser control (a benchmark, not a test): RUNS runs of build/bin/pagebench,
# each showing PAGES page dialogs one after the other in one process on the real engine. Prints the
# median time to the first page and to each later page (target: a page after the first within
# 0.3 s), and how long the UI thread was still busy with the page before (its screenshot) when the
# next one was asked for. PAGEBENCH names another build's pagebench, for runs interleaved with it.
set -euo pipefail
cd "$(dirname "$0")/.."
pagebench=${PAGEBENCH:-build/bin/pagebench}
RUNS=${RUNS:-5}
PAGES=${PAGES:-5}
[ -x "$pagebench" ] || { echo "$pagebench is missing: build the default preset first" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

first=$(mktemp)
later=$(mktemp)
busy=$(mktemp)
trap 'rm -f "$first" "$later" "$busy"' EXIT
for _ in $(seq "$RUNS"); do
    "$pagebench" "$PAGES" | awk -v first="$first" -v later="$later" -v busy="$busy" \
        '$1 == 1 { print $2 >> first; next } { print $2 >> later; print ($3 == "" ? 0 : $3) >> busy }'
done
f=$(median < "$first")
l=$(median < "$later")
b=$(median < "$busy")
awk -v f="$f" -v l="$l" -v b="$b" -v runs="$RUNS" -v pages="$PAGES" 'BEGIN {
    printf "first page: %.3f s (median of %d runs)\n", f, runs
    printf "later pages: %.3f s (median of %d pages) (target <= 0.3 s) %s\n", l, runs * (pages - 1),
           (l <= 0.3 ? "ok" : "MISSED")
    printf "UI thread still busy with the page before: %.3f s (median)\n", b }'
