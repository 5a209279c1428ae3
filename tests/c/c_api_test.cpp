// The C application of c_api.c run headless: what C spells differently
// (defaults filled in by macros, colours side by side) does what the C++
// spelling does, and an option switch leaves a C function from inside a
// field.
#include "c/c_api.h"

#include <gtest/gtest.h>

#include "programs/screens.h"

namespace zem::test {
namespace {

void c_main() {
  zem_initalize();
  c_setup();
  option_loop();
}

TEST(CApi, FieldsPlacedByDefaultsAndTheSwitchLeavesTheCFrame) {
  HeadlessConsole con;
  con.wait_ms(1).type("Bo").press(Key::F3);
  RunResult r = con.run(c_main);
  EXPECT_FALSE(r.exited);
  // In the first pass the form showed its fields: the input areas behind
  // the labels (in_row left out), and one given explicitly.
  EXPECT_EQ(text_at(con, 5, 5, 10), "Name:  Bo ");
  EXPECT_EQ(text_at(con, 9, 5, 7), "Again: ");
  // F3 switched from inside the name field to option 2.
  EXPECT_EQ(c_switched, 2);
  EXPECT_EQ(text_at(con, 12, 10, 5), "brown");
  EXPECT_EQ(con.attr_at(12, 10), 0x67);
  EXPECT_EQ(text_at(con, 13, 10, 5), "below");
  EXPECT_EQ(con.char_at(14, 10), 'x');
  EXPECT_EQ(con.char_at(14, 80), 'y');
}

TEST(CApi, OptionsWithoutASeparatorArgumentAndTheHotLetterMark) {
  ProbeConsole con;
  std::vector<std::string> rows;
  con.on_key = [&] {
    if (con.char_at(2, 2) != 193 || !rows.empty()) return;  // the open pull-down's tab
    for (int r = 3; r <= 8; ++r) rows.push_back(text_at(con, r, 1, 16));
  };
  con.wait_ms(1).hold(Shift::Alt).wait_ms(1).release(Shift::Alt).press(Key::Enter).press(Key::Esc);
  con.run(c_main);
  ASSERT_EQ(rows.size(), 6u);
  // The marks drawn over the last two columns of the text area.
  EXPECT_EQ(rows[0], "\xB3  Form      F2\xB3");
  EXPECT_EQ(rows[1], "\xB3  Colours   F3\xB3");
  EXPECT_EQ(rows[2].substr(0, 4), "\xC3\xC4\xC4\xC4");  // 99: a separator below
  EXPECT_EQ(rows[3], "\xB3  Pick a rowF4\xB3");
  EXPECT_EQ(rows[4], "\xB3  Raw keys  F5\xB3");
  EXPECT_EQ(rows[5].substr(0, 4), "\xC0\xC4\xC4\xC4");
}

TEST(CApi, TheReadmeKeyExamplePicksARowWithTheArrows) {
  HeadlessConsole con;
  con.wait_ms(1).press(Key::F4).press(Key::Down).press(Key::Down).press(Key::Up);
  con.press(Key::Down).press(Key::Down).press(Key::Enter);
  con.run(c_main);
  EXPECT_EQ(text_at(con, 12, 10, 5), "Row 8");
}

// The README's mouse example: clicks in the work area put stars there,
// those on the bar none (each comes in a pass of its loop of its own).
TEST(CApi, TheReadmeMouseExamplePutsStarsWhereClicked) {
  HeadlessConsole con;
  ASSERT_TRUE(
      con.script("<wait 1><F6><wait 200><click 5,7><wait 200><click 20,70><wait 200><click 1,3>"));
  con.run(c_main);
  EXPECT_EQ(con.char_at(5, 7), '*');
  EXPECT_EQ(con.char_at(20, 70), '*');
  EXPECT_EQ(con.row_text(1).find('*'), std::string::npos);
}

TEST(CApi, KeysReadPastTheMonitorComeAsUnderDos) {
  HeadlessConsole con;
  con.wait_ms(1).press(Key::F5).press(Key::Up).press(Key::F3);
  con.run(c_main);
  EXPECT_EQ(text_at(con, 14, 10, 9), "0 72 0 61");  // Up: 0, 72; F3: 0, 61
  EXPECT_EQ(c_switched, 0);                         // F3 read past the monitor
}

}  // namespace
}  // namespace zem::test
