# Sourced by the Windows scripts: the Wine environment of this checkout, one prefix per
# bitness (x86-64 in build/wine-prefix, i686 in build/wine-prefix-x86, a 32-bit prefix
# made with WINEARCH=win32), and a session of one Xvfb for both and one Wine server per
# prefix kept alive. The display is the first free one, which Xvfb picks itself
# (-displayfd), so that two checkouts' runs on one machine never share one;
# ZENTU_TEST_DISPLAY names a fixed number instead.
#   wine_use 64|32       points WINEPREFIX, WINEARCH, $wine and $wineserver at that
#                        bitness (64 when sourced)
#   wine_session_start [64] [32]
#                        starts what is missing for each bitness named (default 64),
#                        waits until the display is ready and makes each prefix's first
#                        run (without it the first program would wait for its
#                        time-out); leaves the first bitness in use
#   wine_session_stop    ends the Wine servers it started, and Xvfb when it started it
# Needs root set to the checkout.
source "$root/scripts/waits.sh"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv="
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

# Starts Xvfb (on the display given, else on the first free one) and waits until it
# accepts clients: it writes its display number to the descriptor -displayfd names
# only then. Sets DISPLAY.
wine_start_xvfb() {
  local ready
  ready=$(mktemp)
  Xvfb ${1:+":$1"} -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  wine_xvfb=$!
  local deadline=$((SECONDS + 30))
  until grep -q '^[0-9][0-9]*$' "$ready"; do
    if ! kill -0 "$wine_xvfb" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "wine-session: Xvfb${1:+ on display :$1} did not become ready within 30 s" >&2
      rm -f "$ready"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$ready")"
  rm -f "$ready"
}

wine_session_start() {
  local bitnesses=("${@:-64}") bits
  if [ -n "${ZENTU_TEST_DISPLAY:-}" ]; then
    local number=$ZENTU_TEST_DISPLAY
    # A display server that died leaves its lock and socket: without removing them, no
    # Xvfb would start and every window would fail.
    local lock="/tmp/.X$number-lock"
    if [ -e "$lock" ] && ! kill -0 "$(tr -dc '0-9' < "$lock")" 2>/dev/null; then
      rm -f "$lock" "/tmp/.X11-unix/X$number"
    fi
    if [ -e "/tmp/.X11-unix/X$number" ]; then
      export DISPLAY=":$number"  # one that runs already, started by someone else
    else
      wine_start_xvfb "$number"
    fi
  else
    wine_start_xvfb
    # The scripts this one starts (the wizard's screenshots) use the same display.
    export ZENTU_TEST_DISPLAY=${DISPLAY#:}
  fi
  echo "wine-session: display $DISPLAY"
  for bits in "${bitnesses[@]}"; do
    wine_use "$bits"
    if [ ! -d "$WINEPREFIX" ]; then
      timeout 300 "$wine" wineboot -i >/dev/null 2>&1 ||
        { echo "wine-session: wineboot failed ($bits-bit prefix)" >&2; return 1; }
      # The server wineboot started ends a few seconds after it, and with it the
      # prefix's services: wait for that, so that the server below is the one that
      # stays. (Otherwise every test process boots the prefix again, seconds each.)
      timeout 120 "$wineserver" -w ||
        { echo "wine-session: the first Wine server did not end within 120 s ($bits-bit prefix)" >&2; return 1; }
    fi
    # Kept alive for the whole run (one left running by an earlier run is fine too).
    "$wineserver" -p 2>/dev/null || true
    wine_started+=("$bits")
    timeout 300 "$wine" cmd /c exit </dev/null >/dev/null 2>&1 ||
      { echo "wine-session: the first program under Wine did not end within 300 s ($bits-bit prefix)" >&2; return 1; }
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
  if [ -n "$wine_xvfb" ]; then
    kill "$wine_xvfb" 2>/dev/null || true
    wait "$wine_xvfb" 2>/dev/null || true
  fi
}
