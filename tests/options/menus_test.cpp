#include <array>

#include "options/options_test.h"

namespace zem::test {
namespace {

using Menus = OptionTest;

// A screen drawn by hand for comparison: characters and attributes.
struct Canvas {
  std::array<std::string, 26> chars;
  std::array<std::array<int, 81>, 26> attrs{};
  explicit Canvas(int attr) {
    for (int r = 1; r <= 25; ++r) {
      chars[r] = std::string(80, ' ');
      attrs[r].fill(attr);
    }
  }
  void put(int row, int col, const std::string& s, int attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      chars[row][col - 1 + i] = s[i];
      attrs[row][col + static_cast<int>(i)] = attr;
    }
  }
  void attr(int row, int col, int a) { attrs[row][col] = a; }
  void expect_on(const HeadlessConsole& con) const {
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(con.row_text(r), chars[r]) << "row " << r;
      for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(con.attr_at(r, c), attrs[r][c]) << "row " << r << ", column " << c;
      }
    }
  }
};

std::string rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }
// A row of a box 19 cells wide inside: its left edge, the fill, its right
// edge. (Built by appending: GCC 12 at -O3 takes "literal" + string in a
// loop for an overlapping copy, a false -Wrestrict.)
std::string box_row(char left, char fill, char right) {
  std::string row(1, left);
  row.append(19, fill);
  row += right;
  return row;
}
std::string pad(const std::string& s, int width) {
  return s + rep(width - static_cast<int>(s.size()), ' ');
}

// The four groups of the worked layout; ALT and Enter open "File".
TEST_F(Menus, WorkedLayoutOfTheFilePullDown) {
  keys("<Alt><Enter>");
  run([] {
    worked_menu();
    wait_key();
  });
  const int bar = 0x47, pick = 0x74, hot = 0x4F, box = 0x47;
  Canvas s(0x17);
  s.put(1, 1, rep(71, ' ') + "F1=Help  ", bar);
  s.put(1, 3, "File", bar);
  s.put(1, 9, "Enter", bar);
  s.put(1, 16, "Reports", bar);
  s.put(1, 25, "Other", bar);
  s.put(1, 2, "\xB3", box);
  s.put(1, 7, "\xB3", box);
  s.put(2, 1, box_row('\xDA', '\xC4', '\xBF'), box);
  s.put(2, 2, "\xC1", box);
  s.put(2, 7, "\xC1", box);
  for (int r = 3; r <= 16; ++r) s.put(r, 1, box_row('\xB3', ' ', '\xB3'), box);
  struct Row {
    int row;
    const char* text;
    int hotpos;
    const char* mark;
  };
  const Row rows[] = {{3, "Demo", 0, "F2"},
                      {4, "Update customer", 0, ""},
                      {5, "Update file", 1, "F3"},
                      {6, "Merge", 0, ""},
                      {7, "Copy", 0, ""},
                      {8, "Copy and Merge", 12, ""},
                      {10, "Create file", 1, ""},
                      {12, "List", 0, ""},
                      {13, "List Partially", 5, ""},
                      {15, "Text search", 0, ""},
                      {16, "Replace text", 1, ""}};
  for (const Row& o : rows) {
    int a = o.row == 3 ? pick : bar;
    s.put(o.row, 2, "  " + pad(o.text, 17), a);
    if (*o.mark) s.put(o.row, 19, o.mark, a);
    if (o.row != 3) s.attr(o.row, 4 + o.hotpos, hot);
  }
  for (int r : {9, 11, 14}) s.put(r, 1, box_row('\xC3', '\xC4', '\xB4'), box);
  s.put(17, 1, box_row('\xC0', '\xC4', '\xD9'), box);
  s.put(25, 1, pad("Select: ", 67) + "ESC returns  ", bar);
  s.expect_on(con);
  EXPECT_EQ(con.cursor_row(), 24);
  EXPECT_EQ(con.cursor_col(), 8);
  EXPECT_EQ(opt_reg().nop, 1);
  EXPECT_EQ(get(B_ROW), 4);  // the box slots describe the last pull-down
  EXPECT_EQ(get(B_WIDTH), 19);
  EXPECT_EQ(get(B_HEIGHT), 14);
}

