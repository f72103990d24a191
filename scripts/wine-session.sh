# Sourced by the Windows scripts: the Wine environment of this checkout, one prefix per
# bitness (x86-64 in build/wine-prefix, i686 in build/wine-prefix-x86, a 32-bit prefix
# made with WINEARCH=win32), display ZENTU_TEST_DISPLAY or 99 (another number keeps two
# runs on one machine apart), and a session of Xvfb and one Wine server per prefix kept
# alive.
#   wine_use 64|32       points WINEPREFIX, WINEARCH, $wine and $wineserver at that
#                        bitness (64 when sourced)
#   wine_session_start [64] [32]
#                        starts what is missing for each bitness named (default 64)
#                        and makes the first run (without it the first program would
#                        wait for its time-out); leaves the first one in use
#   wine_session_stop    ends the Wine servers, and Xvfb when the session started it
# Needs root set to the checkout.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv="
wine_display="${ZENTU_TEST_DISPLAY:-99}"
export DISPLAY=":$wine_display"
wine_xvfb=""
wine_started=()

wine_use() {
  case "$1" in
    64)
      export WINEPREFIX="$root/build/wine-prefix" WINEARCH=win64
      wine=/usr/lib/wine/wine64
      wineserver=/usr/lib/wine/wineserver64
      ;;
    32)
      export WINEPREFIX="$root/build/wine-prefix-x86" WINEARCH=win32
      wine=/usr/lib/wine/wine
      wineserver=/usr/lib/wine/wineserver32
      ;;
    *) echo "wine_use: 64 or 32, not $1" >&2; return 2 ;;
  esac
}
wine_use 64

wine_session_start() {
  local bitnesses=("${@:-64}") bits
  # A display server that died leaves its lock and socket: without removing them, no
  # Xvfb would start and every window would fail.
  local lock="/tmp/.X$wine_display-lock"
  if [ -e "$lock" ] && ! kill -0 "$(tr -dc '0-9' < "$lock")" 2>/dev/null; then
    rm -f "$lock" "/tmp/.X11-unix/X$wine_display"
  fi
  if [ ! -e "/tmp/.X11-unix/X$wine_display" ]; then
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    wine_xvfb=$!
    sleep 1
  fi
  for bits in "${bitnesses[@]}"; do
    wine_use "$bits"
    if [ ! -d "$WINEPREFIX" ]; then
      "$wine" wineboot -i >/dev/null 2>&1
      # The server wineboot started ends a few seconds after it, and with it the
      # prefix's services: wait for that, so that the server below is the one that
      # stays. (Otherwise every test process boots the prefix again, seconds each.)
      "$wineserver" -w
    fi
    # Kept alive for the whole run (one left running by an earlier run is fine too).
    "$wineserver" -p 2>/dev/null || true
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    wine_started+=("$bits")
  done
  wine_use "${bitnesses[0]}"
}

wine_session_stop() {
  local bits
  for bits in "${wine_started[@]}"; do
    (wine_use "$bits" && "$wineserver" -k >/dev/null 2>&1) || true
  done
  wine_started=()
  wine_use 64
  if [ -n "$wine_xvfb" ]; then kill "$wine_xvfb" 2>/dev/null || true; fi
}
