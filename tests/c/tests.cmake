# An application written in C (tests/c/c_api.c), compiled as C99 with
# -pedantic, and run by a C++ GoogleTest driver. It also builds the README's
# key example, taken from the README itself.
enable_language(C)
set(readme_keys ${CMAKE_CURRENT_BINARY_DIR}/readme/readme_keys.inc)
add_custom_command(
  OUTPUT ${readme_keys}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DNAME=keys
          -DOUT=${readme_keys} -P ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  COMMENT "The README's key example")
zem_test_suite(zem_tests_c ${CMAKE_CURRENT_LIST_DIR}/c_api_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/c_api.c ${readme_keys})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/c_api.c PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR}/readme)
set_target_properties(zem_tests_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                             C_EXTENSIONS OFF)
target_compile_options(zem_tests_c PRIVATE $<$<COMPILE_LANGUAGE:C>:-pedantic>)
target_compile_definitions(zem_tests_c PRIVATE ZEM_FIXTURES="${PROJECT_SOURCE_DIR}/tests/programs/fixtures")
