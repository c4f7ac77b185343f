# The fuzz tree (OMBRAVEL_FUZZ=ON, configured with CC=clang CXX=clang++ by scripts/fuzz.sh):
# every library is built with libFuzzer's coverage, AddressSanitizer and UndefinedBehaviorSanitizer,
# and any sanitizer report aborts.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR WIN32)
  message(FATAL_ERROR "OMBRAVEL_FUZZ needs a native clang (CC=clang CXX=clang++), "
                      "with libFuzzer from libclang-rt-14-dev")
endif()
set(OMBRAVEL_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-fsanitize=fuzzer-no-link ${OMBRAVEL_SANITIZERS} -fno-omit-frame-pointer -g)
add_link_options(${OMBRAVEL_SANITIZERS})
