# shellcheck shell=bash
# The wine prefix of the Windows runs, made once (sourced by tools/wine-run.sh and
# tools/wine-bench.sh). Sets `wine` and exports WINEPREFIX, WINEDEBUG and WINEARCH.

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine: wine64 not found; install the Debian packages wine and wine64" >&2; exit 69; }

export WINEPREFIX=${WINEPREFIX:?} WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
# No wine-mono or gecko installer dialogs: the suite needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# The wine server runs on after the caller: its own session, no terminal, no output of ours.
start_wineserver() { setsid wineserver -p 600 </dev/null >/dev/null 2>&1 || true; }

# Makes the prefix when it is missing; a second caller at the same time waits for the first.
ensure_wine_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -w 600 9 || { echo "wine: the wine prefix $WINEPREFIX stays locked" >&2; exit 75; }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine: making the wine prefix $WINEPREFIX (once)" >&2
      start_wineserver
      timeout 600 "$wine" wineboot -i >/dev/null 2>&1
      timeout 120 wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
  start_wineserver
  # wine's own services start with the first program and stay as long as the server: started
  # here, they hold no output of the caller's (a test runner waits for its pipes to close).
  timeout 120 "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
}
