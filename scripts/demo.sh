#!/usr/bin/env bash
# Runs every benchmark program once at a small size (the MPI ones under mpiexec), then the
# installer end to end. Called by `make demo` after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin

run() {
    echo "\$ $*"
    "$@"
    echo
}

[ -x $bin/smgrid ] && run $bin/smgrid 1 200 2
[ -x $bin/smsort ] && run $bin/smsort 1 100000 2
[ -x $bin/smgemm_serial ] && run $bin/smgemm_serial 1 300 1
[ -x $bin/smgemm ] && run $bin/smgemm 1 300 2
[ -x $bin/mpgrid ] && run mpiexec -n 2 $bin/mpgrid 1 64
[ -x $bin/mpgemm ] && run mpiexec -n 2 $bin/mpgemm 1 200
[ -x $bin/mpsort ] && run mpiexec -n 2 $bin/mpsort 1 2000
[ -x $bin/tpgemm ] && run $bin/tpgemm --n 300

# An emulated Windows machine for the installer: created, seeded and its registry shown.
if [ -x $bin/wpxmachine ]; then
    demo_root=$(mktemp -d)
    run $bin/wpxmachine create "$demo_root/machine" OsVersion=6.1 ServicePack=1
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft]\n"Demo"="seeded"\n' |
        run $bin/wpxmachine registry-seed "$demo_root/machine" -
    run $bin/wpxmachine registry-dump "$demo_root/machine"
    rm -rf "$demo_root"
fi
exit 0
