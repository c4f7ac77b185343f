# The Wine programs that the scripts and the tests run, set here and nowhere else: the 64-bit
# loader (this kernel runs nothing 32-bit, Wine's 32-bit loader included) and its server.
# Sourced, not run: it exports WINELOADER, sets WINESERVER and defines await_wine_server.
WINE_BIN_DIR=/usr/lib/wine
export WINELOADER=$WINE_BIN_DIR/wine64
WINESERVER=$WINE_BIN_DIR/wineserver

# await_wine_server SECONDS: waits for the server of $WINEPREFIX to end, as it does a few
# seconds after its last process. A server still up after SECONDS serves processes that
# something left running: they are ended (wineserver -k, this prefix only) and the server is
# awaited once more. Status 0 when the server ended by itself in time.
await_wine_server() {
  if [ -z "${WINEPREFIX:-}" ]; then
    echo "await_wine_server: WINEPREFIX is not set" >&2
    return 2
  fi
  timeout "$1" "$WINESERVER" -w && return 0
  echo "await_wine_server: the server of $WINEPREFIX was still up after $1 s;" \
    "ending the processes left in it" >&2
  "$WINESERVER" -k 2>/dev/null
  timeout 30 "$WINESERVER" -w
  return 1
}
