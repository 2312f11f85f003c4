#!/bin/sh
# Saves PNG pictures of the station's windows for people to look at, in
# build/screenshots/: the settings sheet's three pages (settings-basic.png,
# settings-quote.png, settings-comm.png), the server entry dialog
# (server-entry.png) and the About box (about.png). They are drawn on Qt's
# offscreen platform, so no display is needed; Chinese text needs the CJK
# font that scripts/setup.sh installs.
set -e
cd "$(dirname "$0")/.."

scripts/setup.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tavrel-settings-screenshots

QT_QPA_PLATFORM=offscreen build/settings_ui/tavrel-settings-screenshots build/screenshots
