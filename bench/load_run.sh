#!/bin/sh
# Load run: the station (tavrel --headless) driven by tavrel-master with
# NQHQ.DBF rounds back to back, encoding 0x25 (Adler-32, RC6, zlib), at a
# chosen packet rate, over loopback multicast or over the TCP session.
# Reports whether the station kept up (lost 0, no drain of its queue, every
# table equal to the truth, and over TCP the rate really sent), its CPU use
# and peak memory, and the latency from each round's last packet to the
# round on disk (p50, p99).
#
#   bench/load_run.sh [--mode multicast|tcp] [--securities N]
#                     [--rates "R1 R2 ..."] [--seconds S] [--build DIR] [--out DIR]
#                     [--monitor-clients N] [--monitor-interval S]
#
# With several rates they are tried in order until one fails; the last rate
# that passed is the sustained rate. Multicast: rates are packets per second
# on each channel (the station receives both channels, twice as many
# datagrams). TCP: packets per second on the one connection, the station in
# TCP mode (rcv_Mcast=1) taking every table, the non-public trades too, from
# a server on 127.0.0.1.
# With --monitor-clients N the station's monitor listens on 127.0.0.1 and N
# tavrel-monitor clients ask for its RunStatus every --monitor-interval
# seconds (0.1) during each run; the replies they got are reported.
# Defaults: multicast, 8000 securities, rates "5000 10000 15000 20000 25000
# 30000", 60 seconds, the build in build/ (release), results under
# ${TMPDIR:-/tmp}/tavrel-load.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)

MODE=multicast
SECURITIES=8000
RATES="5000 10000 15000 20000 25000 30000"
DURATION=60
BUILD="$ROOT/build"
OUT="${TMPDIR:-/tmp}/tavrel-load"
MONITOR_CLIENTS=0
MONITOR_INTERVAL=0.1
while [ $# -gt 0 ]; do
  case "$1" in
    --mode) MODE="$2"; shift 2 ;;
    --securities) SECURITIES="$2"; shift 2 ;;
    --rates) RATES="$2"; shift 2 ;;
    --seconds) DURATION="$2"; shift 2 ;;
    --build) BUILD="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --monitor-clients) MONITOR_CLIENTS="$2"; shift 2 ;;
    --monitor-interval) MONITOR_INTERVAL="$2"; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "load_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$MODE" in
  multicast|tcp) ;;
  *) echo "load_run.sh: --mode is multicast or tcp" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target tavrel tavrel-master tavrel-roundwatch tavrel-monitor >/dev/null
TAVREL="$BUILD/shell/tavrel"
MASTER="$BUILD/mastersim/tavrel-master"
WATCH="$BUILD/mastersim/tavrel-roundwatch"
MONITOR="$BUILD/tools/tavrel-monitor"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
CLK=$(getconf CLK_TCK)

