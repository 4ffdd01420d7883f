#!/usr/bin/env bash
# Runs a command (normally ctest) inside the environment the tests need.
# Every service started here is stopped by the process id saved when it started.
#
# mdns: a private system D-Bus and avahi-daemon inside a network namespace made here, with loopback as
# its only interface, so nothing multicasts off the machine. The tests enter the namespace named by
# TAVLIN_NETNS themselves; where no namespace can be made, TAVLIN_MDNS_UNAVAILABLE says why and they skip;
# where something else is wrong, TAVLIN_MDNS_BROKEN says what and they fail.
#
# x11: an Xvfb display (1280x800x24, no TCP) on a free display number, exported as DISPLAY; the typing
# tests use it too, one at a time and alone.
# wm: a second Xvfb display with openbox (tests/support/openbox/rc.xml) as its window manager, exported as
# TAVLIN_WM_DISPLAY once openbox has set _NET_SUPPORTING_WM_CHECK.
# overlay: a third Xvfb display, 2880x900, with openbox and the xcompmgr compositing manager, exported as
# TAVLIN_OVERLAY_DISPLAY once both run.
# greeter: an Xvfb display like a login window's, admitting only holders of its cookie (made with xauth),
# exported as TAVLIN_GREETER_DISPLAY with the cookie file as TAVLIN_GREETER_XAUTHORITY.
# dbus: a private system-type D-Bus in the root namespace on which a test's stand-in login manager may
# own org.freedesktop.login1; its address is TAVLIN_LOGIN_BUS_ADDRESS.
# a11y: an Xvfb display with openbox, a private session bus on which the accessibility bus launcher runs
# (it starts the accessibility bus and the registry), exported as TAVLIN_A11Y_DISPLAY and
# TAVLIN_A11Y_BUS_ADDRESS; the launcher stops its bus and registry when it is stopped.
# audio: a user PulseAudio whose only device is the null sink "tavlin_test", exported as PULSE_SERVER.
set -uo pipefail

RUN_DIR=$(mktemp -d /tmp/tavlin-test-XXXXXX)
chmod 0700 "$RUN_DIR"
export XDG_RUNTIME_DIR="$RUN_DIR"
export TAVLIN_TEST_RUN_DIR="$RUN_DIR"

PIDS=()
NETNS=""

# The processes are not all our children (dbus-daemon forks), so wait by polling.
stop_pid() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    stop_pid "${PIDS[$i]}"
  done
  if [ -n "$NETNS" ]; then
    ip netns delete "$NETNS" 2>/dev/null || echo "test-env: could not delete network namespace $NETNS" >&2
  fi
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT INT TERM

mdns_unavailable() {
  export TAVLIN_MDNS_UNAVAILABLE="$1"
  echo "test-env: mdns tests will be skipped: $1" >&2
}

# Starts a system-type D-Bus of our own on $RUN_DIR/$1.socket and prints its pid. With $2 "open" its
# clients may own any name and call any method; with "system" only what the policies of system.d allow.
start_private_bus() {
  local name=$1 rules extra=""
  if [ "$2" = open ]; then
    rules='    <allow own="*"/>
    <allow send_type="method_call"/>'
  else
    rules='    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>'
    extra='  <includedir>/usr/share/dbus-1/system.d</includedir>'
  fi
  cat >"$RUN_DIR/$name.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$RUN_DIR/$name.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
$rules
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
$extra
</busconfig>
EOF
  dbus-daemon --config-file="$RUN_DIR/$name.conf" --fork --print-pid
}