// ==== Bar and status lines ====================================================

TEST_F(Menus, StatusLines) {
  run([&] {
    group("Edit");
    option("Cut text");
    opt_reg().op = 1;
    status_alt();
    EXPECT_EQ(con.row_text(25), pad("Cut text", 57) + "ALT=Select, ALT X=Exit ");
    set(NO_EXIT, 1);
    vf_at(25, 79);
    vf_puts("xy");
    status_alt();
    EXPECT_EQ(con.row_text(25), pad("Cut text", 57) + "ALT=Select" + rep(11, ' ') + "xy");
    status_esc();
    EXPECT_EQ(con.row_text(25), pad("Select: ", 67) + "ESC returns y");
    EXPECT_EQ(con.cursor_row(), 24);
    EXPECT_EQ(con.cursor_col(), 8);
    EXPECT_EQ(con.attr_at(25, 1), 0x47);
    EXPECT_EQ(get(COLOR), get(C_NORMAL));
    vf_cls();
    set(NO_STATUS, 1);
    status_alt();
    status_esc();
    option_bar();
    EXPECT_EQ(con.row_text(25), rep(80, ' '));
    EXPECT_EQ(con.row_text(1).substr(0, 10), "  Edit    ");
    set(NO_STATUS, 0);
    set(NO_BAR, 1);
    vf_cls();
    set_attr(0x1E);
    status_alt();
    option_bar();
    EXPECT_EQ(get(COLOR), get(C_NORMAL));
    EXPECT_EQ(con.row_text(25), rep(80, ' '));
    EXPECT_EQ(con.row_text(1), rep(80, ' '));
  });
}

class MonoMenus : public OptionTest {
 protected:
  MonoMenus() : OptionTest(HeadlessOptions{.video_mode = 7}) {}
};

TEST_F(MonoMenus, BarAndStatusUse112WhateverCBarHolds) {
  run([&] {
    group("File");
    option("Open");
    group("Edit");
    option("Cut");
    set(C_BAR, 0x01);
    set(C_REVERSE, 0x09);
    option_bar();
    bar_item(2, 1);
    status_alt();
    EXPECT_EQ(con.attr_at(1, 1), 112);   // bar blanks
    EXPECT_EQ(con.attr_at(1, 80), 112);  // "F1=Help  "
    EXPECT_EQ(con.attr_at(1, 3), 0x09);  // title: C_REVERSE
    EXPECT_EQ(con.attr_at(1, 9), 0x07);  // highlighted: C_NORMAL
    EXPECT_EQ(con.attr_at(25, 1), 112);
    opt_reg().bar_group = 1;
    opt_reg().pull_state = 1;
    pull_down();
    EXPECT_EQ(con.attr_at(3, 4), 0x70);  // highlighted option: C_PICK
  });
}

// ==== Moving and picking ======================================================

// File 1..3, Edit 4..5, View 6, Help 7..8.
void small_menu() {
  group("File");
  option("Open");
  option("Save");
  option("Quit");
  group("Edit");
  option("Cut");
  option("Paste");
  group("View");
  option("Zoom");
  group("Help");
  option("Index");
  option("About");
}

struct Pick {
  const char* keys;
  int nop;  // what the menus leave in nop
  int key;  // what the key wait returns
};

void PrintTo(const Pick& p, std::ostream* os) { *os << p.keys; }

class Picking : public OptionTest, public ::testing::WithParamInterface<Pick> {};

