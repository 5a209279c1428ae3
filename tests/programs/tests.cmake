# The programs' tests. The example and the showcase both define zem_setup and
# customer_form, so each gets a test executable of its own that links the
# program's sources without its main.
foreach(prog example showcase)
  file(GLOB prog_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${prog}/*.cpp)
  list(FILTER prog_src EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB prog_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${prog}/*.cpp)
  file(GLOB prog_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../support/*.cpp)
  if(prog_src AND prog_tests)
    add_executable(zem_tests_${prog} ${prog_tests} ${prog_src} ${prog_support})
    target_link_libraries(zem_tests_${prog} PRIVATE zem::zem GTest::gtest GTest::gtest_main)
    target_include_directories(zem_tests_${prog} PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_SOURCE_DIR})
    target_compile_definitions(zem_tests_${prog} PRIVATE
      ZEM_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
    zem_warnings(zem_tests_${prog})
    gtest_discover_tests(zem_tests_${prog} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
  endif()
endforeach()
