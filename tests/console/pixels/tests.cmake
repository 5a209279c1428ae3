# The pixel renderer: cell pictures, damage, and the example's start screen
# against its golden PNG (so the suite links the example's sources).
file(GLOB example_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/example/*.cpp)
list(FILTER example_src EXCLUDE REGEX "/main\\.cpp$")
zem_test_suite(zem_tests_pixels
  ${CMAKE_CURRENT_LIST_DIR}/pixels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/golden_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp
  ${example_src})
target_link_libraries(zem_tests_pixels PRIVATE zem::pixels zem_shot_parts)
target_compile_definitions(zem_tests_pixels PRIVATE
  ZEM_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}"
  ZEM_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The committed glyph table is what the installed fonts give.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME pixels_glyph_table_matches_fonts
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/zem/console/pixels/make_glyphs.py
                   --check ${PROJECT_SOURCE_DIR}/zem/console/pixels/glyphs.inc)
  set_tests_properties(pixels_glyph_table_matches_fonts PROPERTIES SKIP_RETURN_CODE 77)
endif()
