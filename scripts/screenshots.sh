#!/bin/sh
# Pictures of the desktop window and its dialogs for people to look at.
# Starts an X server of its own (Xvfb), runs the station (tavrel, xcb
# platform) against the stand-in master station (tavrel-master, with its
# broadcast files) on loopback multicast, and saves PNG screenshots into
# build/screenshots/:
#
#   main-window.png             the main window while data and files flow
#   logon-dialog.png            the log-on dialog
#   change-password-dialog.png  the change-password dialog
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
# chooses the first of the two UDP ports (39331).
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)

DOCS=0
while [ $# -gt 0 ]; do
  case "$1" in
    --docs) DOCS=1; shift ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
