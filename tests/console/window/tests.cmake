# The window back end. Its code is tested without the library (as the
# module runs), under SDL's offscreen driver; the programs in a real window
# are tested under Xvfb.
if(TARGET zem_window_code)
  add_executable(zem_tests_window ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp)
  target_link_libraries(zem_tests_window PRIVATE zem_window_code GTest::gtest GTest::gtest_main)
  zem_warnings(zem_tests_window)
  gtest_discover_tests(zem_tests_window DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
