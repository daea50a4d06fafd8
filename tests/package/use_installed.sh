#!/usr/bin/env bash
# use_installed.sh ROOT TEST_SERVICE PORT: run by throwaway_root.sh in a network namespace of
# its own (unshare -n), so the port and the X display are private. Starts the test service
# here and, inside ROOT, an X server, a session bus and the installed shell from its desktop
# entry; then checks the dovra: handler through xdg-open, the updater's record and that no
# release request was made. Every process started is stopped by its id.
set -euo pipefail
root="$1"
service="$2"
port="$3"
fail() {
  echo "FAILED: $*" >&2
  local name
  for name in service shell xdg-open; do
    [ -f "$work/$name.log" ] && { echo "---- $name.log, last lines:"; tail -n 20 "$work/$name.log"; } >&2
  done
  exit 1
}

work="$root/tmp/use"
ip link set lo up
mkdir -p "$work"
started=()
descendants() { # the process ids below PID, deepest last
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
stop_all() {
  local pid tree=()
  for pid in "${started[@]}"; do tree+=("$pid" $(descendants "$pid")); done
  [ "${#tree[@]}" -gt 0 ] || return 0
  kill -TERM "${tree[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "${tree[@]}" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "${tree[@]}" 2>/dev/null || true
}
trap stop_all EXIT

home=/tmp/use/home
runtime=/tmp/use/runtime
mkdir -p "$root$home" && mkdir -m 0700 "$root$runtime"
env_in_root=(PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 HOME="$home"
  XDG_RUNTIME_DIR="$runtime" DISPLAY=:7 DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
  NO_AT_BRIDGE=1)
in_root() { chroot "$root" /usr/bin/env -i "${env_in_root[@]}" "$@"; }
wait_for() { # SECONDS WHAT COMMAND...: true once COMMAND succeeds
  local seconds="$1" what="$2"
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what (waited ${seconds} s)"
}

"$service" --port "$port" >"$work/service.log" 2>&1 &
started+=($!)
in_root Xvfb :7 -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
started+=($!)
in_root dbus-daemon --session --nofork --address="unix:path=$runtime/bus" >"$work/dbus.log" 2>&1 &
started+=($!)
wait_for 10 "the test service answers on port $port" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port 2>/dev/null"
wait_for 10 "the X server starts" test -S "$root/tmp/.X11-unix/X7"
wait_for 10 "the session bus starts" test -S "$root$runtime/bus"

handler="$(in_root xdg-mime query default x-scheme-handler/dovra)"
[ "$handler" = com.dovra.desktop.desktop ] ||
  fail "xdg-mime names '$handler' as the handler of dovra: links, not com.dovra.desktop.desktop"

# Started the way the menu starts it: the entry's command, with no link.
entry="$root/usr/share/applications/com.dovra.desktop.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$exec_line" = "/usr/bin/dovra %u" ] || fail "unexpected Exec line in the entry: $exec_line"
in_root /usr/bin/dovra >"$work/shell.log" 2>&1 &
shell=$!
started+=("$shell")
served() { grep -Eq "^GET $1( |\$)" "$work/service.log"; }
wait_for 60 "the installed shell loads the app page (/app)" served /app

in_root xdg-open 'dovra://open?path=/app/x' >"$work/xdg-open.log" 2>&1 ||
  fail "xdg-open of a dovra: link: $(cat "$work/xdg-open.log")"
wait_for 30 "xdg-open's link reaches the running shell (the service sees /app/x)" served /app/x
kill -0 "$shell" 2>/dev/null || fail "the first shell ended: the link started a second one"

note="[dovra::updates][INFO] updates come from the package manager: this copy has no .dovra-app marker in /usr/lib/dovra"
log="$root$home/.local/state/com.dovra.desktop/Dovra.log"
wait_for 10 "the log has the package manager's record" grep -Fq "$note" "$log"
# Past the updater's first delay (10 s): a check would have been made by now.
sleep 12
[ "$(grep -Fc "$note" "$log")" -eq 1 ] || fail "the package manager's record is not written once"
grep -q "update check failed" "$log" && fail "the updater made a check: $(grep "update check" "$log")"
grep -q "/api/desktop/releases" "$work/service.log" &&
  fail "the release endpoint got a request: $(grep /api/desktop/releases "$work/service.log")"
echo "package test: the installed shell ran, took the dovra: link and made no update request"
