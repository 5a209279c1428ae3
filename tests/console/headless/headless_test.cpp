#include <exception>
#include <fstream>
#include <limits>

#include "support/zem_test.h"

namespace zem::test {
namespace {

TEST(Headless, ScriptsKeysInOrderAndStopsWhenTheyRunOut) {
  HeadlessConsole con;
  con.type("aZ").press(Key::F1).press(Key::Up);
  std::vector<std::uint16_t> got;
  RunResult r = con.run([&] {
    for (;;) got.push_back(console().bios_read_key());
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0x1E61, 0x2C5A, 0x3B00, 0x4800}));
}

TEST(Headless, NamedKeysFollowTheHeldKeys) {
  HeadlessConsole con;
  con.hold(Shift::Alt).press_char('x').press(Key::F3).release(Shift::Alt);
  con.hold(Shift::Ctrl).press_char('c').press(Key::Left).release(Shift::Ctrl);
  con.hold(Shift::LeftShift).press(Key::F1).press(Key::Tab).release(Shift::LeftShift);
  std::vector<std::uint16_t> got;
  con.run([&] {
    for (;;) got.push_back(console().bios_read_key());
  });
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0x2D00, 0x6A00, 0x2E03, 0x7300, 0x5400, 0x0F00}));
}

// ALT wins over Shift: the shifted characters of the digit row give the
// words of their keys with ALT, and the control characters that have a key
// give that key.
TEST(Headless, CharactersTypedWithAltOrAsControlCodes) {
  HeadlessConsole con;
  con.hold(Shift::Alt).press_char('!').press_char(')').press_char('_').press_char('+');
  con.press_char('1').press_char('=').release(Shift::Alt);
  con.type("\x1c\x1d\x1e\x1f\x7f");
  std::vector<std::uint16_t> got;
  con.run([&] {
    for (;;) got.push_back(console().bios_read_key());
  });
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0x7800, 0x8100, 0x8200, 0x8300, 0x7800, 0x8300, 0x2B1C,
                                             0x1B1D, 0x071E, 0x0C1F, 0x0E7F}));
}

// <Ins> is the key: the keyboard toggles insert as it types it, once;
// <Insert> toggles the flag with no key.
TEST(Headless, InsTogglesInsertOnceAndInsertAlone) {
  HeadlessConsole con;
  ASSERT_TRUE(con.script("<Ins>x<Insert>y<Ins>"));
  std::vector<std::pair<int, int>> got;  // the key read, then insert as the next poll sees it
  con.run([&] {
    for (;;) {
      const int key = console().bios_read_key();
      got.emplace_back(key, console().bios_shift_flags() & ZEM_INSERT);
    }
  });
  EXPECT_EQ(got,
            (std::vector<std::pair<int, int>>{
                {0x5200, ZEM_INSERT}, {0x2D78, ZEM_INSERT}, {0x1579, 0}, {0x5200, ZEM_INSERT}}));
}

// <F10> is a terminal's F10, the same event: a lone ALT that stays down
// for the polls once one has seen it, until the next key is read.
TEST(Headless, F10InAScriptIsTheTerminalsLoneAlt) {
  HeadlessConsole con;
  ASSERT_TRUE(con.script("<F10>x"));
  std::vector<int> seen;
  con.run([&] {
    seen.push_back(console().bios_shift_flags());
    seen.push_back(console().bios_shift_flags());
    seen.push_back(console().bios_read_key());
    seen.push_back(console().bios_shift_flags());
  });
  EXPECT_EQ(seen, (std::vector<int>{ZEM_ALT, ZEM_ALT, 0x2D78, 0}));
}

TEST(Headless, ShiftChangesAreSeenByPollsInOrder) {
  HeadlessConsole con;
  con.hold(Shift::Alt).release(Shift::Alt).toggle(Lock::Caps);
  std::vector<int> flags;
  con.run([&] {
    for (int i = 0; i < 4; ++i) flags.push_back(console().bios_shift_flags());
  });
  EXPECT_EQ(flags, (std::vector<int>{8, 0, 64, 64}));
}

