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
