#!/usr/bin/env bash
# Benchmarks (not tests): median seconds over a few runs per configuration. `make bench`.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
RUNS=${RUNS:-3}
cores=$(nproc)

PAIRS=${PAIRS:-7}

# median of the numbers on standard input, one per line
median_of() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# median of the timing lines a command prints (one "%lf" line per repetition)
median() { "$@" | median_of; }

load() { cut -d' ' -f1 /proc/loadavg; }

# interleaved "command A" "command B": runs A and B alternately, PAIRS processes each, and takes the
# time each prints for its one repetition. Prints the median of A's times, the median of B's and the
# median of the ratios A/B of the pairs, so that a change of the machine's load hits both sides.
interleaved() {
    local pairs ta tb
    pairs=$(mktemp)
    for ((i = 0; i < PAIRS; i++)); do
        ta=$($1 | head -n 1)
        tb=$($2 | head -n 1)
        echo "$ta $tb" >>"$pairs"
    done
    echo "$(cut -d' ' -f1 "$pairs" | median_of) $(cut -d' ' -f2 "$pairs" | median_of)" \
        "$(awk '{ print $1 / $2 }' "$pairs" | median_of)"
    rm -f "$pairs"
}

# speedup LABEL TARGET "slow command" "fast command": the speed-up of the second over the first
# from interleaved runs, beside its target (a minimum ratio), with the load average after the runs.
speedup() {
    local label=$1 target=$2 result
    result=$(interleaved "$3" "$4")
    awk -v label="$label" -v target="$target" -v load="$(load)" -v r="$result" 'BEGIN {
        split(r, v, " ")
        printf "%s: %.4f s / %.4f s, speed-up %.2fx (target >= %gx) %s [load %s]\n",
               label, v[1], v[2], v[3], target, (v[3] >= target ? "ok" : "MISSED"), load }'
}

# tpgemm on all cores over one task at n 800 and 1000: at least 6x; and within 1.2x of smgemm at
# n 1000 on the same thread count.
if [ -x $bin/tpgemm ]; then
    for n in 800 1000; do
        speedup "tpgemm n=$n, one task over $cores tasks" 6 \
            "$bin/tpgemm --n $n --n_repeat 1 --dataParTasksPerLocale=1" "$bin/tpgemm --n $n --n_repeat 1"
    done
    if [ -x $bin/smgemm ]; then
        tp_all=$(median $bin/tpgemm --n 1000 --n_repeat "$RUNS")
        sm=$(median $bin/smgemm "$RUNS" 1000 "$cores")
        awk -v tp="$tp_all" -v sm="$sm" -v cores="$cores" 'BEGIN {
            r = tp / sm
            printf "tpgemm/smgemm n=1000 on %d threads: %.4f s / %.4f s = %.2f (target <= 1.2) %s\n",
                   cores, tp, sm, r, (r <= 1.2 ? "ok" : "MISSED") }'
    fi
fi

# mpsort: odd-even transposition sort (local bubble sort) of 20000 doubles on 1, 2 and 4 processes.
if [ -x $bin/mpsort ]; then
    for np in 1 2 4; do
        printf "mpsort Size=20000 on %d processes: %s s\n" "$np" "$(median mpiexec -n "$np" $bin/mpsort "$RUNS" 20000)"
    done
fi

# mpgrid: serial Laplace solver on one process (grid generation and freeing included), stripe
# Poisson solver with its collection on 2 and 4 processes; Size 500.
if [ -x $bin/mpgrid ]; then
    for np in 1 2 4; do
        printf "mpgrid Size=500 on %d processes: %s s\n" "$np" "$(median mpiexec -n "$np" $bin/mpgrid "$RUNS" 500)"
    done
fi

# smgemm on all cores over smgemm_serial at Size 1000: at least 6.5x, from interleaved runs; then
# sizes and thread counts from separate medians.
if [ -x $bin/smgemm_serial ] && [ -x $bin/smgemm ]; then
    speedup "smgemm Size=1000, smgemm_serial over smgemm on $cores threads" 6.5 \
        "$bin/smgemm_serial 1 1000 1" "$bin/smgemm 1 1000 $cores"
    for size in 500 1000 1500; do
        serial=$(median $bin/smgemm_serial "$RUNS" "$size" 1)
        printf "smgemm_serial Size=%d: %.4f s\n" "$size" "$serial"
        for threads in $(printf '%s\n' 1 2 4 "$cores" | sort -nu); do
            parallel=$(median $bin/smgemm "$RUNS" "$size" "$threads")
            awk -v size="$size" -v threads="$threads" -v cores="$cores" -v ser="$serial" -v par="$parallel" 'BEGIN {
                s = ser / par
                printf "smgemm Size=%d on %d threads: %.4f s, speed-up %.2fx over smgemm_serial\n",
                       size, threads, par, s }'
        done
    done
fi

# mpgemm: band product with a column datatype at Size 1000 on 1, 2 and 4 processes, beside
# smgemm_serial at the same size. Rank 0 computes every column band itself before it receives the
# other ranks' blocks, so the time is about one serial product plus the column and block traffic:
# a ratio near or above 1 is what this design gives, not a fault.
if [ -x $bin/mpgemm ] && [ -x $bin/smgemm_serial ]; then
    serial=$(median $bin/smgemm_serial "$RUNS" 1000 1)
    printf "smgemm_serial Size=1000: %.4f s\n" "$serial"
    for np in 1 2 4; do
        t=$(median mpiexec -n "$np" $bin/mpgemm "$RUNS" 1000)
        awk -v np="$np" -v t="$t" -v ser="$serial" 'BEGIN {
            printf "mpgemm Size=1000 on %d processes: %.4f s, %.2fx the time of smgemm_serial\n", np, t, t / ser }'
    done
fi

# smsort: block odd-even merge sort of 10^7 descending values. All cores over one thread from
# interleaved runs: no slower than one thread (1x) where the algorithm allows it; then 2 and 4
# threads from separate medians.
if [ -x $bin/smsort ]; then
    speedup "smsort Size=10000000, 1 thread over $cores threads" 1 \
        "$bin/smsort 1 10000000 1" "$bin/smsort 1 10000000 $cores"
    one=$(median $bin/smsort "$RUNS" 10000000 1)
    for threads in $(printf '%s\n' 2 4 | sort -nu); do
        t=$(median $bin/smsort "$RUNS" 10000000 "$threads")
        awk -v threads="$threads" -v t="$t" -v one="$one" 'BEGIN {
            printf "smsort Size=10000000 on %d threads: %.4f s, speed-up %.2fx over 1 thread\n", threads, t, one / t }'
    done
fi
