// The terminal input decoder: every form terminals send, whole and split.
#include "zem/console/terminal/decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zem/console/bios_keys.h"

namespace zem {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Feeds `bytes` and then lets a long time pass. Split: one byte per read,
// 5 ms apart, with the timer run in between (well inside the Esc wait).
std::vector<TtyEvent> decode(const std::string& bytes, bool split) {
  TtyDecoder d;
  std::vector<TtyEvent> out;
  std::uint64_t t = 1000 * kMs;
  for (unsigned char c : bytes) {
    if (split) {
      t += 5 * kMs;
      d.tick(t, out);
    }
    d.feed(c, t, out);
  }
  d.tick(t + 10'000 * kMs, out);
  EXPECT_TRUE(d.idle());
  return out;
}

// The BIOS word the PC keyboard stores for a decoded key (0: none).
std::uint16_t word(const TtyEvent& e) {
  return bios_scan_key(e.scan, e.extended, e.cp437, e.flags);
}

// The words of the keys pressed, in order (keys that store none left out).
std::vector<std::uint16_t> keys(const std::vector<TtyEvent>& ev) {
  std::vector<std::uint16_t> w;
  for (const TtyEvent& e : ev) {
    if (e.kind == TtyEvent::KeyPress && word(e) != 0) w.push_back(word(e));
  }
  return w;
}

std::string hex(const std::vector<std::uint16_t>& w) {
  std::string s;
  char buf[8];
  for (std::uint16_t x : w) {
    std::snprintf(buf, sizeof buf, "%04X ", x);
    s += buf;
  }
  return s;
}

struct Case {
  const char* bytes;
  std::size_t len;  // 0: strlen
  std::vector<std::uint16_t> words;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string b(c.bytes, c.len ? c.len : std::strlen(c.bytes));
    for (bool split : {false, true}) {
      EXPECT_EQ(hex(keys(decode(b, split))), hex(c.words))
          << "input " << ::testing::PrintToString(b)
          << (split ? " fed byte by byte" : " in one read");
    }
  }
}

TEST(TtyInput, XtermAndTmuxLegacyKeys) {
  // clang-format off
  check({
      {"\x1b[A", 0, {0x4800}}, {"\x1b[B", 0, {0x5000}}, {"\x1b[C", 0, {0x4D00}}, {"\x1b[D", 0, {0x4B00}},
      {"\x1bOA", 0, {0x4800}}, {"\x1bOD", 0, {0x4B00}},  // application cursor mode
      {"\x1b[H", 0, {0x4700}}, {"\x1b[F", 0, {0x4F00}}, {"\x1bOH", 0, {0x4700}}, {"\x1bOF", 0, {0x4F00}},
      {"\x1b[1~", 0, {0x4700}}, {"\x1b[4~", 0, {0x4F00}},  // tmux Home, End
      {"\x1b[2~", 0, {0x5200}}, {"\x1b[3~", 0, {0x5300}}, {"\x1b[5~", 0, {0x4900}}, {"\x1b[6~", 0, {0x5100}},
      {"\x1b[E", 0, {0x4C00}}, {"\x1bOE", 0, {0x4C00}},    // keypad 5
      {"\x1bOP", 0, {0x3B00}}, {"\x1bOQ", 0, {0x3C00}}, {"\x1bOR", 0, {0x3D00}}, {"\x1bOS", 0, {0x3E00}},
      {"\x1b[15~", 0, {0x3F00}}, {"\x1b[17~", 0, {0x4000}}, {"\x1b[18~", 0, {0x4100}},
      {"\x1b[19~", 0, {0x4200}}, {"\x1b[20~", 0, {0x4300}}, {"\x1b[21~", 0, {0x4400}},
      {"\x1b[23~", 0, {0x8500}}, {"\x1b[24~", 0, {0x8600}},
      {"\x1b[1;2A", 0, {0x4800}}, {"\x1b[1;5A", 0, {0x8D00}}, {"\x1b[1;3A", 0, {0x9800}},
      {"\x1b[1;6A", 0, {0x8D00}}, {"\x1b[1;5D", 0, {0x7300}}, {"\x1b[1;5H", 0, {0x7700}},
      {"\x1b[1;2P", 0, {0x5400}}, {"\x1b[1;5P", 0, {0x5E00}}, {"\x1b[1;3P", 0, {0x6800}},
      {"\x1b[1;2R", 0, {0x5600}}, {"\x1b[15;2~", 0, {0x5800}}, {"\x1b[15;5~", 0, {0x6200}},
      {"\x1b[15;3~", 0, {0x6C00}}, {"\x1b[24;5~", 0, {0x8A00}}, {"\x1b[3;5~", 0, {0x9300}},
      {"\x1b[5;2~", 0, {0x4900}}, {"\x1b[5;5~", 0, {0x8400}},
      {"\r", 0, {0x1C0D}}, {"\t", 0, {0x0F09}}, {"\x1b[Z", 0, {0x0F00}}, {"\x7f", 0, {0x0E08}},
      {"\x08", 0, {0x0E7F}}, {"\n", 0, {0x240A}}, {"\x1bOM", 0, {0x1C0D}},
      {"\x01", 0, {0x1E01}}, {"\x1a", 0, {0x2C1A}}, {"\x07", 0, {0x2207}}, {"\x00", 1, {0x0300}},
      {"\x1c", 0, {0x2B1C}}, {"\x1d", 0, {0x1B1D}}, {"\x1e", 0, {0x071E}}, {"\x1f", 0, {0x0C1F}},
      {"a", 0, {0x1E61}}, {"A", 0, {0x1E41}}, {"1", 0, {0x0231}}, {"!", 0, {0x0221}}, {" ", 0, {0x3920}},
      {"~", 0, {0x297E}}, {"Hi!", 0, {0x2348, 0x1769, 0x0221}},
      // Alt through the ESC prefix (kitty legacy, tmux, xterm once asked for it).
      {"\x1bx", 0, {0x2D00}}, {"\x1bX", 0, {0x2D00}}, {"\x1b\x18", 0, {0x2D00}}, {"\x1b\x01", 0, {0x1E00}},
      {"\x1b\x7f", 0, {0x0E00}}, {"\x1b\r", 0, {0x1C00}}, {"\x1b\t", 0, {0xA500}}, {"\x1b""1", 0, {0x7800}},
      {"\x1b""0", 0, {0x8100}}, {"\x1b-", 0, {0x8200}}, {"\x1b=", 0, {0x8300}}, {"\x1b;", 0, {0x2700}},
      {"\x1b\x1b", 0, {0x0100}}, {"\x1b\x1b[A", 0, {0x9800}},
      {"\x1b", 0, {0x011B}}, {"\x1b[", 0, {0x1A00}}, {"\x1bO", 0, {0x1800}},
      {"\x1b[\r", 0, {0x1A00, 0x1C0D}},  // ESC [ that cannot go on: Alt+[ then the byte
      // xterm modifyOtherKeys (mode 2) and its CSI u format; tmux extended keys.
      {"\x1b[27;3;120~", 0, {0x2D00}}, {"\x1b[27;5;97~", 0, {0x1E01}}, {"\x1b[27;6;65~", 0, {0x1E01}},
      {"\x1b[27;5;13~", 0, {0x1C0A}}, {"\x1b[27;2;13~", 0, {0x1C0D}}, {"\x1b[27;5;49~", 0, {}},
      {"\x1b[120;3u", 0, {0x2D00}}, {"\x1b[97;5u", 0, {0x1E01}}, {"\x1b[65;6u", 0, {0x1E01}},
      {"\x1b[13;5u", 0, {0x1C0A}}, {"\x1b[13;2u", 0, {0x1C0D}}, {"\x1b[49;5u", 0, {}},
  });
  // clang-format on
}

TEST(TtyInput, LinuxConsoleRxvtAndOlderForms) {
  // clang-format off
  check({
      {"\x1b[[A", 0, {0x3B00}}, {"\x1b[[B", 0, {0x3C00}}, {"\x1b[[C", 0, {0x3D00}},
      {"\x1b[[D", 0, {0x3E00}}, {"\x1b[[E", 0, {0x3F00}},
      {"\x1b[25~", 0, {0x5600}}, {"\x1b[26~", 0, {0x5700}}, {"\x1b[28~", 0, {0x5800}},
      {"\x1b[34~", 0, {0x5D00}}, {"\x1b[G", 0, {0x4C00}},
      {"\x1b[7~", 0, {0x4700}}, {"\x1b[8~", 0, {0x4F00}}, {"\x1b[11~", 0, {0x3B00}}, {"\x1b[14~", 0, {0x3E00}},
      {"\x1b[a", 0, {0x4800}}, {"\x1bOa", 0, {0x8D00}}, {"\x1bOd", 0, {0x7300}},
      {"\x1b[3$", 0, {0x5300}}, {"\x1b[5^", 0, {0x8400}}, {"\x1b[7^", 0, {0x7700}},
      {"\x1bO2P", 0, {0x5400}}, {"\x1bO1;5P", 0, {0x5E00}},
      {"\x1bOp", 0, {0x5230}}, {"\x1bOy", 0, {0x4939}}, {"\x1bOk", 0, {0x4E2B}},  // keypad application mode
      {"\x1bOj", 0, {0x372A}}, {"\x1bOl", 0, {0x332C}}, {"\x1bOm", 0, {0x4A2D}}, {"\x1bOn", 0, {0x532E}},
      {"\x1bOo", 0, {0x352F}}, {"\x1bOX", 0, {0x0D3D}},
  });
  // clang-format on
}

TEST(TtyInput, KittyKeyboardProtocol) {
  // clang-format off
  check({
      {"\x1b[97u", 0, {0x1E61}}, {"\x1b[97;;97u", 0, {0x1E61}}, {"\x1b[97;2;65u", 0, {0x1E41}},
      {"\x1b[97;2u", 0, {0x1E41}}, {"\x1b[97;65u", 0, {0x1E41}},  // no text: Shift or Caps Lock upper-case it
      {"\x1b[49;2u", 0, {0x0221}}, {"\x1b[32;;32u", 0, {0x3920}},
      {"\x1b[97;3u", 0, {0x1E00}}, {"\x1b[97;4u", 0, {0x1E00}}, {"\x1b[97;5u", 0, {0x1E01}},
      {"\x1b[99;5u", 0, {0x2E03}}, {"\x1b[120;3u", 0, {0x2D00}}, {"\x1b[49;3u", 0, {0x7800}},
      {"\x1b[13u", 0, {0x1C0D}}, {"\x1b[9u", 0, {0x0F09}}, {"\x1b[9;2u", 0, {0x0F00}},
      {"\x1b[127u", 0, {0x0E08}}, {"\x1b[27u", 0, {0x011B}}, {"\x1b[13;3u", 0, {0x1C00}},
      {"\x1b[P", 0, {0x3B00}}, {"\x1b[R", 0, {0x3D00}}, {"\x1b[13~", 0, {0x3D00}},
      {"\x1b[3;7~", 0, {0xA300}}, {"\x1b[57423u", 0, {0x4700}}, {"\x1b[57414u", 0, {0x1C0D}},
      {"\x1b[57399u", 0, {0x5230}}, {"\x1b[57411u", 0, {0x372A}}, {"\x1b[57427u", 0, {0x4C00}},
      // The keypad with Ctrl and ALT as the PC's: Ctrl+7, ALT+Enter, Ctrl+/, Shift+Home.
      {"\x1b[57406;5u", 0, {0x7700}}, {"\x1b[57414;3u", 0, {0xA600}}, {"\x1b[57410;5u", 0, {0x9500}},
      {"\x1b[57423;2u", 0, {0x4700}}, {"\x1b[57406;2u", 0, {0x4737}},
      {"\x1b[97;1:2u", 0, {0x1E61}},  // a repeat is a key again
      // Releases, modifier keys and other functional keys store no key.
      {"\x1b[97;1:3u", 0, {}}, {"\x1b[1;1:3P", 0, {}}, {"\x1b[15;1:3~", 0, {}}, {"\x1b[13;1:3u", 0, {}},
      {"\x1b[57443u", 0, {}}, {"\x1b[57443;3:3u", 0, {}}, {"\x1b[57358;65u", 0, {}},
      {"\x1b[57376u", 0, {}}, {"\x1b[57363u", 0, {}},
      // kitty 0.26.5 leaves out the text of non-ASCII keys.
      {"\x1b[233;u", 0, {0x0082}}, {"\x1b[233;2u", 0, {0x0090}}, {"\x1b[8364;u", 0, {}},
      {"\x1b[97:65;2u", 0, {0x1E41}},  // the shifted key given as an alternate
  });
  // clang-format on
}

TEST(TtyInput, Utf8TextAndBadUtf8) {
  // clang-format off
  check({
      {"\xc3\xa9", 0, {0x0082}},        // é
      {"\xc3\x89", 0, {0x0090}},        // É
      {"\xe2\x96\x91", 0, {0x00B0}},    // light shade
      {"\xc2\xa7", 0, {0x0015}},        // § exists only among the glyphs
      {"\xce\xb2", 0, {0x00E1}},        // β as ß
      {"\xc2\xa0", 0, {0x00FF}},        // no-break space
      {"\xe2\x82\xac", 0, {}},          // € has no byte
      {"\xe2\x98\xba", 0, {}},          // the glyph of 01 is never typed
      {"\xf0\x9f\x98\x80x", 0, {0x2D78}},
      {"\xc3" "a", 0, {0x1E61}},        // broken: dropped, the next byte still counts
      {"\xff\xfe\x80" "b", 0, {0x3062}},
      {"\xed\xa0\x80" "c", 0, {0x2E63}},  // a surrogate
      {"\xe0\x80\xaf" "d", 0, {0x2064}},  // overlong
      {"\xc0\xaf" "e", 0, {0x1265}},
      {"\x1b\xc3\xa9" "f", 0, {0x2166}},  // Alt with a non-ASCII character: none
  });
  // clang-format on
}

// A terminal in ISO 8859-1 types one byte a character; C1 bytes are none.
TEST(TtyInput, Latin1Text) {
  TtyDecoder d;
  d.set_latin1(true);
  std::vector<TtyEvent> out;
  for (unsigned char c : std::string("\xe9\xc9\xa7\xa0\x85"
                                     "a\x1b\xe9"))
    d.feed(c, 0, out);
  EXPECT_EQ(hex(keys(out)), "0082 0090 0015 00FF 1E61 ");
}

TEST(TtyInput, RepliesSgrMouseAndPasteAreNotKeys) {
  std::vector<TtyEvent> ev = decode(
      "\x1b[?11u\x1b[?62;c\x1b[?2026;2$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c\x1b[>1;4000;26c"
      "\x1b[<0;9;4M\x1b[<0;9;4m\x1b[5;10R\x1b[I\x1b[O\x1b[200~hi\x1b[201~",
      false);
  std::vector<int> kinds;
  for (const TtyEvent& e : ev) kinds.push_back(e.kind);
  ASSERT_EQ(kinds, (std::vector<int>{TtyEvent::KittyFlags, TtyEvent::DeviceAttr,
                                     TtyEvent::ModeReport, TtyEvent::DeviceAttr, TtyEvent::Pointer,
                                     TtyEvent::Pointer, TtyEvent::FocusIn, TtyEvent::FocusOut,
                                     TtyEvent::KeyPress, TtyEvent::KeyPress}));
  EXPECT_EQ(ev[0].value, 11u);
  EXPECT_EQ(ev[2].code, 2026u);
  EXPECT_EQ(ev[2].value, 2u);
  EXPECT_EQ(word(ev[8]), 0x2368);  // pasted text comes as typed
}

// SGR mouse reports: button field, column, row; M a press or a move, m a
// release. A position the screen cannot have is no cell (0 and 0); a
// report without its three numbers, or with a sign, is nothing at all.
TEST(TtyInput, SgrMouseReportsGiveTheButtonAndTheCell) {
  struct Report {
    const char* bytes;
    bool event;
    std::uint32_t code;
    bool release;
    int row, col;
  };
  const Report cases[] = {
      {"\x1b[<0;9;4M", true, 0, false, 4, 9},           {"\x1b[<2;80;25m", true, 2, true, 25, 80},
      {"\x1b[<32;81;26M", true, 32, false, 26, 81},  // beyond 80x25: a cell of a larger terminal
      {"\x1b[<64;1;1M", true, 64, false, 1, 1},         {"\x1b[<0;0;0M", true, 0, false, 0, 0},
      {"\x1b[<0;99999999999;3M", true, 0, false, 0, 0}, {"\x1b[<0;12M", false, 0, false, 0, 0},
      {"\x1b[<0;12;m", false, 0, false, 0, 0},          {"\x1b[<0;-5;3M", false, 0, false, 0, 0},
      {"\x1b[<300;5;5M", false, 0, false, 0, 0},        {"\x1b[<0;5;5;5M", false, 0, false, 0, 0},
      {"\x1b[<0;5;5", false, 0, false, 0, 0},  // cut short: dropped in time
  };
  for (const Report& c : cases) {
    for (bool split : {false, true}) {
      std::vector<TtyEvent> ev = decode(c.bytes, split);
      SCOPED_TRACE(c.bytes);
      if (!c.event) {
        EXPECT_TRUE(ev.empty());
        continue;
      }
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].kind, TtyEvent::Pointer);
      EXPECT_EQ(ev[0].code, c.code);
      EXPECT_EQ(ev[0].release, c.release);
      EXPECT_EQ(ev[0].row, c.row);
      EXPECT_EQ(ev[0].col, c.col);
    }
  }
  EXPECT_EQ(hex(keys(decode("\x1b[<0;5;5Mx\x1b[<0;5;5", false))), "2D78 ");  // keys around them
}

