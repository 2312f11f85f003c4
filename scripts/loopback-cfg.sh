#!/bin/sh
# The minimal Tavrel.cfg for multicast reception on the loopback interface
# (bit 0x100000 of dwFlag joins each group on 127.0.0.1), filled in from
# scripts/loopback.cfg, the one template that the demo, the load run and the
# tests use:
#   scripts/loopback-cfg.sh DIR PORT1 PORT2 [GROUP1 GROUP2 [AUTHID]] > DIR/Tavrel.cfg
# The tables go to DIR/data, the log to DIR/Log, bulletins to DIR/bulletin.
set -eu
[ $# -ge 3 ] || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
dir=$1 port1=$2 port2=$3
group1=${4:-239.20.0.11} group2=${5:-239.21.0.11} auth=${6:-TEST0000000001}
sed -e "s|@DIR@|$dir|g" -e "s|@PORT1@|$port1|g" -e "s|@PORT2@|$port2|g" \
    -e "s|@GROUP1@|$group1|g" -e "s|@GROUP2@|$group2|g" -e "s|@AUTHID@|$auth|g" \
    "$(dirname "$0")/loopback.cfg"
