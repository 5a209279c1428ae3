// An option switch from inside a field abandons it: the dispatcher starts
// the other option, whose fields work as if nothing had happened.
#include <string>

#include "entry/entry_test.h"

namespace zem::entry_test {
namespace {

struct Switch {
  char number[4] = "  5";
  char word[6] = "old";
  int form_runs = 0;
  int past_field = 0;  // edited integer fields that returned
  std::string other_text;
} g;

void form_option() {
  ++g.form_runs;
  form_begin();
  for (;;) {
    if (field_is(1)) {
      form_int(5, 5, "Number:", g.number, 3, 1, 999, 5, 14);
      if (get(FIRST_PASS) == 0) ++g.past_field;
    }
    if (field_is(2)) form_text(7, 5, "Word:", g.word, 5, 7, 14);
    form_next(1);
  }
}

void other_option() {
  vf_at(10, 5);
  g.other_text = input_field(4);
}

void setup() {
  group("Demo");
  option("Form   F2");
  funct(form_option);
  option("Other  F3");
  funct(other_option);
}

using SwitchTest = EntryTest;

TEST_F(SwitchTest, OptionSwitchFromInsideAFieldAbandonsIt) {
  keys(
      "12<F3>"     // typing into the integer field, then the other option
      "ab<Enter>"  // a text field there; its option returns
      "7<Enter>"   // the form again, from its first pass
      "xy<Enter>");
  run([] {
    setup();
    option_loop();
  });
  EXPECT_EQ(g.form_runs, 2);
  EXPECT_EQ(g.other_text, "ab");
  EXPECT_EQ(con.bells(), 0);
  EXPECT_EQ(g.past_field, 1);  // only the field that was finished
  EXPECT_STREQ(g.number, "  7");
  EXPECT_STREQ(g.word, "xy");
}

}  // namespace
}  // namespace zem::entry_test
