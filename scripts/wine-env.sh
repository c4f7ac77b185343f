# The Wine programs that the scripts and the tests run, set here and nowhere else: the 64-bit
# loader (this kernel runs nothing 32-bit, Wine's 32-bit loader included) and its server.
# Sourced, not run: it exports WINELOADER and sets WINESERVER.
WINE_BIN_DIR=/usr/lib/wine
export WINELOADER=$WINE_BIN_DIR/wine64
WINESERVER=$WINE_BIN_DIR/wineserver
