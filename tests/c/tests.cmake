# An application written in C (tests/c/c_api.c), compiled as C99 with
# -pedantic, and run by a C++ GoogleTest driver. It also builds the README's
# key and mouse examples, taken from the README itself.
enable_language(C)
set(readme_keys ${CMAKE_CURRENT_BINARY_DIR}/readme/readme_keys.inc)
add_custom_command(
  OUTPUT ${readme_keys}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DNAME=keys
          -DOUT=${readme_keys} -P ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  COMMENT "The README's key example")
set(readme_mouse ${CMAKE_CURRENT_BINARY_DIR}/readme/readme_mouse.inc)
add_custom_command(
  OUTPUT ${readme_mouse}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DNAME=mouse
          -DOUT=${readme_mouse} -P ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/ZemReadmeBlock.cmake
  COMMENT "The README's mouse example")
zem_test_suite(zem_tests_c ${CMAKE_CURRENT_LIST_DIR}/c_api_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/c_api.c ${readme_keys} ${readme_mouse}
               ${CMAKE_CURRENT_LIST_DIR}/prefixed_test.cpp ${CMAKE_CURRENT_LIST_DIR}/prefixed.c)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/c_api.c PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR}/readme)
set_target_properties(zem_tests_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                             C_EXTENSIONS OFF)
target_compile_options(zem_tests_c PRIVATE $<$<COMPILE_LANGUAGE:C>:-pedantic>)
target_compile_definitions(zem_tests_c PRIVATE ZEM_FIXTURES="${PROJECT_SOURCE_DIR}/tests/programs/fixtures")

# zem/names.h renames exactly the functions zem/zem.h links as zem_NAME: a
# function missing there would keep its short name under ZEM_NO_SHORT_NAMES.
add_test(NAME c_prefixed_names_cover_every_link_name
  COMMAND bash -c [[
    linked=$(grep -oE 'ZEM_LINK\(\w+\);' "$1" | sed -E 's/ZEM_LINK\((\w+)\);/\1/' | sort)
    renamed=$(sed -nE 's/^#define (\w+) zem_\1$/\1/p' "$2" | sort)
    undone=$(sed -nE 's/^#undef (\w+)$/\1/p' "$2" | sort)
    [ -n "$linked" ] && [ "$linked" = "$renamed" ] && [ "$linked" = "$undone" ] && exit 0
    echo "zem/names.h and the ZEM_LINK names of zem/zem.h differ:"
    diff <(echo "$linked") <(echo "$renamed")
    exit 1
  ]] bash ${PROJECT_SOURCE_DIR}/zem/zem.h ${PROJECT_SOURCE_DIR}/zem/names.h)