// Reports of the X10 mouse modes (1000 and the like, left on by an earlier
// program): CSI M and three bytes of button and position, 32 and up, past
// 127 for columns beyond 95.
TEST(TtyInput, X10MouseReportsAreNotKeys) {
  check({
      {"\x1b[M #)\x1b[M##)x", 0, {0x2D78}},  // a press and release at column 3, row 9
      {"\x1b[M\xe0\xff\x80y", 0, {0x1579}},  // a wheel far right: bytes that are no UTF-8
  });
}

TEST(TtyInput, ModifierKeysAreReportedByCodeAndType) {
  std::vector<TtyEvent> ev = decode("\x1b[57443u\x1b[57449;3:3u\x1b[57441;2:2u\x1b[97;131u", false);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, TtyEvent::ModKey);
  EXPECT_EQ(ev[0].code, kKittyLeftAlt);
  EXPECT_FALSE(ev[0].release);
  EXPECT_EQ(ev[1].code, kKittyRightAlt);
  EXPECT_TRUE(ev[1].release);
  EXPECT_TRUE(ev[2].repeat);
  // An ordinary key's modifier field: Alt held, Num Lock on.
  EXPECT_TRUE(ev[3].exact);
  EXPECT_EQ(ev[3].mods, ZEM_ALT);
  EXPECT_EQ(ev[3].locks, ZEM_NUM_LOCK);
}

