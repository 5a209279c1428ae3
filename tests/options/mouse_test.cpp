// The pointer on the option bar and the pull-downs: each click, wheel step
// and drag does what the keys it stands for do, with the same functions
// called in the same order and the same screen; what the menus do not take
// waits for the mouse services.
#include "options/options_test.h"

namespace zem::test {
namespace {

// trace_menu's layout: "One" has its title in columns 3..5 and its
// pull-down in columns 1..12, options 1..3 on rows 3..5, bottom edge on
// row 6; "Two" has its title in columns 8..10 and its pull-down in columns
// 6..17, options 4 and 5 on rows 3 and 4.
struct Same {
  const char* name;
  const char* pointer;  // the script with the pointer
  const char* keys;     // the keys it stands for
  const char* calls;
};

void PrintTo(const Same& s, std::ostream* os) { *os << s.name; }

// One run of trace_menu with option 1 running: the calls, the last key the
// option got, the screen at the end.
struct Outcome {
  std::string calls, screen;
  int ik_ext;
};

Outcome run_menu(const std::string& script, const std::function<void()>& setup = {}) {
  HeadlessConsole con;
  std::string s = "<wait 1>" + script;
  for (std::size_t at; (at = s.find("<Alt>")) != std::string::npos;)
    s.replace(at, 5, "<wait 1><hold Alt><wait 1><release Alt>");
  EXPECT_TRUE(con.script(s)) << s;
  con.run([&] {
    zem_initalize();
    trace_menu();
    help([] { note("help "); });
    if (setup) setup();
    option_loop();
  });
  return {calls(), con.dump(), get(IK_EXT)};
}

class PointerAsKeys : public ::testing::TestWithParam<Same> {};

TEST_P(PointerAsKeys, SameCallsAndScreen) {
  const Same& s = GetParam();
  Outcome by_keys = run_menu(s.keys);
  EXPECT_EQ(by_keys.calls, s.calls) << "the keys themselves";
  Outcome by_pointer = run_menu(s.pointer);
  EXPECT_EQ(by_pointer.calls, s.calls);
  EXPECT_EQ(by_pointer.ik_ext, by_keys.ik_ext);
  EXPECT_EQ(by_pointer.screen, by_keys.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointerAsKeys,
    ::testing::Values(
        Same{"TitleThenOptionInAnotherGroup", "<click 1,8><click 4,9>",
             "<Alt><Right><Enter><Down><Enter>", "gi1 oi1 o1 ol1 gl1:1 gi2 oi5 o5 "},
        Same{"TitleAloneLeavesItsPullDownOpen", "<click 1,9>", "<Alt><Right><Enter>",
             "gi1 oi1 o1 "},
        Same{"OptionInTheSameGroup", "<click 1,3><click 5,4>", "<Alt><Enter><Down><Down><Enter>",
             "gi1 oi1 o1 ol1 oi3 o3 "},
        Same{"RunningOptionGoesOnReading", "<click 1,3><click 3,11>z", "<Alt><Enter><Enter>z",
             "gi1 oi1 o1 k122 "},
        Same{"OutsideThePullDownIsEsc", "<click 1,3><click 20,40>", "<Alt><Enter><Esc>",
             "gi1 oi1 o1 k27 "},
        Same{"BeyondTheScreenIsOutside", "<click 1,3><click 30,90>", "<Alt><Enter><Esc>",
             "gi1 oi1 o1 k27 "},
        Same{"OutsideTheOpenBarIsEsc", "<Alt><click 12,3>", "<Alt><Esc>", "gi1 oi1 o1 k27 "},
        Same{"TitleOnTheOpenBar", "<Alt><click 1,8><click 3,8>", "<Alt><Right><Enter><Enter>",
             "gi1 oi1 o1 ol1 gl1:1 gi2 oi4 o4 "},
        Same{"AnotherTitleWhileOpen", "<click 1,3><click 1,10><click 4,16>",
             "<Alt><Enter><Right><Down><Enter>", "gi1 oi1 o1 ol1 gl1:1 gi2 oi5 o5 "},
        Same{"BorderBarAndOwnTitleDoNothing",
             "<click 1,3><click 6,5><click 4,1><click 1,40>"
             "<click 1,4><click 4,12><Esc>",
             "<Alt><Enter><Esc>", "gi1 oi1 o1 k27 "},
        Same{"HelpOnTheBarIsF1", "<click 1,75>z", "<F1>z", "gi1 oi1 o1 help k0 k122 "},
        Same{"HelpInAPullDownDoesWhatF1DoesThere", "<click 1,3><click 1,72><Esc>",
             "<Alt><Enter><F1><Esc>", "gi1 oi1 o1 k27 "},
        Same{"ClickElsewhereIsNoKey", "<click 12,40><click 1,60><wheel up 4,4>z", "z",
             "gi1 oi1 o1 k122 "},
        Same{"WheelDownAsDownArrows", "<click 1,3><wheel down 4,4><wheel down 4,4><Enter>",
             "<Alt><Enter><Down><Down><Enter>", "gi1 oi1 o1 ol1 oi3 o3 "},
        Same{"WheelUpWraps", "<click 1,3><wheel up 3,1><Enter>", "<Alt><Enter><Up><Enter>",
             "gi1 oi1 o1 ol1 oi3 o3 "},
        Same{"WheelOutsideThePullDownDoesNothing", "<click 1,3><wheel down 12,40><Esc>",
             "<Alt><Enter><Esc>", "gi1 oi1 o1 k27 "},
        Same{"DragFromTitlePicksOnRelease", "<drag 1,3 5,6>", "<Alt><Enter><Down><Down><Enter>",
             "gi1 oi1 o1 ol1 oi3 o3 "},
        Same{"DragAlongTheBarChangesGroup", "<drag 1,3 1,9><click 4,9>",
             "<Alt><Enter><Right><Down><Enter>", "gi1 oi1 o1 ol1 gl1:1 gi2 oi5 o5 "},
        Same{"DragReleasedOutsideIsEsc", "<drag 1,3 12,40>", "<Alt><Enter><Esc>",
             "gi1 oi1 o1 k27 "},
        Same{"KeysAndClicksKeepTheirOrder", "a<click 1,8>b<click 3,9>",
             "a<Alt><Right><Enter>b<Enter>", "gi1 oi1 o1 k97 ol1 gl1:1 gi2 oi4 o4 "}));

TEST(PointerMenus, NoAltTitleClickDoesNothing) {
  Outcome o = run_menu("<click 1,3>z", [] { set(NO_ALT, 1); });
  EXPECT_EQ(o.calls, "gi1 oi1 o1 k122 ");
  Outcome keys = run_menu("z", [] { set(NO_ALT, 1); });
  EXPECT_EQ(o.screen, keys.screen);
}

TEST(PointerMenus, NoHelpClickReturnsF1) {
  Outcome o = run_menu("<click 1,72>", [] { set(NO_HELP, 1); });
  EXPECT_EQ(o.calls, "gi1 oi1 o1 k0 ");
  EXPECT_EQ(o.ik_ext, 59);
}

// A bar the screen does not show takes no click: the program drew over
// row 1 (as the showcase's slides do).
TEST(PointerMenus, BarNotShownTakesNoClick) {
  Outcome o = run_menu("<click 1,3><click 1,75>z", [] {
    opt_reg().o_fa[1] = [] {
      vf_cls();
      opt<1>();
    };
  });
  EXPECT_EQ(o.calls, "gi1 oi1 o1 k122 ");
}

// ==== The mouse services ===================================================

using MouseServices = OptionTest;

TEST_F(MouseServices, ClicksTheMenusLeaveWaitForTheApplication) {
  keys("<click 12,40><click 1,3><Esc><click 7,9><wheel down 2,2><wheel down 2,2>z");
  int presses = -1, row = 0, col = 0, releases = -1, wheel = 0, buttons = -1, again = -1,
      other = -1;
  run([&] {
    EXPECT_EQ(mouse_reset(), 3);
    trace_menu();
    option_bar();
    EXPECT_EQ(wait_key(), 27);  // the first click is none of the menus'; the bar's is theirs
    EXPECT_EQ(wait_key(), 'z');
    presses = mouse_presses(0, &row, &col);
    releases = mouse_releases(0, nullptr, nullptr);
    wheel = mouse_wheel();
    buttons = mouse_state(nullptr, nullptr);
    again = mouse_presses(0, nullptr, nullptr);  // asked: none wait any more
    other = mouse_presses(3, &row, &col);
  });
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 9);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(wheel, -2);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(other, 0);
}

// An application that waits past the key monitor gets the pointer from
// the mouse services alone: its clicks on the bar open nothing.
TEST_F(MouseServices, WaitsPastTheMonitorLeaveClicksAlone) {
  keys("<click 1,3>x<wait 5>y");
  int first = 0, second = 0, presses = 0;
  run([&] {
    option_bar();
    first = zem_getch();
    presses = mouse_presses(0, nullptr, nullptr);
    second = wait_key();
  });
  EXPECT_EQ(first, 'x');
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(second, 'y');
  EXPECT_EQ(text(25, 1, 8), std::string(8, ' '));  // no menu was opened
}

}  // namespace
}  // namespace zem::test
