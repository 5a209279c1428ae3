#include <cstdio>

#include "support/zem_test.h"
#include "zem/keys/internal.h"

namespace zem::test {
namespace {

HeadlessOptions mode(int m, std::uint8_t attr = 0x07, bool redirected = false) {
  HeadlessOptions o;
  o.video_mode = m;
  o.screen_attr = attr;
  o.stdout_redirected = redirected;
  return o;
}

struct Probe {
  HeadlessOptions opt;
  int vmode, normal, c_dos;
  bool cleared;
};

// The case's name in the test list: the video mode, the attribute found on
// the screen, and whether the standard output is redirected.
void PrintTo(const Probe& p, std::ostream* os) {
  char name[40];
  std::snprintf(name, sizeof name, "mode%d_attr%02X%s", p.opt.video_mode, p.opt.screen_attr,
                p.opt.stdout_redirected ? "_redirected" : "");
  *os << name;
}

class StartUp : public ::testing::TestWithParam<Probe> {};

TEST_P(StartUp, FindsTheScreenAndItsScheme) {
  const Probe& p = GetParam();
  HeadlessConsole con(p.opt);
  con.run([] { zem_initalize(); });
  EXPECT_EQ(get(VMODE), p.vmode);
  EXPECT_EQ(get(C_NORMAL), p.normal);
  EXPECT_EQ(get(C_DOS), p.c_dos);
  if (p.cleared) {
    for (int i = 0; i < kScreenCells; ++i) ASSERT_EQ(con.cell(i), (p.normal << 8) | ' ') << i;
  } else {
    EXPECT_EQ(con.char_at(1, 1), ' ');  // the probe never reached the screen
    EXPECT_EQ(con.attr_at(1, 1), p.opt.screen_attr);
  }
  EXPECT_EQ(con.cursor_row(), 0);
  EXPECT_EQ(con.cursor_col(), 0);
  EXPECT_EQ(vf_pos(), 0);
  EXPECT_EQ(get(COLOR), p.normal);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, StartUp,
    ::testing::Values(Probe{mode(3), 3, 0x17, 0x07, true}, Probe{mode(7), 7, 0x07, 0x07, true},
                      Probe{mode(3, 0x1E), 3, 0x17, 0x1E, true},
                      Probe{mode(3, 0x9F), 3, 0x17, static_cast<std::int8_t>(0x9F), true},
                      Probe{mode(3, 0x07, true), 3, 0x17, 0, false}));

TEST(StartUpMono, UsesTheMonochromeScheme) {
  HeadlessConsole con(mode(7));
  con.run([] { zem_initalize(); });
  const int scheme[] = {0x07, 0x70, 0x01, 0x09, 0x07, 0x70, 0x01, 0x07};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(get(C_NORMAL + i), scheme[i]);
}

TEST(StartUpKeys, KeysTypedAheadNeverArrive) {
  HeadlessConsole con;
  con.type("abc").wait_ms(5).type("d");
  con.run([] {
    zem_initalize();
    EXPECT_EQ(wait_key_raw(1), 0);
    EXPECT_EQ(getb(KEY), 'd');
  });
}

// Keys scripted before start-up behind shift and lock items, as a person
// types them ahead, never reach the program either.
TEST(StartUpKeys, KeysTypedAheadAfterShiftsAndLocksNeverArrive) {
  for (const char* ahead : {"b<Shift+F1>c", "b<Caps>c", "<Ctrl+a>c", "<Alt+q>c<Alt>"}) {
    HeadlessConsole con;
    ASSERT_TRUE(con.script(std::string(ahead) + "<wait 5>d"));
    con.run([] {
      zem_initalize();
      wait_key_raw(1);
    });
    EXPECT_EQ(getb(KEY), 'd') << ahead;
  }
}

TEST(StartUpKeys, ReadsTheShiftStateAndClearsTheKeySlots) {
  HeadlessOptions o;
  o.shift_flags = 0x42;  // Caps Lock on, left Shift held
  HeadlessConsole con(o);
  con.run([] {
    set(IKEY, 5);
    zem_initalize();
    EXPECT_EQ(get(IK_CODE), 0x42);
    EXPECT_EQ(getb(K_CODE), 0x42);
    EXPECT_EQ(get(IKEY), 0);
  });
}

TEST(StartUpKeys, AKeyWaitBeforeStartUpEndsTheProgram) {
  HeadlessConsole con;
  con.type("a");
  RunResult r = con.run([] { wait_key_raw(1); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(con.output(), " Use zem_initalize() first.");
}

// Before start-up no key wait waits: with no key typed, every wait mode
// stops the program at once.
TEST(StartUpKeys, AKeyWaitBeforeStartUpEndsTheProgramWithoutAKey) {
  for (int mode : {0, 1, 2}) {
    HeadlessConsole con;
    RunResult r = con.run([mode] { wait_key_raw(mode); });
    EXPECT_TRUE(r.exited) << mode;
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(con.output(), " Use zem_initalize() first.") << mode;
  }
}

}  // namespace
}  // namespace zem::test
