# Windows test programs run under wine64 in a prefix of this build's own, created by a
# set-up test that every Wine test requires and cleared of leftover processes by a clean-up
# test after them. Tests that own windows or type run one at a time.
set(OMBRAVEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

if(WIN32)
  add_test(NAME wine_prefix_setup
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/setup-prefix.sh ${OMBRAVEL_WINEPREFIX})
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wineprefix)
  add_test(NAME wine_prefix_cleanup
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/end-prefix.sh ${OMBRAVEL_WINEPREFIX})
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wineprefix
                       RESOURCE_LOCK desktop)
endif()

# ombravel_add_wine_test(NAME <name> COMMAND <target> [args...])
function(ombravel_add_wine_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  # run-wine.sh ends a program (and the Wine processes it started) before ctest would kill it.
  # File names outside ASCII reach Windows programs intact only under a UTF-8 locale that the
  # machine has; Windows still sees code page 1252.
  math(EXPR limit "${ARG_TIMEOUT} - 30")
  set_tests_properties(${ARG_NAME} PROPERTIES
    FIXTURES_REQUIRED wineprefix
    RESOURCE_LOCK desktop
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT
      "WINEPREFIX=${OMBRAVEL_WINEPREFIX};WINEDEBUG=-all;DISPLAY=;LC_ALL=C.UTF-8;OMBRAVEL_WINE_LIMIT=${limit}")
endfunction()
