# The console's tests: its folders' unit tests in one executable
# (zem_tests_console), and the terminal console beyond them: the renderer
# through libvterm, whole programs in tmux, and the kitty keyboard protocol
# against a pretend kitty. Each of those needs a tool (Debian: libvterm-dev,
# tmux, python3) and skips itself, saying so, when the tool is missing.
# The back ends that need libraries of their own (pixels/, window/) have
# suites of their own, in their folders' tests.cmake.
file(GLOB console_test_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/terminal/*.cpp ${CMAKE_CURRENT_LIST_DIR}/headless/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/serve/*.cpp)
zem_test_suite(zem_tests_console ${console_test_src})

# ---- The renderer through libvterm (in zem_tests_console) ------------------
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(TARGET zem_tests_console)
  if(VTERM_FOUND)
    target_link_libraries(zem_tests_console PRIVATE PkgConfig::VTERM)
    target_compile_definitions(zem_tests_console PRIVATE ZEM_HAVE_VTERM=1)
  else()
    message(STATUS "libvterm not found (libvterm-dev): TtyVterm tests will skip")
  endif()
endif()

# ---- Whole programs in tmux ----------------------------------------------------
if(TARGET ttydemo)
  set(ZEM_TMUX_PROGRAMS $<TARGET_FILE:ttydemo>)
  if(TARGET example AND TARGET showcase)
    list(APPEND ZEM_TMUX_PROGRAMS $<TARGET_FILE:example> $<TARGET_FILE:showcase>)
  endif()
  add_test(NAME TtyTmuxEndToEnd
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/terminal/tmux_test.sh ${ZEM_TMUX_PROGRAMS})
  set_tests_properties(TtyTmuxEndToEnd PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

# ---- Programs on a pseudo-terminal (python3) ---------------------------------
# ptyterm.py plays the terminal (tests/console/terminal/). Typeahead: a
# paste into the example is taken at once, not a key per frame.
find_program(ZEM_PYTHON3 NAMES python3)
function(zem_pty_test name)
  if(ZEM_PYTHON3)
    add_test(NAME ${name} COMMAND ${ZEM_PYTHON3} ${ARGN})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  else()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "python3 not found: test skipped")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "test skipped")
  endif()
endfunction()
# Idle: keys waiting unread behind a held ALT do not make the program spin.
# Hostile input: a few seconds of it per program and terminal kind, with
# fixed seeds, then ALT X.
if(TARGET example)
  zem_pty_test(TtyTypeahead ${CMAKE_CURRENT_LIST_DIR}/terminal/typeahead_test.py $<TARGET_FILE:example>)
  zem_pty_test(TtyIdleWithKeysWaiting ${CMAKE_CURRENT_LIST_DIR}/terminal/idle_test.py $<TARGET_FILE:example>)
endif()
# A paste of 10,000 characters arrives whole; a flood ends on one ALT X.
if(TARGET ttydemo AND TARGET showcase)
  zem_pty_test(TtyPaste ${CMAKE_CURRENT_LIST_DIR}/terminal/paste_test.py $<TARGET_FILE:ttydemo>
               $<TARGET_FILE:showcase>)
endif()
# TERM, NO_COLOR, the locale's character set, mouse modes left on.
if(TARGET example AND TARGET ttydemo)
  zem_pty_test(TtyEnvironment ${CMAKE_CURRENT_LIST_DIR}/terminal/environment_test.py
               $<TARGET_FILE:example> $<TARGET_FILE:ttydemo>)
endif()
# The mouse: SGR reports asked for and given back, clicks on the example,
# and clicks through a tmux client with `mouse on`.
if(TARGET example AND TARGET ttydemo)
  zem_pty_test(TtyMouse ${CMAKE_CURRENT_LIST_DIR}/terminal/mouse_test.py $<TARGET_FILE:ttydemo>
               $<TARGET_FILE:example>)
  zem_pty_test(TtyTmuxMouse ${CMAKE_CURRENT_LIST_DIR}/terminal/tmux_mouse_test.py
               $<TARGET_FILE:example>)
  set_tests_properties(TtyTmuxMouse PROPERTIES SKIP_RETURN_CODE 77)
endif()
if(TARGET example AND TARGET showcase)
  # On kitty, seeds 2 to 4 as well: they leave a modifier held behind a
  # flood of unread keys, which a program waiting for ALT to be let go must
  # still see.
  foreach(prog example showcase)
    foreach(term xterm kitty)
      set(seeds 1)
      if(term STREQUAL "kitty")
        set(seeds 1 2 3 4)
      endif()
      foreach(seed ${seeds})
        set(name TtyHostileInput.${prog}.${term})
        if(NOT seed EQUAL 1)
          string(APPEND name .seed${seed})
        endif()
        zem_pty_test(${name} ${CMAKE_CURRENT_LIST_DIR}/terminal/hostile_input.py
                     $<TARGET_FILE:${prog}> --seconds 2.5 --seed ${seed} --terminal ${term})
        set_tests_properties(${name} PROPERTIES TIMEOUT 300)
        # The showcase with a quicker delay step: its start-up title and menu
        # tour, which throw away every key, take a second or two instead of
        # half a minute, and the input reaches its slide show as well.
        if(prog STREQUAL "showcase")
          set_tests_properties(${name} PROPERTIES ENVIRONMENT ZEM_DELAY_STEP_NS=1000)
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

# ---- The kitty keyboard protocol on a pseudo-terminal -------------------------
if(TARGET ttydemo)
  zem_pty_test(TtyKittyProtocol ${CMAKE_CURRENT_LIST_DIR}/terminal/kitty_test.py $<TARGET_FILE:ttydemo>)

  # What the terminal gets back at the end: its cursor shape, and no key
  # release reported late.
  zem_pty_test(TtyExit ${CMAKE_CURRENT_LIST_DIR}/terminal/exit_test.py $<TARGET_FILE:ttydemo>)
endif()

# ---- Signals on a pseudo-terminal ----------------------------------------------
# Every signal that ends a program gives the terminal back; an application's
# own handlers (a C program's) are kept.
if(TARGET ttydemo)
  enable_language(C)
  add_executable(zem_signal_app ${CMAKE_CURRENT_LIST_DIR}/terminal/signal_app.c)
  target_link_libraries(zem_signal_app PRIVATE zem::zem)
  zem_warnings(zem_signal_app)
  zem_pty_test(TtySignals ${CMAKE_CURRENT_LIST_DIR}/terminal/signal_test.py $<TARGET_FILE:ttydemo>
               $<TARGET_FILE:zem_signal_app>)
endif()
# AddressSanitizer's crash handlers, installed before main, are an
# application's handlers to the console: kept, they would end a crash with
# the sanitizer's report and status 1. These tests check deaths by signal.
foreach(t TtySignals TtyTmuxEndToEnd)
  if(TEST ${t})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::handle_segv=0:handle_sigbus=0:handle_sigfpe=0")
  endif()
endforeach()
