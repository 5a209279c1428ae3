#include "options/options_test.h"

namespace zem::test {
namespace {

using Dispatcher = OptionTest;

// Options 1..3 form group 1, 4..5 group 2; option 2 runs and waits in
// wait_key when the user picks option 5 from the menu.
TEST_F(Dispatcher, EndToEndTrace) {
  keys("<Alt><Right><Enter><Down><Enter>");
  RunResult r = run([] {
    trace_menu();
    set(DEF_OPT, 2);
    option_loop();
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(calls(), "gi1 oi2 o2 ol2 gl1:2 gi2 oi5 o5 ");
  const Registry& reg = opt_reg();
  EXPECT_EQ(reg.op, 5);
  EXPECT_EQ(reg.group_no, 2);
  EXPECT_EQ(reg.running, 2);
  EXPECT_EQ(text(25, 1, 8), "Fifth   ");
  EXPECT_EQ(text(1, 1, 12), "  One  Two  ");
  EXPECT_EQ(text(2, 1, 3), "\xDA\xC4\xC4");  // the work area, no pull-down left
}

TEST_F(Dispatcher, StartDrawsBarWorkAreaAndStatus) {
  RunResult r = run([&] {
    trace_menu();
    option_loop();
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(con.row_text(1).substr(71), "F1=Help  ");
  EXPECT_EQ(con.row_text(24), "\xC0" + std::string(78, '\xC4') + "\xD9");
  EXPECT_EQ(con.row_text(25).substr(0, 6), "First ");
  EXPECT_EQ(con.row_text(25).substr(57), "ALT=Select, ALT X=Exit ");
  EXPECT_EQ(calls(), "gi1 oi1 o1 ");
}

TEST_F(Dispatcher, WithoutDefaultTheFirstOptionRuns) {
  run([] {
    trace_menu();
    set(DEF_OPT, 0);
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ");
  EXPECT_EQ(get(DEF_OPT), 1);
}

TEST_F(Dispatcher, SwitchInsideAGroupRunsNoGroupFunction) {
  keys("<F3>");
  run([] {
    trace_menu();
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 oi3 o3 ");
}

void returns() { note("ret "); }

// After a return the default option starts again: the leave of the
// returning option's group (with op 0), then the default group's init.
TEST_F(Dispatcher, ReturnStartsTheDefaultOptionAgain) {
  keys("<F4>");
  run([] {
    trace_menu();
    opt_reg().o_fa[4] = returns;
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 gl1:1 gi2 oi4 ret ol4 gl2:0 gi1 oi1 o1 ");
}

TEST_F(Dispatcher, DefaultOptionThatReturnsStartsAgain) {
  run([] {
    trace_menu();
    static int runs = 0;
    opt_reg().o_fa[1] = [] {
      note("ret ");
      if (++runs == 3) wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 ret ol1 oi1 ret ol1 oi1 ret ");
}

// An application may set DEF_OPT at any time; a number that names no
// option counts as option 1.
TEST_F(Dispatcher, InvalidDefaultSetWhileRunningMeansOptionOne) {
  keys("<F4>");
  run([] {
    trace_menu();
    opt_reg().o_fa[4] = [] {
      note("ret ");
      set(DEF_OPT, 99);
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 gl1:1 gi2 oi4 ret ol4 gl2:0 gi1 oi1 o1 ");
  EXPECT_EQ(get(DEF_OPT), 1);
}

TEST_F(Dispatcher, NextOptionSwitchesAtTheNextKey) {
  keys("ab");
  run([] {
    trace_menu();
    opt_reg().o_fa[1] = [] {
      note("o1 ");
      next_option(4);
      note(wait_key() == 'a' ? "a?" : "");  // never: the key is consumed by the switch
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 gl1:1 gi2 oi4 o4 k98 ");
}

TEST_F(Dispatcher, NextOptionBeforeAReturnIsDiscarded) {
  run([] {
    trace_menu();
    opt_reg().o_fa[2] = [] {
      note("o2 ");
      next_option(5);
    };
    set(DEF_OPT, 2);
    static int runs = 0;
    opt_reg().o_init_fa[2] = [] {
      note("oi2 ");
      if (++runs == 2) wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi2 o2 ol2 oi2 ");
}

TEST_F(Dispatcher, KeysOfAnInitFunctionAreNotSeenByTheOption) {
  keys("ab");
  run([] {
    trace_menu();
    opt_reg().o_init_fa[1] = [] { wait_key(); };
    opt_reg().o_fa[1] = [] {
      note(getb(KEY) == 0 && get(IKEY) == 0 ? "clear " : "seen ");
      note(wait_key() == 'b' ? "b " : "? ");
      wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 clear b ");
}

// A key wait in the leave function of a switch still sees the pick
// pending in nop: its first key switches again, and the dispatcher goes on
// behind its jump point, running that leave function once more.
TEST_F(Dispatcher, SwitchFromInsideALeaveFunction) {
  keys("<F3>x<F4>");
  run([] {
    trace_menu();
    static int leaves = 0;
    opt_reg().o_leave_fa[1] = [] {
      note("ol1 ");
      if (++leaves == 1) note(wait_key() == 'x' ? "x " : "? ");
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 ol1 oi3 o3 ol3 gl1:3 gi2 oi4 o4 ");
}

TEST_F(Dispatcher, NoOptionsEndsAtOnce) {
  RunResult r = run([] {
    group("Empty");
    option_loop();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(con.row_text(1), std::string(80, ' '));
}

TEST_F(Dispatcher, TraceStopsWhenTheDispatcherStarts) {
  run([&] {
    set(TRACE, 1);
    trace_menu();
    option_loop();
  });
  EXPECT_EQ(get(TRACE), 0);
  EXPECT_FALSE(shows("option("));  // the listing is overwritten
}

// The dispatcher takes the shift state of its start as the last one seen,
// so a first wait_shift with Caps Lock on waits for a real change.
class CapsDispatcher : public OptionTest {
 protected:
  CapsDispatcher() : OptionTest(HeadlessOptions{.shift_flags = 64}) {}
};

TEST_F(CapsDispatcher, StartRemembersTheShiftState) {
  keys("a");
  run([] {
    trace_menu();
    opt_reg().o_fa[1] = [] {
      note(wait_shift() == 'a' ? "a " : "early ");
      wait_key();
    };
    option_loop();
  });
  EXPECT_EQ(calls(), "gi1 oi1 a ");
}

TEST_F(Dispatcher, AltXRunsTheRunningOptionsLeaveFunctions) {
  keys("<F4><0x2D00>");  // ALT X as the BIOS gives it
  RunResult r = run([] {
    trace_menu();
    exit_funct([] { note("exit "); });
    option_loop();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(), "gi1 oi1 o1 ol1 gl1:1 gi2 oi4 o4 ol4 gl2:4 exit ");
}

class MonoDispatcher : public OptionTest {
 protected:
  MonoDispatcher() : OptionTest(HeadlessOptions{.video_mode = 7}) {}
};

TEST_F(MonoDispatcher, MonochromeSchemeIsAppliedAgain) {
  run([] {
    trace_menu();
    set(C_NORMAL, 0x1E);  // a colour scheme set up for colour screens
    option_loop();
  });
  EXPECT_EQ(get(C_NORMAL), 0x07);
  EXPECT_EQ(con.attr_at(5, 5), 0x07);
}

}  // namespace
}  // namespace zem::test