cpu_ticks() {  # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}
peak_kb() {
  awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0
}
monitor_ticks() {  # utime + stime of the station's monitor thread, in clock ticks
  for t in /proc/"$1"/task/*; do
    if [ "$(cat "$t/comm" 2>/dev/null)" = QuerySupport ]; then
      awk '{print $14 + $15}' "$t/stat" 2>/dev/null && return
    fi
  done
  echo 0
}
log_text() {
  cat "$1"/Log/*.Log 2>/dev/null | iconv -f GBK -t UTF-8 2>/dev/null || true
}

# One run at one rate; prints the result line and returns 0 when the station
# kept up.
run_one() {
  rate=$1
  dir="$OUT/$MODE-n$SECURITIES-r$rate"
  rm -rf "$dir"
  mkdir -p "$dir/data"
  port1=$((39400 + (rate / 1000) % 50 * 2))
  port2=$((port1 + 1))
  # What the stand-in is asked for in both modes.
  set -- --securities "$SECURITIES" --seed 1 --encoding 0x25 --replay-rounds 8 \
    --round-interval 0 --rate "$rate" --duration "$DURATION" --start-time 100000 --day-speed 1 \
    --info-interval 30 --base-interval 30 --status-interval 5 --progress 10 \
    --truth "$dir/truth" --round-log "$dir/sent.log"

  master=
  if [ "$MODE" = tcp ]; then
    # The server first, on a port the system picks; the day begins once
    # the station has subscribed.
    "$MASTER" "$@" --no-multicast --tcp-port 0 --tcp-port-file "$dir/ports.txt" --tcp-wait 60 \
      --zsxx --fgksbxx --fgkcjxx --trade-rate 5 >"$dir/master.log" 2>&1 &
    master=$!
    n=0
    until [ -s "$dir/ports.txt" ]; do
      n=$((n + 1))
      if [ $n -gt 100 ] || ! kill -0 $master 2>/dev/null; then
        echo "load_run.sh: tavrel-master did not listen" >&2
        cat "$dir/master.log" >&2
        return 2
      fi
      sleep 0.1
    done
  fi
  "$ROOT/scripts/loopback-cfg.sh" "$dir" "$port1" "$port2" 239.31.0.1 239.31.0.2 LOAD0000000001 \
    > "$dir/Tavrel.cfg"
  if [ "$MONITOR_CLIENTS" -gt 0 ]; then
    # 127.0.0.1 as the configuration holds it; the port is the system's choice.
    sed -i -e 's/^enableQuerySupport=.*/enableQuerySupport=1/' \
      -e 's/^queryLsnAddr=.*/queryLsnAddr=16777343/' "$dir/Tavrel.cfg"
  fi
  if [ "$MODE" = tcp ]; then
    # Every table over the session from the one server.
    sed -i -e 's/^usrId=.*/usrId=LOAD01/' -e 's/^rcv_Mcast=.*/rcv_Mcast=1/' \
      -e 's/^rcvZSXX=.*/rcvZSXX=1/' -e 's/^rcvFGKCJXX=.*/rcvFGKCJXX=1/' \
      -e 's/^rcvFGKSBXX=.*/rcvFGKSBXX=1/' \
      -e "s|^NQZSXX_File=.*|NQZSXX_File=$dir/data/NQZSXX.DBF|" \
      -e "s|^NQFGKSBXX_File=.*|NQFGKSBXX_File=$dir/data/NQFGKSBXX.DBF|" \
      -e "s|^NQFGKCJXX_File=.*|NQFGKCJXX_File=$dir/data/NQFGKCJXX.DBF|" \
      -e 's/^Servers0=.*/Servers0=1/' "$dir/Tavrel.cfg"
    printf '[ServerInfo0]\nStationId=|\nServerAddr=127.0.0.1|\nPort=%s|\nComment=|\n' \
      "$(head -1 "$dir/ports.txt")" >> "$dir/Tavrel.cfg"
    printf '[ServerInfo1]\nStationId=\nServerAddr=\nPort=\nComment=\n' >> "$dir/Tavrel.cfg"
  fi
  # The drain of a full queue is logged at level 200; keep it in the file.
  printf 'fileLogLevel = 200\nviewLogLevel = 500\ncheckTraffic = 1\n' > "$dir/runParams.Cfg"
  # The log-on password, readable by its owner only.
  printf 'load\n' > "$dir/password"
  chmod 600 "$dir/password"

  setsid "$TAVREL" --headless --dir "$dir" --password-file "$dir/password" \
    >"$dir/station.out" 2>&1 &
  station=$!
  n=0
  until log_text "$dir" | grep -q "通信模块启动成功"; do
    n=$((n + 1))
    if [ $n -gt 200 ] || ! kill -0 $station 2>/dev/null; then
      echo "load_run.sh: the station did not start" >&2
      cat "$dir/station.out" >&2
      kill -TERM $station 2>/dev/null || true
      [ -n "$master" ] && kill -TERM $master 2>/dev/null
      return 2
    fi
    sleep 0.1
  done
  "$WATCH" --watch "$dir/data/NQHQ.DBF" --out "$dir/seen.log" &
  watcher=$!
  monitors=""
  if [ "$MONITOR_CLIENTS" -gt 0 ]; then
    mport=$(log_text "$dir" | sed -n 's/.*开始在 127\.0\.0\.1 : \([0-9]*\) 地址监听.*/\1/p' | tail -1)
    k=1
    while [ $k -le "$MONITOR_CLIENTS" ]; do
      "$MONITOR" "127.0.0.1:$mport" --watch "$MONITOR_INTERVAL" >"$dir/monitor-$k.out" 2>&1 &
      monitors="$monitors $!"
      k=$((k + 1))
    done
  fi

  t0=$(date +%s.%N)
  c0=$(cpu_ticks $station)
  q0=$(monitor_ticks $station)
  if [ "$MODE" = multicast ]; then
    "$MASTER" "$@" --group1 239.31.0.1 --port1 $port1 --group2 239.31.0.2 --port2 $port2 \
      >"$dir/master.log" 2>&1 &
    master=$!
  fi
  mc0=$(cpu_ticks $master)
  mc1=$mc0
  while kill -0 $master 2>/dev/null; do
    mc1=$(cpu_ticks $master)
    sleep 1
  done
  wait $master || true
  t1=$(date +%s.%N)
  c1=$(cpu_ticks $station)
  q1=$(monitor_ticks $station)
  peak=$(peak_kb $station)
  # Let the station take what is still queued, then compare and stop.
  sleep 3
  equal=yes
  "$MASTER" --compare "$dir/truth" "$dir/data" >"$dir/compare.txt" 2>&1 || equal=no
  kill -TERM $station 2>/dev/null || true
  wait $station 2>/dev/null || true
  kill -TERM $watcher 2>/dev/null || true
  wait $watcher 2>/dev/null || true
  replies=0
  if [ -n "$monitors" ]; then
    # shellcheck disable=SC2086
    kill -TERM $monitors 2>/dev/null || true
    # shellcheck disable=SC2086
    wait $monitors 2>/dev/null || true
    replies=$(cat "$dir"/monitor-*.out | grep -c "^运行状态 RunStatus" || true)
  fi

  totals=$(log_text "$dir" | grep "共收到" | tail -1)
  lost=$(echo "$totals" | sed -n 's/.*可统计的丢失包 \([0-9]*\) 个.*/\1/p')
  errors=$(echo "$totals" | sed -n 's/.*其中错包 \([0-9]*\) 个.*/\1/p')
  drains=$(log_text "$dir" | grep -c "数据队列满" || true)
  if [ "$MODE" = tcp ]; then
    # Over TCP the stand-in sends only as fast as the station reads: what
    # it really sent on the connection is the figure.
    sent=$(sed -n 's/^tcp.packets=//p' "$dir/truth/expect.txt")
  else
    sent=$(sed -n 's/^  channel 2000011: \([0-9]*\) datagrams.*/\1/p' "$dir/master.log")
  fi
  secs=$(sed -n 's/^tavrel-master: finished after \([0-9.]*\) s.*/\1/p' "$dir/master.log")
  # Over TCP the run also waits at its end for the station to take the
  # rest; the rate counts the schedule's own time.
  [ "$MODE" = tcp ] && secs=$DURATION
  latency=$("$WATCH" --analyse "$dir/sent.log" "$dir/seen.log" --skip 1 | tail -1 | sed 's/.*disk: //')
  rounds=$("$WATCH" --analyse "$dir/sent.log" "$dir/seen.log" --skip 1 | head -1)
  awk -v s="$sent" -v d="$secs" -v c0="$c0" -v c1="$c1" -v mc0="$mc0" -v mc1="$mc1" -v clk="$CLK" \
      -v t0="$t0" -v t1="$t1" -v peak="$peak" -v lost="${lost:-?}" -v err="${errors:-?}" \
      -v drains="$drains" -v eq="$equal" -v n="$SECURITIES" -v r="$rate" -v lat="$latency" \
      -v rounds="$rounds" -v mode="$MODE" -v mc="$MONITOR_CLIENTS" -v mr="$replies" \
      -v q0="$q0" -v q1="$q1" 'BEGIN {
    # Multicast brings every datagram twice (both channels), TCP once.
    taken = mode == "tcp" ? s : 2 * s
    printf "%s: securities %d, target %d/s: sent %.0f packets/s%s for %.0f s; lost %s, errors %s, drains %d, tables equal %s\n", mode, n, r, s / d, mode == "tcp" ? "" : " per channel", d, lost, err, drains, eq
    printf "  station CPU %.0f %% of one core (%.0f us per %s), peak memory %.1f MB; tavrel-master CPU %.0f %%\n", (c1 - c0) / clk / (t1 - t0) * 100, (c1 - c0) / clk * 1000000 / taken, mode == "tcp" ? "packet" : "datagram", peak / 1024, (mc1 - mc0) / clk / (t1 - t0) * 100
    if (mc > 0) printf "  %d monitor clients: %d RunStatus replies in %.0f s (%.1f/s per client); monitor thread CPU %.2f %% of one core\n", mc, mr, t1 - t0 + 3, mr / mc / (t1 - t0 + 3), (q1 - q0) / clk / (t1 - t0) * 100
    printf "  %s\n  %s\n", rounds, lat
  }' | tee "$dir/result.txt"
  [ "${lost:-1}" = 0 ] && [ "$drains" = 0 ] && [ "$equal" = yes ] || return 1
  # Over TCP the rate must really have gone out (95 % of the target).
  [ "$MODE" = multicast ] || awk -v s="$sent" -v d="$secs" -v r="$rate" \
    'BEGIN { exit !(d > 0 && s / d >= 0.95 * r) }'
}

best=""
for rate in $RATES; do
  if run_one "$rate"; then
    best=$rate
  else
    echo "  -> not sustained at $rate/s (details in $OUT/$MODE-n$SECURITIES-r$rate)"
    break
  fi
done
unit="packets/s per channel"
[ "$MODE" = tcp ] && unit="packets/s"
if [ -n "$best" ]; then
  echo "$MODE: highest rate sustained for $DURATION s with $SECURITIES securities: $best $unit"
else
  echo "$MODE: no rate sustained for $DURATION s with $SECURITIES securities"
fi
