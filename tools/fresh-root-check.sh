#!/usr/bin/env bash
# The README's two commands on a machine that has nothing yet: a minimal
# Debian root (git and make only) made with mmdebstrap from this machine's
# own apt sources, where a newcomer clones the door and runs them.
#
#   1. A user who is not root runs `make test`: it must stop before building
#      and print the apt-get command for root to run (no sudo assumed).
#   2. Root, with the clone in /root (mode 0700, as root's home is), runs
#      `make test` (which installs the packages) and `make play`.
#   3. The user runs `make test` and `make play` in a clone in their home.
#
# `make play` must reach the menu: the check types a name, waits for the
# menu, leaves with L and waits for the farewell.
#
#   tools/fresh-root-check.sh [REPOSITORY]     (default: this checkout)
#
# Runs as root (it makes a root and mounts /proc and /dev into it).
# FRESH_ROOT_KEEP=1 leaves the root in place for a look afterwards.
set -euo pipefail

repository=$(cd "${1:-$(dirname "$0")/..}" && pwd)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
user=newcomer

say() { printf '== fresh root: %s\n' "$*"; }
fail() { printf '== fresh root: FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "run it as root (it makes a Debian root with mmdebstrap)"
if ! command -v mmdebstrap >/dev/null 2>&1; then
  (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap >/dev/null
fi

work=$(mktemp -d /tmp/casino-fresh-root.XXXXXX)
root="$work/root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "${FRESH_ROOT_KEEP:-}" = 1 ]; then
    say "left in $work"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

# This machine's own apt sources and its apt settings (a mirror that serves
# a dated snapshot needs its validity checks relaxed, as the host has them).
sources=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources+="$(cat "$f")"$'\n\n'
done
aptopts=()
for f in /etc/apt/apt.conf.d/*; do
  [ -f "$f" ] || continue
  while IFS= read -r line; do
    case "$line" in
      Acquire::Check-Valid-Until*|Acquire::Check-Date*|Acquire::http::Proxy*|Acquire::https::Proxy*)
        aptopts+=(--aptopt="$line") ;;
    esac
  done < "$f"
done

started=$(date +%s)
say "making a minimal Debian $suite root (git and make only)"
mkdir -p "$root"
# mmdebstrap keeps these sources and settings in the root's apt too.
printf '%s' "$sources" | mmdebstrap --quiet --variant=minbase --include=git,make \
  "${aptopts[@]}" "$suite" "$root" - >/dev/null
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  mount --bind "/$m" "$root/$m"
  mounted+=("$root/$m")
done
mkdir -p "$root/dev/shm"

inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$1" TERM=xterm LANG=C.UTF-8 "${@:2}"; }
as_user() { chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$user" \
  USER="$user" TERM=xterm LANG=C.UTF-8 /bin/bash -c "$1"; }

inside /root useradd --create-home --shell /bin/bash "$user"
chmod 0700 "$root/root"
say "cloning as root into /root/casino and as $user into /home/$user/casino"
git clone --quiet "$repository" "$root/root/casino"
git clone --quiet "$repository" "$root/home/$user/casino"
inside /root chown -R "$user:$user" "/home/$user/casino"
made=$(date +%s)
say "root ready in $((made - started)) s"

# 1. A newcomer who is not root: the command for root to run, no sudo.
set +e
message=$(as_user "cd ~/casino && make test" 2>&1)
code=$?
set -e
printf '%s\n' "$message" | sed 's/^/   | /'
[ "$code" != 0 ] || fail "make test as $user succeeded with the packages missing"
printf '%s\n' "$message" | grep -q '^  apt-get install' || fail "no apt-get command for root in the message"
printf '%s\n' "$message" | grep -q 'sudo apt-get' && fail "the message assumes sudo"

# `make play` in a terminal (script(1) gives it a pty): a name, the menu,
# L, and the farewell. Each step waits for what the screen shows, with a
# deadline that a loaded machine keeps.
play_check() {
  local who=$1 dir=$2
  # The screen's log and the keys' pipe lie in the root's /tmp, reached from
  # here through the root's path.
  local log="$root/tmp/play-$who.log" keys="$root/tmp/play-$who.keys"
  rm -f "$log" "$keys"
  mkfifo -m 0666 "$keys"
  local cmd="cd $dir && script -qfec 'make play' /tmp/play-$who.log < /tmp/play-$who.keys"
  if [ "$who" = root ]; then
    inside /root /bin/bash -c "$cmd" >/dev/null 2>&1 &
  else
    as_user "$cmd" >/dev/null 2>&1 &
  fi
  local pid=$!
  exec 9>"$keys"
  wait_for() {
    local text=$1 deadline=$(( $(date +%s) + $2 ))
    until grep -qa -- "$text" "$log" 2>/dev/null; do
      if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
        tail -c 2000 "$log" 2>/dev/null | cat -v | sed 's/^/   | /' >&2
        fail "make play as $who: no \"$text\" on the screen"
      fi
      sleep 0.2
    done
  }
  wait_for "Please enter your name" 600
  printf 'Fresh Newcomer\r' >&9
  wait_for "oulette" 60
  printf 'L' >&9
  wait_for "Thank you for playing" 60
  printf 'x' >&9
  exec 9>&-
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -0 "$pid" 2>/dev/null && fail "make play as $who did not end after the farewell"
  rm -f "$keys"
  say "make play as $who reached the menu and ended"
}

# 2. Root in /root: make test installs the packages, builds and tests.
say "as root in /root: make test"
t=$(date +%s)
inside /root /bin/bash -c "cd /root/casino && make test" > "$work/test-root.log" 2>&1 ||
  { tail -n 60 "$work/test-root.log" >&2; fail "make test as root in /root"; }
grep -E 'tests passed|tests failed' "$work/test-root.log" | sed 's/^/   | /'
say "make test as root took $(( $(date +%s) - t )) s"
play_check root /root/casino

# 3. The user in their home, with the packages now in place.
say "as $user in /home/$user: make test"
t=$(date +%s)
as_user "cd ~/casino && make test" > "$work/test-user.log" 2>&1 ||
  { tail -n 60 "$work/test-user.log" >&2; fail "make test as $user"; }
grep -E 'tests passed|tests failed' "$work/test-user.log" | sed 's/^/   | /'
say "make test as $user took $(( $(date +%s) - t )) s"
play_check "$user" "/home/$user/casino"

say "passed in $(( $(date +%s) - started )) s"
