# Sourced by the scripts that run Windows programs. A private 32-bit prefix under build/, no
# desktop, no debug noise. The server is started once with its services' output sent to
# /dev/null: a service that inherited a captured output would keep the capture open for ever.
vt_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$vt_root/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY

vt_wine_start() {
  mkdir -p "$WINEPREFIX"
  local fresh=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    fresh=1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
  if [ $fresh -eq 1 ]; then
    # In the server session that created the prefix, the RPC service fails to start and every
    # COM activation stalls for seconds; a second session is clean.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 300 wine wineboot </dev/null >/dev/null 2>&1
  fi
  # The Video Renderer needs the null graphics driver when there is no display.
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || true
}

vt_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