start_mdns() {
  local tool
  for tool in ip dbus-daemon dbus-send avahi-daemon avahi-browse; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "test-env: $tool is missing (scripts/install-deps.sh installs it); mdns tests will fail" >&2
      export TAVLIN_MDNS_BROKEN="$tool is missing"
      return
    fi
  done

  local ns="tavlin-test-$$"
  if ! ip netns add "$ns" 2>"$RUN_DIR/netns.err"; then
    mdns_unavailable "this machine cannot create a network namespace ($(tr '\n' ' ' <"$RUN_DIR/netns.err" | sed 's/ *$//'))"
    return
  fi
  NETNS="$ns"
  if ! ip -n "$ns" link set lo up || ! ip -n "$ns" link set lo multicast on; then
    mdns_unavailable "loopback of network namespace $ns cannot be brought up for multicast"
    return
  fi
  if ! ip netns exec "$ns" sh -c 'mount -t tmpfs tmpfs /run' 2>"$RUN_DIR/netns.err"; then
    mdns_unavailable "cannot run a process with a private /run in $ns ($(tr '\n' ' ' <"$RUN_DIR/netns.err" | sed 's/ *$//'))"
    return
  fi

  # The policies in system.d let root own org.freedesktop.Avahi.
  local bus_pid
  if ! bus_pid=$(start_private_bus system-bus system); then
    echo "test-env: the private D-Bus did not start; mdns tests will fail" >&2
    export TAVLIN_MDNS_BROKEN="the private D-Bus did not start"
    return
  fi
  PIDS+=("$bus_pid")
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$RUN_DIR/system-bus.socket"

  cat >"$RUN_DIR/avahi-daemon.conf" <<EOF
[server]
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[publish]
publish-workstation=no
publish-hinfo=no
[reflector]
enable-reflector=no
EOF
  # avahi-daemon keeps its pid file and socket in /run/avahi-daemon: a tmpfs over /run, in the private
  # mount namespace that `ip netns exec` makes, keeps them from those of any other daemon. Each exec
  # keeps the process id, so $! is the daemon's.
  ip netns exec "$ns" sh -c 'mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$1"' \
    sh "$RUN_DIR/avahi-daemon.conf" >"$RUN_DIR/avahi-daemon.log" 2>&1 &
  PIDS+=("$!")

  # Running (state 2) once it has registered its host name.
  local i state=""
  for i in $(seq 100); do
    state=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
      org.freedesktop.Avahi.Server.GetState 2>/dev/null | tr -d ' ' || true)
    [ "$state" = "int322" ] && break
    sleep 0.1
  done
  if [ "$state" != "int322" ]; then
    echo "test-env: avahi-daemon did not come up in $ns; mdns tests will fail. Its log:" >&2
    cat "$RUN_DIR/avahi-daemon.log" >&2
  fi
  export TAVLIN_NETNS="$ns"
}

