#!/bin/sh
# Pictures of the desktop window and its dialogs for people to look at.
# Starts an X server of its own (Xvfb), runs the station (tavrel, xcb
# platform) against the stand-in master station (tavrel-master) and saves
# PNG screenshots into build/screenshots/:
#
#   main-window.png             the main window while data and files flow
#                               (loopback multicast, with broadcast files)
#   logon-dialog.png            the log-on dialog, as a station that logs on
#                               over TCP without -p shows it
#   change-password-dialog.png  the change-password dialog, as the master
#                               station's demand for a new password opens it
#   main-window-tcp.png         the main window of that station once the new
#                               password was confirmed (TCP mode)
#   file-list-window.png        the file list window with the files received
#   settings-basic.png, settings-quote.png, settings-comm.png
#                               the settings sheet's three pages
#   server-entry.png            the server entry dialog
#   about.png                   the About box
#
#   scripts/screenshots.sh [--docs]
#
# --docs also copies main-window.png to docs/ (the picture in the README).
# The build goes to build/ (or $TAVREL_BUILD_DIR); $TAVREL_SHOT_PORT
# chooses the first of the two UDP ports (39331). The dialogs of the TCP
# session are answered with xdotool, as an operator would type.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)

DOCS=0
while [ $# -gt 0 ]; do
  case "$1" in
    --docs) DOCS=1; shift ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
BUILD="${TAVREL_BUILD_DIR:-$ROOT/build}"
echo "== build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j 2 --target tavrel tavrel-master tavrel-screens
TAVREL="$BUILD/shell/tavrel"
MASTER="$BUILD/mastersim/tavrel-master"
SCREENS="$BUILD/shell/qt/tavrel-screens"
OUT="$BUILD/screenshots"
mkdir -p "$OUT"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-shots.XXXXXX")
XVFB_PID=""
MASTER_PID=""
STATION_PID=""
cleanup() {
  for p in $STATION_PID $MASTER_PID $XVFB_PID; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# An X server that picks a free display and tells it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
XVFB_PID=$!
i=0
while [ ! -s "$WORK/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$WORK/display" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(tr -d '\n' < "$WORK/display")"
export DISPLAY
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
XDG_RUNTIME_DIR="$WORK/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
echo "== X server on $DISPLAY"

PORT1=${TAVREL_SHOT_PORT:-39331}
PORT2=$((PORT1 + 1))
mkdir -p "$WORK/data"
"$ROOT/scripts/loopback-cfg.sh" "$WORK" "$PORT1" "$PORT2" 239.20.0.31 239.21.0.31 SHOT0000000001 \
  > "$WORK/Tavrel.cfg"

echo "== the station against the stand-in master station"
"$MASTER" --group1 239.20.0.31 --port1 "$PORT1" --group2 239.21.0.31 --port2 "$PORT2" \
  --securities 3000 --rate 1500 --round-interval 1 --start-time 093000 --duration 120 \
  --files --file-big-size 400000 --file-start 1 \
  > "$WORK/master.out" 2>&1 &
MASTER_PID=$!
TAVREL_WINDOW_DUMP="$WORK/window.txt" "$TAVREL" --dir "$WORK" -platform xcb > "$WORK/station.out" 2>&1 &
STATION_PID=$!

# Until the window shows a few thousand packets with the indicator running
# and the broadcast files received.
shown() { sed -n "s/^$1=//p" "$WORK/window.txt" 2>/dev/null; }
i=0
until [ "$(shown 1005 || echo 0)" -gt 3000 ] 2>/dev/null && [ -n "$(shown 1023)" ] &&
      [ "$(shown 1017 || echo 0)" -ge 5 ] 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ] || ! kill -0 "$STATION_PID" 2>/dev/null; then
    echo "screenshots.sh: the window shows no data; the station said:" >&2
    cat "$WORK/station.out" >&2
    exit 1
  fi
  sleep 0.1
done
WINDOW=$(xwininfo -root -tree | awk '/\("tavrel" "Tavrel"\)/ { print $1; exit }')
[ -n "$WINDOW" ] || { echo "screenshots.sh: no main window on $DISPLAY" >&2; exit 1; }
import -window "$WINDOW" "$OUT/main-window.png"
echo "saved $OUT/main-window.png ($(shown 1005) packets, $(shown 1017) files shown)"
kill -TERM "$STATION_PID"
wait "$STATION_PID" || true
STATION_PID=""

# The station's windows carry no frame on a bare X server: a plain title
# bar with the window's caption, drawn above the picture.
FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
framed() {
  convert "$1" -background '#003c82' -gravity north -splice 0x24 -font "$FONT" -pointsize 14 \
    -fill white -gravity northwest -annotate +8+3 "$2" "$1"
}
# The first window whose caption is exactly $1, within 20 seconds.
window_named() {
  n=0
  until w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ]; do
    n=$((n + 1))
    if [ $n -gt 200 ] || ! kill -0 "$STATION_PID" 2>/dev/null; then
      echo "screenshots.sh: no window \"$1\"; the station said:" >&2
      cat "$TCPDIR/station.out" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$w"
}
# The window $1 into $2, framed with the caption $3 when one is given (the
# main window paints its own title).
shot() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  import -window "$1" "$OUT/$2"
  [ -z "$3" ] || framed "$OUT/$2" "$3"
  echo "saved $OUT/$2"
}

