# Sourced by run-wine.sh and in-prefix.sh: picks the Wine prefix of a test. A test that owns a
# desktop is given one (or more) by ctest's resource allocation, in
# CTEST_RESOURCE_GROUP_<n>_DESKTOP ("id:d0,slots:1"); the desktop d0 is the prefix
# $OMBRAVEL_WINEPREFIX_ROOT-d0. select_wine_prefixes exports WINEPREFIX (the first desktop),
# WINEPREFIX_1 and on for the others, and sets the array wine_prefixes. Without an allocation
# (ctest gives every test a count, 0 for one that asked for no desktop) WINEPREFIX is kept as the
# test or the caller set it. Status 1, with a message, when there is no prefix to run in.
select_wine_prefixes() {
  wine_prefixes=()
  if [ "${CTEST_RESOURCE_GROUP_COUNT:-0}" -gt 0 ] 2>/dev/null; then
    if [ -z "${OMBRAVEL_WINEPREFIX_ROOT:-}" ]; then
      echo "test-prefix.sh: OMBRAVEL_WINEPREFIX_ROOT is not set" >&2
      return 1
    fi
    local n group id
    for ((n = 0; n < CTEST_RESOURCE_GROUP_COUNT; n++)); do
      group=CTEST_RESOURCE_GROUP_${n}_DESKTOP
      id=${!group:-}
      id=${id#id:}
      id=${id%%,*}
      case $id in
        '' | *[!A-Za-z0-9_]*)
          echo "test-prefix.sh: no desktop in group $n (${!group:-unset})" >&2
          return 1
          ;;
      esac
      wine_prefixes+=("$OMBRAVEL_WINEPREFIX_ROOT-$id")
      if [ "$n" -eq 0 ]; then
        export WINEPREFIX=$OMBRAVEL_WINEPREFIX_ROOT-$id
      else
        export "WINEPREFIX_$n=$OMBRAVEL_WINEPREFIX_ROOT-$id"
      fi
    done
  elif [ -n "${WINEPREFIX:-}" ]; then
    wine_prefixes=("$WINEPREFIX")
  fi
  if [ ${#wine_prefixes[@]} -eq 0 ]; then
    echo "test-prefix.sh: WINEPREFIX is not set and ctest gave no desktop" >&2
    return 1
  fi
}