// Before the dispatcher runs, a pick only leaves nop set and the key wait
// returns the key that made it. Picking op, the option declared last,
// counts as picking the running option.
TEST_P(Picking, LeavesTheOptionInNop) {
  keys(GetParam().keys);
  int key = -1;
  RunResult r = run([&] {
    small_menu();
    key = wait_key();
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(opt_reg().nop, GetParam().nop);
  EXPECT_EQ(key, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Picking,
    ::testing::Values(
        Pick{"<Alt><Enter><Enter>", 1, 13}, Pick{"<Alt><Down><Enter>", 1, 13},  // down opens too
        Pick{"<F10><Enter><Enter>", 1, 13},  // F10 in a script: the menu key, as on a terminal
        Pick{"<Alt><Left><Enter><Enter>", 7, 13},  // left of the first: the last
        Pick{"<Alt><Right><Right><Right><Right><Enter><Enter>", 1,
             13},  // right of the last: the first
        Pick{"<Alt><Right><Enter><Down><Enter>", 5, 13},
        Pick{"<Alt><Enter><Up><Enter>", 3, 13},                // up from the first: the last
        Pick{"<Alt><Enter><Down><Down><Down><Enter>", 1, 13},  // down from the last: the first
        Pick{"<Alt><Enter><Left><Enter>", 7, 13},              // groups wrap in a pull-down
        Pick{"<Alt><Enter><Right><Right><Right><Right><Down><Enter>", 2, 13},
        Pick{"<Alt>e<Enter>", 4, 13},                                    // a group by its letter
        Pick{"<Alt>hi", 7, 'i'},                                         // an option by its letter
        Pick{"<Alt><Enter>s", 2, 's'}, Pick{"<Alt><Enter>xyq", 3, 'q'},  // other letters ring
        Pick{"<hold Alt>f<release Alt><Enter>", 1, 13},                  // ALT+F opens File
        Pick{"<Alt><Right><Enter><Alt><Enter><Enter>", 1, 13},  // ALT in a pull-down: the bar again
        // ESC and a key with ALT leave nop on op, during set-up the option
        // declared last.
        Pick{"<Alt><Esc>", 8, 27}, Pick{"<Alt><Right><Enter><Down><Esc>", 8, 27},
        Pick{"<Alt><Right><hold Alt>q<wait 1><release Alt>", 8, 0}));  // ALT+Q closes the bar

TEST_F(Menus, KeyHeldWithAltClosesTheBarAndIsReturned) {
  keys("<Alt><Right><hold Alt>q<wait 1><release Alt>");
  run([&] {
    small_menu();
    EXPECT_EQ(wait_key(), 0);
    EXPECT_EQ(get(IK_EXT), 16);
    EXPECT_EQ(key_bar_open(), 0);
  });
  EXPECT_EQ(con.row_text(25), rep(80, ' '));  // the menu status line is gone
}

// The pull-down opened by Enter waits for ALT's release only when ALT is
// still held: an ALT pressed the moment the box is up is not taken for the
// one that opened the bar, and brings the bar back (on "File" again).
TEST_F(Menus, AltPressedAsThePullDownOpensBringsTheBarBack) {
  keys("<Alt><Enter>");
  con.wait_ms(0.05);  // ALT goes down just after the pull-down has opened
  keys("<hold Alt><wait 1><release Alt><Enter><Down><Enter>");
  int key = -1;
  run([&] {
    small_menu();
    key = wait_key();
  });
  EXPECT_EQ(key, 13);
  EXPECT_EQ(opt_reg().nop, 2);  // "Save": picked in the pull-down opened again
}

TEST_F(Menus, FirstOptionWithAHotLetterWins) {
  keys("<Alt><Enter>p");
  run([] {
    group("File");
    option("Update customer ");
    option("Update file   F3");  // P
    option("List 'P'artially");  // P again
    wait_key();
  });
  EXPECT_EQ(opt_reg().nop, 2);
}

TEST_F(Menus, UnknownLettersRingUnlessNoBeep) {
  keys("<Alt><Enter>z5.Z");
  run([] {
    small_menu();
    wait_key();
  });
  EXPECT_EQ(con.bells(), 2);  // z and Z; not the digit or the full stop
}

TEST_F(Menus, NoBeepSilencesTheBell) {
  keys("<Alt><Enter>zZ");
  run([] {
    small_menu();
    set(NO_BEEP, 1);
    wait_key();
  });
  EXPECT_EQ(con.bells(), 0);
}

TEST_F(Menus, PlayedBackLettersPickButNeverRing) {
  run([] {
    small_menu();
    store_keys("%!zs");
    EXPECT_EQ(wait_key(), 's');
    EXPECT_EQ(opt_reg().nop, 2);
  });
  EXPECT_EQ(con.bells(), 0);  // played-back keys carry no IKEYU
}

TEST_F(Menus, EscPutsTheScreenBack) {
  keys("<Alt><Right><Enter><Down><Esc>");
  std::array<std::string, 26> before;
  run([&] {
    small_menu();
    vf_at(10, 10);
    vf_puts("work area");
    vf_at(25, 1);
    vf_puts("own status");
    vf_cursor(12, 5);
    vf_at(20, 20);
    set_attr(0x1E);
    for (int r = 1; r <= 25; ++r) before[r] = con.row_text(r) + con.row_attrs(r);
    EXPECT_EQ(wait_key(), 27);
    EXPECT_EQ(get(COLOR), 0x1E);
    EXPECT_EQ(vf_pos(), 80 * 19 + 19);
  });
  EXPECT_EQ(con.row_text(1), pad("  File  Edit  View  Help", 71) + "F1=Help  ");
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(con.row_text(r) + con.row_attrs(r), before[r]) << r;
  EXPECT_EQ(con.cursor_row(), 11);
  EXPECT_EQ(con.cursor_col(), 4);
}

TEST_F(Menus, NoBarStillOpensThePullDowns) {
  keys("<Alt><Right><Enter>");
  run([] {
    small_menu();
    set(NO_BAR, 1);
    wait_key();
  });
  EXPECT_EQ(con.row_text(1), rep(7, ' ') + "\xB3" + rep(4, ' ') + "\xB3" + rep(67, ' '));
  EXPECT_EQ(text(2, 7, 7), "\xDA\xC1\xC4\xC4\xC4\xC4\xC1");
  EXPECT_EQ(text(3, 8, 5), "  Cut");
  EXPECT_EQ(con.row_text(25), rep(80, ' '));
  EXPECT_EQ(opt_reg().nop, 4);
}

// ==== Layouts that do not fit, and menus without options =========================

TEST_F(Menus, PullDownsAreCutAtTheScreensEdges) {
  keys("<Alt><Left><Enter>");
  run([] {
    group(rep(60, 'a').c_str());
    option("x");
    group("Wide");  // g_col 63: the box would reach column 98
    option(rep(30, 'w').c_str());
    for (int i = 0; i < 30; ++i) option("tall");  // and row 35
    wait_key();
  });
  EXPECT_EQ(text(2, 63, 18), "\xDA\xC1" + rep(4, '\xC4') + "\xC1" + rep(11, '\xC4'));
  EXPECT_EQ(text(3, 63, 18), "\xB3  " + rep(15, 'w'));
  EXPECT_EQ(text(24, 63, 18), "\xB3  " + pad("tall", 15));
  EXPECT_EQ(text(25, 1, 8), "Select: ");  // the menu status line is drawn after the box
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(text(r, 1, 62), rep(62, ' ')) << r;  // nothing wrapped into the next row
  }
}

TEST_F(Menus, TitlesPastTheBarAreCut) {
  run([&] {
    group(rep(70, 'a').c_str());
    option("x");
    group("Last group");  // from column 74
    option("y");
    option_bar();
    EXPECT_EQ(text(1, 72, 9), "a  Last g");
    EXPECT_EQ(text(2, 1, 10), rep(10, ' '));
  });
}

TEST_F(Menus, BarWithoutGroupsIsHarmless) {
  keys("<Alt><Right><Left><Left><Enter><Up><Down><Left><Right>x<Enter><Alt><Esc>");
  int key = -1;
  RunResult r = run([&] { key = wait_key(); });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(key, 27);
}

TEST_F(Menus, EmptyGroupOffersNothing) {
  keys("<Alt><Right><Enter><Down><Enter>q");
  int key = -1;
  run([&] {
    group("A");
    option("One");
    group("Blank");  // no options
    group("C");
    option("Two");
    option("Three");
    key = wait_key();
  });
  // Enter closed the empty pull-down without picking option 2, the first
  // after it, and the wait went on.
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(opt_reg().nop, 3);
}

}  // namespace
}  // namespace zem::test
