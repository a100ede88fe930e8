#!/usr/bin/env bash
# Benchmark (not a test): the installer's download of a 100 MiB package over HTTPS from the local
# server against curl on the same server, and its SHA-256 digest of that file against
# `openssl dgst -sha256`. Runs are interleaved (curl, installer, curl, ...); medians of PAIRS pairs
# and their ratio are printed with the load average. Targets: download <= 1.0x curl, digest <= 1.1x.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
PAIRS=${PAIRS:-7}
SIZE_MIB=${SIZE_MIB:-100}
for program in orvdemoserver orvdownloadbench wpxmachine; do
    [ -x $bin/$program ] || { echo "build $program first (cmake --build --preset default)" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The demo server serves the three package names of the release: the runtime package is the big one.
mkdir -p "$work/packages"
head -c $((SIZE_MIB << 20)) /dev/urandom >"$work/packages/ovm1.8.0_93full.msi"
cp build/packages/ovm1.8.0_93patch.msi build/packages/upagent.msi "$work/packages/"
$bin/orvdemoserver "$work/packages" tests/fixtures/OrvikBanner.jpg "$work/ca.pem" "$work/port" >/dev/null 2>&1 &
server=$!
until [ -s "$work/port" ]; do sleep 0.1; done
port=$(cat "$work/port")
url="https://dl.orviksoft.com:$port/orvik/1.8.0_93/ovm1.8.0_93full.msi"
$bin/wpxmachine create "$work/m" "HostMap=dl.orviksoft.com=127.0.0.1:$port" "CaFile=$work/ca.pem" >/dev/null
export WPX_MACHINE="$work/m"
target='C:\Users\user\AppData\Local\Temp\big.msi'
hostTarget=$($bin/wpxmachine path "$work/m" "$target")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

: >"$work/curl" && : >"$work/ours" && : >"$work/openssl" && : >"$work/digest"
for _ in $(seq "$PAIRS"); do
    seconds curl -sS --fail --cacert "$work/ca.pem" --resolve "dl.orviksoft.com:$port:127.0.0.1" \
        -o "$work/curl.out" "$url" >>"$work/curl"
    rm -f "$hostTarget"
    $bin/orvdownloadbench download "$url" "$target" >>"$work/ours"
    cmp -s "$hostTarget" "$work/packages/ovm1.8.0_93full.msi" || { echo "the download differs from the served file" >&2; exit 1; }
    seconds openssl dgst -sha256 "$hostTarget" >>"$work/openssl"
    $bin/orvdownloadbench digest "$target" >>"$work/digest"
done

load=$(cut -d' ' -f1-3 /proc/loadavg)
curl_s=$(median <"$work/curl"); ours_s=$(median <"$work/ours")
openssl_s=$(median <"$work/openssl"); digest_s=$(median <"$work/digest")
awk -v c="$curl_s" -v o="$ours_s" -v n="$SIZE_MIB" -v p="$PAIRS" -v l="$load" 'BEGIN {
    r = o / c
    printf "download %d MiB over HTTPS, medians of %d interleaved pairs: installer %.3f s, curl %.3f s: %.2fx (target <= 1.0x) %s; load %s\n",
           n, p, o, c, r, (r <= 1.0 ? "ok" : "MISSED"), l }'
awk -v s="$openssl_s" -v d="$digest_s" -v n="$SIZE_MIB" -v l="$load" 'BEGIN {
    r = d / s
    printf "SHA-256 of %d MiB: installer %.3f s, openssl dgst %.3f s: %.2fx (target <= 1.1x) %s; load %s\n",
           n, d, s, r, (r <= 1.1 ? "ok" : "MISSED"), l }'