TEST(TtyInput, LoneEscWaitsForItsTimeOnly) {
  TtyDecoder d(50 * kMs);
  std::vector<TtyEvent> out;
  d.feed(0x1B, 0, out);
  EXPECT_EQ(d.deadline(), 50 * kMs);
  d.tick(49 * kMs, out);
  EXPECT_TRUE(out.empty());
  d.tick(50 * kMs, out);
  EXPECT_EQ(hex(keys(out)), "011B ");
  // An ESC and a letter apart by more than the wait are two keys; within it, Alt+letter.
  out.clear();
  d.feed(0x1B, 100 * kMs, out);
  d.feed('x', 160 * kMs, out);
  d.feed(0x1B, 200 * kMs, out);
  d.feed('x', 240 * kMs, out);
  EXPECT_EQ(hex(keys(out)), "011B 2D78 2D00 ");
  // Bytes that waited unread behind the ESC (the program held the terminal
  // back) follow it at once, however late they are read; so does the rest
  // of an unfinished sequence.
  out.clear();
  d.feed(0x1B, 300 * kMs, out);
  d.resume(5000 * kMs);
  d.feed('x', 5000 * kMs, out);
  for (char c : std::string("\x1b[1;5")) d.feed(static_cast<std::uint8_t>(c), 6000 * kMs, out);
  d.resume(9000 * kMs);
  d.feed('A', 9000 * kMs, out);
  d.resume(9500 * kMs);  // nothing begun: nothing to wait for
  EXPECT_TRUE(d.idle());
  EXPECT_EQ(hex(keys(out)), "2D00 8D00 ");
}

