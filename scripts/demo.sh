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

# The installer end to end: a fresh machine whose download and statistics hosts are a local HTTPS
# server (orvdemoserver, serving the configuration and the packages the build made), the msiexec
# stand-in in its system folders, and a silent install; then what it installed and its exit code.
if [ -x $bin/orvsetup ] && [ -x $bin/orvdemoserver ] && [ -x $bin/msiexec ] && [ -d build/packages ]; then
    demo_root=$(mktemp -d)
    machine="$demo_root/machine"
    $bin/orvdemoserver build/packages tests/fixtures/OrvikBanner.jpg "$demo_root/ca.pem" "$demo_root/port" \
        >"$demo_root/server.log" &
    server=$!
    for _ in $(seq 100); do [ -s "$demo_root/port" ] && break; sleep 0.1; done
    port=$(cat "$demo_root/port")
    hosts="dl.orviksoft.com=127.0.0.1:$port,stats.orviksoft.com=127.0.0.1:$port,www.orviksoft.com=127.0.0.1:$port"
    run $bin/wpxmachine create "$machine" "HostMap=$hosts" "CaFile=$demo_root/ca.pem"
    WPX_MACHINE="$machine" run $bin/msiexec --install-on-machine
    : >"$demo_root/exit-code"
    echo "\$ orvsetup /s"
    # The display is off: the demo says the exit code itself, once, as the 32-bit value it is.
    WPX_MACHINE="$machine" WPX_EXITCODE_FILE="$demo_root/exit-code" WPX_DISPLAY=none $bin/orvsetup /s || true
    echo "orvsetup exit code: $(cat "$demo_root/exit-code")"
    echo
    echo "Files installed:"
    (cd "$machine/drive_c" && find "Program Files" "Program Files (x86)" -type f 2>/dev/null | sed 's#/#\\#g; s/^/  C:\\/')
    echo
    echo "Registry of the runtime, the auto-update component and the uninstall entries:"
    $bin/wpxmachine registry-dump "$machine" |
        awk '/^\[/ { show = /Orvik Runtime Environment|OrvikSoft\\Auto Update|CurrentVersion\\Uninstall\\/ }
             show' || true
    echo
    echo "msiexec runs:"
    sed 's/^/  /' "$machine/state/msiexec.log" 2>/dev/null || true
    kill "$server" && wait "$server" || true
    echo
    echo "Requests the local server answered (status pings with their documents):"
    sed 's/^/  /' "$demo_root/server.log"
    rm -rf "$demo_root"
fi
exit 0
