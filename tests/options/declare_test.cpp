/*
 * Checks what the menu declarations leave in the registry that opt_reg() returns, whose groups and
 * options are numbered from 1. Order matters: an option needs a group before it, and init, leave
 * and funct attach to whatever was declared last. An option's text first loses its apostrophes, is
 * then cut at its function key mark, and only then is measured against the length limit; the texts
 * kept share one pool of bytes. Misuse ends the run with a message, so those tests look at the
 * run's result and at what the registry still holds. With TRACE on, declarations are also echoed
 * to the screen and a repeated hot letter becomes an error.
 */
#include <cstring>
#include <vector>

#include "options/options_test.h"

namespace zem::test {
namespace {

using Declare = OptionTest;

// ==== Hot letters ===========================================================

struct HotCase {
  std::vector<const char*> earlier;  // options declared before, same group
  const char* text;
  const char* shown;
  char hot;
  // Index of the hot letter in the shown text, counted from 0 after the apostrophes are gone.
  int pos;
};

// GoogleTest finds this overload through the namespace of HotCase; without it a failing case would
// be printed as raw bytes, pointers included.
void PrintTo(const HotCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HotLetter : public OptionTest, public ::testing::WithParamInterface<HotCase> {};

TEST_P(HotLetter, IsChosenByTheRules) {
  const HotCase& c = GetParam();
  run([&] {
    group("Other");
    option("Zero");  // an option of another group never counts
    group("G");
    for (const char* t : c.earlier) option(t);
    option(c.text);
    const Registry& r = opt_reg();
    // op is the option declared last, here the one under test, whatever number the earlier ones
    // have pushed it to.
    EXPECT_STREQ(r.o_text[r.op], c.shown);
    EXPECT_EQ(r.o_hot[r.op], static_cast<std::uint8_t>(c.hot));
    EXPECT_EQ(r.o_hotpos[r.op], c.pos);
  });
}

// An unmarked text tries its first, second and third character in turn and takes the first one
// free in its group, in upper case. A marked letter wins at once: in "Copy and Mer'g'e" the
// apostrophe stands at index 12, and once it is removed the g stands there, hence 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotLetter,
    ::testing::Values(
        HotCase{{}, "merge", "merge", 'M', 0},
        HotCase{{"Update customer "}, "Update file   F3", "Update file   ", 'P', 1},
        HotCase{{"Copy"}, "Create file", "Create file", 'R', 1},
        HotCase{{"Copy", "Create file"}, "Replace text", "Replace text", 'E', 1},
        HotCase{{"Abc", "Bbc"}, "Abd", "Abd", 'D', 2},        // A and B repeat: third character
        HotCase{{"Abc", "Bbc", "Dd"}, "Abd", "Abd", 'D', 2},  // the third may repeat too
        HotCase{{}, "Zebra", "Zebra", 'Z', 0},                // "Zero" of group 1 does not count
        HotCase{{}, "Copy and Mer'g'e   ", "Copy and Merge   ", 'G', 12},
        HotCase{{}, "List 'P'artially", "List Partially", 'P', 5},
        HotCase{{}, "A 'b'c 'd'e", "A bc 'd'e", 'B', 2},  // only the first apostrophe counts
        HotCase{{}, "a'bcd", "abd", 'B', 1},              // the character two on goes as well
        HotCase{{}, "ab'c", "abc", 'C', 2},               // no closing character
        HotCase{{}, "Last'", "Last'", 'L', 0},            // a last apostrophe marks nothing
        HotCase{{"Q"}, "Q", "Q", 'Q', 0},                 // no second character to try
        HotCase{{"Qa", "Ab"}, "Qa", "Qa", 'A', 1},        // no third character to try
        HotCase{{}, " 1st", " 1st", ' ', 0},              // a blank can be a hot letter
        HotCase{{" x"}, " 1st", " 1st", '1', 1}));        // and so can a digit

// ==== Function keys ===========================================================

struct FkeyCase {
  const char* text;
  const char* shown;
  // 0 when the text carries no mark; the text is then kept whole.
  int fkey;
};

void PrintTo(const FkeyCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FunctionKey : public OptionTest, public ::testing::WithParamInterface<FkeyCase> {};

TEST_P(FunctionKey, MarkIsFoundAndCutOff) {
  const FkeyCase& c = GetParam();
  run([&] {
    group("G");
    option("First");
    option(c.text);
    const Registry& r = opt_reg();
    EXPECT_STREQ(r.o_text[2], c.shown);
    EXPECT_EQ(r.o_fkey[2], c.fkey);
    // fkey_op leads from a key number back to an option. Only the marked key may point to option
    // 2, and without a mark entry 0 must stay 0 as well.
    for (int n = 0; n <= 10; ++n) EXPECT_EQ(r.fkey_op[n], c.fkey != 0 && n == c.fkey ? 2 : 0) << n;
  });
}

// A mark is a capital F with a digit behind it, and the first one found cuts off all that follows,
// so "Open F9 or F2" keeps only F9. A 1 does not count, which leaves both F1 and F10 in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionKey,
    ::testing::Values(
        FkeyCase{"Demo      F2", "Demo      ", 2},
        FkeyCase{"Data record    F8", "Data record    ", 8},
        FkeyCase{"Setup configuration", "Setup configuration", 0},
        FkeyCase{"Fancy edit F3", "Fancy edit ", 3},  // the first F is no mark
        FkeyCase{"Help F1", "Help F1", 0}, FkeyCase{"Next F10", "Next F10", 0},
        FkeyCase{"Save f4", "Save f4", 0}, FkeyCase{"Ends in F", "Ends in F", 0},
        FkeyCase{"Open F9 or F2", "Open ", 9},
        FkeyCase{"F'5' first", "", 5},  // the mark is sought once the apostrophes are out
        FkeyCase{"Y'F2x", "YFx", 0}));  // the character two after the mark goes, ' or not

TEST_F(Declare, SameFunctionKeyTwiceGoesToTheLaterOption) {
  run([&] {
    group("G");
    option("One  F4");
    option("Two  F4");
    const Registry& r = opt_reg();
    EXPECT_EQ(r.fkey_op[4], 2);
    // Option 1 keeps its own 4 although key 4 now leads to option 2, so o_fkey and fkey_op need
    // not agree.
    EXPECT_EQ(r.o_fkey[1], 4);
    EXPECT_EQ(r.o_fkey[2], 4);
  });
}

// A text longer than 100 characters is fine as long as what is left after
// the cut at its mark is not.
TEST_F(Declare, LengthIsMeasuredAfterTheCut) {
  // 158 characters go in and the cut leaves the 6 of "Short ".
  std::string longer = "Short F5" + std::string(150, 'x');
  run([&] {
    group("G");
    option(longer.c_str());
    EXPECT_STREQ(opt_reg().o_text[1], "Short ");
  });
}

// ==== Layout ==================================================================

TEST_F(Declare, ShowcaseFileGroupLayout) {
  run([&] {
    worked_menu();
    const Registry& r = opt_reg();
    EXPECT_EQ(r.group_count, 4);
    EXPECT_EQ(r.option_count, 14);
    // A title takes its length plus two columns: "Enter" starts at 7, so group 3 starts at 7 + 5 +
    // 2 = 14. The fifth entry is the column where a further group would go.
    const int cols[] = {1, 7, 14, 23, 30};
    for (int g = 1; g <= 5; ++g) EXPECT_EQ(r.g_col[g], cols[g - 1]) << g;
    EXPECT_EQ(r.g_width[1], 17);
    EXPECT_EQ(r.g_lines[1], 14);
    EXPECT_EQ(r.g_first[1], 1);
    EXPECT_EQ(r.g_last[1], 11);
    EXPECT_EQ(r.g_first[2], 12);
    EXPECT_EQ(r.g_last[2], 12);
    EXPECT_EQ(r.g_width[2], 16);  // "Master records  ": wider than "Enter"
    EXPECT_EQ(r.g_width[3], 13);
    // An option with its flag set leaves an empty row below it. Options 6, 7 and 9 do, so 11
    // options and 3 gaps fill rows 3 to 16, the 14 lines expected above.
    const int rows[] = {3, 4, 5, 6, 7, 8, 10, 12, 13, 15, 16};
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(r.o_line[i], rows[i - 1]) << i;
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(r.o_flags[i], i == 6 || i == 7 || i == 9 ? 1 : 0) << i;
    EXPECT_EQ(r.o_line[12], 3);  // each group starts again on row 3
    EXPECT_EQ(r.o_group[11], 1);
    EXPECT_EQ(r.o_group[12], 2);
    EXPECT_STREQ(r.g_title[2], "Enter");
    EXPECT_EQ(r.g_hot[4], 'O');
  });
}

TEST_F(Declare, TitleIsUpperCasedOnlyInTheCopy) {
  // The caller's array is const and must not be written to, so the capital E may appear only in
  // the registry's text.
  static const char title[] = "edit";
  run([&] {
    group(title);
    const Registry& r = opt_reg();
    EXPECT_STREQ(r.g_title[1], "Edit");
    EXPECT_EQ(r.g_hot[1], 'E');
    EXPECT_EQ(r.g_width[1], 4);
    EXPECT_EQ(r.g_col[2], 7);
  });
}

// ==== Functions and defaults ========================================================

void f1() {}
// Does nothing, like f1; the tests compare the two addresses to see which slot a declaration
// filled.
void f2() {}

TEST_F(Declare, FunctionsGoToTheGroupOrOptionDeclaredLast) {
  run([&] {
    init(f1);  // before anything: no effect
    leave(f1);
    funct(f2);  // entry 0, never run
    default_opt();
    EXPECT_EQ(get(DEF_OPT), 0);
    group("A");
    init(f1);
    leave(f2);
    // A new group has no option yet, so there is nothing for funct to attach to; it must not fall
    // back to an option of an earlier group or fill the next one.
    funct(f1);      // ignored after group
    default_opt();  // ignored after group
    option("One");
    option("Two");
    init(f2);
    leave(f1);
    funct(f2);
    default_opt();
    help(f1);
    exit_funct(f2);
    const Registry& r = opt_reg();
    EXPECT_EQ(r.o_fa[0], f2);
    EXPECT_EQ(r.g_init_fa[1], f1);
    EXPECT_EQ(r.g_leave_fa[1], f2);
    // The defaults differ: an option without funct gets not_assigned, while a missing init or
    // leave gets no_funct.
    EXPECT_EQ(r.o_fa[1], not_assigned);
    EXPECT_EQ(r.o_init_fa[1], no_funct);
    EXPECT_EQ(r.o_init_fa[2], f2);
    EXPECT_EQ(r.o_leave_fa[2], f1);
    EXPECT_EQ(r.o_fa[2], f2);
    EXPECT_EQ(get(DEF_OPT), 2);
    EXPECT_EQ(r.help_fn, f1);
    EXPECT_EQ(r.exit_fn, f2);
  });
}

TEST_F(Declare, NextOptionTakesOnlyOptionNumbers) {
  run([&] {
    group("A");
    option("One");
    option("Two");
    Registry& r = opt_reg();
    // With two options declared, 0 and -1 lie below the range and 3 just above it; each leaves nop
    // at 0.
    for (int n : {0, 3, -1}) {
      next_option(n);
      EXPECT_EQ(r.nop, 0) << n;
    }
    next_option(2);
    EXPECT_EQ(r.nop, 2);
    EXPECT_EQ(current_option(), 2);  // during set-up: the options declared so far
  });
}

TEST_F(Declare, ResetOptionsKeepsWhatDeclarationsRewrite) {
  run([&] {
    group("A");
    option("One  F3", 99);
    funct(f1);
    init(f1);
    help(f1);
    reset_options();
    const Registry& r = opt_reg();
    EXPECT_EQ(r.fkey_op[3], 0);
    EXPECT_EQ(r.o_fa[1], not_assigned);
    EXPECT_EQ(r.o_init_fa[1], no_funct);
    EXPECT_EQ(r.help_fn, no_funct);
    EXPECT_EQ(r.o_flags[1], 0);
    EXPECT_EQ(r.o_hot[1], 0);
    EXPECT_EQ(r.o_fkey[1], 0);
    // One above row 3, where the first option of a group goes.
    EXPECT_EQ(r.o_line[1], 2);
    EXPECT_EQ(r.g_width[1], 0);
    EXPECT_EQ(r.g_lines[1], 0);
    EXPECT_EQ(r.g_col[2], 1);
    EXPECT_EQ(r.pool_next, 0);
    // After a reset, op and group_no say that nothing is declared. The counts checked below still
    // hold the old values until the next declaration, so they cannot serve as that test.
    EXPECT_EQ(r.op, 0);
    EXPECT_EQ(r.group_no, 0);
    EXPECT_EQ(r.nop, -1);
    // Kept:
    EXPECT_EQ(r.group_count, 1);
    EXPECT_EQ(r.option_count, 1);
    EXPECT_STREQ(r.g_title[1], "A");
    EXPECT_EQ(r.g_first[1], 1);
    EXPECT_EQ(r.g_last[1], 1);
    EXPECT_EQ(r.o_group[1], 1);
  });
}

TEST_F(Declare, ShowOptionWritesTheRunningOptionsText) {
  run([&] {
    vf_at(5, 1);
    show_option();  // no option yet: nothing
    group("A");
    option("Open 'f'ile F2");
    vf_at(5, 1);
    show_option();
  });
  // The stored text is the 10 characters of "Open file "; the eleventh is the blank already on the
  // screen.
  EXPECT_EQ(text(5, 1, 11), "Open file  ");
}

// ==== Misuse ====================================================================

TEST_F(Declare, LimitsOfGroupsAndOptions) {
  RunResult ok = run([&] {
    for (int g = 1; g <= 8; ++g) group("G");
    // All 39 go into the eighth group. This lies within the limit: the Misused cases show that 47
    // are accepted and the 48th is refused.
    for (int i = 1; i <= 39; ++i) option("o");
    EXPECT_EQ(opt_reg().group_count, 8);
    EXPECT_EQ(opt_reg().option_count, 39);
  });
  EXPECT_FALSE(ok.exited);
}

struct Misuse {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything and each case makes its
  // whole set-up itself.
  void (*setup)();
  const char* message;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class Misused : public OptionTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(Misused, StopsWithItsMessage) { expect_error(run(GetParam().setup), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Misused,
    ::testing::Values(Misuse{"NinthGroup",
                             [] {
                               for (int g = 1; g <= 9; ++g) group("G");
                             },
                             "too many groups"},
                      Misuse{"FortyEighthOption",
                             [] {
                               group("G");
                               for (int i = 1; i <= 47; ++i) option("o");
                               EXPECT_EQ(opt_reg().option_count, 47);
                               option("o");
                             },
                             "too many options"},
                      Misuse{"OptionBeforeGroup", [] { option("o"); }, "first do  group("},
                      Misuse{"LongOption",
                             [] {
                               group("G");
                               // One character more than the longest text allowed; it has no
                               // function key mark that could shorten it.
                               option(std::string(101, 'x').c_str());
                             },
                             "len err"},
                      Misuse{"LongTitle", [] { group(std::string(101, 'x').c_str()); },
                             "len err"}));

// The pool holds 1,198 bytes. An option is refused once more than 1,170
// are in use, and a text that does not fit in what is left is refused too,
// so nothing is written past the pool.
void fill_pool_to(int used) {
  // Each text costs its length plus one for the closing zero. For 1170, 1168 bytes are left after
  // the title; ten options of 101 bytes bring that to 158, then one more of 101 and a rest of 56
  // characters (57 bytes) fill it exactly.
  group("G");  // 2 bytes
  std::string hundred(100, 'x');
  int left = used - 2;
  // Leaves between 102 and 202 bytes, so the rest has 0 to 100 characters: never a negative length
  // and never over the limit for one text.
  while (left > 101 + 101) {
    option(hundred.c_str());
    left -= 101;
  }
  std::string rest(static_cast<std::size_t>(left - 101 - 1), 'y');
  option(hundred.c_str());
  option(rest.c_str());
  ASSERT_EQ(opt_reg().pool_next, used);
}

TEST_F(Declare, PoolTakesATextThatFitsAt1170) {
  RunResult r = run([&] {
    fill_pool_to(1170);
    // 27 characters and the closing zero take the last 28 bytes, 1170 + 28 = 1198.
    option(std::string(27, 'z').c_str());
    EXPECT_EQ(opt_reg().pool_next, 1198);
  });
  EXPECT_FALSE(r.exited);
}

TEST_F(Declare, PoolRefusesOptionsAbove1170) {
  expect_error(run([&] {
                 fill_pool_to(1171);
                 // The 2 bytes needed would still fit; it is the count of 1171 in use that refuses
                 // the option.
                 option("z");
               }),
               "shorten option descriptions");
}

TEST_F(Declare, PoolRefusesATextThatDoesNotFit) {
  expect_error(run([&] {
                 fill_pool_to(1170);
                 // Needs 29 bytes where 28 are left. The check after the run shows that a refused
                 // text takes nothing from the pool.
                 option(std::string(28, 'z').c_str());
               }),
               "shorten option descriptions");
  EXPECT_EQ(opt_reg().pool_next, 1170);
}

TEST_F(Declare, PoolRefusesATitleThatDoesNotFit) {
  expect_error(run([&] {
                 fill_pool_to(1170);
                 option(std::string(27, 'z').c_str());
                 // The option before it has filled the pool to the last byte, so even the 2 bytes
                 // of this title find no room.
                 group("H");
               }),
               "shorten option descriptions");
  EXPECT_EQ(opt_reg().pool_next, 1198);
}

// ==== TRACE echo ===================================================================

std::string pad(const std::string& s, int width) {
  // A text already wide enough comes back unchanged. The comparison is needed because the
  // subtraction is unsigned and would wrap to a huge count.
  return s + std::string(s.size() < static_cast<std::size_t>(width) ? width - s.size() : 0, ' ');
}

TEST_F(Declare, TraceEchoesEveryDeclaration) {
  run([&] {
    set(TRACE, 1);
    group("file");
    option("Demo  F2");
    funct(f1);
    default_opt();
    option("Copy and Mer'g'e", 99);
    group("Edit");
    // No option follows the group yet, so the echo adds "ignored" after funct( but not after
    // init(, which a group does take.
    funct(f1);
    init(f1);
    option("Cut");
    leave(f1);
  });
  const std::string opt = std::string(9, ' ') + "option( ";
  const std::string expected[] = {
      "",
      "",
      "group( f" + pad("ile", 20) + ")      ",
      opt + pad("Demo  ", 22) + " )   funct(  default_opt(  ",
      opt + pad("Copy and Merge", 22) + " )   ",
      "",
      "group( E" + pad("dit", 20) + ")      funct(  ignored init(  ",
      opt + pad("Cut", 22) + " )   leave(  ",
  };
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(con.row_text(row), pad(row <= 8 ? expected[row - 1] : "", 80)) << row;
  }
  // Bright (the intensity bit on the normal 17h): each group's first
  // character, each option's hot letter, and the "ignored" label.
  std::vector<std::pair<int, int>> bright_cells = {{3, 8}, {4, 18}, {5, 30}, {7, 8}, {8, 18}};
  // The label with its trailing blank: the 8 characters of "group( E", 20 of padding, 7 of ")
  // " and 8 of "funct(  " end at column 43.
  for (int c = 44; c <= 51; ++c) bright_cells.push_back({7, c});
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      bool b = false;
      for (auto [r, c] : bright_cells) b = b || (r == row && c == col);
      // ASSERT ends the test at the first wrong cell instead of reporting up to 2,000 of them.
      ASSERT_EQ(con.attr_at(row, col), b ? 0x1F : 0x17) << row << "," << col;
    }
  }
}

TEST_F(Declare, TraceStopsAtARepeatedHotLetterAfterItsEchoLine) {
  RunResult r = run([&] {
    set(TRACE, 1);
    group("G");
    option("Open");
    // The marked O is taken as it stands; unlike an unmarked first letter, it does not give way to
    // the second, so it clashes with "Open".
    option("'O'ther");
  });
  expect_error(r, " duplicate. use ' '");
  EXPECT_EQ(text(5, 1, 41), std::string(9, ' ') + "option( " + pad("Other", 22) + " )");
  EXPECT_EQ(con.attr_at(5, 18), 0x1F);
}

TEST_F(Declare, WithoutTraceARepeatedHotLetterIsAccepted) {
  RunResult r = run([&] {
    group("G");
    option("Print");
    // Marks R, so that the next "Print" finds both its first and its second letter taken.
    option("P'r'int");
    option("Print");
    EXPECT_EQ(opt_reg().o_hot[3], 'I');  // P and R repeat: third character
    option("Paper");
    EXPECT_EQ(opt_reg().o_hot[4], 'A');
    option("Pr");
    EXPECT_EQ(opt_reg().o_hot[5], 'R');  // R repeats, no third character
  });
  EXPECT_FALSE(r.exited);
}

TEST_F(Declare, TracePagesTheListing) {
  con.type("k");  // the key for the paging prompt
  run([&] {
    set(TRACE, 1);
    for (int g = 1; g <= 8; ++g) {
      group("G");
      // x and y must differ, since with TRACE on a repeated hot letter within a group would stop
      // the run. The same letters in another group do not clash.
      option("x");
      option("y");
    }
  });
  // Each group makes 4 newlines: the 24th, before group 6's "y", shows
  // the prompt, waits for the key and clears the screen.
  EXPECT_EQ(con.pending(), 0u);
  EXPECT_EQ(text(1, 1, 18), "         option( y");
  // With group 6's "y" on row 1 of the cleared screen, two newlines put group 7 on row 3 and its
  // options on 4 and 5; group 8 follows on row 7 and ends on row 9.
  EXPECT_EQ(text(3, 1, 8), "group( G");
  EXPECT_EQ(text(9, 1, 18), "         option( y");
  EXPECT_EQ(con.row_text(10), std::string(80, ' '));
  EXPECT_EQ(con.row_text(25), std::string(80, ' '));
}

// ==== Debugging aids ================================================================

TEST_F(Declare, ShowOpPrintsAndWaits) {
  con.type("k");
  run([&] {
    group("G");
    option("o");
    next_option(1);
    show_op();
  });
  // The last 14 characters of the output are the whole line: op is the option declared last, nop
  // the one asked for with next_option.
  EXPECT_EQ(con.output().substr(con.output().size() - 14), "\nop=1   nop=1 ");
  EXPECT_EQ(con.pending(), 0u);
}

TEST_F(Declare, ShowFaRunsEveryFunctionThenRingsTwice) {
  // One key for each function run, 3 groups with 2 and 10 options with 3, and two more for the
  // end: 38 in all. The check that none is pending proves that each was waited for.
  con.type(std::string(3 * 2 + 10 * 3 + 2, 'k'));
  RunResult r = run([&] {
    calls().clear();
    for (int g = 1; g <= 3; ++g) {
      group("G");
      init([] { note("gi "); });
      leave([] { note("gl "); });
      // The groups get 3, 3 and 4 options, 10 together, so option numbers run on across groups.
      for (int i = 1; i <= (g == 3 ? 4 : 3); ++i) {
        option("o");
        init([] { note("oi "); });
        leave([] { note("ol "); });
        funct([] { note("o "); });
      }
    }
    show_fa();
  });
  EXPECT_FALSE(r.exited);
  // The functions run table by table, not option by option: every group's init, every group's
  // leave, then the init, leave and main functions of all ten options.
  EXPECT_EQ(
      calls(), "gi gi gi gl gl gl " + [] {
        std::string s;
        for (const char* k : {"oi ", "ol ", "o "}) {
          for (int i = 0; i < 10; ++i) s += k;
        }
        return s;
      }());
  EXPECT_EQ(con.bells(), 2);
  EXPECT_EQ(con.pending(), 0u);
  const std::string& out = con.output();
  // The highest index of a table in the output shows that its listing reached the last entry.
  EXPECT_NE(out.find("\n g_init_fa[3] "), std::string::npos);
  EXPECT_NE(out.find("\n o_leave_fa[10] "), std::string::npos);
  EXPECT_NE(out.find("\n o_fa[1] "), std::string::npos);
}

}  // namespace
}  // namespace zem::test
