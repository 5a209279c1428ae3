// The showcase end to end on the headless console, in virtual time: the
// title, the stored-key menu tour, the slide show, the customer form on its
// function keys and the colour help window.
#include "showcase/showcase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "programs/screens.h"

namespace zem::test {
namespace {

void showcase_main() {
  zem_initalize();
  zem_setup();
  title_and_tour();
  option_loop();
}

// The title and the tour take about 13 s of virtual time, the slide show's
// title screen 16 s more: a key typed at 20 s waits for the first step of
// the first slide.
constexpr double kDuringShowTitle = 20000;
// Started again by F2, the slide show's title alone takes about 16 s.
constexpr double kDuringShowTitleAgain = 8000;

// A delay count as counting steps.
constexpr std::uint32_t steps(int n) { return static_cast<std::uint32_t>(n * (n - 1) / 2); }

// The group whose pull-down is open, by the tab on row 1 left of its title
// (groups at columns 1, 7, 14, 23); 0 when none is.
int open_group(const HeadlessConsole& con) {
  const int tab_col[] = {2, 8, 15, 24};
  for (int g = 0; g < 4; ++g)
    if (con.char_at(1, tab_col[g]) == 179) return g + 1;
  return 0;
}

// A slide window's left edge at column x: top row `top`, n text rows.
bool left_edge_at(const HeadlessConsole& con, int top, int n, int x) {
  if (con.char_at(top, x) != 218 || con.char_at(top + n + 1, x) != 192) return false;
  for (int r = top + 1; r <= top + n; ++r)
    if (con.char_at(r, x) != 179) return false;
  return con.attr_at(top, x) == 0x1F;
}

// The whole window with its left edge at column x.
bool window_at(const HeadlessConsole& con, int top, const std::vector<std::string>& rows, int x) {
  int n = static_cast<int>(rows.size());
  if (!left_edge_at(con, top, n, x) || con.char_at(top, x + 20) != 191 ||
      con.char_at(top + n + 1, x + 20) != 217)
    return false;
  for (int r = 0; r < n; ++r)
    if (text_at(con, top + 1 + r, x + 1, 19) != rows[static_cast<std::size_t>(r)]) return false;
  return true;
}

const std::vector<std::string> kSlide1 = {"ZEM is the first in", "a series which lets",
                                          "the 'C' programmer ", "write programs in  ",
                                          "minutes.           "};

// The fixture "showcase_title" is the title screen with the first step of
// the first slide on it: the left edge at column 25, rows 5 to 11. There
// the title itself is blank.
bool first_edge(int row, int col) { return col == 25 && row >= 5 && row <= 11; }

// ==== Title and tour ====================================================

TEST(Showcase, TitleLinesAreTypedBrightAndFadeFromLeftToRight) {
  ProbeConsole con;
  std::vector<std::string> row15, row17;  // at each step of the pauses
  std::vector<std::pair<int, int>> cursor;
  std::vector<std::string> typing;  // row 15's attributes at each typing delay
  con.on_delay = [&](std::uint32_t n) {
    if (n == steps(233)) {
      row15.push_back(con.row_text(15));
      row17.push_back(con.row_text(17));
      cursor.push_back({con.cursor_row(), con.cursor_col()});
    } else if (n == steps(27)) {
      typing.push_back(con.row_attrs(15));
    } else if (n == steps(200)) {
      throw ScriptEnd();  // the tour begins
    }
  };
  con.run(showcase_main);

  ASSERT_EQ(row15.size(), 19u);  // pause 9, pause 9, pause 4
  EXPECT_EQ(row15[0].substr(14), "ZEM " + std::string(62, ' '));
  EXPECT_EQ(cursor[0], std::make_pair(14, 18));
  EXPECT_EQ(row15[8].substr(14),
            "ZEM for  Quick C and Turbo C programmers. " + std::string(24, ' '));
  EXPECT_EQ(cursor[8], std::make_pair(14, 58));
  EXPECT_EQ(row17[16].substr(14),
            "zem is free to use: see the README file." + std::string(26, ' '));
  EXPECT_EQ(cursor[16], std::make_pair(16, 56));

  // Each pass has a delay before its first letter and one after each: the
  // title is typed bright, then normal from the left.
  char normal[3], bright[3];
  std::snprintf(normal, sizeof normal, "%02X", get(C_NORMAL));
  std::snprintf(bright, sizeof bright, "%02X", get(C_NORMAL) | 8);
  ASSERT_GE(typing.size(), 80u);
  EXPECT_EQ(typing[39].substr(36, 76), times(38, bright));
  EXPECT_EQ(typing[40].substr(36, 6), normal + times(2, bright));
  EXPECT_EQ(typing[78].substr(36, 76), times(38, normal));
}

TEST(Showcase, TourOpensTheBarSevenTimesAndEndsEachStringOnReports) {
  ProbeConsole con;
  // The open pull-down at each played key's pause, string by string.
  std::vector<std::pair<std::uint32_t, std::vector<int>>> played;
  int pull_downs = 0;
  con.on_delay = [&](std::uint32_t n) {
    for (int d : {200, 150, 110, 70, 30}) {
      if (n != steps(d)) continue;
      if (played.empty() || played.back().first != n) played.push_back({n, {}});
      played.back().second.push_back(open_group(con));
    }
  };
  // Each pull-down's menu status line puts the cursor behind "Select: ";
  // played keys give no other moment to look at the screen.
  con.on_cursor = [&] {
    if (open_group(con) == 1 && text_at(con, 25, 1, 8) == "Select: " && con.cursor_row() == 24 &&
        con.cursor_col() == 8)
      ++pull_downs;
  };
  con.run([] {
    zem_initalize();
    zem_setup();
    title_and_tour();
  });

  // A key's pause shows what the keys before it left: no pull-down at ALT
  // and RETURN, then the one each RIGHT ARROW moved to; at ESC, "Reports".
  using Played = std::pair<std::uint32_t, std::vector<int>>;
  const std::vector<int> two = {0, 0, 1, 2, 3};
  const std::vector<int> six = {0, 0, 1, 2, 3, 4, 1, 2, 3};
  const std::vector<int> ten = {0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3};
  const std::vector<Played> want = {
      {steps(200), two}, {steps(150), six}, {steps(110), ten}, {steps(70), ten}, {steps(30), ten}};
  EXPECT_EQ(played, want);
  EXPECT_EQ(pull_downs, 7);
  // Strings 6 and 7 play without a pause; the last pull-down drawn was the
  // one of "Reports", its box at column 14.
  EXPECT_EQ(get(B_COL), 16);
  EXPECT_EQ(get(KEY_DELAY), 0);
  EXPECT_EQ(text_at(con, 1, 1, 12), "123456789012");  // the ruler
}

TEST(Showcase, KeysTypedDuringTheTitleOrTheTourAreDiscarded) {
  for (double at : {3000.0, 10000.0}) {  // during the title, during the tour
    SCOPED_TRACE(at);
    HeadlessConsole con;
    // F3 would start the customer form if it reached the slide show.
    con.wait_ms(at).press(Key::F3).type("ab").wait_ms(8000).type("x");
    con.run(showcase_main);
    EXPECT_TRUE(left_edge_at(con, 5, 5, 25));
    EXPECT_EQ(get(NO_ALT), 1);
  }
}

// ==== Slide show ========================================================

// Runs the showcase without keys and calls the check for index i at the
// i-th key test of the slide show (105 a slide, from 0 at the first step of
// the first slide); ends the run after the last check.
void at_key_tests(const std::map<int, std::function<void(ProbeConsole&)>>& checks) {
  ProbeConsole con;
  int index = -1;
  con.on_poll = [&] {
    if (index < 0 && !left_edge_at(con, 5, 5, 25)) return;  // slides not begun
    ++index;
    auto it = checks.find(index);
    if (it == checks.end()) return;
    SCOPED_TRACE(testing::Message() << "key test " << index);
    it->second(con);
    if (std::next(it) == checks.end()) throw ScriptEnd();
  };
  con.run(showcase_main);
  EXPECT_EQ(index, checks.rbegin()->first);
}

constexpr int kPerSlide = 105;

TEST(Showcase, FirstSlideUnrollsAtRowFiveOverTheTitleScreen) {
  at_key_tests({{0, [](ProbeConsole& con) {
                   EXPECT_TRUE(matches_golden(con, "showcase_title"));
                   EXPECT_TRUE(left_edge_at(con, 5, 5, 25));
                 }}});
}

TEST(Showcase, SlideWindowMovesAsItUnrollsTravelsAndRollsUp) {
  std::map<int, std::function<void(ProbeConsole&)>> checks = {
      // unroll: the text comes out leftwards from behind column 25
      {1,
       [](ProbeConsole& con) {
         EXPECT_TRUE(left_edge_at(con, 5, 5, 24));
         EXPECT_EQ(con.char_at(6, 25), 'Z');
         EXPECT_EQ(con.char_at(5, 25), 196);
       }},
      {19, [](ProbeConsole& con) { EXPECT_TRUE(window_at(con, 5, kSlide1, 6)); }},
      // travel: drifted to column 2, then one column right a step
      {20,
       [](ProbeConsole& con) {
         EXPECT_TRUE(window_at(con, 5, kSlide1, 2));
         EXPECT_TRUE(matches_golden(con, "showcase_title", [](int r, int c) {
           return first_edge(r, c) || (r >= 5 && r <= 11 && c >= 2 && c <= 22);
         }));
       }},
      {21,
       [](ProbeConsole& con) {
         EXPECT_TRUE(window_at(con, 5, kSlide1, 3));
         EXPECT_TRUE(matches_golden(con, "showcase_title", [](int r, int c) {
           return first_edge(r, c) || (r >= 5 && r <= 11 && c >= 3 && c <= 23);
         }));
       }},
      {77, [](ProbeConsole& con) { EXPECT_TRUE(window_at(con, 5, kSlide1, 59)); }},
      // drift back
      {79,
       [](ProbeConsole& con) {
         EXPECT_TRUE(window_at(con, 5, kSlide1, 58));
         EXPECT_TRUE(matches_golden(con, "showcase_title", [](int r, int c) {
           return first_edge(r, c) || (r >= 5 && r <= 11 && c >= 58 && c <= 78);
         }));
       }},
      // roll-up into column 58; column 54 four steps behind
      {80,
       [](ProbeConsole& con) {
         EXPECT_EQ(text_at(con, 6, 58, 19), "ZEM is the first in");
         EXPECT_EQ(con.char_at(5, 77), 191);
       }},
      {82,
       [](ProbeConsole& con) {
         EXPECT_TRUE(left_edge_at(con, 5, 5, 54));
         EXPECT_EQ(text_at(con, 6, 58, 17), "M is the first in");
         EXPECT_EQ(con.char_at(6, 75), 179);
       }},
      {85,
       [](ProbeConsole& con) {
         EXPECT_EQ(con.char_at(6, 54), 'E');  // text column 1
         EXPECT_EQ(con.char_at(5, 54), 196);
       }},
      {100,
       [](ProbeConsole& con) {
         EXPECT_EQ(con.char_at(7, 54), 'e');  // text column 16 of "a series which lets"
         EXPECT_TRUE(matches_golden(con, "showcase_title", [](int r, int c) {
           return first_edge(r, c) || (r >= 5 && r <= 11 && c == 54);
         }));
       }},
      // run-out: past the 19 columns only blanks between the rules
      {103,
       [](ProbeConsole& con) {
         EXPECT_EQ(con.char_at(5, 54), 196);
         EXPECT_EQ(con.char_at(11, 54), 196);
         for (int r = 6; r <= 10; ++r) EXPECT_EQ(con.char_at(r, 54), ' ') << "row " << r;
       }},
      {104,
       [](ProbeConsole& con) {
         for (int r = 6; r <= 10; ++r) EXPECT_EQ(con.char_at(r, 54), ' ') << "row " << r;
       }},
  };
  at_key_tests(checks);
}

// At the first step of each slide the screen is the title screen again but
// for the new window's left edge in column 25.
TEST(Showcase, SlidesStepDownTheRowsAndLeaveTheTitleScreenWhole) {
  struct Step {
    int slide;  // in play order over the passes, from 1
    int top;
    int rows;
  };
  const Step slides[] = {{2, 6, 3}, {3, 7, 3},  {5, 9, 6}, {8, 12, 4},
                         {9, 5, 4}, {12, 8, 3}, {13, 9, 5}};
  std::map<int, std::function<void(ProbeConsole&)>> checks;
  for (const Step& s : slides) {
    checks[(s.slide - 1) * kPerSlide] = [s](ProbeConsole& con) {
      SCOPED_TRACE(testing::Message() << "slide " << s.slide);
      EXPECT_TRUE(left_edge_at(con, s.top, s.rows, 25));
      auto window = [s](int r, int c) { return c == 25 && r >= s.top && r <= s.top + s.rows + 1; };
      EXPECT_TRUE(matches_golden(con, "showcase_title",
                                 [&](int r, int c) { return first_edge(r, c) || window(r, c); }));
      for (int r = 5; r <= 11; ++r) {
        if (window(r, 25)) continue;
        EXPECT_EQ(con.char_at(r, 25), ' ') << "row " << r;
        EXPECT_EQ(con.attr_at(r, 25), 0x07) << "row " << r;
      }
    };
  }
  // The ninth slide's text, at its first travel step.
  checks[8 * kPerSlide + 20] = [](ProbeConsole& con) {
    EXPECT_TRUE(window_at(con, 5,
                          {"The README holds   ", "the whole reference", "of every zem call  ",
                           "and control slot.  "},
                          2));
  };
  at_key_tests(checks);
}

TEST(Showcase, AKeyStopsTheShowAtTheNextStepAndTheNextKeyLetsItGoOn) {
  {
    HeadlessConsole con;  // stopped at the first step
    con.wait_ms(kDuringShowTitle).type("x");
    RunResult r = con.run(showcase_main);
    EXPECT_FALSE(r.exited);
    EXPECT_TRUE(matches_golden(con, "showcase_title"));
  }
  {
    HeadlessConsole con;  // on again, and stopped at the second step
    con.wait_ms(kDuringShowTitle).type("xyz");
    con.run(showcase_main);
    EXPECT_TRUE(left_edge_at(con, 5, 5, 24));
  }
  {
    HeadlessConsole con;  // while travelling: at its first step, then its second
    con.wait_ms(kDuringShowTitle).type("xy").wait_ms(300).type("z");
    con.run(showcase_main);
    EXPECT_TRUE(window_at(con, 5, kSlide1, 2));
  }
  {
    HeadlessConsole con;
    con.wait_ms(kDuringShowTitle).type("xy").wait_ms(300).type("zwv");
    con.run(showcase_main);
    EXPECT_TRUE(window_at(con, 5, kSlide1, 3));
    EXPECT_TRUE(matches_golden(con, "showcase_title", [](int r, int c) {
      return first_edge(r, c) || (r >= 5 && r <= 11 && c >= 3 && c <= 23);
    }));
  }
}

// ==== Customer form and help ============================================

// Where each field of the form takes its input.
struct Place {
  int row, col;
};
constexpr Place kInput[14] = {{0, 0},   {9, 22},  {11, 22}, {13, 22}, {15, 23}, {15, 28}, {15, 32},
                              {17, 22}, {19, 22}, {19, 25}, {19, 28}, {21, 23}, {23, 22}, {23, 65}};

// The cursor while field n is edited: at its input, and on the last cent
// digit for the amount.
bool editing(const HeadlessConsole& con, int n) {
  Place p = kInput[n];
  if (n == 12) p.col += 12;
  return con.cursor_row() == p.row - 1 && con.cursor_col() == p.col - 1;
}

// F3 during the slide show's title: the form starts at the first slide step.
HeadlessConsole& form_by_f3(HeadlessConsole& con) {
  return con.wait_ms(kDuringShowTitle).press(Key::F3);
}

TEST(Showcase, F3StartsTheCustomerFormWithAltAndHelpSwitchedOn) {
  HeadlessConsole con;
  form_by_f3(con);
  con.run(showcase_main);
  // Nothing of the slides is left: work area boxed, status line redrawn.
  EXPECT_TRUE(matches_golden(con, "showcase_form"));
  EXPECT_EQ(get(NO_ALT), 0);
  EXPECT_EQ(get(NO_HELP), 0);

  HeadlessConsole alt;
  form_by_f3(alt).hold(Shift::Alt);
  alt.run(showcase_main);
  EXPECT_EQ(text_at(alt, 25, 1, 8), "Select: ");
}

TEST(Showcase, F2InTheFormStartsTheSlideShowFromItsFirstStep) {
  HeadlessConsole con;
  form_by_f3(con).press(Key::F2).wait_ms(kDuringShowTitleAgain).type("x");
  con.run(showcase_main);
  EXPECT_TRUE(matches_golden(con, "showcase_title"));  // the first slide again at row 5
  EXPECT_EQ(get(NO_ALT), 1);
  EXPECT_EQ(get(NO_HELP), 1);
}

TEST(Showcase, F1InTheFormShowsTheColourHelpAndAnyKeyPutsTheFormBack) {
  ProbeConsole con;
  std::vector<std::string> screens;  // before each key read
  con.on_key = [&] { screens.push_back(con.dump()); };
  form_by_f3(con).press(Key::F1);
  con.run(showcase_main);
  EXPECT_EQ(con.char_at(7, 28), 218);
  EXPECT_EQ(con.char_at(18, 75), 217);
  EXPECT_EQ(con.attr_at(7, 28), 0x67);
  EXPECT_EQ(con.attr_at(17, 74), 0x67);
  EXPECT_EQ(text_at(con, 8, 30, 26), "You can make help windows.");
  EXPECT_EQ(text_at(con, 10, 30, 22), "Setting color is easy:");
  EXPECT_EQ(text_at(con, 12, 30, 32), "ex:  'set_color(WHITE ONBROWN);'");
  EXPECT_EQ(text_at(con, 14, 30, 42), "     'set_color(WHITE ONBROWN); bright();'");
  EXPECT_EQ(text_at(con, 16, 30, 20), "Now, press any key. ");
  EXPECT_EQ(con.attr_at(16, 30), 0x6F);
  EXPECT_EQ(con.attr_at(14, 30), 0x67);
  EXPECT_EQ(con.cursor_row(), 15);
  EXPECT_EQ(con.cursor_col(), 49);

  ProbeConsole back;
  std::vector<std::string> seen;
  back.on_key = [&] { seen.push_back(back.dump()); };
  form_by_f3(back).press(Key::F1).type("q");
  back.run(showcase_main);
  ASSERT_EQ(seen.size(), 3u);  // F3, F1, q
  EXPECT_EQ(back.dump(), seen[1]);
}

TEST(Showcase, F1InTheSlideShowShowsNoHelp) {
  HeadlessConsole con;
  con.wait_ms(kDuringShowTitle).press(Key::F1);  // only stops the show
  con.run(showcase_main);
  EXPECT_TRUE(matches_golden(con, "showcase_title"));
}

TEST(Showcase, AnotherFormKeyStartsTheFormAfreshTheRunningOnesDoesNothing) {
  ProbeConsole con;
  std::vector<std::string> streets;  // the street field before each key read
  std::vector<bool> on_city;
  con.on_key = [&] {
    streets.push_back(text_at(con, 11, 22, 22));
    on_city.push_back(editing(con, 3));
  };
  form_by_f3(con).press(Key::Down).type("Y\r").press(Key::F3).press(Key::F4);
  con.run(showcase_main);
  ASSERT_EQ(streets.size(), 6u);  // F3, Down, Y, Enter, F3, F4
  EXPECT_EQ(streets[4], "Y" + std::string(21, ' '));
  EXPECT_TRUE(on_city[4]);
  EXPECT_EQ(streets[5], streets[4]);  // F3 again changed nothing
  EXPECT_TRUE(on_city[5]);
  // F4: the form from the start, with its default values
  EXPECT_EQ(text_at(con, 11, 22, 22), "4830 North Willow Lane");
  EXPECT_TRUE(editing(con, 1));
  EXPECT_EQ(text_at(con, 25, 1, 14), "Master records");
}

TEST(Showcase, FormRefusesValuesOutsideTheirRanges) {
  struct FieldCase {
    int field;
    const char* keys;
    bool refused;
    const char* shown;
  };
  const FieldCase cases[] = {
      {8, "13", true, ""},      {8, "0\r", true, ""},     {9, "32", true, ""},
      {11, "999999", true, ""}, {10, "0\r", false, " 0"}, {11, "100\r", false, "   100"},
  };
  for (const FieldCase& fc : cases) {
    SCOPED_TRACE(testing::Message() << "field " << fc.field << " keys " << fc.keys);
    HeadlessConsole con;
    form_by_f3(con);
    for (int i = 1; i < fc.field; ++i) con.press(Key::Down);
    con.type(fc.keys);
    con.run(showcase_main);
    Place in = kInput[fc.field];
    if (fc.refused) {
      EXPECT_EQ(con.bells(), 1);
      EXPECT_TRUE(editing(con, fc.field));
      EXPECT_EQ(con.char_at(in.row, in.col), ' ');
    } else {
      EXPECT_EQ(con.bells(), 0);
      EXPECT_EQ(text_at(con, in.row, in.col, static_cast<int>(std::string(fc.shown).size())),
                fc.shown);
      EXPECT_TRUE(editing(con, fc.field + 1));
    }
  }
}

}  // namespace
}  // namespace zem::test