# The lowest display number that has neither a lock file nor a socket.
free_display_number() {
  local n
  for n in $(seq 90 400); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

start_x11() {
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "test-env: Xvfb is missing (scripts/install-deps.sh installs it); x11 tests will fail" >&2
    return
  fi
  if ! start_xvfb; then
    echo "test-env: Xvfb did not start; x11 tests will fail. Its log:" >&2
    cat "$RUN_DIR"/xvfb-*.log >&2
    return
  fi
  export DISPLAY=":$STARTED_DISPLAY"
}

# Whether every tool after the label is installed; says which is missing and whose tests will fail.
have_tools() {
  local label=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "test-env: $tool is missing (scripts/install-deps.sh installs it); $label tests will fail" >&2
      return 1
    fi
  done
}

# Starts an Xvfb on a free display number, records its pid and sets STARTED_DISPLAY to the number. The
# screen is 1280x800x24 unless another is given; with a second argument, an authority file, only clients
# holding its cookie for the display are admitted (the cookie is added for the number chosen).
start_xvfb() {
  local screen=${1:-1280x800x24} auth=${2:-} attempt n i pid
  local access=()
  STARTED_DISPLAY=""
  # Another program may take the same number between the check and the start: then try the next one.
  for attempt in 1 2 3; do
    n=$(free_display_number) || return 1
    if [ -n "$auth" ]; then
      xauth -q -f "$auth" add ":$n" . "$(mcookie)" || return 1
      access=(-auth "$auth")
    fi
    # -noreset: without it the server resets whenever its last client leaves, and a test connecting at
    # that moment is refused.
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset "${access[@]}" >"$RUN_DIR/xvfb-$n.log" 2>&1 &
    pid=$!
    for i in $(seq 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
      PIDS+=("$pid")
      STARTED_DISPLAY=$n
      return 0
    fi
    stop_pid "$pid"
  done
  return 1
}

start_wm() {
  have_tools wm Xvfb openbox xprop || return
  if ! start_xvfb; then
    echo "test-env: the Xvfb of the wm tests did not start; wm tests will fail" >&2
    return
  fi
  local n=$STARTED_DISPLAY
  start_openbox "$n" openbox || return
  export TAVLIN_WM_DISPLAY=":$n"
}

# Starts openbox on display :$1 (its home and log named by $2) and waits until it has set
# _NET_SUPPORTING_WM_CHECK; says so and fails when it does not come up.
start_openbox() {
  local n=$1 name=$2 i here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$RUN_DIR/$name-home"
  HOME="$RUN_DIR/$name-home" DISPLAY=":$n" openbox --sm-disable \
    --config-file "$here/tests/support/openbox/rc.xml" >"$RUN_DIR/$name.log" 2>&1 &
  PIDS+=("$!")
  for i in $(seq 200); do
    DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "test-env: openbox did not come up on :$n; its tests will fail. Its log:" >&2
    cat "$RUN_DIR/$name.log" >&2
    return 1
  fi
}

start_overlay() {
  have_tools overlay Xvfb openbox xcompmgr xprop || return
  if ! start_xvfb 2880x900x24; then
    echo "test-env: the Xvfb of the overlay tests did not start; overlay tests will fail" >&2
    return
  fi
  local n=$STARTED_DISPLAY
  start_openbox "$n" openbox-overlay || return
  # The tests wait until the compositing manager owns its selection.
  DISPLAY=":$n" xcompmgr -n >"$RUN_DIR/xcompmgr.log" 2>&1 &
  PIDS+=("$!")
  export TAVLIN_OVERLAY_DISPLAY=":$n"
}

start_greeter() {
  have_tools greeter Xvfb xauth mcookie || return
  local auth="$RUN_DIR/greeter.xauth"
  : >"$auth"
  if ! start_xvfb 1280x800x24 "$auth"; then
    echo "test-env: the Xvfb of the greeter tests did not start; greeter tests will fail" >&2
    return
  fi
  export TAVLIN_GREETER_DISPLAY=":$STARTED_DISPLAY"
  export TAVLIN_GREETER_XAUTHORITY="$auth"
}

start_login_bus() {
  if ! command -v dbus-daemon >/dev/null 2>&1; then
    echo "test-env: dbus-daemon is missing (scripts/install-deps.sh installs it); dbus tests will fail" >&2
    return
  fi
  # Only this run's processes reach the socket (the run directory is 0700), so the bus lets any of
  # them own any name, login1 included.
  local bus_pid
  if ! bus_pid=$(start_private_bus login-bus open); then
    echo "test-env: the login D-Bus did not start; dbus tests will fail" >&2
    return
  fi
  PIDS+=("$bus_pid")
  export TAVLIN_LOGIN_BUS_ADDRESS="unix:path=$RUN_DIR/login-bus.socket"
}

start_a11y() {
  local launcher=/usr/libexec/at-spi-bus-launcher
  have_tools a11y Xvfb openbox xprop dbus-daemon "$launcher" || return
  if ! start_xvfb; then
    echo "test-env: the Xvfb of the a11y tests did not start; a11y tests will fail" >&2
    return
  fi
  local n=$STARTED_DISPLAY bus_pid address i
  start_openbox "$n" openbox-a11y || return
  if ! bus_pid=$(start_private_bus a11y-session open); then
    echo "test-env: the session D-Bus of the a11y tests did not start; a11y tests will fail" >&2
    return
  fi
  PIDS+=("$bus_pid")
  address="unix:path=$RUN_DIR/a11y-session.socket"
  DISPLAY=":$n" DBUS_SESSION_BUS_ADDRESS="$address" "$launcher" --launch-immediately \
    >"$RUN_DIR/a11y-launcher.log" 2>&1 &
  PIDS+=("$!")
  for i in $(seq 100); do
    DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    echo "test-env: the accessibility bus did not come up; a11y tests will fail. Its log:" >&2
    cat "$RUN_DIR/a11y-launcher.log" >&2
    return
  fi
  export TAVLIN_A11Y_DISPLAY=":$n"
  export TAVLIN_A11Y_BUS_ADDRESS="$address"
}

start_pulse() {
  if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "test-env: pulseaudio is missing (scripts/install-deps.sh installs it); audio tests will fail" >&2
    return
  fi
  local dir="$RUN_DIR/pulse" i
  mkdir -p "$dir"
  HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-null-sink sink_name=tavlin_test rate=48000 channels=2" \
    --load="module-native-protocol-unix socket=$dir/sock auth-anonymous=1" >"$dir/pulseaudio.log" 2>&1 &
  PIDS+=("$!")
  for i in $(seq 100); do
    [ -S "$dir/sock" ] && break
    sleep 0.05
  done
  if [ ! -S "$dir/sock" ]; then
    echo "test-env: pulseaudio did not start; audio tests will fail. Its log:" >&2
    cat "$dir/pulseaudio.log" >&2
    return
  fi
  export PULSE_SERVER="unix:$dir/sock"
}

start_mdns
start_x11
start_wm
start_overlay
start_greeter
start_login_bus
start_a11y
start_pulse

"$@"
status=$?
exit $status
