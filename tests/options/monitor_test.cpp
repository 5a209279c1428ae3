#include "options/options_test.h"

namespace zem::test {
namespace {

using Monitor = OptionTest;

// ==== Keys seen while an option runs ==========================================

struct Seen {
  const char* name;
  int running;  // the option running when the keys come
  const char* keys;
  const char* calls;
  int ik_ext;  // IK_EXT after the last key
};

void PrintTo(const Seen& s, std::ostream* os) { *os << s.name; }

class WhileRunning : public OptionTest, public ::testing::WithParamInterface<Seen> {};

TEST_P(WhileRunning, KeysDoWhatTheMonitorSays) {
  const Seen& s = GetParam();
  keys(s.keys);
  run([&] {
    trace_menu();
    set(DEF_OPT, s.running);
    option_loop();
  });
  EXPECT_EQ(calls(), s.calls);
  EXPECT_EQ(get(IK_EXT), s.ik_ext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhileRunning,
    ::testing::Values(
        Seen{"FunctionKeyStartsItsOptionInAnotherGroup", 1, "<F5>",
             "gi1 oi1 o1 ol1 gl1:1 gi2 oi5 o5 ", 0},
        Seen{"FunctionKeyBackToTheFirstGroup", 4, "<F2>", "gi2 oi4 o4 ol4 gl2:4 gi1 oi2 o2 ", 0},
        Seen{"UnassignedFunctionKeyIsReturned", 1, "<F6>", "gi1 oi1 o1 k0 ", 64},
        Seen{"FunctionKeyOfTheRunningOptionIsReturned", 2, "<F2>", "gi1 oi2 o2 k0 ", 60},
        Seen{"F10NeverStartsAnOption", 1, "<0x4400>", "gi1 oi1 o1 k0 ", 68},
        Seen{"ShiftedFunctionKeyIsNoShortcut", 1, "<Shift+F5>", "gi1 oi1 o1 k0 ", 88},
        Seen{"AltThenEscReturnsEsc", 1, "<Alt><Esc>", "gi1 oi1 o1 k27 ", 0},
        Seen{"AltPickInTheSameGroup", 1, "<Alt><Enter><Down><Enter>", "gi1 oi1 o1 ol1 oi2 o2 ", 0},
        Seen{"EnterOnTheRunningOptionGoesOnReading", 1, "<Alt><Enter><Enter>z", "gi1 oi1 o1 k122 ",
             44},
        Seen{"HotLetterOfTheRunningOptionGoesOnReading", 1, "<Alt><Enter>fz", "gi1 oi1 o1 k122 ",
             44},
        Seen{"EscInAPullDownReturnsEsc", 4, "<Alt><Right><Enter><Esc>", "gi2 oi4 o4 k27 ", 0}));

// ALT, right arrow, Enter, down arrow, Enter: the option function waiting
// for the key is abandoned; none of its code runs after the wait.
void abandoned() {
  note("o2 ");
  wait_key();
  note("after ");
}

TEST_F(Monitor, PickAbandonsTheWaitingOption) {
  keys("<Alt><Right><Enter><Down><Enter>");
  run([] {
    trace_menu();
    opt_reg().o_fa[2] = abandoned;
    set(DEF_OPT, 2);
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi2 o2 ol2 gl1:2 gi2 oi5 o5 ");
}

TEST_F(Monitor, NoAltOpensNoBarButFunctionKeysWork) {
  keys("a<Alt><F4>");
  run([] {
    trace_menu();
    set(NO_ALT, 1);
    opt_reg().o_fa[1] = [] {
      int first = wait_key();
      int after_alt = wait_key();  // ended by ALT: the slots still hold 'a'
      calls() += std::to_string(first) + "," + std::to_string(after_alt) + " ";
      for (;;) wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 97,97 ol1 gl1:1 gi2 oi4 o4 ");
}

// ==== Help ========================================================================

void show_help() {
  note("help ");
  set_attr(0x4E);
  vf_at(10, 10);
  vf_puts("HELP WINDOW");
  vf_cursor(11, 20);
}

TEST_F(Monitor, HelpRunsAndThePreviousScreenComesBack) {
  keys("<F1>");
  run([&] {
    trace_menu();
    help(show_help);
    opt_reg().o_fa[1] = [] {
      vf_at(5, 5);
      vf_puts("option one");
      set_attr(0x1E);
      int k = wait_key();
      calls() += "k" + std::to_string(k) + " " + (get(COLOR) == 0x1E ? "colour " : "?");
      calls() += get(IK_EXT) == 59 ? "f1 " : "? ";
      for (;;) wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 help k0 colour f1 ");
  EXPECT_FALSE(shows("HELP WINDOW"));
  EXPECT_TRUE(shows("option one"));
  // The write position and the cursor stay where help put them.
  EXPECT_EQ(con.cursor_row(), 10);
  EXPECT_EQ(con.cursor_col(), 19);
}

TEST_F(Monitor, NoHelpReturnsF1) {
  keys("<F1>");
  run([&] {
    trace_menu();
    help(show_help);
    set(NO_HELP, 1);
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 k0 ");
  EXPECT_EQ(get(IK_EXT), 59);
}

// The help function's own key waits are monitored: a pick inside help
// leaves it by the switch, and the screen saved for help is not put back.
TEST_F(Monitor, PickFromInsideHelp) {
  keys("<F1><Alt><Right><Enter><Enter>");
  run([&] {
    trace_menu();
    help([] {
      show_help();
      wait_key();
      note("after ");
    });
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 help ol1 gl1:1 gi2 oi4 o4 ");
  EXPECT_TRUE(shows("HELP WINDOW"));
}

// Help and the bar share the one screen copy: a bar opened inside help
// overwrites the copy saved for help, so closing help leaves the help
// screen as it was when the bar was opened.
TEST_F(Monitor, BarInsideHelpOverwritesTheCopySavedForHelp) {
  keys("<F1><Alt><Esc>x");
  run([&] {
    trace_menu();
    help([] {
      show_help();
      wait_key();
      wait_key();
      note("help-end ");
    });
    option_loop();
  });
  // The wait that took F1 returns KEY, now the last key help read.
  EXPECT_EQ(calls(), "gi1 oi1 o1 help help-end k120 ");
  EXPECT_TRUE(shows("HELP WINDOW"));
  EXPECT_EQ(text(1, 1, 7), "  One  ");  // and the bar drawn before that copy
}

TEST_F(Monitor, HelpWorksBeforeTheDispatcher) {
  keys("<F1>");
  int key = -1;
  run([&] {
    trace_menu();
    help(show_help);
    key = wait_key();
  });
  EXPECT_EQ(key, 0);
  EXPECT_EQ(calls(), "help ");
}

// ==== Before the dispatcher runs ===================================================

TEST_F(Monitor, FunctionKeysStartNothingBeforeTheDispatcher) {
  keys("<F4>");
  int key = -1;
  run([&] {
    trace_menu();
    key = wait_key();
    EXPECT_EQ(opt_reg().nop, 5);  // op: the options declared so far
  });
  EXPECT_EQ(key, 0);
  EXPECT_EQ(get(IK_EXT), 62);
}

TEST_F(Monitor, DispatcherDiscardsAPickMadeBeforeIt) {
  keys("<Alt><Right><Enter><Enter>");
  run([&] {
    trace_menu();
    EXPECT_EQ(wait_key(), 13);
    EXPECT_EQ(opt_reg().nop, 4);
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ");
}

// ==== The three waits ===============================================================

TEST_F(Monitor, WaitsReturnKeyAsASignedCharacter) {
  keys("a.5");
  con.press(0xE1, 0);
  run([&] {
    trace_menu();
    EXPECT_EQ(wait_key(), 'a');
    EXPECT_EQ(wait_digit(), '5');  // '.' is skipped
    EXPECT_EQ(wait_shift(), -31);
  });
}

// ==== The default option function ====================================================

TEST_F(Monitor, NotAssignedScreen) {
  run([&] {
    group("File");
    option("Merge");
    option_loop();
  });
  EXPECT_EQ(text(3, 72, 7), "ZEM 1.2");
  EXPECT_EQ(text(10, 10, 36), "function for Merge not yet assigned.");
  EXPECT_EQ(text(12, 10, 42), "Use 'funct(function_name)' in zem_setup().");
  EXPECT_EQ(text(14, 10, 14), "Press any key ");
  EXPECT_NE(text(22, 5, 10), std::string(10, ' '));  // the two notice lines
  EXPECT_NE(text(23, 5, 10), std::string(10, ' '));
  for (int c = 23; c <= 27; ++c) EXPECT_EQ(con.attr_at(10, c), 0x71) << c;  // reverse
  EXPECT_EQ(con.attr_at(10, 28), 0x17);
  EXPECT_EQ(text(2, 1, 3), "\xDA\xC4\xC4");  // inside the work-area box
  EXPECT_EQ(con.cursor_row(), 13);
  EXPECT_EQ(con.cursor_col(), 23);
}

TEST_F(Monitor, NotAssignedBeforeTheDispatcherShowsNoOption) {
  run([&] {
    group("File");
    option("Merge");
    not_assigned();
  });
  EXPECT_EQ(text(10, 10, 31), "function for  not yet assigned.");
}

TEST_F(Monitor, NotAssignedClearsAfterItsKey) {
  keys("k");
  run([&] {
    trace_menu();
    opt_reg().o_fa[1] = [] {
      not_assigned();
      note("back ");
      for (;;) wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 back ");
  EXPECT_FALSE(shows("not yet assigned"));
}

}  // namespace
}  // namespace zem::test
