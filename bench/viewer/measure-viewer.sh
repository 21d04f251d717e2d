#!/usr/bin/env bash
# CPU and resident memory of the running viewer while the simulated head
# streams to it, window visible under Xvfb. Runs inside a private network
# namespace (needs root for unshare), so the production ports are free.
#
#   bench/viewer/measure-viewer.sh BUILD_DIR [SECONDS]
#
# Environment: SONAR_SCALE (screen scale, e.g. 2), SONAR_WINDOW (window size
# WxH, e.g. 1920x1050, set with xdotool), SONAR_DISPLAY (Xvfb display
# number, default 93), SONAR_STREAMS (which streams, default "typical fastest").
#
# Prints one line per stream: frames/s, packets per frame, packets/s (asked
# and delivered), the viewer's CPU as a percentage of one core, and its peak
# resident memory.
set -euo pipefail
build="$(cd "${1:?usage: measure-viewer.sh BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-10}"

if [ -z "${SONAR_IN_NETNS:-}" ]; then
  exec unshare --net env SONAR_IN_NETNS=1 "$0" "$build" "$seconds"
fi
ip link set lo up

work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
display="${SONAR_DISPLAY:-93}"
Xvfb ":$display" -screen 0 2600x1600x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
[ -n "${SONAR_SCALE:-}" ] && export QT_SCALE_FACTOR="$SONAR_SCALE"
# Qt's software scene graph, as on machines without a usable GPU; export
# another value (e.g. rhi) to measure that instead.
export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"

"$build/src/rova-sonar" >"$work/app.log" 2>&1 &
app=$!
sleep 3
if [ -n "${SONAR_WINDOW:-}" ]; then
  wid=$(xdotool search --sync --onlyvisible --name BenthoraScan7214 | head -1)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" "${SONAR_WINDOW%x*}" "${SONAR_WINDOW#*x}"
  sleep 1
fi

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# UDP datagrams handed to sockets in this namespace (the viewer is the only
# receiver), and those dropped for a full receive buffer.
udpField() { awk -v f="$1" '/^Udp:/ { if (!n++) { for (i = 1; i <= NF; ++i) if ($i == f) k = i } else print $k }' /proc/net/snmp; }
delivered() { udpField InDatagrams; }
bufferErrors() { udpField RcvbufErrors; }
hz=$(getconf CLK_TCK)

# name  work-cycle  range-bins  channels
measure() {
  local name=$1 cycle=$2 bins=$3 channels=$4
  "$build/sim/sonar-sim" --stream-to 127.0.0.1:5008 --work-cycle "$cycle" --bins "$bins" \
      --channels "$channels" --step 0.9 --duration $((seconds + 200)) --log "$work/sim.jsonl" \
      >"$work/sim.out" 2>"$work/sim.err" &
  local sim=$!
  local per_frame=$(( (bins * 2 * channels + 759) / 760 ))
  local want
  want=$(echo "$per_frame / $cycle" | bc)
  # The first pictures and the overlays' first paint are not the steady
  # state, nor is the simulated head's first turn (it works out each bearing
  # of its scene once): wait until the packets arrive at the full rate.
  # Three seconds in a row at 97 to 103% of the rate (a head that fell
  # behind catches up in bursts).
  sleep 3
  local waited=0 steady=0
  while [ "$waited" -lt 120 ] && [ "$steady" -lt 3 ]; do
    local d0 d1
    d0=$(delivered); sleep 1; d1=$(delivered); waited=$((waited + 1))
    if [ $((d1 - d0)) -ge $((want * 97 / 100)) ] && [ $((d1 - d0)) -le $((want * 103 / 100)) ]; then
      steady=$((steady + 1))
    else
      steady=0
    fi
  done
  local t0 c0 p0 e0 t1 c1 p1 e1
  t0=$(date +%s.%N); c0=$(ticks "$app"); p0=$(delivered); e0=$(bufferErrors)
  sleep "$seconds"
  t1=$(date +%s.%N); c1=$(ticks "$app"); p1=$(delivered); e1=$(bufferErrors)
  kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true
  local rss
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$app/status")
  awk -v n="$name" -v c="$cycle" -v pf="$per_frame" -v dc="$((c1 - c0))" -v hz="$hz" \
      -v dt="$(echo "$t1 - $t0" | bc -l)" -v rss="$rss" -v got="$((p1 - p0))" -v lost="$((e1 - e0))" 'BEGIN {
        fps = 1 / c;
        printf "%-8s %6.0f frames/s x %3d packets = %7.0f packets/s (%7.0f/s delivered, %d dropped by the socket): viewer CPU %5.1f%% of one core, peak RSS %.0f MiB\n",
               n, fps, pf, fps * pf, got / dt, lost, 100 * dc / hz / dt, rss / 1024 }'
}

for stream in ${SONAR_STREAMS:-typical fastest}; do
  case "$stream" in
    typical) measure typical 0.02 2280 1 ;;
    fastest) measure fastest 0.005 22500 2 ;;
  esac
done
screenshot="${SONAR_SCREENSHOT:-}"
[ -n "$screenshot" ] && import -window root "$screenshot" || true
kill "$app"
