# The window back end. Its code is tested without the library (as the
# module runs), under SDL's offscreen driver; the programs in a real window
# are tested under Xvfb.
if(TARGET zem_window_code)
  add_executable(zem_tests_window ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp)
  target_link_libraries(zem_tests_window PRIVATE zem_window_code GTest::gtest GTest::gtest_main)
  zem_warnings(zem_tests_window)
  gtest_discover_tests(zem_tests_window DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

# The example in a real window under Xvfb, typed at with xdotool, its pixels
# read back with xwd (skipped where they are missing).
find_package(X11)
if(TARGET zem_window AND TARGET example AND X11_FOUND)
  add_executable(xwin_tool ${CMAKE_CURRENT_LIST_DIR}/xwin_tool.cpp)
  target_link_libraries(xwin_tool PRIVATE zem_shot_parts X11::X11)
  zem_warnings(xwin_tool)
  add_test(NAME WindowUnderXvfb
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_xvfb_test.sh $<TARGET_FILE:example>
                   $<TARGET_FILE:xwin_tool> ${CMAKE_CURRENT_BINARY_DIR}/window_xvfb)
  set_tests_properties(WindowUnderXvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                       RESOURCE_LOCK xvfb)  # one X server of its own at a time
endif()

# The window as a PC user meets it: the keypad, Print Screen, full screen,
# paste, a fatal error, a scale too large (real X events under Xvfb).
if(TARGET zem_window AND TARGET example AND TARGET ttydemo AND TARGET zem-shot AND X11_FOUND)
  add_test(NAME WindowAsAPc
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_pc_test.sh $<TARGET_FILE:ttydemo>
                   $<TARGET_FILE:example> $<TARGET_FILE:xwin_tool> $<TARGET_FILE:zem-shot>
                   ${CMAKE_CURRENT_BINARY_DIR}/window_pc)
  set_tests_properties(WindowAsAPc PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
