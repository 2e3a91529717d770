#!/usr/bin/env bash
# The screens in data/ are what tools/make-screens.py draws: the script is
# run in a scratch copy of the tree and every file it writes is compared with
# the one in data/. A screen edited by hand, or a script changed without
# drawing the screens again, fails here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools" "$scratch/data"
cp "$top"/tools/*.py "$scratch/tools/"
python3 "$scratch/tools/make-screens.py" >/dev/null
status=0
for drawn in "$scratch"/data/*; do
  name=$(basename "$drawn")
  if ! cmp -s "$drawn" "$top/data/$name"; then
    echo "data/$name is not what tools/make-screens.py draws: run it and commit the result" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "data/: $(ls "$scratch/data" | wc -l) screens as tools/make-screens.py draws them"
exit "$status"
