/*
 * Runs small programs on a headless console and checks the library's numbered settings, its 16-bit
 * range tests, delays, string helpers and fatal-error exits. Most tests hand a lambda to run,
 * queueing keys on con beforehand if the program reads them. Slot values, screen text and output
 * stay readable after run returns, even when a fatal error ended the program, so failures are
 * judged from there and from the RunResult.
 */
#include <string>

#include "support/zem_test.h"
#include "zem/core/internal.h"

namespace zem::test {
namespace {

using Control = ZemTest;

TEST_F(Control, StartValues) {
  run([] {});
  EXPECT_EQ(get(SLOTS), 80);
  EXPECT_EQ(getb(BSLOTS), 10);
  EXPECT_EQ(getb(CLEAR_KEY), '*');
  EXPECT_EQ(get(DELAY), 1);
  EXPECT_EQ(get(VMODE), 3);
  const int scheme[] = {0x17, 0x71, 0x1F, 0x70, 0x47, 0x74, 0x47, 0x47};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(get(C_NORMAL + i), scheme[i]) << "slot " << C_NORMAL + i;
  EXPECT_EQ(get(COLOR), 0x17);
  EXPECT_EQ(get(C_DOS), 0x07);
  // Slots 0 to 11 and DELAY are left out because the nonzero word defaults checked above lie
  // there; a new nonzero default elsewhere makes this loop fail.
  for (int n = 0; n < 80; ++n) {
    if (n <= 11 || n == DELAY) continue;
    EXPECT_EQ(get(n), 0) << "slot " << n;
  }
  for (int n = 81; n < 90; ++n) {
    if (n == CLEAR_KEY) continue;
    EXPECT_EQ(getb(n), 0) << "slot " << n;
  }
}

TEST_F(Control, WordSlotsHoldSigned16Bits) {
  run([] {
    set(79, 70000);  // taken modulo 65536
    EXPECT_EQ(get(79), 70000 - 65536);
    set(79, -5);
    EXPECT_EQ(get(79), -5);
  });
}

// Slot numbers are 16-bit like every argument: 65536 + n is slot n, and
// no number reaches memory beside the table.
TEST_F(Control, SlotNumbersAreTakenModulo65536) {
  RunResult r = run([] {
    set(65536 + 79, 7);
    EXPECT_EQ(get(79), 7);
    EXPECT_EQ(get(-65536 + 79), 7);
    setb(65536 + KEY, 'q');
    EXPECT_EQ(getb(KEY), 'q');
    EXPECT_EQ(getb(65536 + KEY), 'q');
  });
  EXPECT_FALSE(r.exited);
}

TEST_F(Control, ByteSlotsOutsideTheTableAreIgnored) {
  run([] {
    setb(KEY, 0x1FF);
    EXPECT_EQ(getb(KEY), -1);  // low 8 bits, a signed character
    int before = get(79);
    setb(90, 5);
    setb(79, 5);
    setb(-1, 5);
    EXPECT_EQ(getb(90), 0);
    EXPECT_EQ(getb(79), 0);
    // A byte write to number 79 must not leak into word slot 79.
    EXPECT_EQ(get(79), before);
  });
}

struct BadSlot {
  bool is_set;
  int n;
  const char* printed;  // on the standard output
  // Matched as a prefix of the screen line, so "get(" leaves the rest of the text unchecked.
  const char* message;  // after " error --> "
};

// The case's name in the test list: "get(80)", "set(90,5)".
void PrintTo(const BadSlot& b, std::ostream* os) {
  *os << (b.is_set ? "set(" : "get(") << b.n << ")";
}

class BadSlots : public ZemTest, public ::testing::WithParamInterface<BadSlot> {};

TEST_P(BadSlots, EndTheProgramWithTheMessage) {
  const BadSlot& p = GetParam();
  RunResult r = run([&] {
    vf_at(5, 10);
    if (p.is_set)
      set(p.n, 5);
    else
      get(p.n);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  // The tail is compared, since the program may have written other output before the failing call.
  EXPECT_EQ(con.output().substr(con.output().size() - std::string(p.printed).size()), p.printed);
  std::string line = " error --> " + std::string(p.message);
  // The message lands two rows below the cursor's row: 5 gives 7.
  EXPECT_EQ(text(7, 1, static_cast<int>(line.size())), line);
  EXPECT_EQ(con.attr_at(7, 2), 0x1F);  // bright
}

// The last case shows that the number is reduced to 16 bits before it is checked and printed:
// 65536 + 80 is reported as 80.
INSTANTIATE_TEST_SUITE_P(Slots, BadSlots,
                         ::testing::Values(BadSlot{false, 80, " get(80) ", "get("},
                                           BadSlot{false, -1, " get(-1) ", "get("},
                                           BadSlot{true, 90, " set(90,5) ", " "},
                                           BadSlot{false, 65536 + 80, " get(80) ", "get("}));

TEST_F(Control, SlotsAtTheEdgeWork) {
  RunResult r = run([] {
    set(79, 3);
    EXPECT_EQ(get(79), 3);
    set(0, 1);
    EXPECT_EQ(get(0), 1);
  });
  EXPECT_FALSE(r.exited);
}

TEST_F(Control, ErrorExitFromTheLastRowsWrapsToTheTop) {
  RunResult r = run([] {
    vf_at(24, 5);
    error_exit("boom");
  });
  EXPECT_EQ(r.status, 1);
  // Two rows below 24 is past the 25-row screen, so the message goes to row 1.
  EXPECT_EQ(text(1, 1, 15), " error --> boom");
  EXPECT_EQ(con.attr_at(1, 12), 0x1F);  // the text too is bright, in C_NORMAL
  EXPECT_EQ(get(COLOR), 0x17);
}

// Negative numbers become large ones: -1 is 65535, so it is outside 0..79 but inside 0..-1, and a
// lower bound of -5 is 65531, which excludes 3.
TEST(InRange, ComparesUnsigned16Bits) {
  struct {
    int v, lo, hi, want;
  } cases[] = {
      {5, 5, 5, 1},   {-1, 0, 79, 0}, {3, -5, 5, 0},    {79, 0, 79, 1},
      {80, 0, 79, 0}, {-1, 0, -1, 1}, {65536, 0, 0, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(in_range(c.v, c.lo, c.hi), c.want) << c.v << " in " << c.lo << ".." << c.hi;
    EXPECT_EQ(out_of_range(c.v, c.lo, c.hi), 1 - c.want);
  }
}

// The cases depend on their order, as -1 repeats the value left in DELAY. A delay of n takes n *
// (n - 1) / 2 steps of 15 microseconds: 10 gives 45 steps, or 0.675 ms. Values above 255 are
// capped, so 300 gives 255 * 254 / 2 = 32385 steps.
TEST_F(Control, DelayCountsAndRemembers) {
  struct {
    int n;
    int delay_after;
    double steps;
  } cases[] = {
      {0, 0, 0},    {1, 1, 0},         {-2, -2, 0},      {-1, -2, 0},  // -1 repeats -2: no wait
      {10, 10, 45}, {300, 255, 32385}, {-1, 255, 32385}, {255, 255, 32385},
  };
  run([&] {
    for (auto& c : cases) {
      double before = con.now_ms();
      delay(c.n);
      EXPECT_EQ(get(DELAY), c.delay_after) << "delay(" << c.n << ")";
      EXPECT_DOUBLE_EQ(con.now_ms() - before, c.steps * 15000 / 1e6) << "delay(" << c.n << ")";
    }
  });
}

TEST_F(Control, SlenAllowsOneHundredCharacters) {
  std::string hundred(100, 'x');
  RunResult r = run([&] { EXPECT_EQ(slen(hundred.c_str()), 100); });
  EXPECT_FALSE(r.exited);
}

TEST_F(Control, SlenOfMoreThanOneHundredIsFatal) {
  std::string long_text(101, 'x');
  RunResult r = run([&] { slen(long_text.c_str()); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(text(3, 1, 18), " error --> len err");
}

TEST(Helpers, ScopyAndUpper) {
  char dst[4] = {'a', 'b', 'c', 'd'};
  scopy("", dst);
  EXPECT_EQ(dst[0], 0);
  // Copying an empty string writes just the terminator.
  EXPECT_EQ(dst[1], 'b');
  scopy("xy", dst);
  EXPECT_STREQ(dst, "xy");
  EXPECT_EQ(upper('a'), 'A');
  EXPECT_EQ(upper('z'), 'Z');
  EXPECT_EQ(upper('A'), 'A');
  EXPECT_EQ(upper('{'), '{');
  EXPECT_EQ(upper(0xE1), 0xE1);
}

TEST_F(Control, BbbPrintsAndWaitsForAKey) {
  con.wait_ms(1).type("q");
  RunResult r = run([] {
    bbb(7);
    EXPECT_EQ(console().dos_key_available(), false);
  });
  EXPECT_FALSE(r.exited);
  EXPECT_NE(con.output().find("\n bbb(7) "), std::string::npos);
}

TEST_F(Control, BbbTakesAFunctionKeyWhole) {
  con.wait_ms(1).press(Key::F5).type("z");
  run([] {
    bbb(1);
    // A function key arrives as two reads, a zero and then its code; if bbb took just the first,
    // the code would be read here instead of z.
    EXPECT_EQ(console().dos_read_key(), 'z');
  });
}

}  // namespace
}  // namespace zem::test