TEST(Headless, WaitsPassInVirtualTime) {
  HeadlessConsole con;
  con.wait_ms(250).type("k");
  con.run([&] {
    EXPECT_FALSE(console().bios_key_available());
    EXPECT_EQ(console().bios_read_key(), 0x256B);  // a blocking read lets the time pass
    EXPECT_GE(con.now_ms(), 250.0);
    EXPECT_LT(con.now_ms(), 251.0);
  });
}

// A wait beyond any count of nanoseconds still ends at the run's time limit
// and never lets the key behind it through early.
TEST(Headless, AnEndlessWaitEndsAtTheTimeLimit) {
  for (double ms : {1e300, std::numeric_limits<double>::infinity()}) {
    HeadlessOptions o;
    o.time_limit_ms = 1000;
    HeadlessConsole con(o);
    con.wait_ms(ms).type("k");
    bool got = false;
    RunResult r = con.run([&] {
      console().bios_read_key();
      got = true;
    });
    EXPECT_FALSE(r.exited);
    EXPECT_FALSE(got) << ms;
    EXPECT_GT(con.now_ms(), 1000.0) << ms;
  }
}

TEST(Headless, PollingWithNothingLeftEndsTheRun) {
  HeadlessConsole con;
  RunResult r = con.run([] {
    for (;;) console().bios_key_available();
  });
  EXPECT_FALSE(r.exited);
}

TEST(Headless, AKeyNeverTakenEndsTheRun) {
  HeadlessConsole con;
  con.type("x");
  RunResult r = con.run([] {
    for (;;) console().bios_shift_flags();
  });
  EXPECT_FALSE(r.exited);
}

TEST(Headless, DosReadGivesExtendedKeysInTwoParts) {
  HeadlessConsole con;
  con.press(Key::F5).type("q");
  con.run([&] {
    EXPECT_EQ(console().dos_read_key(), 0);
    EXPECT_TRUE(console().dos_key_available());
    EXPECT_EQ(console().dos_read_key(), 63);
    EXPECT_EQ(console().dos_read_key(), 'q');
  });
}

TEST(Headless, ExitIsCaughtWithItsStatus) {
  HeadlessConsole con;
  RunResult r = con.run([] { console().exit(3); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 3);
}

// An application that guards its key wait with catch (const std::exception&)
// still ends as it would on a real console: ALT X leaves with its option
// run once, and the end of the script ends the run instead of looping.
TEST(Headless, TheEndOfARunPassesAnApplicationsStdExceptionCatch) {
  struct Case {
    const char* keys;
    bool exited;
  };
  for (const Case& c : {Case{"<wait 1><Alt+x>", true}, Case{"<wait 1>ab", false}}) {
    SCOPED_TRACE(c.keys);
    static int runs, swallowed;
    runs = swallowed = 0;
    HeadlessConsole con;
    ASSERT_TRUE(con.script(c.keys));
    RunResult r = con.run([] {
      zem_initalize();
      group("File");
      option("Wait");
      funct([] {
        if (++runs > 3) throw ScriptEnd{};  // the fault again: stop it
        for (;;) {
          try {
            wait_key();
          } catch (const std::exception&) {
            if (++swallowed > 3) return;  // the fault: the run would never end
          }
        }
      });
      default_opt();
      option_loop();
    });
    EXPECT_EQ(swallowed, 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Headless, StandardOutputLandsAtTheCursorLikeDos) {
  HeadlessOptions o;
  o.screen_attr = 0x1E;
  HeadlessConsole con(o);
  con.run([] {
    console().set_cursor(2, 78);
    const char text[] = "ab\rc\nd\be\a";
    console().write_stdout(text, sizeof text - 1);
  });
  EXPECT_EQ(con.char_at(3, 79), 'a');
  EXPECT_EQ(con.char_at(3, 80), 'b');   // then the line wraps
  EXPECT_EQ(con.char_at(4, 1), 'c');    // '\r' and 'c' at the start of the new line
  EXPECT_EQ(con.char_at(5, 1), 'e');    // '\n' to the next line start; 'd', '\b', 'e'
  EXPECT_EQ(con.attr_at(3, 79), 0x1E);  // cells keep their attributes
  EXPECT_EQ(con.cursor_row(), 4);
  EXPECT_EQ(con.cursor_col(), 1);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.output(), "ab\rc\nd\be\a");
}

TEST(Headless, OutputPastTheLastRowScrolls) {
  HeadlessConsole con;
  con.run([] {
    console().set_cursor(0, 0);
    console().write_stdout("top", 3);
    console().set_cursor(24, 0);
    console().write_stdout("last\nnext", 9);
  });
  EXPECT_EQ(con.row_text(1).substr(0, 3), "   ");
  EXPECT_EQ(con.row_text(24).substr(0, 4), "last");
  EXPECT_EQ(con.row_text(25).substr(0, 4), "next");
}

TEST(Headless, RedirectedOutputLeavesTheScreen) {
  HeadlessOptions o;
  o.stdout_redirected = true;
  HeadlessConsole con(o);
  con.run([] { console().write_stdout("ab", 2); });
  EXPECT_EQ(con.char_at(1, 1), ' ');
  EXPECT_EQ(con.output(), "ab");
}

struct Notation {
  const char* script;
  std::vector<std::uint16_t> keys;
};

// The case's name in the test list: the script, its bytes from 80h on in
// hex.
void PrintTo(const Notation& n, std::ostream* os) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char* p = n.script; *p != 0; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80)
      *os << *p;
    else
      *os << "\\x" << kHex[b >> 4] << kHex[b & 15];
  }
}