TEST(TtyInput, UnfinishedSequenceIsDroppedAndInputGoesOn) {
  TtyDecoder d(50 * kMs, 300 * kMs);
  std::vector<TtyEvent> out;
  for (char c : std::string("\x1b[1;5")) d.feed(static_cast<std::uint8_t>(c), 0, out);
  d.tick(200 * kMs, out);  // a slow link: the rest still makes the key
  d.feed('A', 200 * kMs, out);
  EXPECT_EQ(hex(keys(out)), "8D00 ");
  out.clear();
  for (char c : std::string("\x1b[1;5")) d.feed(static_cast<std::uint8_t>(c), 1000 * kMs, out);
  d.tick(1300 * kMs, out);
  EXPECT_TRUE(d.idle());
  d.feed('A', 1300 * kMs, out);
  EXPECT_EQ(hex(keys(out)), "1E41 ");
}

TEST(TtyInput, OverlongSequencesAndFloodsNeverStick) {
  std::string longseq = "\x1b[" + std::string(1000, '1') + "A" + "q";
  EXPECT_EQ(hex(keys(decode(longseq, false))), "1071 ");
  std::string params = "\x1b[" + std::string(500, ';') + "u" + "q";
  EXPECT_EQ(hex(keys(decode(params, false))), "1071 ");

  TtyDecoder d;
  std::vector<TtyEvent> out;
  std::mt19937 rng(4);
  std::uint64_t t = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    t += rng() % 3 == 0 ? 1 * kMs : 0;
    d.feed(static_cast<std::uint8_t>(rng()), t, out);
    if (out.size() > 4096) out.clear();
  }
  d.tick(t + 10'000 * kMs, out);
  EXPECT_TRUE(d.idle());
  out.clear();
  d.feed('a', t + 10'001 * kMs, out);
  EXPECT_EQ(hex(keys(out)), "1E61 ");
}

TEST(TtyInput, EraseCharacterDecidesWhatCtrlHIs) {
  TtyDecoder d;
  d.set_erase_is_bs(true);
  std::vector<TtyEvent> out;
  d.feed(0x08, 0, out);
  EXPECT_EQ(hex(keys(out)), "0E08 ");
}

}  // namespace
}  // namespace zem
