# One INTERFACE target carries the compile policy; every target of the project links it.
add_library(quillmere_policy INTERFACE)
target_compile_features(quillmere_policy INTERFACE cxx_std_20)
target_compile_options(quillmere_policy INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
target_compile_definitions(quillmere_policy INTERFACE _GLIBCXX_ASSERTIONS)
# Qt text stays explicit: no silent conversion between QString and 8-bit text, no narrowing in
# signal connections, and `+` on Qt strings builds the result once.
target_compile_definitions(quillmere_policy INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                      QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
                                                      QT_USE_QSTRINGBUILDER)
if(QUILLMERE_WERROR)
  target_compile_options(quillmere_policy INTERFACE -Werror)
endif()
# The programs are hardened as Debian builds its packages: checked buffer functions, a stack
# protector, and a read-only table of relocations bound at start. The sanitizer build does its own
# checking and leaves them out.
if(NOT QUILLMERE_SANITIZE)
  target_compile_options(quillmere_policy INTERFACE -fstack-protector-strong -fstack-clash-protection)
  target_compile_definitions(quillmere_policy INTERFACE
                             $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(quillmere_policy INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
if(QUILLMERE_SANITIZE)
  target_compile_options(quillmere_policy INTERFACE -fsanitize=address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quillmere_policy INTERFACE -fsanitize=address,undefined)
  # GCC 12's flow analysis gives false "may be used uninitialized" warnings on instrumented
  # standard-library code (std::function inside std::regex); the release build keeps the warning.
  target_compile_options(quillmere_policy INTERFACE -Wno-maybe-uninitialized)
endif()

# The fuzz build: every target instrumented for libFuzzer's coverage and checked by the address
# and undefined-behaviour sanitizers; the fuzz targets link libFuzzer's driver (fuzz/).
if(QUILLMERE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLMERE_FUZZ needs clang (the fuzz preset uses clang++-14)")
  endif()
  target_compile_options(quillmere_policy INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quillmere_policy INTERFACE -fsanitize=address,undefined)
endif()

# The stricter rules for the product's own code (src/): every cast says which kind it is, and
# no signed value turns unsigned (or back) without a cast that says so. Targets in src/ link it
# PRIVATE, so tests, benchmarks and the simulator that link those targets do not inherit it.
add_library(quillmere_src_policy INTERFACE)
target_compile_options(quillmere_src_policy INTERFACE -Wold-style-cast -Wsign-conversion)

# Boost.Beast's asynchronous operations take long to compile and longer to optimise: the event
# stream waits on the network, so the two files that include Beast are optimised lightly (about
# half their build time). In the sanitizer build the undefined-behaviour checks and the debug
# information make each of them take over ten minutes of one core: the client keeps the address
# checks, the simulator's stream server (a test tool) goes without sanitizers.
set(QUILLMERE_BEAST_CLIENT_OPTIONS -O1)
set(QUILLMERE_BEAST_SERVER_OPTIONS -O1)
if(QUILLMERE_SANITIZE)
  list(APPEND QUILLMERE_BEAST_CLIENT_OPTIONS -fno-sanitize=undefined -g0)
  list(APPEND QUILLMERE_BEAST_SERVER_OPTIONS -fno-sanitize=all -g0)
endif()
