# Sourced by the Windows scripts: the Wine environment of this checkout (prefix
# build/wine-prefix, display ZENTU_TEST_DISPLAY or 99: another number keeps two runs on
# one machine apart), and a session of Xvfb and one Wine server kept alive.
#   wine_session_start   starts what is missing and makes the first run (without it
#                        the first program would wait for its time-out)
#   wine_session_stop    ends the Wine server, and Xvfb when the session started it
# Needs root set to the checkout.
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv="
wine_display="${ZENTU_TEST_DISPLAY:-99}"
export DISPLAY=":$wine_display"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
wine_xvfb=""

wine_session_start() {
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
}

wine_session_stop() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$wine_xvfb" ]; then kill "$wine_xvfb" 2>/dev/null || true; fi
}
