# The programs' tests. The example and the showcase both define zem_setup and
# customer_form, so each gets a test executable of its own that links the
# program's sources without its main.
foreach(prog example showcase)
  file(GLOB prog_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${prog}/*.cpp)
  list(FILTER prog_src EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB prog_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${prog}/*.cpp)
  if(prog_src AND prog_tests)
    zem_test_suite(zem_tests_${prog} ${prog_tests} ${prog_src})
    target_compile_definitions(zem_tests_${prog} PRIVATE
      ZEM_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
  endif()
endforeach()

# The README's headless example runs in the example's suite, taken from the
# README itself so that the two cannot drift apart.
set(readme_headless ${CMAKE_CURRENT_BINARY_DIR}/readme/readme_headless_example.inc)
add_custom_command(
  OUTPUT ${readme_headless}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DNAME=headless-example
          -DOUT=${readme_headless} -P ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  COMMENT "The README's headless example")
if(TARGET zem_tests_example)
  target_sources(zem_tests_example PRIVATE ${readme_headless})
  target_include_directories(zem_tests_example PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/readme)
endif()