# The multicast day is no longer needed.
kill "$MASTER_PID" 2>/dev/null || true
wait "$MASTER_PID" 2>/dev/null || true
MASTER_PID=""

echo "== a station that logs on over TCP: the log-on and password dialogs"
TCPDIR="$WORK/tcp"
mkdir -p "$TCPDIR/data"
# A station whose password is still the initial one: the master station
# demands a new one at the log-on.
"$MASTER" --no-multicast --tcp-port 0 --tcp-port-file "$TCPDIR/ports.txt" --tcp-wait 60 \
  --station SHOT01:initial-01:SHOT0000000002:initial \
  --securities 3000 --rate 800 --round-interval 1 --start-time 093000 --duration 120 \
  > "$TCPDIR/master.out" 2>&1 &
MASTER_PID=$!
i=0
until [ -s "$TCPDIR/ports.txt" ]; do
  i=$((i + 1))
  [ $i -le 100 ] || { echo "screenshots.sh: tavrel-master did not listen" >&2; cat "$TCPDIR/master.out" >&2; exit 1; }
  sleep 0.1
done
"$ROOT/scripts/loopback-cfg.sh" "$TCPDIR" "$PORT1" "$PORT2" 239.20.0.32 239.21.0.32 SHOT0000000002 \
  > "$TCPDIR/Tavrel.cfg"
sed -i -e 's/^usrId=.*/usrId=SHOT01/' -e 's/^rcv_Mcast=.*/rcv_Mcast=1/' \
  -e 's/^Servers0=.*/Servers0=1/' "$TCPDIR/Tavrel.cfg"
printf '[ServerInfo0]\nStationId=|\nServerAddr=127.0.0.1|\nPort=%s|\nComment=centre one|\n' \
  "$(head -1 "$TCPDIR/ports.txt")" >> "$TCPDIR/Tavrel.cfg"
printf '[ServerInfo1]\nStationId=\nServerAddr=\nPort=\nComment=\n' >> "$TCPDIR/Tavrel.cfg"
TAVREL_WINDOW_DUMP="$TCPDIR/window.txt" "$TAVREL" --dir "$TCPDIR" -platform xcb \
  > "$TCPDIR/station.out" 2>&1 &
STATION_PID=$!

# No -p: the log-on dialog asks for the password.
W=$(window_named "请输入系统密码")
xdotool windowfocus --sync "$W" 2>/dev/null || true
xdotool type --delay 30 initial-01
shot "$W" logon-dialog.png "请输入系统密码"
xdotool key Return
# The master station demands a new password: its box, then the dialog.
W=$(window_named "提示")
xdotool windowfocus --sync "$W" 2>/dev/null || true
xdotool key Return
W=$(window_named "修改密码")
xdotool windowfocus --sync "$W" 2>/dev/null || true
xdotool type --delay 30 initial-01
xdotool key Tab
xdotool type --delay 30 Fresh-0213
xdotool key Tab
xdotool type --delay 30 Fresh-0213
shot "$W" change-password-dialog.png "修改密码"
xdotool key Return

# Confirmed, logged on again with the new password, the tables streaming:
# the TCP box green and "修改密码" enabled.
shownt() { sed -n "s/^$1=//p" "$TCPDIR/window.txt" 2>/dev/null; }
i=0
until [ "$(shownt 1139)" = 1 ] && [ "$(shownt 1144)" = "修改密码" ] &&
      [ "$(shownt 1005 || echo 0)" -gt 2000 ] 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 600 ] || ! kill -0 "$STATION_PID" 2>/dev/null; then
    echo "screenshots.sh: the TCP station did not log on with its new password; it said:" >&2
    cat "$TCPDIR/station.out" >&2
    exit 1
  fi
  sleep 0.1
done
iconv -f GBK -t UTF-8 "$TCPDIR"/Log/*.Log | grep -q "成功修改密码" ||
  { echo "screenshots.sh: the password change was not confirmed" >&2; exit 1; }
W=$(window_named "Tavrel")
shot "$W" main-window-tcp.png ""
kill -TERM "$STATION_PID"
wait "$STATION_PID" || true
STATION_PID=""

# The day's list of received files, as the station wrote it.
LIST=$(ls "$WORK"/Log/*.Log | sed 's/\.Log$/.Lst/')
[ -s "$LIST" ] || { echo "screenshots.sh: the station listed no received file" >&2; exit 1; }
echo "$(wc -l < "$LIST") files received"

echo "== the dialogs"
"$SCREENS" "$OUT" --list-file "$LIST"

if [ $DOCS -eq 1 ]; then
  mkdir -p "$ROOT/docs"
  cp "$OUT/main-window.png" "$ROOT/docs/main-window.png"
  echo "copied to docs/main-window.png"
fi
echo "screenshots in $OUT"
