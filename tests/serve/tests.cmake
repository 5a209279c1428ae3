# zem-serve and the served console: the wire codec (GoogleTest and a
# libFuzzer target), the server driven by WebSocket clients (needs Boost,
# libboost-dev), and the page in a real headless chromium (needs chromium
# and python3; skips, saying so, without them).
set(ZEM_SERVE_TESTS ${CMAKE_CURRENT_LIST_DIR})
if(NOT UNIX)
  return()
endif()

# ---- The wire -------------------------------------------------------------------
zem_test_suite(zem_tests_serve_wire ${ZEM_SERVE_TESTS}/wire_test.cpp)

if(NOT DEFINED ZEM_SERVE_FUZZ_CXX)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(ZEM_SERVE_FUZZ_CXX ${CMAKE_CXX_COMPILER} CACHE INTERNAL "")
  else()
    find_program(ZEM_SERVE_FUZZ_CXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
  endif()
endif()
set(fuzz_exe ${CMAKE_CURRENT_BINARY_DIR}/serve_wire_fuzz)
set(fuzz_src ${ZEM_SERVE_TESTS}/wire_fuzz.cpp ${PROJECT_SOURCE_DIR}/zem/console/serve/wire.cpp)
set(fuzz_flags -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
if(ZEM_SERVE_FUZZ_CXX AND NOT DEFINED ZEM_SERVE_FUZZ_LINKS)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/serve_fuzz_probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${ZEM_SERVE_FUZZ_CXX} ${fuzz_flags} ${probe} -o ${probe}.out
                  RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(ZEM_SERVE_FUZZ_LINKS ON CACHE INTERNAL "clang links libFuzzer targets")
  else()
    set(ZEM_SERVE_FUZZ_LINKS OFF CACHE INTERNAL "clang links libFuzzer targets")
  endif()
endif()
if(ZEM_SERVE_FUZZ_CXX AND ZEM_SERVE_FUZZ_LINKS)
  add_custom_command(
    OUTPUT ${fuzz_exe}
    COMMAND ${ZEM_SERVE_FUZZ_CXX} ${fuzz_flags} -I${PROJECT_SOURCE_DIR} ${fuzz_src} -o ${fuzz_exe}
    DEPENDS ${fuzz_src} ${PROJECT_SOURCE_DIR}/zem/console/serve/wire.h
    COMMENT "Building the served console's wire fuzz target"
    VERBATIM)
  add_custom_target(zem_serve_fuzz ALL DEPENDS ${fuzz_exe})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/serve_wire_corpus)
  add_test(NAME ServeWireFuzz
           COMMAND ${fuzz_exe} -max_total_time=8 -seed=1 -timeout=5
                   ${CMAKE_CURRENT_BINARY_DIR}/serve_wire_corpus)
  set_tests_properties(ServeWireFuzz PROPERTIES TIMEOUT 120)
else()
  add_test(NAME ServeWireFuzz COMMAND ${CMAKE_COMMAND} -E echo
           "clang++ with libFuzzer not found (Debian: clang, libclang-rt-dev): fuzzing skipped")
  set_tests_properties(ServeWireFuzz PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped")
endif()

# ---- The server --------------------------------------------------------------------
if(NOT TARGET zem-serve)
  foreach(t ServeServer ServeBrowser)
    add_test(NAME ${t} COMMAND ${CMAKE_COMMAND} -E echo
             "zem-serve not built (Boost: libboost-dev): test skipped")
    set_tests_properties(${t} PROPERTIES SKIP_REGULAR_EXPRESSION "test skipped")
  endforeach()
  return()
endif()

find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_executable(zem_serve_echo ${ZEM_SERVE_TESTS}/echo_program.cpp)
target_link_libraries(zem_serve_echo PRIVATE zem::zem)
zem_warnings(zem_serve_echo)

zem_test_suite(zem_tests_serve_server ${ZEM_SERVE_TESTS}/server_test.cpp)
target_link_libraries(zem_tests_serve_server PRIVATE Boost::headers Threads::Threads)
target_compile_definitions(zem_tests_serve_server PRIVATE
  ZEM_SERVE_EXE="$<TARGET_FILE:zem-serve>" ZEM_SERVE_ECHO="$<TARGET_FILE:zem_serve_echo>")
add_dependencies(zem_tests_serve_server zem-serve zem_serve_echo)

# ---- The page in a real browser -----------------------------------------------------
find_program(ZEM_SERVE_PYTHON3 NAMES python3)
if(ZEM_SERVE_PYTHON3 AND TARGET example)
  add_executable(zem_serve_pixels ${ZEM_SERVE_TESTS}/pixels_tool.cpp)
  target_link_libraries(zem_serve_pixels PRIVATE zem::pixels)
  zem_warnings(zem_serve_pixels)
  add_test(NAME ServeBrowser
           COMMAND ${ZEM_SERVE_PYTHON3} ${ZEM_SERVE_TESTS}/browser_test.py
                   --serve $<TARGET_FILE:zem-serve> --example $<TARGET_FILE:example>
                   --pixels $<TARGET_FILE:zem_serve_pixels>
                   --shots ${CMAKE_CURRENT_BINARY_DIR}/serve_shots)
  set_tests_properties(ServeBrowser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
else()
  add_test(NAME ServeBrowser COMMAND ${CMAKE_COMMAND} -E echo "python3 not found: test skipped")
  set_tests_properties(ServeBrowser PROPERTIES SKIP_REGULAR_EXPRESSION "test skipped")
endif()

# ---- The benchmark, smoke-run (no timing judged) --------------------------------------
if(TARGET zem_bench_serve AND TARGET zem_bench_record_showcase)
  add_test(NAME BenchServe
           COMMAND zem_bench_serve --serve $<TARGET_FILE:zem-serve>
                   --program $<TARGET_FILE:zem_bench_example> --keys 6 --sessions 4 --type-s 0.5
                   --recording ${PROJECT_BINARY_DIR}/tests/bench_smoke/showcase.frames)
  set_tests_properties(BenchServe PROPERTIES FIXTURES_REQUIRED bench_recordings TIMEOUT 120)
endif()
