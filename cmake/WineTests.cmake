# Windows test programs run under wine64. Each Wine prefix has its own server, and so its own
# desktop, foreground and keyboard: the tests that own windows or type take one of
# OMBRAVEL_DESKTOPS prefixes ("desktops") through ctest's resource allocation, so that as many of
# them run at once as there are desktops, never two in one. The other Wine tests share a prefix of
# their own and run freely. Each prefix is created once by a set-up test and cleared of leftover
# processes by a clean-up test after the tests that use it.
#
# Adding a test takes one line:
#   ombravel_add_wine_test(NAME e2e_Thing COMMAND e2e_ombravel --gtest_filter=Thing.*)
#       a Windows program of this build, run in a desktop of its own;
#   ombravel_add_wine_test(NAME soak COMMAND ${CMAKE_SOURCE_DIR}/scripts/soak.sh 8 TIMEOUT 600)
#       a script, told its desktop's prefix in WINEPREFIX;
#   ombravel_add_wine_test(NAME x COMMAND ... FREE)
#       a test that neither owns the foreground nor types: the shared prefix, no desktop;
#   ombravel_add_wine_test(NAME x COMMAND ... DESKTOPS 2)
#       a test that needs two desktops at once: WINEPREFIX and WINEPREFIX_1;
#   ombravel_add_wine_test(NAME x COMMAND ... NO_PREFIX)
#       a test that makes and ends Wine prefixes of its own (a Buildbot master and workers).
# COST orders long tests first (ctest starts the costliest first on a fresh tree).
# Three: the typing tests hold a desktop for about 20 minutes in all, mostly waiting on the
# programs they drive, which two cores carry three at a time.
set(OMBRAVEL_DESKTOPS 3 CACHE STRING "How many Wine desktops (prefixes) the typing tests share")
set(OMBRAVEL_WINEPREFIX_ROOT ${CMAKE_BINARY_DIR}/wineprefix)

if(WIN32)
  set(desktop_ids)
  math(EXPR last "${OMBRAVEL_DESKTOPS} - 1")
  foreach(i RANGE ${last})
    list(APPEND desktop_ids d${i})
  endforeach()
  # ctest finds the list of the build's desktops by itself (no option to pass).
  set(entries)
  foreach(id ${desktop_ids})
    list(APPEND entries "{\"id\": \"${id}\", \"slots\": 1}")
  endforeach()
  list(JOIN entries ", " entries)
  set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/wine-desktops.json)
  file(WRITE ${CTEST_RESOURCE_SPEC_FILE}
       "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desktop\": [${entries}]}]}\n")

  foreach(id ${desktop_ids} free)
    add_test(NAME wine_prefix_setup_${id}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/setup-prefix.sh
                     ${OMBRAVEL_WINEPREFIX_ROOT}-${id})
    set_tests_properties(wine_prefix_setup_${id} PROPERTIES FIXTURES_SETUP wineprefix
                         COST 1000)
    add_test(NAME wine_prefix_cleanup_${id}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/end-prefix.sh
                     ${OMBRAVEL_WINEPREFIX_ROOT}-${id})
    set_tests_properties(wine_prefix_cleanup_${id} PROPERTIES FIXTURES_CLEANUP wineprefix)
  endforeach()
endif()

# ombravel_add_wine_test(NAME <name> COMMAND <target or script> [args...]
#                        [TIMEOUT <s>] [COST <n>] [DESKTOPS <n>] [FREE] [NO_PREFIX])
function(ombravel_add_wine_test)
  cmake_parse_arguments(ARG "FREE;NO_PREFIX" "NAME;TIMEOUT;COST;DESKTOPS" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_DESKTOPS)
    set(ARG_DESKTOPS 1)
  endif()
  # A program of this build runs through the emulator (run-wine.sh), which picks the prefix;
  # a script is started by in-prefix.sh, which exports it.
  list(GET ARG_COMMAND 0 program)
  if(TARGET ${program})
    set(command ${ARG_COMMAND})
  else()
    set(command ${CMAKE_SOURCE_DIR}/tests/wine/in-prefix.sh ${ARG_COMMAND})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${command})
  # run-wine.sh ends a program (and the Wine processes it started) before ctest would kill it.
  # File names outside ASCII reach Windows programs intact only under a UTF-8 locale that the
  # machine has; Windows still sees code page 1252.
  math(EXPR limit "${ARG_TIMEOUT} - 30")
  set(environment WINEDEBUG=-all DISPLAY= LC_ALL=C.UTF-8 OMBRAVEL_WINE_LIMIT=${limit}
                  OMBRAVEL_WINEPREFIX_ROOT=${OMBRAVEL_WINEPREFIX_ROOT})
  if(ARG_NO_PREFIX)
    list(APPEND environment OMBRAVEL_NO_PREFIX=1)
  elseif(ARG_FREE)
    list(APPEND environment WINEPREFIX=${OMBRAVEL_WINEPREFIX_ROOT}-free)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED wineprefix)
  else()
    if(ARG_DESKTOPS GREATER OMBRAVEL_DESKTOPS)
      message(FATAL_ERROR "${ARG_NAME} needs ${ARG_DESKTOPS} desktops; the build has "
                          "${OMBRAVEL_DESKTOPS} (OMBRAVEL_DESKTOPS)")
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED wineprefix
                         RESOURCE_GROUPS "${ARG_DESKTOPS},desktop:1")
  endif()
  if(ARG_COST)
    set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${environment}")
endfunction()
