#!/usr/bin/env bash
# Benchmarks (not tests): median seconds over a few runs per configuration. `make bench`.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
RUNS=${RUNS:-3}
cores=$(nproc)

# median of the timing lines a command prints (one "%lf" line per repetition)
median() { "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# tpgemm at n 1000 on all cores: at least 5x faster than on one task, and within 1.2x of smgemm at
# the same size and thread count.
if [ -x $bin/tpgemm ]; then
    tp_all=$(median $bin/tpgemm --n 1000 --n_repeat "$RUNS")
    tp_one=$(median $bin/tpgemm --n 1000 --n_repeat "$RUNS" --dataParTasksPerLocale=1)
    awk -v all="$tp_all" -v one="$tp_one" -v cores="$cores" 'BEGIN {
        s = one / all
        printf "tpgemm n=1000: %.4f s on %d cores, %.4f s on one task: speed-up %.2fx (target >= 5x) %s\n",
               all, cores, one, s, (s >= 5 ? "ok" : "MISSED") }'
    if [ -x $bin/smgemm ]; then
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

# smgemm_serial and smgemm over sizes and thread counts; target: smgemm on all cores at least 5x
# faster than smgemm_serial at Size 1000.
if [ -x $bin/smgemm_serial ] && [ -x $bin/smgemm ]; then
    for size in 500 1000 1500; do
        serial=$(median $bin/smgemm_serial "$RUNS" "$size" 1)
        printf "smgemm_serial Size=%d: %.4f s\n" "$size" "$serial"
        for threads in $(printf '%s\n' 1 2 4 "$cores" | sort -nu); do
            parallel=$(median $bin/smgemm "$RUNS" "$size" "$threads")
            awk -v size="$size" -v threads="$threads" -v cores="$cores" -v ser="$serial" -v par="$parallel" 'BEGIN {
                s = ser / par
                target = (size == 1000 && threads == cores) ? sprintf(" (target >= 5x) %s", s >= 5 ? "ok" : "MISSED") : ""
                printf "smgemm Size=%d on %d threads: %.4f s, speed-up %.2fx over smgemm_serial%s\n",
                       size, threads, par, s, target }'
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

# smsort: block odd-even merge sort of 10^7 descending values on 1, 2, 4 and all cores, with the
# speed-up over one thread.
if [ -x $bin/smsort ]; then
    one=$(median $bin/smsort "$RUNS" 10000000 1)
    for threads in $(printf '%s\n' 1 2 4 "$cores" | sort -nu); do
        t=$(median $bin/smsort "$RUNS" 10000000 "$threads")
        awk -v threads="$threads" -v t="$t" -v one="$one" 'BEGIN {
            printf "smsort Size=10000000 on %d threads: %.4f s, speed-up %.2fx over 1 thread\n", threads, t, one / t }'
    done
fi
