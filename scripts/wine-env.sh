# Sourced by the scripts that run Windows programs. Two private prefixes under build/, one per
# architecture (a prefix serves only the WINEARCH it was made with): build/wineprefix (win32) for
# the i686 build and build/wineprefix64 (win64) for the x86-64 one. Each prefix has its own
# server. No desktop, no debug noise. A server is started once with its services' output sent to
# /dev/null: a service that inherited a captured output would keep the capture open for ever.
vt_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# A WINEPREFIX given by the caller stands for the 32-bit prefix.
vt_wineprefix32="${WINEPREFIX:-$vt_root/build/wineprefix}"
vt_wineprefix64="$vt_root/build/wineprefix64"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY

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
# missing and starts its server.
vt_wine_start() {
  [ $# -eq 0 ] || vt_wine_select "$1" || return 1
  mkdir -p "$WINEPREFIX"
  local fresh=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX ($WINEARCH)"
    fresh=1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
  if [ $fresh -eq 1 ]; then
    # The Video Renderer needs the null graphics driver when there is no display. The session's
    # desktop has loaded its driver already, so the setting counts from the next session on.
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
      </dev/null >/dev/null 2>&1 || true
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
