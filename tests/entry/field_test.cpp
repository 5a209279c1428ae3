// The field editor: text, integer and long fields driven by key scripts.
#include <ostream>
#include <string>

#include "entry/entry_test.h"
#include "zem/entry/internal.h"

namespace zem::entry_test {
namespace {

// Types key scripts into the text, integer and long field editors and checks the returned text,
// the cells, NUMBER and the bell. A table covers the rules for keys, widths and ranges, and
// separate tests cover colours, cursor, options and state left over between fields. A run ends
// when the body returns or the keys run out, so a script that does not finish the field shows it
// still waiting. That is also how a refused number appears: the editor does not return but waits
// for new input. The last test checks the digit conversion without a console.
enum Kind { Text, Int, Long };

// Counted from 1, as vf_at takes them, while the cursor readers count from 0.
constexpr int kRow = 5, kCol = 10;
constexpr int kKeep = 777;  // NUMBER before the field: kept unless a check sets it

struct FieldCase {
  const char* what;
  Kind kind;
  int width;
  // Not used by text fields. Number fields compare them unsigned: for an integer, -1 as the high
  // bound is 65535, so 40000 passes, and -5 as the low bound is 65531, so 3 is refused.
  long lo, hi;
  const char* keys;
  bool returned;      // false: the field still waits when the keys run out
  const char* text;   // the text returned
  const char* shown;  // the field's cells afterwards (padded to the width)
  int number;         // NUMBER afterwards
  // Rings during the whole case: a refusal rings once, and a later accepted entry adds none.
  int bells;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const FieldCase kFieldCases[] = {
  // what                                     kind  width lo   hi      keys                    returned text  shown  NUMBER  bells
  {"text accepted by Enter",                  Text, 10,   0,   0,      "ab<Enter>",            true,  "ab",   "ab",   kKeep,  0},
  {"blank as first key works as Enter",       Text, 10,   0,   0,      " ",                    true,  "",     "",     kKeep,  0},
  {"blank typed later is stored",             Text, 10,   0,   0,      "a b<Enter>",           true,  "a b",  "a b",  kKeep,  0},
  {"full field accepted without Enter",       Text, 3,    0,   0,      "abc",                  true,  "abc",  "abc",  kKeep,  0},
  {"clear key leaves with the empty text",    Text, 10,   0,   0,      "ab*",                  true,  "",     "",     kKeep,  0},
  {"Up leaves with the empty text",           Text, 10,   0,   0,      "ab<Up>",               true,  "",     "",     kKeep,  0},
  {"Down leaves with the empty text",         Text, 10,   0,   0,      "ab<Down>",             true,  "",     "",     kKeep,  0},
  {"Backspace and Left on empty do nothing",  Text, 10,   0,   0,      "<Backspace><Left>ab<Backspace><Enter>",
                                                                                               true,  "a",    "a",    kKeep,  0},
  {"Left works as Backspace",                 Text, 10,   0,   0,      "abc<Left><Left>d<Enter>",
                                                                                               true,  "ad",   "ad",   kKeep,  0},
  {"keys that do not apply are ignored",      Text, 10,   0,   0,      "a<Right><Tab><Esc><0x4400><0x0082>b<Enter>",
                                                                                               true,  "ab",   "ab",   kKeep,  0},
  {"width 0 counts as 1",                     Text, 0,    0,   0,      "xy",                   true,  "x",    "x",    kKeep,  0},
  {"integer below range refused",             Int,  3,    100, 999,    "5<Enter>",             false, "",     "",     5,      1},
  {"integer typed again after refusal",       Int,  3,    100, 999,    "5<Enter>123",          true,  "123",  "123",  123,    1},
  {"empty integer accepted, NUMBER kept",     Int,  3,    100, 999,    "<Enter>",              true,  "   ",  "",     kKeep,  0},
  {"integer right-aligned in the width",      Int,  3,    1,   999,    "5<Enter>",             true,  "  5",  "  5",  5,      0},
  {"integer conversion stops at a blank",     Int,  3,    1,   999,    "1 2",                  true,  "1 2",  "1 2",  1,      0},
  {"letter refuses an integer in range",      Int,  3,    1,   999,    "5a<Enter>",            false, "",     "",     5,      1},
  {"integer value taken modulo 65536",        Int,  5,    1,   100,    "65537",                true,  "65537", "65537", 1,    0},
  {"integer bounds compared unsigned",        Int,  5,    1,   -1,     "40000",                true,  "40000", "40000", -25536, 0},
  {"negative low bound is a large one",       Int,  3,    -5,  5,      "3<Enter>",             false, "",     "",     3,      1},
  {"integer width above 14 counts as 14",     Int,  20,   1,   999,    "7<Enter>",             true,  "             7", "             7", 7, 0},
  {"clear key leaves an integer field",       Int,  3,    1,   999,    "12*",                  true,  "",     "",     kKeep,  0},
  {"long reads every digit",                  Long, 3,    1,   999,    "1 2",                  true,  "1 2",  "1 2",  kKeep,  0},
  {"long below range refused",                Long, 6,    100, 999998, "99<Enter>",            false, "",     "",     kKeep,  1},
  {"minus sign refuses a long",               Long, 4,    1,   999,    "-5<Enter>",            false, "",     "",     kKeep,  1},
  {"long value taken modulo 2^32",            Long, 10,   1,   5,      "4294967297",           true,  "4294967297", "4294967297", kKeep, 0},
  {"long bounds compared unsigned",           Long, 10,   100, -1,     "4294967295",           true,  "4294967295", "4294967295", kKeep, 0},
  {"long width above 14 counts as 14",        Long, 15,   1,   9,      "5<Enter>",             true,  "             5", "             5", kKeep, 0},
};
// clang-format on

int cells_of(const FieldCase& c) {
  // The width the editor is expected to use: 0 becomes 1, and an integer width of 20 becomes 14.
  // Text fields may go up to 80.
  const int max = c.kind == Text ? 80 : 14;
  return c.width < 1 ? 1 : c.width > max ? max : c.width;
}

class FieldTable : public EntryTest, public ::testing::WithParamInterface<FieldCase> {};

// One body serves the three kinds. In the case "integer typed again after refusal", 5 is below 100
// and rings the bell, the field empties, and 123 then fills the three cells and is accepted
// without Enter.
TEST_P(FieldTable, KeysGiveTextNumberScreenAndBell) {
  const FieldCase& c = GetParam();
  const int cells = cells_of(c);
  keys(c.keys);
  bool returned = false;
  std::string got;
  run([&] {
    set(NUMBER, kKeep);
    // The guard is placed first, because the editor must start with the output position on the
    // field's own first cell.
    vf_at(kRow, kCol + cells);
    vf_putc('|');  // the cell behind the field must stay as it is
    vf_at(kRow, kCol);
    const char* r = c.kind == Text ? input_field(c.width)
                    : c.kind == Int
                        ? input_int(c.width, static_cast<int>(c.lo), static_cast<int>(c.hi))
                        : input_long(c.width, c.lo, c.hi);
    // Stays false when the script ends inside the editor, and got then stays empty.
    returned = true;
    got = r;
  });
  EXPECT_EQ(returned, c.returned);
  if (c.returned) {
    EXPECT_EQ(got, c.text);
  }
  EXPECT_EQ(text(kRow, kCol, cells), pad(c.shown, cells));
  EXPECT_EQ(con.char_at(kRow, kCol + cells), '|');
  // NUMBER is a 16-bit signed value: 40000 reads back as 40000 - 65536 = -25536, and 65537 as 1. A
  // refused integer still leaves its value here, while long fields leave kKeep in place.
  EXPECT_EQ(get(NUMBER), static_cast<std::int16_t>(c.number));
  EXPECT_EQ(con.bells(), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldTable, ::testing::ValuesIn(kFieldCases));

using FieldEditorTest = EntryTest;

TEST_F(FieldEditorTest, WidestTextFieldHoldsEightyCharacters) {
  const std::string typed(80, 'q');
  // The 80th q fills the field and ends it without Enter, so the r must not show up in the result.
  // The requested width of 200 counts as 80.
  keys(typed + "r");
  std::string got;
  run([&] {
    vf_at(3, 1);
    got = input_field(200);
  });
  EXPECT_EQ(got, typed);
  EXPECT_EQ(con.row_text(3), typed);
}

TEST_F(FieldEditorTest, EditingColoursCursorAndBackspace) {
  // No key ends the field, so input_field does not return and the checks see it in mid-edit.
  keys("ab<Backspace>");
  run([&] {
    vf_at(kRow, kCol);
    input_field(5);
  });
  // Waiting for the next key: one character left, the cursor on the second
  // cell, the whole input area in C_INPUT.
  EXPECT_EQ(text(kRow, kCol, 5), "a    ");
  EXPECT_EQ(attrs(kRow, kCol, 5), std::string(5, '\x70'));
  EXPECT_EQ(con.cursor_row(), kRow - 1);
  // Counted from 0, kCol is the column after the field's first cell, the place for the next
  // character.
  EXPECT_EQ(con.cursor_col(), kCol);
  EXPECT_EQ(ent_field().field_count, 1);
}

TEST_F(FieldEditorTest, AcceptedFieldShownInNormalAndColourGivenBack) {
  keys("42<Enter>");
  int colour_after = 0;
  run([&] {
    set(COLOR, 0x4E);
    vf_at(kRow, kCol);
    input_int(4, 1, 99);
    // Read inside the run, right after the editor returns, to show that the caller's 0x4E is back
    // although the cells were drawn in 0x17.
    colour_after = get(COLOR);
  });
  EXPECT_EQ(text(kRow, kCol, 4), "  42");
  EXPECT_EQ(attrs(kRow, kCol, 4), std::string(4, '\x17'));
  EXPECT_EQ(colour_after, 0x4E);
  EXPECT_EQ(con.cursor_col(), kCol - 1);  // back on the field's first cell
}

// Leaving with Down throws the typed text away: the cells are blank, the buffer is empty, and the
// caller's colour is restored just as after Enter.
TEST_F(FieldEditorTest, FieldLeftByArrowBlankedInNormal) {
  keys("abc<Down>");
  int colour_after = 0;
  run([&] {
    set(COLOR, 0x4E);
    vf_at(kRow, kCol);
    input_field(6);
    colour_after = get(COLOR);
  });
  EXPECT_EQ(text(kRow, kCol, 6), "      ");
  EXPECT_EQ(attrs(kRow, kCol, 6), std::string(6, '\x17'));
  EXPECT_EQ(colour_after, 0x4E);
  EXPECT_EQ(ent_field_buf()[0], 0);
}

TEST_F(FieldEditorTest, RefusalWithoutBeepStillDiscardsTheText) {
  // 12 alone would lie within 1 to 999; the letter is what gets the entry refused. NO_BEEP
  // silences the bell but changes nothing else: the field is emptied and waits again in the input
  // colour.
  keys("12a<Enter>");
  run([&] {
    set(NO_BEEP, 1);
    vf_at(kRow, kCol);
    input_int(4, 1, 999);
  });
  EXPECT_EQ(con.bells(), 0);
  EXPECT_EQ(text(kRow, kCol, 4), "    ");
  EXPECT_EQ(attrs(kRow, kCol, 4), std::string(4, '\x70'));
  EXPECT_EQ(ent_field().field_count, 0);
}

TEST_F(FieldEditorTest, UpperInStoresAndEchoesCapitals) {
  keys("ab1<Enter>");
  std::string got;
  run([&] {
    set(UPPER_IN, 1);
    vf_at(kRow, kCol);
    got = input_field(8);
  });
  // Letters are raised both in the returned text and on the screen, and the digit passes
  // unchanged.
  EXPECT_EQ(got, "AB1");
  EXPECT_EQ(text(kRow, kCol, 3), "AB1");
}

// Keys take effect in the order typed: a key typed just before ALT is read
// before ALT goes down, so the bar does not swallow it.
TEST_F(FieldEditorTest, KeysTypedJustBeforeAltAreKept) {
  // ALT and Esc add no character to the field, and typing goes on after them, so Zed and x join to
  // Zedx.
  keys("Zed<Alt><Esc>x<Enter>");
  std::string got;
  run([&] {
    vf_at(kRow, kCol);
    got = input_field(8);
  });
  EXPECT_EQ(got, "Zedx");
}

TEST_F(FieldEditorTest, AbandonedNumberFieldLeavesTextFieldsAlone) {
  // An integer field left without returning (here by the end of the keys,
  // as by an option switch) must not make the next field a number field.
  keys("1");
  // One digit in a field five wide neither fills nor ends it, so the run stops with the editor
  // still set up for a number, as field_type shows.
  run([] {
    vf_at(kRow, kCol);
    input_long(5, 1, 9);
  });
  EXPECT_EQ(ent_field().field_type, 1);
  keys("ab<Enter>");
  std::string got;
  run([&] {
    vf_at(kRow, kCol);
    got = input_field(4);
  });
  // Were the number type still in force, the letters would be refused with a bell and the field
  // would not return.
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(con.bells(), 0);
}

// Anything that is not a digit is skipped, even between digits, so "12a3" gives 123 and "-5" loses
// its sign. The value wraps at 32 bits: 4294967295 still fits, and 4294967296 becomes 0.
TEST(DigitsValue, TakesEveryDigitModulo2To32) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"1,234", 1234},   {" 56", 56},   {"-5", 5}, {"", 0}, {"abc", 0}, {"4294967295", 4294967295u},
      {"4294967296", 0}, {"12a3", 123},
  };
  for (const auto& c : cases) EXPECT_EQ(digits_value(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zem::entry_test
