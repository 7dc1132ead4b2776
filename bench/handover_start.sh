#!/usr/bin/env bash
# Times a start that only hands over to a running instance, against the same
# start told that it runs with the wiping allocator already (so it starts
# itself no second time), interleaved round by round, in a home of its own
# with the running instance at its passphrase dialog (offscreen). Checks
# that the running instance and a first start keep the program's name in
# /proc/<pid>/comm, and counts how often the dynamic loader hands control to
# the program in each kind of start. Prints each round and the medians.
#   bench/handover_start.sh [BUILD_DIR] [ROUNDS]     (TAVIK=path: another
#                                                    build of the program)
set -u
build=$(realpath "${1:-build}") rounds=${2:-12}
tavik=${TAVIK:-$build/bin/tavik}
here=$(mktemp -d /tmp/tavik-handover-start.XXXXXX)
home="$here/home"
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  QTWEBENGINE_DISABLE_SANDBOX=1
unset GLIBC_TUNABLES TAVIK_SAVED_GLIBC_TUNABLES
"$tavik" >"$here/first.log" 2>&1 &
first=$!
trap 'kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; rm -rf "$here"' EXIT
for _ in $(seq 1 200); do [ -S "$home/run/tavik/handover" ] && break; sleep 0.05; done
[ -S "$home/run/tavik/handover" ] || { echo "the first instance did not listen" >&2; exit 1; }
echo "running instance comm: $(cat /proc/$first/comm)"
if pgrep -x tavik | grep -qx "$first"; then echo "pgrep -x tavik: found"; else echo "pgrep -x tavik: not found"; fi

# Milliseconds one hand-over start takes; extra environment in "$@".
time_start() {
  local t0 t1
  t0=$(date +%s%N)
  env "$@" "$tavik" "https://example.org/bench" >/dev/null 2>>"$here/starts.log"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
loads() {
  env "$@" LD_DEBUG=files "$tavik" "https://example.org/loads" 2>&1 >/dev/null | grep -c 'transferring control:'
}
echo "loads of a hand-over start: $(loads)"
echo "loads of a hand-over start without the restart: $(loads TAVIK_SAVED_GLIBC_TUNABLES=-)"
time_start >/dev/null # warm the page cache
for round in $(seq 1 "$rounds"); do
  ours=$(time_start) ref=$(time_start TAVIK_SAVED_GLIBC_TUNABLES=-)
  echo "round $round handover_us $ours without_restart_us $ref" | tee -a "$here/results"
done
median() { sort -n | awk '{v[NR]=$1} END {printf "%.1f", (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2) / 1000}'; }
ours=$(awk '{print $4}' "$here/results" | median)
ref=$(awk '{print $6}' "$here/results" | median)
echo "median handover_start_ms $ours without_restart_ms $ref ratio $(awk -v a="$ours" -v b="$ref" 'BEGIN {printf "%.2f", a / b}')"
