// The amount field: its display, its calculator-style editor and its form
// field routine.
#include <ostream>
#include <string>

#include "entry/entry_test.h"

namespace zem::entry_test {
namespace {

// 13 cells holding `shown` right-aligned, then the sign cell.
std::string amount_cells(const std::string& shown, char sign = ' ') {
  // shown may have at most 13 characters: a longer one would wrap the unsigned subtraction and
  // make the string constructor throw. "12,345,678.90" fills the 13 exactly.
  return std::string(13 - shown.size(), ' ') + shown + sign;
}

// ==== Display =============================================================

using PutAmountTest = EntryTest;

// Digits are gathered from anywhere in the text, other characters are skipped, and the last two
// digits become the cents. "$1 000.05" gives 100005 and so 1,000.05; of the eleven digits in
// "12345678901" the last ten remain, giving 23,456,789.01.
TEST_F(PutAmountTest, FormatTable) {
  const struct {
    const char* text;
    std::string cells;
  } cases[] = {
      {"", amount_cells(".00")},
      {"5", amount_cells(".05")},
      {"12", amount_cells(".12")},
      {"34512 ", amount_cells("345.12")},
      {"123456", amount_cells("1,234.56")},
      {"123456789", amount_cells("1,234,567.89")},
      {"1234567890", amount_cells("12,345,678.90")},
      {"12345678901", amount_cells("23,456,789.01")},  // past the format: last digits
      {"1234567890123456", amount_cells("78,901,234.56")},
      {"1,234-", amount_cells("12.34", '-')},
      {"-", amount_cells(".00", '-')},
      {"5-0", amount_cells(".50", '-')},  // a '-' anywhere
      {"abc", amount_cells(".00")},
      {"$1 000.05", amount_cells("1,000.05")},
  };
  for (const auto& c : cases) {
    run([&] {
      // The bars stand right before and right behind the 14 cells, columns 5 to 18, and show
      // whether the output spills over on either side.
      vf_at(3, 4);
      vf_putc('|');
      vf_at(3, 19);
      vf_putc('|');
      set(COLOR, 0x4E);
      vf_at(3, 5);
      put_amount(c.text);
      // Positions count cells from 0, so row 3, column 5 is 80 * 2 + 4, and the output moves on by
      // its 14 cells.
      EXPECT_EQ(vf_pos(), 80 * 2 + 4 + 14) << c.text;
    });
    EXPECT_EQ(text(3, 5, 14), c.cells) << c.text;
    EXPECT_EQ(attrs(3, 5, 14), std::string(14, '\x4E')) << c.text;
    EXPECT_EQ(text(3, 4, 1) + text(3, 19, 1), "||") << c.text;
  }
}

TEST_F(PutAmountTest, AmountRunningOffTheScreenWritesNowhereElse) {
  run([] {
    vf_at(25, 70);
    put_amount("-12345");
  });
  // Columns 70 to 80 leave room for 11 of the 14 cells: seven blanks and "123." fit, while "45-"
  // falls past the last cell of the screen.
  EXPECT_EQ(text(25, 70, 11), "       123.");
  EXPECT_EQ(con.char_at(1, 1), ' ');  // the sign cell lies past the screen
}

// ==== Editing =============================================================

struct AmountCase {
  const char* what;
  int start;
  const char* text;  // the amount edited when start is nonzero
  const char* keys;
  // False when the keys run out while the editor still waits, which is how a case looks at the
  // field in mid-edit.
  bool returned;
  // The digits followed by a sign character, blank or '-', or an empty text when the field is left
  // without an amount. It is compared only if the editor returned.
  const char* result;
  std::string cells;  // the field's 14 cells afterwards
};

// GoogleTest picks this up to print the parameter, so a case shows its description instead of raw
// bytes.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const AmountCase kAmountCases[] = {
  // what                                  start text            keys                           returned result        cells
  {"digits enter at the right",            0, "",               "12345<Enter>",                 true,  "12345 ",      amount_cells("123.45")},
  {"shown while typing",                   0, "",               "123",                          false, "",            amount_cells("1.23")},
  {"blank adds a zero to digits",          1, "1234 ",          " <Enter>",                     true,  "12340 ",      amount_cells("123.40")},
  {"zero adds a zero to digits",           1, "1234 ",          "0<Enter>",                     true,  "12340 ",      amount_cells("123.40")},
  {"blank on an empty field is Enter",     0, "",               " ",                            true,  " ",           amount_cells(".00")},
  {"leading zero ignored",                 0, "",               "05<Enter>",                    true,  "5 ",          amount_cells(".05")},
  {"tenth digit ignored",                  0, "",               "1234567890<Enter>",            true,  "123456789 ",  amount_cells("1,234,567.89")},
  {"minus sets the sign",                  0, "",               "12-<Enter>",                   true,  "12-",         amount_cells(".12", '-')},
  {"plus clears the sign",                 0, "",               "12-+<Enter>",                  true,  "12 ",         amount_cells(".12")},
  {"Right removes the last digit",         0, "",               "123<Right><Enter>",            true,  "12 ",         amount_cells(".12")},
  {"Backspace and Left remove digits",     0, "",               "123<Backspace><Left><Enter>",  true,  "1 ",          amount_cells(".01")},
  {"Backspace on an empty field",          0, "",               "<Backspace>1<Enter>",          true,  "1 ",          amount_cells(".01")},
  {"other keys ignored",                   0, "",               "a.<Esc><Tab><0x4400>1<Enter>", true,  "1 ",          amount_cells(".01")},
  {"Up leaves with no digits",             1, "555 ",           "7<Up>",                        true,  "",            amount_cells(".00")},
  {"Down leaves with no digits",           1, "555-",           "<Down>",                       true,  "",            amount_cells(".00")},
  {"clear key leaves with no digits",      1, "555 ",           "*",                            true,  "",            amount_cells(".00")},
  {"starts from the caller's amount",      1, "-1,234.5",       "<Enter>",                      true,  "12345-",      amount_cells("123.45", '-')},
  {"starts from the first 9 digits",       1, "123456789012",   "<Enter>",                      true,  "123456789 ",  amount_cells("1,234,567.89")},
  {"start 0 ignores the text",             0, "999-",           "<Enter>",                      true,  " ",           amount_cells(".00")},
};
// clang-format on

class AmountTable : public EntryTest, public ::testing::WithParamInterface<AmountCase> {};

// The script is queued first and then consumed by the run. For ten typed digits the last is
// ignored: 1234567890 gives "123456789 " and the cells show 1,234,567.89. The cells are checked
// even if the editor never returned.
TEST_P(AmountTable, KeysGiveAmountTextAndScreen) {
  const AmountCase& c = GetParam();
  keys(c.keys);
  bool returned = false;
  std::string got;
  run([&] {
    vf_at(4, 20);
    got = input_amount(c.start, c.text);
    // Reached only if input_amount came back; when the script ends first, the run stops inside the
    // call and the flag stays false.
    returned = true;
  });
  EXPECT_EQ(returned, c.returned);
  if (c.returned) {
    EXPECT_EQ(got, c.result);
  }
  EXPECT_EQ(text(4, 20, 14), c.cells);
  // Keys that do not apply are ignored in silence, so no case in the table may ring the bell.
  EXPECT_EQ(con.bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Amounts, AmountTable, ::testing::ValuesIn(kAmountCases));

// Two runs on one console show both states. The first script has no Enter, so the run ends in
// mid-edit with the input colour still on the cells; the second finishes the field and finds them
// in the normal colour.
TEST_F(EntryTest, AmountEditedInInputColourThenNormal) {
  keys("12");
  run([] {
    vf_at(4, 20);
    input_amount(0, "");
  });
  EXPECT_EQ(attrs(4, 20, 14), std::string(14, '\x70'));
  EXPECT_EQ(con.cursor_row(), 3);
  // Cursor columns count from 0, so the field starts at 19. The last digit is its 13th cell,
  // offset 12, with the sign cell behind it.
  EXPECT_EQ(con.cursor_col(), 19 + 12);  // the last cent digit
  keys("3<Enter>");
  run([] {
    vf_at(4, 20);
    input_amount(0, "");
  });
  EXPECT_EQ(attrs(4, 20, 14), std::string(14, '\x17'));
}

class MonoAmountTest : public EntryTest {
 protected:
  // The video mode has to be chosen when the console is built, before start-up picks its colour
  // scheme from it.
  MonoAmountTest() : EntryTest(HeadlessOptions{.video_mode = 7}) {}
};

// The same two states as on the colour screen, but here the cells being edited have attribute 0x0F
// instead of 0x70, and the finished ones 0x07 instead of 0x17.
TEST_F(MonoAmountTest, AmountEditedInBrightNormalThenNormal) {
  keys("12");
  run([] {
    vf_at(4, 20);
    input_amount(0, "");
  });
  EXPECT_EQ(attrs(4, 20, 14), std::string(14, '\x0F'));
  keys("3<Enter>");
  run([] {
    vf_at(4, 20);
    input_amount(0, "");
  });
  EXPECT_EQ(attrs(4, 20, 14), std::string(14, '\x07'));
}

// ==== Form field ==========================================================

struct FormAmountCase {
  const char* what;
  // The caller's buffer on entry. Leaving with Up or Down must give it back unchanged, whatever
  // was typed.
  const char* before;
  const char* keys;
  const char* after;
  std::string cells;  // the amount shown afterwards
  // 6 means the form moved on to the next field, 4 that it moved back.
  int field;          // FIELD afterwards, from 5
};

void PrintTo(const FormAmountCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const FormAmountCase kFormAmountCases[] = {
  // what                                         before    keys                   after      cells                           FIELD
  {"Enter stores digits and sign",                "34512 ", "9-<Enter>",           "345129-", amount_cells("3,451.29", '-'),  6},
  {"Up keeps the amount and moves back",          "34512 ", "9<Up>",               "34512 ",  amount_cells("345.12"),         4},
  {"Down keeps the amount and moves on",          "34512 ", "9<Down>",             "34512 ",  amount_cells("345.12"),         6},
  {"clear key empties the amount",                "34512 ", "*",                   "",        amount_cells(".00"),            6},
  {"Enter without digits stores the sign only",   "5-",     "<Backspace><Enter>",  "-",       amount_cells(".00", '-'),       6},
  {"blank on an empty amount stores a blank",     "",       " ",                   " ",       amount_cells(".00"),            6},
};
// clang-format on

class FormAmountTable : public EntryTest, public ::testing::WithParamInterface<FormAmountCase> {};

// Follows one amount through the caller's buffer, the field number and the screen. With "34512 "
// and the keys 9, minus and Enter, the buffer becomes "345129-", the cells show 3,451.29- and
// FIELD goes from 5 to 6.
TEST_P(FormAmountTable, CallersAmountAndFieldNumber) {
  const FormAmountCase& c = GetParam();
  keys(c.keys);
  char buf[16];
  // The source comes first and the destination second.
  scopy(c.before, buf);
  bool returned = false;
  // Field 5 lies inside the range 1 to 9, so a move in either direction has a neighbour to go to.
  run([&] {
    set(FIELD, 5);
    set(FIRST_FIELD, 1);
    set(LAST_FIELD, 9);
    form_amount(23, 12, " amount:", buf, 23, 22);
    returned = true;
  });
  // Stops here if the routine never returned, since the buffer and FIELD would then not hold a
  // final result.
  ASSERT_TRUE(returned);
  EXPECT_EQ(std::string(buf), c.after);
  EXPECT_EQ(get(FIELD), c.field);
  // Label and amount end in C_NORMAL, the amount showing the caller's text.
  EXPECT_EQ(attrs(23, 12, 8), std::string(8, '\x17'));
  EXPECT_EQ(attrs(23, 22, 14), std::string(14, '\x17'));
  EXPECT_EQ(text(23, 22, 14), c.cells);
}

INSTANTIATE_TEST_SUITE_P(FormAmounts, FormAmountTable, ::testing::ValuesIn(kFormAmountCases));

// The script holds no key that ends the field, so the run stops in mid-edit and the label is still
// bright, 0x1F instead of the 0x17 it has after a finished field. No amount position is passed,
// which leaves the placing to the routine.
TEST_F(EntryTest, FormAmountEditsWithBrightLabelAndSitsBehindItByDefault) {
  keys("7");
  char buf[12] = "";
  run([&] {
    set(FIELD, 1);
    set(FIRST_FIELD, 1);
    set(LAST_FIELD, 1);
    form_amount(23, 12, " amount:", buf);
  });
  EXPECT_EQ(text(23, 12, 8), " amount:");
  EXPECT_EQ(attrs(23, 12, 8), std::string(8, '\x1F'));
  // The second column behind the label: column 21.
  EXPECT_EQ(text(23, 21, 14), amount_cells(".07"));
  // The amount has the input colour while it is edited, in contrast to its label.
  EXPECT_EQ(attrs(23, 21, 14), std::string(14, '\x70'));
}

}  // namespace
}  // namespace zem::entry_test
