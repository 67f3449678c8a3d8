# Sourced by the scripts that run Windows programs. Two private prefixes under build/, one per
# architecture (a prefix serves only the WINEARCH it was made with): build/wineprefix (win32) for
# the i686 build and build/wineprefix64 (win64) for the x86-64 one. Each prefix has its own
# server. No debug noise. A server is started once with its services' output sent to /dev/null: a
# service that inherited a captured output would keep the capture open for ever.
#
# The first vt_wine_start also starts the run's own display and sound server: a virtual X display
# (Xvfb, on the first free display number) for the platform's mixing video renderer, and a
# PulseAudio server with a null sink (which plays in real time, so the DirectSound renderer's
# clock paces playback) on a socket in a folder of the run's own. Several runs on one machine
# (other work trees, CI) each have their own; each run stops only the servers it started, by
# their process ids, when the script that sourced this file exits, however it exits.
vt_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# A WINEPREFIX given by the caller stands for the 32-bit prefix.
vt_wineprefix32="${WINEPREFIX:-$vt_root/build/wineprefix}"
vt_wineprefix64="$vt_root/build/wineprefix64"
export WINEDEBUG="${WINEDEBUG:--all}"
# winepulse.drv stays enabled: it is the DirectSound renderer's way to the sound server.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY PULSE_SERVER
vt_servers_dir=""
vt_xvfb_pid=""
vt_pulse_pid=""

# vt_wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds; fails after SECONDS.
vt_wait_for() {
  local tries=$(($1 * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

vt_alive() { kill -0 "$1" 2>/dev/null; }

# vt_servers_start: the display and the sound server of this run (once; later calls do nothing).
# Exports DISPLAY and PULSE_SERVER for the wine calls that follow.
vt_servers_start() {
  [ -z "$vt_servers_dir" ] || return 0
  vt_servers_dir=$(mktemp -d "${TMPDIR:-/tmp}/vt-servers.XXXXXX") || return 1
  mkdir -p "$vt_servers_dir/pulse-runtime" "$vt_servers_dir/pulse-state"
  # -displayfd: the server takes the first free display number and writes it once it listens.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$vt_servers_dir/display" \
    </dev/null >"$vt_servers_dir/xvfb.log" 2>&1 &
  vt_xvfb_pid=$!
  if ! vt_wait_for 30 test -s "$vt_servers_dir/display" || ! vt_alive "$vt_xvfb_pid"; then
    echo "wine: Xvfb did not start:" >&2
    cat "$vt_servers_dir/xvfb.log" >&2
    return 1
  fi
  # Started without DISPLAY (it would launch a D-Bus daemon through it) and with a home, runtime
  # and state folder of the run's own, so that nothing is shared with another run's server.
  env -u DISPLAY HOME="$vt_servers_dir/pulse-state" \
    PULSE_RUNTIME_PATH="$vt_servers_dir/pulse-runtime" PULSE_STATE_PATH="$vt_servers_dir/pulse-state" \
    pulseaudio --daemonize=no -n --use-pid-file=no --disallow-exit --exit-idle-time=-1 \
    --load=module-null-sink \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$vt_servers_dir/pulse.sock" \
    </dev/null >"$vt_servers_dir/pulse.log" 2>&1 &
  vt_pulse_pid=$!
  if ! vt_wait_for 30 test -S "$vt_servers_dir/pulse.sock" || ! vt_alive "$vt_pulse_pid"; then
    echo "wine: the PulseAudio server did not start:" >&2
    cat "$vt_servers_dir/pulse.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$vt_servers_dir/display")"
  export PULSE_SERVER="unix:$vt_servers_dir/pulse.sock"
  echo "wine: display $DISPLAY (Xvfb, pid $vt_xvfb_pid), sound server $PULSE_SERVER" \
       "(PulseAudio with a null sink, pid $vt_pulse_pid)"
}

# vt_servers_stop: ends the servers vt_servers_start started, by their ids, and removes their folder.
vt_servers_stop() {
  local pid
  for pid in $vt_pulse_pid $vt_xvfb_pid; do
    kill "$pid" 2>/dev/null || continue
    vt_wait_for 10 eval "! vt_alive $pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  vt_pulse_pid=""
  vt_xvfb_pid=""
  [ -z "$vt_servers_dir" ] || rm -rf "$vt_servers_dir"
  vt_servers_dir=""
  unset DISPLAY PULSE_SERVER
}

# vt_wine_select win32|win64: the prefix (and architecture) the wine calls that follow use.
vt_wine_select() {
  case $1 in
    win32) export WINEARCH=win32 WINEPREFIX="$vt_wineprefix32" ;;
    win64) export WINEARCH=win64 WINEPREFIX="$vt_wineprefix64" ;;
    *) echo "wine: no prefix for '$1' (win32 or win64)" >&2; return 1 ;;
  esac
}
vt_wine_select win32

# vt_wine_start [win32|win64]: selects that prefix (default: the one selected), creates it when
# missing and starts its server, the run's display and sound server first.
vt_wine_start() {
  [ $# -eq 0 ] || vt_wine_select "$1" || return 1
  vt_servers_start || return 1
  mkdir -p "$WINEPREFIX"
  local fresh=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX ($WINEARCH)"
    fresh=1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
  # The mixing video renderer needs the X11 driver (on the run's display): a prefix made when the
  # tests chose the null graphics driver loses that choice, from the next session on.
  if grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    timeout 60 wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f \
      </dev/null >/dev/null 2>&1 || true
    fresh=1
  fi
  if [ $fresh -eq 1 ]; then
    # In the server session that created the prefix, the RPC service fails to start and every
    # COM activation stalls for seconds; a second session is clean.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 300 wine wineboot </dev/null >/dev/null 2>&1
  fi
}

# vt_wine_stop: ends the server of the selected prefix (the other prefix's server is left alone).
vt_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# When the script that sourced this file exits (or is interrupted): the selected prefix's server,
# then the display and the sound server. A script that sets its own EXIT trap calls this in it.
vt_wine_cleanup() {
  [ -z "$vt_servers_dir" ] || vt_wine_stop
  vt_servers_stop
}
trap vt_wine_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
