# libFuzzer targets, each run briefly as a test (a fixed seed, a corpus in
# the build that grows from run to run): terminal input through the decoder
# and the PC keyboard, files through the frame recording reader, and the
# served console's messages through the wire's decoders. They
# need clang++ with libFuzzer (Debian: clang, libclang-rt-dev) and skip
# themselves, saying so, without it. They are built with flags of their
# own, the same in every build tree: a test command that makes several trees
# builds and runs them in one (ZEM_FUZZ_TESTS=OFF in the others).
option(ZEM_FUZZ_TESTS "Build the libFuzzer targets and run them as tests, when clang can" ON)
if(NOT ZEM_FUZZ_TESTS AND NOT ZEM_FUZZ)
  return()
endif()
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
if(NOT (ZEM_FUZZ_CXX AND ZEM_FUZZ_LINKS) AND ZEM_FUZZ)
  message(FATAL_ERROR "ZEM_FUZZ needs clang++ with libFuzzer (Debian: clang, libclang-rt-dev)")
endif()

# zem_fuzz_test(TEST NAME SOURCES src... HEADERS h... [INCLUDES dir...]):
# the fuzz target NAME of tests/fuzz/NAME.cpp (with the dictionary NAME.dict
# and the seed inputs in NAME_seeds/ where there are any), built by clang directly whatever
# compiles the rest (libFuzzer is clang's), run as TEST.
function(zem_fuzz_test test name)
  cmake_parse_arguments(arg "" "" "SOURCES;HEADERS;INCLUDES" ${ARGN})
  if(NOT (ZEM_FUZZ_CXX AND ZEM_FUZZ_LINKS))
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo
             "clang++ with libFuzzer not found (Debian: clang, libclang-rt-dev): fuzzing skipped")
    set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped")
    return()
  endif()
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(src ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${arg_SOURCES})
  set(inc -I${PROJECT_SOURCE_DIR})
  foreach(dir ${arg_INCLUDES})
    list(APPEND inc -I${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${ZEM_FUZZ_CXX} ${ZEM_FUZZ_FLAGS} ${inc} ${src} -o ${exe}
    DEPENDS ${src} ${arg_HEADERS}
    COMMENT "Building the fuzz target ${name} with ${ZEM_FUZZ_CXX}"
    VERBATIM)
  add_custom_target(zem_fuzz_${name} ALL DEPENDS ${exe})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds "")
  if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/${name}_seeds)
    set(seeds ${CMAKE_CURRENT_LIST_DIR}/${name}_seeds)
  endif()
  set(dict "")
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.dict)
    set(dict -dict=${CMAKE_CURRENT_LIST_DIR}/${name}.dict)
  endif()
  add_test(NAME ${test}
           COMMAND ${exe} -max_total_time=8 -seed=1 -timeout=5 ${dict} ${corpus} ${seeds})
  set_tests_properties(${test} PROPERTIES TIMEOUT 120)
endfunction()

set(console ${PROJECT_SOURCE_DIR}/zem/console)
zem_fuzz_test(TtyInputFuzz tty_input_fuzz
  SOURCES ${console}/terminal/keys.cpp ${console}/keyboard.cpp ${console}/keyboard_rules.cpp
          ${console}/terminal/decoder.cpp
          ${console}/bios_keys.cpp ${console}/cp437.cpp
  HEADERS ${console}/terminal/keys.h ${console}/keyboard.h ${console}/keyboard_rules.h
          ${console}/terminal/decoder.h
          ${console}/bios_keys.h ${console}/cp437.h)
zem_fuzz_test(RecordingFuzz recording_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/bench/frames.cpp
  HEADERS ${PROJECT_SOURCE_DIR}/bench/frames.h ${console}/console.h ${console}/transport.h
  INCLUDES ${PROJECT_SOURCE_DIR}/bench)
if(UNIX)
  zem_fuzz_test(ServeWireFuzz serve_wire_fuzz
    SOURCES ${console}/serve/wire.cpp
    HEADERS ${console}/serve/wire.h)
endif()