class Scripts : public ::testing::TestWithParam<Notation> {};

TEST_P(Scripts, ParseToKeys) {
  HeadlessConsole con;
  ASSERT_TRUE(con.script(GetParam().script));
  std::vector<std::uint16_t> got;
  con.run([&] {
    for (;;) got.push_back(console().bios_read_key());
  });
  EXPECT_EQ(got, GetParam().keys) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Notations, Scripts,
    ::testing::Values(Notation{"ab", {0x1E61, 0x3062}},
                      Notation{"<Enter><Esc><0x4400><<", {0x1C0D, 0x011B, 0x4400, 0x333C}},
                      Notation{"<Shift+F10>", {0x5D00}},
                      Notation{"<Alt+x><Ctrl+a><Shift+F2>", {0x2D00, 0x1E01, 0x5500}},
                      Notation{"<hold Alt>f<release Alt>g", {0x2100, 0x2267}},
                      Notation{"<wait 100><0x4800><Down>", {0x4800, 0x5000}},
                      Notation{"<Alt>z", {0x2C7A}},
                      // Text in UTF-8: each character as its byte of code
                      // page 437; a byte that starts no character stays one.
                      Notation{"\xC3\xA9\xC2\xA3\xE2\x96\x91", {0x0082, 0x009C, 0x00B0}},
                      Notation{"\x81\xC3", {0x0081, 0x00C3}}));

TEST(Headless, MalformedScriptsAreRefused) {
  HeadlessConsole con;
  std::string why;
  for (const char* bad :
       {"<Enter", "<Nope>", "<wait x>", "<Hyper+a>", "<wait inf>", "<wait nan>",
        "\xE2\x82\xAC" /* a euro sign: no key types it */, "\xE2\x98\xBA" /* a smiling face */}) {
    EXPECT_FALSE(con.script(bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(con.pending(), 0u);
}

TEST(Headless, DumpShowsGlyphsAndColourMaps) {
  HeadlessConsole con;
  con.run([] {
    Cell* s = console().screen();
    s[0] = 0x4EDA;  // ┌ yellow on red
    s[1] = 0x0001;  // ☺ black on black
  });
  std::string d = con.dump();
  EXPECT_EQ(d.substr(0, 7 + 3 + 3), "screen\n\u250C\u263A");
  std::size_t fg = d.find("foreground\n");
  ASSERT_NE(fg, std::string::npos);
  EXPECT_EQ(d.substr(fg + 11, 3), "E07");
  std::size_t bg = d.find("background\n");
  EXPECT_EQ(d.substr(bg + 11, 3), "400");
  EXPECT_NE(d.find("cursor 1 1\n"), std::string::npos);
}

}  // namespace
}  // namespace zem::test
