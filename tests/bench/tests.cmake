# The benchmarks in the test suite: the recorder and the recording format as
# unit tests, and every benchmark smoke-run on a tiny input so that none of
# them rots. The smoke runs check that each benchmark runs and, for the
# replay, that both renderers draw every frame right (libvterm); they never
# judge a timing. Without Google Benchmark or ncursesw, or on a machine
# without pseudo-terminals, they skip, saying so.
set(ZEM_BENCH_SRC ${PROJECT_SOURCE_DIR}/bench)

# ---- Recorder and format (GoogleTest) ------------------------------------------
zem_test_suite(zem_tests_bench ${CMAKE_CURRENT_LIST_DIR}/recording_test.cpp
               ${ZEM_BENCH_SRC}/record.cpp ${ZEM_BENCH_SRC}/frames.cpp)
target_include_directories(zem_tests_bench PRIVATE ${ZEM_BENCH_SRC})

# ---- Smoke runs -------------------------------------------------------------------
# The benchmark targets come from bench/; the top level adds that folder
# itself with ZEM_BUILD_BENCH.
if(NOT ZEM_BUILD_BENCH)
  add_subdirectory(${ZEM_BENCH_SRC} ${PROJECT_BINARY_DIR}/bench)
endif()
if(ZEM_BUILD_BENCH OR TARGET zem_bench_replay)
  set(rec ${CMAKE_CURRENT_BINARY_DIR}/bench_smoke)
  file(MAKE_DIRECTORY ${rec})
  add_test(NAME BenchRecordShowcase
           COMMAND zem_bench_record_showcase --out ${rec}/showcase.frames --max-frames 60)
  add_test(NAME BenchRecordExample
           COMMAND zem_bench_record_example --out ${rec}/example.frames
                   --keys ${ZEM_BENCH_SRC}/example_session.keys --gap 130 --max-frames 60)
  set_tests_properties(BenchRecordShowcase BenchRecordExample PROPERTIES
                       FIXTURES_SETUP bench_recordings TIMEOUT 120)
  add_test(NAME BenchReplay
           COMMAND zem_bench_replay --verify --benchmark_min_time=0.001
                   ${rec}/showcase.frames ${rec}/example.frames)
  set_tests_properties(BenchReplay PROPERTIES FIXTURES_REQUIRED bench_recordings TIMEOUT 120
                       SKIP_RETURN_CODE 77)
  add_test(NAME BenchTty
           COMMAND zem_bench_tty --example $<TARGET_FILE:zem_bench_example>
                   --showcase $<TARGET_FILE:zem_bench_showcase>
                   --delay-probe $<TARGET_FILE:zem_bench_delay_probe>
                   --idle-s 0.2 --keys 6 --typeahead 40 --run-ms 20 --show-s 1.5 --slides-from 0
                   --step-ns 1500)
  set_tests_properties(BenchTty PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  add_test(NAME BenchPixels
           COMMAND zem_bench_pixels --min-s 0 ${rec}/showcase.frames ${rec}/example.frames)
  set_tests_properties(BenchPixels PROPERTIES FIXTURES_REQUIRED bench_recordings TIMEOUT 120)
  if(TARGET zem_window)
    add_test(NAME BenchWindowIdle
             COMMAND ${ZEM_BENCH_SRC}/window_idle.sh $<TARGET_FILE:zem_bench_example>
                     ${PROJECT_BINARY_DIR} 0.5)
    set_tests_properties(BenchWindowIdle PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                         RESOURCE_LOCK xvfb)  # one X server of its own at a time
  endif()
else()
  foreach(t BenchRecordShowcase BenchRecordExample BenchReplay BenchTty BenchPixels)
    add_test(NAME ${t} COMMAND ${CMAKE_COMMAND} -E echo
             "Google Benchmark or ncursesw not found (libbenchmark-dev, libncurses-dev): benchmark smoke run skipped")
    set_tests_properties(${t} PROPERTIES SKIP_REGULAR_EXPRESSION "smoke run skipped")
  endforeach()
endif()
