# Terminal console tests beyond the unit tests: the renderer through
# libvterm, the input fuzz target, whole programs in tmux, and the kitty
# keyboard protocol against a pretend kitty. Each needs a tool (Debian:
# libvterm-dev, clang, tmux, python3) and skips itself, saying so, when the
# tool is missing.

# ---- The renderer through libvterm (in zem_tests_screen) -------------------
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(TARGET zem_tests_screen)
  if(VTERM_FOUND)
    target_link_libraries(zem_tests_screen PRIVATE PkgConfig::VTERM)
    target_compile_definitions(zem_tests_screen PRIVATE ZEM_HAVE_VTERM=1)
  else()
    message(STATUS "libvterm not found (libvterm-dev): TtyVterm tests will skip")
  endif()
endif()

# ---- Input fuzzing (libFuzzer, clang) ----------------------------------------
set(ZEM_FUZZ_SOURCES
  ${PROJECT_SOURCE_DIR}/tests/fuzz/tty_input_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/zem/console/terminal/keys.cpp
  ${PROJECT_SOURCE_DIR}/zem/console/keyboard.cpp
  ${PROJECT_SOURCE_DIR}/zem/console/terminal/decoder.cpp
  ${PROJECT_SOURCE_DIR}/zem/console/bios_keys.cpp
  ${PROJECT_SOURCE_DIR}/zem/console/cp437.cpp)
set(ZEM_FUZZ_EXE ${CMAKE_CURRENT_BINARY_DIR}/tty_input_fuzz)
set(ZEM_FUZZ_FLAGS -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZEM_FUZZ_CXX ${CMAKE_CXX_COMPILER})
else()
  find_program(ZEM_FUZZ_CXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
endif()
if(ZEM_FUZZ_CXX AND NOT DEFINED ZEM_FUZZ_LINKS)
  # clang without its runtime libraries (Debian: libclang-rt-*-dev) cannot
  # link a fuzzer: find out once.
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${ZEM_FUZZ_CXX} ${ZEM_FUZZ_FLAGS} ${probe} -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe
                  RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(ZEM_FUZZ_LINKS ON CACHE INTERNAL "clang can link libFuzzer targets")
  else()
    set(ZEM_FUZZ_LINKS OFF CACHE INTERNAL "clang can link libFuzzer targets")
  endif()
endif()
if(ZEM_FUZZ_CXX AND ZEM_FUZZ_LINKS)
  # Built by clang directly, whatever compiles the rest: libFuzzer is clang's.
  add_custom_command(
    OUTPUT ${ZEM_FUZZ_EXE}
    COMMAND ${ZEM_FUZZ_CXX} ${ZEM_FUZZ_FLAGS} -I${PROJECT_SOURCE_DIR} ${ZEM_FUZZ_SOURCES} -o ${ZEM_FUZZ_EXE}
    DEPENDS ${ZEM_FUZZ_SOURCES}
            ${PROJECT_SOURCE_DIR}/zem/console/terminal/keys.h ${PROJECT_SOURCE_DIR}/zem/console/keyboard.h ${PROJECT_SOURCE_DIR}/zem/console/terminal/decoder.h
            ${PROJECT_SOURCE_DIR}/zem/console/bios_keys.h ${PROJECT_SOURCE_DIR}/zem/console/cp437.h
    COMMENT "Building the terminal input fuzz target with ${ZEM_FUZZ_CXX}"
    VERBATIM)
  add_custom_target(zem_fuzz_targets ALL DEPENDS ${ZEM_FUZZ_EXE})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tty_input_corpus)
  add_test(NAME TtyInputFuzz
           COMMAND ${ZEM_FUZZ_EXE} -max_total_time=8 -seed=1 -timeout=5
                   -dict=${PROJECT_SOURCE_DIR}/tests/fuzz/tty_input.dict
                   ${CMAKE_CURRENT_BINARY_DIR}/tty_input_corpus)
  set_tests_properties(TtyInputFuzz PROPERTIES TIMEOUT 120)
elseif(ZEM_FUZZ)
  message(FATAL_ERROR "ZEM_FUZZ needs clang++ with libFuzzer (Debian: clang, libclang-rt-dev)")
else()
  add_test(NAME TtyInputFuzz COMMAND ${CMAKE_COMMAND} -E echo
           "clang++ with libFuzzer not found (Debian: clang, libclang-rt-dev): fuzzing skipped")
  set_tests_properties(TtyInputFuzz PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped")
endif()

# ---- Whole programs in tmux ----------------------------------------------------
if(TARGET ttydemo)
  set(ZEM_TMUX_PROGRAMS $<TARGET_FILE:ttydemo>)
  if(TARGET example AND TARGET showcase)
    list(APPEND ZEM_TMUX_PROGRAMS $<TARGET_FILE:example> $<TARGET_FILE:showcase>)
  endif()
  add_test(NAME TtyTmuxEndToEnd
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/screen/tty_tmux_test.sh ${ZEM_TMUX_PROGRAMS})
  set_tests_properties(TtyTmuxEndToEnd PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

# ---- The kitty keyboard protocol on a pseudo-terminal -------------------------
if(TARGET ttydemo)
  find_program(ZEM_PYTHON3 NAMES python3)
  if(ZEM_PYTHON3)
    add_test(NAME TtyKittyProtocol
             COMMAND ${ZEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/screen/tty_kitty_test.py $<TARGET_FILE:ttydemo>)
    set_tests_properties(TtyKittyProtocol PROPERTIES TIMEOUT 60)
  else()
    add_test(NAME TtyKittyProtocol COMMAND ${CMAKE_COMMAND} -E echo "python3 not found: kitty protocol test skipped")
    set_tests_properties(TtyKittyProtocol PROPERTIES SKIP_REGULAR_EXPRESSION "test skipped")
  endif()
endif()
