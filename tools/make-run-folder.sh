#!/usr/bin/env bash
# Lays out a run folder as a sysop lays out the door's folder on a board:
# the program, its display files and instruction pages, a door
# configuration and a drop file for a local caller. The player ledger
# (GAMEDAT.MAP) of earlier visits is kept. The sysop's tool casino-admin,
# when it was built beside the program, is installed beside it.
#
#   tools/make-run-folder.sh build/casino run
#   cd run && ./casino DOOR.CFG /L      # the sysop plays at the console
#   cd run && ./casino DOOR.CFG         # the caller of DOOR.SYS, locally
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PROGRAM RUN-FOLDER" >&2
  exit 2
fi
program=$1
run=$2
here=$(cd "$(dirname "$0")/.." && pwd)
data=$here/data

if [ ! -x "$program" ]; then
  echo "$0: no program at $program (build it first)" >&2
  exit 1
fi
mkdir -p "$run"

# The program, copied so that a rebuild never changes a visit under way,
# and its debugging information (for gdb) when the build made it apart.
cp -f "$program" "$run/casino.new"
mv -f "$run/casino.new" "$run/casino"
if [ -f "$program.debug" ]; then
  cp -f "$program.debug" "$run/casino.debug"
fi

# The sysop's tool, built beside the program, goes beside it here too.
admin=$(dirname "$program")/casino-admin
if [ -x "$admin" ]; then
  cp -f "$admin" "$run/casino-admin.new"
  mv -f "$run/casino-admin.new" "$run/casino-admin"
fi

# Display files and instruction pages, as they ship.
shopt -s nullglob
for f in "$data"/*.ANS "$data"/*.RIP "$data"/*.TXT; do
  cp -f "$f" "$run/"
done

# The door configuration: a board of the DOOR.SYS kind, the drop file in
# the door's own folder.
if [ -f "$data/DOOR.CFG" ]; then
  cp -f "$data/DOOR.CFG" "$run/DOOR.CFG"
else
  printf 'GAP\r\n.\\\r\nDruvo'"'"'s Casino\r\nsample configuration\r\n0\r\n' > "$run/DOOR.CFG"
fi

# A drop file for a caller at the console (COM0: is no serial port): what a
# board writes when the sysop opens the door from the local keyboard.
lines=(
  "COM0:"            # 1  port
  "0"                # 2  speed (not read for COM0:)
  "8"                # 3  data bits
  "1"                # 4  node
  "Y"                # 5  DTE locked
  "Y"                # 6  screen display
  "Y"                # 7  printer toggle
  "Y"                # 8  page bell
  "Y"                # 9  caller alarm
  "Sysop Player"     # 10 name
  "Linux, Earth"     # 11 location
  "000-000-0000"     # 12 phone
  "000-000-0000"     # 13 data phone
  ""                 # 14 password
  "255"              # 15 security level
  "1"                # 16 times on
  "01/01/94"         # 17 last date on
  "3600"             # 18 seconds left
  "60"               # 19 minutes left
  "GR"               # 20 graphics
  "23"               # 21 page length
  "Y"                # 22 expert mode
  "ABCDEFG"          # 23 conferences
  "1"                # 24 conference
  "12/31/99"         # 25 expiry
  "1"                # 26 record number
  "Z"                # 27 default protocol
  "0"                # 28 uploads
  "0"                # 29 downloads
  "0"                # 30 kilobytes today
  "9999"             # 31 kilobytes allowed
  "01/01/70"         # 32 birthday
  "C:\\BBS\\"        # 33 main folder
  "C:\\BBS\\"        # 34 general folder
  "Sysop"            # 35 sysop's name
  "Sysop"            # 36 alias
  "00:00"            # 37 event time
  "Y"                # 38 error-correcting link
)
printf '%s\r\n' "${lines[@]}" > "$run/DOOR.SYS"

echo "Run folder ready: $run (play with: cd $run && ./casino DOOR.CFG /L)"
