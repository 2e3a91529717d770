#!/bin/sh
# Talisman gives the node number; its drop files are in the temp folder of
# that node (set TEMP to Talisman's temp path).
TEMP=/talisman/temp
exec /opt/casino/casino -f /opt/casino -t DOOR32 -d "$TEMP/$1/" -n "$1"
