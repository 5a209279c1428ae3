# zem-serve and the served console: the wire codec, the server driven by WebSocket clients (needs Boost,
# libboost-dev), and the page in a real headless chromium (needs chromium
# and python3; skips, saying so, without them).
set(ZEM_SERVE_TESTS ${CMAKE_CURRENT_LIST_DIR})
if(NOT UNIX)
  return()
endif()

# ---- The wire -------------------------------------------------------------------
zem_test_suite(zem_tests_serve_wire ${ZEM_SERVE_TESTS}/wire_test.cpp)

# (Its fuzz target is with the others, in tests/fuzz/.)

# ---- The server --------------------------------------------------------------------
if(NOT TARGET zem-serve)
  foreach(t ServeServer ServeResume ServeBrowser)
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

zem_test_suite(zem_tests_serve_server ${ZEM_SERVE_TESTS}/server_test.cpp
               ${ZEM_SERVE_TESTS}/compression_test.cpp)
target_link_libraries(zem_tests_serve_server PRIVATE Boost::headers Threads::Threads)
target_compile_definitions(zem_tests_serve_server PRIVATE
  ZEM_SERVE_EXE="$<TARGET_FILE:zem-serve>" ZEM_SERVE_ECHO="$<TARGET_FILE:zem_serve_echo>")
add_dependencies(zem_tests_serve_server zem-serve zem_serve_echo)

zem_test_suite(zem_tests_serve_resume ${ZEM_SERVE_TESTS}/resume_test.cpp)
target_link_libraries(zem_tests_serve_resume PRIVATE Boost::headers Threads::Threads)
target_compile_definitions(zem_tests_serve_resume PRIVATE
  ZEM_SERVE_EXE="$<TARGET_FILE:zem-serve>" ZEM_SERVE_ECHO="$<TARGET_FILE:zem_serve_echo>")
add_dependencies(zem_tests_serve_resume zem-serve zem_serve_echo)

# ---- Many instances behind nginx (scripts/serve-many), and deploy/ -------------------
# The site test starts its own nginx (Debian: nginx) on a free loopback port;
# both skip, saying so, without their tools.
zem_test_suite(zem_tests_serve_nginx ${ZEM_SERVE_TESTS}/nginx_test.cpp)
target_link_libraries(zem_tests_serve_nginx PRIVATE Boost::headers Threads::Threads)
target_compile_definitions(zem_tests_serve_nginx PRIVATE
  ZEM_SERVE_EXE="$<TARGET_FILE:zem-serve>" ZEM_SERVE_ECHO="$<TARGET_FILE:zem_serve_echo>"
  ZEM_SERVE_MANY="${PROJECT_SOURCE_DIR}/scripts/serve-many")
add_dependencies(zem_tests_serve_nginx zem-serve zem_serve_echo)
add_test(NAME ServeDeploy
         COMMAND ${ZEM_SERVE_TESTS}/deploy_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zem-serve>
                 ${CMAKE_CURRENT_BINARY_DIR}/serve_deploy)
set_tests_properties(ServeDeploy PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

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
# The page's PC keyboard: the keypad's BIOS words, ALT and keypad digits, the focus
# lost with ALT held, Print Screen as a download.
if(ZEM_SERVE_PYTHON3 AND TARGET ttydemo AND TARGET example)
  add_test(NAME ServeBrowserKeys
           COMMAND ${ZEM_SERVE_PYTHON3} ${ZEM_SERVE_TESTS}/browser_keys_test.py
                   --serve $<TARGET_FILE:zem-serve> --ttydemo $<TARGET_FILE:ttydemo>
                   --example $<TARGET_FILE:example>)
  set_tests_properties(ServeBrowserKeys PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

# The page's mouse and touch: clicks, taps and the wheel reach the program (the echo
# program shows them), and a selection's text is copied.
if(ZEM_SERVE_PYTHON3 AND TARGET example)
  add_test(NAME ServeBrowserPointer
           COMMAND ${ZEM_SERVE_PYTHON3} ${ZEM_SERVE_TESTS}/browser_pointer_test.py
                   --serve $<TARGET_FILE:zem-serve> --echo $<TARGET_FILE:zem_serve_echo>
                   --example $<TARGET_FILE:example> --pixels $<TARGET_FILE:zem_serve_pixels>
                   --shots ${CMAKE_CURRENT_BINARY_DIR}/serve_shots)
  set_tests_properties(ServeBrowserPointer PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

# A site of two instances behind nginx (scripts/serve-many): a page's dropped
# connection comes back to its instance and program; a page whose instance is
# killed says its session has ended.
if(ZEM_SERVE_PYTHON3)
  add_test(NAME ServeBrowserSite
           COMMAND ${ZEM_SERVE_PYTHON3} ${ZEM_SERVE_TESTS}/browser_site_test.py
                   --serve $<TARGET_FILE:zem-serve> --serve-many ${PROJECT_SOURCE_DIR}/scripts/serve-many
                   --program $<TARGET_FILE:zem_serve_echo>
                   --shots ${CMAKE_CURRENT_BINARY_DIR}/serve_shots)
  set_tests_properties(ServeBrowserSite PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

# ---- The benchmark, smoke-run (no timing judged) --------------------------------------
if(TARGET zem_bench_serve AND TARGET zem_bench_record_showcase)
  add_test(NAME BenchServe
           COMMAND zem_bench_serve --serve $<TARGET_FILE:zem-serve>
                   --program $<TARGET_FILE:zem_bench_example> --keys 6 --sessions 4 --type-s 0.5
                   --recording ${PROJECT_BINARY_DIR}/tests/bench_smoke/showcase.frames)
  set_tests_properties(BenchServe PROPERTIES FIXTURES_REQUIRED bench_recordings TIMEOUT 120)
endif()
