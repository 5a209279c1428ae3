// The example program end to end on the headless console: its start
// screen, the customer form's fields, the F1 help window, the options
// without a function, and the ALT X exit.
#include "example/example.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/screens.h"

namespace zem::test {
namespace {

void example_main() {
  zem_initalize();
  zem_setup();
  option_loop();
}

// Where each field of the form takes its input.
struct Place {
  int row, col;
};
constexpr Place kInput[14] = {{0, 0},   {9, 22},  {11, 22}, {13, 22}, {15, 23}, {15, 28}, {15, 32},
                              {17, 22}, {19, 22}, {19, 25}, {19, 28}, {21, 23}, {23, 22}, {23, 65}};

// Start-up drops keys typed ahead: a script begins just after it.
HeadlessConsole& after_start(HeadlessConsole& con) { return con.wait_ms(1); }

// A lone ALT, held long enough for the key wait to see it: the bar opens.
HeadlessConsole& alt(HeadlessConsole& con) {
  return con.hold(Shift::Alt).wait_ms(1).release(Shift::Alt);
}

// Down arrows from the name field to field n.
HeadlessConsole& go_to_field(HeadlessConsole& con, int n) {
  after_start(con);
  for (int i = 1; i < n; ++i) con.press(Key::Down);
  return con;
}

// The cursor while field n is edited: at its input, and on the last cent
// digit for the amount.
bool editing(const HeadlessConsole& con, int n) {
  Place p = kInput[n];
  if (n == 12) p.col += 12;
  return con.cursor_row() == p.row - 1 && con.cursor_col() == p.col - 1;
}

TEST(Example, StartsOnTheCustomerFormEditingTheName) {
  HeadlessConsole con;
  RunResult r = con.run(example_main);
  EXPECT_FALSE(r.exited);
  EXPECT_TRUE(matches_golden(con, "example_start"));
}

// One value typed into one field: refused with the bell and the field
// blanked for a new try, or accepted and shown, editing going on below.
struct FieldCase {
  int field;
  const char* keys;
  bool refused;
  const char* shown;  // the field's text when accepted
};

TEST(Example, FieldValuesOutsideTheirRangesAreRefused) {
  const FieldCase cases[] = {
      {8, "13", true, ""},      {8, "0\r", true, ""},     {9, "32", true, ""},
      {9, "0\r", true, ""},     {4, "99\r", true, ""},    {11, "99\r", true, ""},
      {11, "999999", true, ""}, {10, "0\r", false, " 0"}, {11, "999998", false, "999998"},
      {8, "12", false, "12"},   {4, "100", false, "100"},
  };
  for (const FieldCase& fc : cases) {
    SCOPED_TRACE(testing::Message() << "field " << fc.field << " keys " << fc.keys);
    HeadlessConsole con;
    go_to_field(con, fc.field).type(fc.keys);
    con.run(example_main);
    Place in = kInput[fc.field];
    int width = static_cast<int>(std::string(fc.shown).size());
    if (fc.refused) {
      EXPECT_EQ(con.bells(), 1);
      EXPECT_TRUE(editing(con, fc.field));  // the same field again, from its start
      EXPECT_EQ(con.char_at(in.row, in.col), ' ');
      EXPECT_EQ(con.attr_at(in.row, in.col), get(C_INPUT));
    } else {
      EXPECT_EQ(con.bells(), 0);
      EXPECT_EQ(text_at(con, in.row, in.col, width), fc.shown);
      EXPECT_EQ(con.attr_at(in.row, in.col), get(C_NORMAL));
      EXPECT_TRUE(editing(con, fc.field + 1));
    }
  }
}

TEST(Example, ARefusedMonthIsTypedAgainInTheSameField) {
  HeadlessConsole con;
  go_to_field(con, 8).type("13").type("7\r");
  con.run(example_main);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(text_at(con, 19, 22, 3), " 7-");
  EXPECT_EQ(con.attr_at(19, 22), get(C_NORMAL));
  EXPECT_TRUE(editing(con, 9));
}

TEST(Example, TheKeyPromptIsBlankedAndEditingWrapsToTheName) {
  HeadlessConsole con;
  go_to_field(con, 13).type("x");
  con.run(example_main);
  EXPECT_EQ(text_at(con, 23, 50, 22), std::string(22, ' '));
  EXPECT_TRUE(editing(con, 1));
}

TEST(Example, HelpInTheMiddleOfAFieldPutsTheFormBack) {
  ProbeConsole con;
  std::vector<std::string> screens;  // before each key read
  std::vector<int> colours;
  con.on_key = [&] {
    screens.push_back(con.dump());
    colours.push_back(get(COLOR));
  };
  after_start(con).type("Jo").press(Key::F1).type("q").type("hn\r");
  con.run(example_main);
  ASSERT_EQ(screens.size(), 7u);  // J o F1 q h n Enter
  // screens[2]: "Jo" typed, F1 next; screens[3]: the help window.
  std::string help = screens[3];
  EXPECT_NE(help.find("F1 is reserved for help."), std::string::npos);
  EXPECT_NE(help.find("'help(sample_help);'"), std::string::npos);
  EXPECT_EQ(screens[4], screens[2]);
  EXPECT_EQ(colours[4], colours[2]);
  EXPECT_EQ(text_at(con, 9, 22, 5), "John ");
}

TEST(Example, HelpWindowIsRedOnBlueWithItsTextTwoRowsApart) {
  HeadlessConsole con;
  after_start(con).type("Jo").press(Key::F1);
  con.run(example_main);
  EXPECT_EQ(con.char_at(6, 11), 218);
  EXPECT_EQ(con.char_at(21, 76), 217);
  EXPECT_EQ(con.attr_at(6, 11), 0x14);
  EXPECT_EQ(con.attr_at(20, 75), 0x14);
  EXPECT_EQ(text_at(con, 8, 14, 24), "F1 is reserved for help.");
  EXPECT_EQ(text_at(con, 10, 14, 58), "You can set up a function and call it by using the F1 key.");
  EXPECT_EQ(text_at(con, 12, 14, 57), "ZEM will use whatever function you assign in zem_setup().");
  EXPECT_EQ(text_at(con, 14, 14, 60),
            "In this example, zem_setup assigns sample_help() as follows:");
  EXPECT_EQ(text_at(con, 16, 14, 26), "      'help(sample_help);'");
  EXPECT_EQ(text_at(con, 19, 14, 14), "Press any key ");
  EXPECT_EQ(con.cursor_row(), 18);
  EXPECT_EQ(con.cursor_col(), 27);
}

TEST(Example, AHelpWindowClosedByAnArrowKeyLeavesNoHalfKeyBehind) {
  HeadlessConsole con;
  // The arrow's scan code must not close the second help window at once.
  after_start(con).press(Key::F1).press(Key::Left).press(Key::F1);
  con.run(example_main);
  EXPECT_EQ(text_at(con, 8, 14, 24), "F1 is reserved for help.");
}

TEST(Example, OptionsWithoutAFunctionShowTheNotAssignedScreen) {
  struct Pick {
    const char* text;
    int right;  // right arrows on the bar
    int down;   // down arrows in the pull-down
  };
  const Pick picks[] = {{"Type the", 0, 1}, {"functions assigned to them.", 1, 1}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.text);
    HeadlessConsole con;
    alt(after_start(con));
    for (int i = 0; i < p.right; ++i) con.press(Key::Right);
    con.press(Key::Enter);
    for (int i = 0; i < p.down; ++i) con.press(Key::Down);
    con.press(Key::Enter);
    con.run(example_main);
    std::string line = "function for " + std::string(p.text) + " not yet assigned.";
    EXPECT_EQ(text_at(con, 10, 10, static_cast<int>(line.size())), line);
    EXPECT_EQ(con.attr_at(10, 23), get(C_REVERSE));
  }
}

TEST(Example, UpdatePullDownHasOneSeparatorAfterYourOptionsHere) {
  ProbeConsole con;
  std::vector<int> separators;
  std::string row_of_fourth;
  con.on_key = [&] {
    if (!separators.empty() || con.char_at(2, 2) != 193) return;  // the tab
    for (int r = 3; r <= 24; ++r)
      if (con.char_at(r, 1) == 195) separators.push_back(r);
    row_of_fourth = con.row_text(6);
  };
  alt(after_start(con)).press(Key::Enter).press(Key::Esc);
  con.run(example_main);
  EXPECT_EQ(separators, std::vector<int>{7});
  EXPECT_NE(row_of_fourth.find("Your options here."), std::string::npos);
}

TEST(Example, AltXEndsTheProgramThroughTheExitPath) {
  HeadlessConsole con;
  after_start(con).type("Jo").hold(Shift::Alt).press_char('x');
  RunResult r = con.run(example_main);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  std::string start_attrs;
  for (int c = 0; c < 80; ++c) start_attrs += "07";
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(con.row_text(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(con.row_attrs(row), start_attrs) << "row " << row;
  }
  EXPECT_EQ(con.cursor_row(), 22);
  EXPECT_EQ(con.cursor_col(), 0);
}

}  // namespace
}  // namespace zem::test
