#include <cstdio>

#include "support/zem_test.h"
#include "zem/keys/internal.h"
#include "zem/options/internal.h"

namespace zem::test {
namespace {

// Keys typed after start-up (start-up discards keys typed ahead).
class Reader : public ZemTest {
 protected:
  Reader() { con.wait_ms(1); }
};

struct Decoded {
  std::uint8_t al, ah;
  bool upper_in;
  int key, keyu, ikey, ikeyu, ik_ext;
};

// The case's name in the test list: the BIOS word, and UPPER_IN when set.
void PrintTo(const Decoded& d, std::ostream* os) {
  char name[24];
  std::snprintf(name, sizeof name, "0x%02X%02X%s", d.ah, d.al, d.upper_in ? "_upper_in" : "");
  *os << name;
}

class Decoder : public Reader, public ::testing::WithParamInterface<Decoded> {};

TEST_P(Decoder, FillsTheKeySlots) {
  const Decoded& d = GetParam();
  con.press(d.al, d.ah);
  run([&] {
    set(UPPER_IN, d.upper_in);
    read_key();
    EXPECT_EQ(getb(K_AL_REG), static_cast<std::int8_t>(d.al));
    EXPECT_EQ(getb(K_AH_REG), static_cast<std::int8_t>(d.ah));
    EXPECT_EQ(get(IK_AL_REG), static_cast<std::int8_t>(d.al));
    EXPECT_EQ(get(IK_AH_REG), static_cast<std::int8_t>(d.ah));
    EXPECT_EQ(getb(KEY), d.key);
    EXPECT_EQ(getb(KEYU), d.keyu);
    EXPECT_EQ(getb(K_EXT), static_cast<std::int8_t>(d.ah));
    EXPECT_EQ(get(IKEY), d.ikey);
    EXPECT_EQ(get(IKEYU), d.ikeyu);
    EXPECT_EQ(get(IK_EXT), d.ik_ext);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Decoder,
    ::testing::Values(Decoded{'a', 0x1E, false, 'a', 'A', 97, 65, 30},
                      Decoded{'a', 0x1E, true, 'A', 'A', 65, 65, 30},
                      Decoded{0, 72, false, 0, 0, 0, 0, 72},           // Up
                      Decoded{0xE1, 0, false, -31, -31, -31, -31, 0},  // ß from the keypad
                      Decoded{13, 0x1C, false, 13, 13, 13, 13, 28},
                      Decoded{0, 0x85, false, 0, 0, 0, 0, -123}));  // F11: AH sign-extended

TEST_F(Reader, AltXTakesTheExitPath) {
  static std::string calls;
  con.press(0, 45);  // Alt+X as the BIOS gives it; ALT itself would end the wait first
  RunResult r = run([&] {
    opt_reg().exit_fn = [] { calls += "exit;"; };
    opt_reg().o_leave_fa[0] = [] {
      calls += "leave;";
    };  // not called: the dispatcher is not running
    set(C_DOS, 0x1E);
    vf_at(4, 4);
    vf_puts("gone");
    wait_key_raw(1);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls, "exit;");
  EXPECT_EQ(con.row_text(4), std::string(80, ' '));
  EXPECT_EQ(con.attr_at(4, 4), 0x1E);
  EXPECT_EQ(con.cursor_row(), 22);
  EXPECT_EQ(con.cursor_col(), 0);
}

TEST_F(Reader, AltXRunsTheLeaveFunctionsWhileOptionsRun) {
  static std::string calls;
  con.press(0, 45);
  RunResult r = run([&] {
    Registry& reg = opt_reg();
    reg.running = 2;
    reg.op = 3;
    reg.group_no = 2;
    reg.o_leave_fa[3] = [] { calls += "o3;"; };
    reg.g_leave_fa[2] = [] { calls += "g2;"; };
    reg.exit_fn = [] { calls += "exit;"; };
    read_key();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(calls, "o3;g2;exit;");
}

TEST_F(Reader, AltXSwitchedOffOrRefusedIsAKey) {
  con.press(0, 45).press(0, 45).type("qn");
  RunResult r = run([&] {
    set(NO_EXIT, 1);
    read_key();
    EXPECT_EQ(get(IKEY), 0);
    EXPECT_EQ(get(IK_EXT), 45);
    set(NO_EXIT, 0);
    set(ASK_EXIT, 1);
    set_attr(0x2C);
    read_key();  // asks; 'q' is ignored, 'n' refuses
    EXPECT_EQ(get(COLOR), 0x2C);
    EXPECT_EQ(get(IK_EXT), 45);
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(text(25, 1, 29), "DOS exit. Are you sure Y/N ? ");
  EXPECT_EQ(con.attr_at(25, 1), 0x71);  // reverse
  EXPECT_EQ(con.cursor_col(), 29);
}

// Keys without a character are ignored whole: the scan code of Shift+F6
// (59h, 'Y') or of ALT 2 (79h, 'y') is no answer.
TEST_F(Reader, AskYnAcceptsBothCases) {
  con.type("\r\x1b").press(0, 0x59).press(0, 0x79).type("y").type("N");
  run([&] {
    EXPECT_EQ(ask_yn("Sure"), 1);
    EXPECT_EQ(ask_yn("Sure"), 0);
  });
}

TEST_F(Reader, Mode1ReturnsKeysAndAltOnlyWithTheBarClosed) {
  con.hold(Shift::Alt).type("k").release(Shift::Alt);
  run([&] {
    EXPECT_EQ(wait_key_raw(1), 8);
    key_bar_open() = 1;
    wait_key_raw(1);  // ALT is still held but the bar is open: the key ends it
    EXPECT_EQ(getb(KEY), 'k');
  });
}

TEST_F(Reader, ALoneAltPressIsSeenByEveryWaitMode) {
  con.hold(Shift::Alt).release(Shift::Alt).hold(Shift::Alt).release(Shift::Alt);
  con.hold(Shift::Alt).release(Shift::Alt);
  run([&] {
    EXPECT_EQ(wait_key_raw(1), 8);
    EXPECT_EQ(wait_key_raw(0), 8);
    EXPECT_EQ(wait_key_raw(2), 8);
  });
}

TEST_F(Reader, Mode0ReportsShiftChangesOnce) {
  con.hold(Shift::LeftShift)
      .wait_ms(5)
      .toggle(Lock::Caps)
      .wait_ms(5)
      .release(Shift::LeftShift)
      .wait_ms(5)
      .type("z");
  run([&] {
    EXPECT_EQ(wait_key_raw(0), 2);     // Shift pressed
    EXPECT_EQ(wait_key_raw(0), 0x40);  // entered with Shift still held: its release is not
                                       // reported; Caps Lock turning on is
    EXPECT_EQ(wait_key_raw(0), 0x40);  // the key, with the flags of this moment
    EXPECT_EQ(getb(KEY), 'z');
  });
}

TEST_F(Reader, Mode0ReturnsAltAtOnceEvenWhenStillHeld) {
  con.hold(Shift::Alt);
  run([&] {
    EXPECT_EQ(wait_key_raw(0), 8);
    EXPECT_EQ(wait_key_raw(0), 8);
    EXPECT_EQ(wait_key_raw(2), 8);
  });
}

TEST_F(Reader, Mode2TakesDigitsAndControlKeysOnly) {
  con.type("a. 5").press(Key::Enter).press(Key::Esc).press(Key::Up).type("*").press(0xE1, 0);
  std::vector<int> got;
  run([&] {
    for (int i = 0; i < 6; ++i) {
      wait_key_raw(2);
      got.push_back(get(IKEY) == 0 ? 1000 + get(IK_EXT) : get(IKEY));
    }
  });
  EXPECT_EQ(got, (std::vector<int>{'5', 13, 27, 1072, '*', -31}));
}

TEST_F(Reader, OtherModesReturnAtOnce) {
  con.type("x");
  run([&] {
    EXPECT_EQ(wait_key_raw(3), 0);
    EXPECT_EQ(wait_key_raw(-1), 0);
    EXPECT_EQ(con.pending(), 1u);
  });
}

TEST_F(Reader, ClearKeysLeavesOtherSlots) {
  con.type("x");
  run([&] {
    read_key();
    set(UPPER_IN, 3);
    clear_keys();
    for (int n = 20; n <= 25; ++n) EXPECT_EQ(get(n), 0);
    for (int n = 81; n <= 86; ++n) EXPECT_EQ(getb(n), 0);
    EXPECT_EQ(getb(CLEAR_KEY), '*');
    EXPECT_EQ(get(UPPER_IN), 3);
  });
}

TEST_F(Reader, ShowKeysDisplaysTheSlots) {
  con.press(0xE1, 0x10);
  run([&] {
    set_attr(0x20);
    read_key();
    show_keys();
  });
  EXPECT_EQ(text(12, 1, 15), "IK_AL_REG=  -31");
  EXPECT_EQ(text(13, 1, 14), "IK_AH_REG=  16");
  EXPECT_EQ(text(14, 1, 10), "   KEY=  \xE1");
  EXPECT_EQ(text(17, 1, 18), " K_CODE= 0000 0000");
  EXPECT_EQ(text(18, 1, 80), std::string(80, ' '));
  EXPECT_EQ(text(19, 1, 11), "IKEY=   -31");
  EXPECT_EQ(text(22, 1, 9), "IK_CODE=0");
  EXPECT_EQ(con.attr_at(10, 1), 0x20);
}

}  // namespace
}  // namespace zem::test
