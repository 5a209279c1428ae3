// The PC keyboard made from terminal input: key buffer, shift flags, and
// the stand-ins for ALT on terminals that never report it alone.
#include "zem/console/terminal/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

namespace zem {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

struct Kb {
  PcKeyboard pc;
  TerminalKeys kb{pc};
  std::uint64_t t = 1000 * kMs;
  explicit Kb(bool exact = false) { kb.set_exact_modifiers(exact); }
  Kb& in(const std::string& s) {
    kb.input(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), t);
    pc.settle(t);
    return *this;
  }
  Kb& wait(std::uint64_t ms) {
    t += ms * kMs;
    kb.tick(t);
    pc.settle(t);
    return *this;
  }
  std::uint8_t flags() { return pc.shift_flags(t); }
  bool avail() { return pc.key_available(t); }
  std::uint16_t read() { return pc.read_key(t); }
  // The flags once every change typed has been seen (one poll sees each).
  std::uint8_t settled() {
    std::uint8_t f = 0;
    for (int i = 0; i < 8; ++i) f = flags();
    return f;
  }
  std::uint64_t deadline() const { return std::min(kb.deadline(), pc.deadline()); }
};

TEST(TtyKeyboard, AltKeyHoldsAltUntilItIsRead) {
  Kb k;
  k.in("\x1bx");
  EXPECT_FALSE(k.avail());  // ALT goes down before the key: a shift poll sees it first
  EXPECT_EQ(k.flags(), ZEM_ALT);
  ASSERT_TRUE(k.avail());
  k.wait(50);
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.read(), 0x2D00);
  // The poll that ends the read sees ALT still down, as after a real ALT
  // key: the key was read with ALT held. The next finds it up.
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.flags(), 0);
  // A key test or a blocking read after the read lets it go unseen.
  k.in("\x1bx");
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.read(), 0x2D00);
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.flags(), 0);
}

TEST(TtyKeyboard, AltKeyNotReadLetsAltGoAfterTheHoldTime) {
  Kb k;
  k.in("\x1b"
       "f")
      .wait(2000);  // typed long before anything polls: ALT waits to be seen
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.deadline(), k.t + kAltHoldNs);
  k.wait(99);
  EXPECT_EQ(k.flags(), ZEM_ALT);
  k.wait(1);
  EXPECT_EQ(k.flags(), 0);
  EXPECT_EQ(k.read(), 0x2100);  // the key itself stays in the buffer
}

TEST(TtyKeyboard, AltKeyComesAloneToAProgramThatOnlyTestsForKeys) {
  Kb k;
  k.in("\x1bx");
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.deadline(), k.t + kAltHoldNs);
  k.wait(99);
  EXPECT_FALSE(k.avail());
  k.wait(1);
  ASSERT_TRUE(k.avail());
  EXPECT_EQ(k.flags(), 0);  // ALT went up unseen
  EXPECT_EQ(k.read(), 0x2D00);
}

TEST(TtyKeyboard, AltKeysTypedAheadNeedNoHoldTime) {
  // Each Alt+key typed before others let ALT go when the next was typed: a
  // program that only tests for keys gets them at once, not one per hold
  // time, and one that polls sees each ALT once.
  Kb k;
  k.in(
      "\x1b"
      "a\x1b"
      "b\x1b"
      "c");
  ASSERT_TRUE(k.avail());
  EXPECT_EQ(k.read(), 0x1E00);
  ASSERT_TRUE(k.avail());
  EXPECT_EQ(k.read(), 0x3000);
  EXPECT_FALSE(k.avail());  // the last: nothing typed after it, its ALT waits to be seen

  Kb p;
  p.in(
      "\x1b"
      "a\x1b"
      "b");
  EXPECT_EQ(p.flags(), ZEM_ALT);
  EXPECT_EQ(p.flags(), 0);
  ASSERT_TRUE(p.avail());
  EXPECT_EQ(p.read(), 0x1E00);
  EXPECT_EQ(p.settled(), ZEM_ALT);  // the last holds ALT until it is read
  EXPECT_EQ(p.read(), 0x3000);
  EXPECT_EQ(p.flags(), ZEM_ALT);  // and the poll that ends the read
  EXPECT_EQ(p.flags(), 0);
}

TEST(TtyKeyboard, OnlyTheKeyAtTheHeadHoldsAlt) {
  Kb k;
  k.in("a\x1bx");
  EXPECT_EQ(k.flags(), 0);
  EXPECT_EQ(k.read(), 0x1E61);
  // The poll right after a read belongs to that key, typed before ALT went
  // down; the next key test or poll finds ALT down.
  EXPECT_EQ(k.flags(), 0);
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.read(), 0x2D00);
  EXPECT_EQ(k.flags(), ZEM_ALT);  // the poll that ends the read
  EXPECT_EQ(k.flags(), 0);
}

TEST(TtyKeyboard, F10IsALoneAltPressAndRelease) {
  Kb k;
  k.in("\x1b[21~");
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.flags(), ZEM_ALT);
  k.wait(60);
  EXPECT_EQ(k.flags(), ZEM_ALT);
  k.wait(40);
  EXPECT_EQ(k.flags(), 0);
  EXPECT_FALSE(k.avail());
  // With modifiers it stays a key.
  k.in("\x1b[21;2~");
  EXPECT_EQ(k.read(), 0x5D00);
}

TEST(TtyKeyboard, KeysTypedAfterF10EndItWhenRead) {
  Kb k;
  k.in("\x1b[21~\x1b[C\r");
  EXPECT_EQ(k.flags(), ZEM_ALT);  // the bar opens...
  EXPECT_EQ(k.read(), 0x4D00);    // ...and the next keys are read with ALT up
  EXPECT_EQ(k.flags(), 0);
  EXPECT_EQ(k.read(), 0x1C0D);
}

TEST(TtyKeyboard, F10NoPollSawIsForgottenOnceALaterKeyIsRead) {
  Kb k;
  k.in("a\x1b[21~b");
  EXPECT_EQ(k.read(), 0x1E61);  // typed before F10: F10 still pending
  k.pc.reading(k.t);            // a blocking read: no poll sees the ALT
  EXPECT_EQ(k.read(), 0x3062);  // typed after it: F10 is past
  EXPECT_EQ(k.flags(), 0);
}

TEST(TtyKeyboard, KittyModifierEventsGiveExactFlags) {
  struct Case {
    const char* press;
    const char* release;
    std::uint8_t bits;
  };
  const Case cases[] = {
      {"\x1b[57443u", "\x1b[57443;3:3u", ZEM_ALT},
      {"\x1b[57449u", "\x1b[57449;3:3u", ZEM_ALT},
      {"\x1b[57441u", "\x1b[57441;2:3u", ZEM_LEFT_SHIFT},
      {"\x1b[57447u", "\x1b[57447;2:3u", ZEM_RIGHT_SHIFT},
      {"\x1b[57442u", "\x1b[57442;5:3u", ZEM_CTRL},
      {"\x1b[57448u", "\x1b[57448;5:3u", ZEM_CTRL},
      {"\x1b[57443;3u", "\x1b[57443;1:3u", ZEM_ALT},  // the newer meaning of the modifier field
      {"\x1b[57453u", "\x1b[57453;1:3u", 0},          // AltGr is no ALT
      {"\x1b[57444u", "\x1b[57444;9:3u", 0},          // Super
  };
  for (const Case& c : cases) {
    Kb k(true);
    k.in(c.press);
    // An ALT pressed alone is held back a while (it may be Alt+Tab).
    EXPECT_EQ(k.flags(), c.bits & ~ZEM_ALT) << c.press;
    k.wait(500);
    EXPECT_EQ(k.flags(), c.bits) << c.press;
    k.in(c.release);
    EXPECT_EQ(k.flags(), 0) << c.release;
    EXPECT_FALSE(k.avail());
  }
}

// Shift or Ctrl pressed while ALT is held back (it may yet be a lone ALT)
// make ALT a chord, as on the window's keyboard: ALT goes down first, and
// letting both go is no lone ALT.
TEST(TtyKeyboard, KittyShiftOrCtrlWithAltHeldBackIsAChord) {
  const char* others[][2] = {{"\x1b[57441;3u", "\x1b[57441;4:3u"}, {"\x1b[57442;3u", "\x1b[57442;7:3u"}};
  const std::uint8_t bits[] = {ZEM_LEFT_SHIFT, ZEM_CTRL};
  for (int i = 0; i < 2; ++i) {
    Kb k(true);
    k.in("\x1b[57443u");
    k.in(others[i][0]);
    EXPECT_EQ(k.flags(), ZEM_ALT) << i;  // ALT went down first
    EXPECT_EQ(k.settled(), ZEM_ALT | bits[i]) << i;
    k.in(others[i][1]);
    k.in("\x1b[57443;3:3u");
    k.wait(500);
    EXPECT_EQ(k.settled(), 0) << i;
    EXPECT_FALSE(k.avail());
  }
}

TEST(TtyKeyboard, KittyAltKeyIsExactAndNeedsNoStandIn) {
  Kb k(true);
  k.in("\x1b[57443u\x1b[120;3u");
  EXPECT_EQ(k.flags(), ZEM_ALT);
  k.in("\x1b[120;3:3u\x1b[57443;3:3u");
  // The release came after the key: it takes effect once the key is read.
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.read(), 0x2D00);
  EXPECT_EQ(k.flags(), ZEM_ALT);  // the poll that belongs to the read
  EXPECT_EQ(k.flags(), 0);
}

TEST(TtyKeyboard, KittyReleaseBehindUnreadKeysIsSeenByAProgramThatWaitsForIt) {
  Kb k(true);
  k.in("\x1b[57443u").wait(kAltAloneNs / kMs);
  EXPECT_EQ(k.flags(), ZEM_ALT);
  for (int i = 0; i < 300; ++i) k.in("\x1b[117;3:2u");  // Alt+U repeats, more than the buffer
  k.in("\x1b[117;3:3u\x1b[57443;3:3u");
  int polls = 0;
  while (k.flags() & ZEM_ALT) ASSERT_LT(++polls, 20);
  int keys = 0;
  while (k.avail()) {
    EXPECT_EQ(k.read(), 0x1600);
    ++keys;
  }
  EXPECT_EQ(keys, 300);
}

// The exact keyboard's ALT rules hold on kitty as in a window: ALT and
// keypad 1 9 7 type C5h when ALT is let go, and an ALT the focus loss lets
// go was never pressed.
TEST(TtyKeyboard, KittyAltAndKeypadDigitsAndFocusLossAsInAWindow) {
  Kb k(true);
  k.in("\x1b[57443u");
  for (const char* d : {"57400", "57408", "57406"}) {
    k.in(std::string("\x1b[") + d + ";3u\x1b[" + d + ";3:3u").wait(200);
    EXPECT_EQ(k.flags(), 0);
    EXPECT_FALSE(k.avail());
  }
  k.in("\x1b[57443;3:3u").wait(kLetGoNs / kMs);
  EXPECT_EQ(k.settled(), 0);
  ASSERT_TRUE(k.avail());
  EXPECT_EQ(k.read(), 0x00C5);
  // The keypad's digit keys are digits of the code whether the terminal
  // names them as digits or as cursor keys (Num Lock off): 6 and 5 make A.
  k.in("\x1b[57443u");
  for (const char* d : {"57418", "57427"}) k.in(std::string("\x1b[") + d + ";3u").wait(200);
  k.in("\x1b[57443;3:3u").wait(kLetGoNs / kMs);
  EXPECT_EQ(k.settled(), 0);
  ASSERT_TRUE(k.avail());
  EXPECT_EQ(k.read(), 0x0041);

  Kb f(true);
  f.in("\x1b[57443u\x1b[O").wait(500);  // ALT, then the focus goes (Alt+Tab)
  EXPECT_EQ(f.settled(), 0);
  f.in("\x1b[I\x1b[57443;3:3u").wait(500);
  EXPECT_EQ(f.settled(), 0);
  EXPECT_FALSE(f.avail());
}

TEST(TtyKeyboard, KittyFormsBeforeTheProtocolIsSetUpChangeNothing) {
  Kb k;  // legacy: the kitty flags were never pushed
  k.in("\x1b[57443u\x1b[57441u\x1b[57358u");
  EXPECT_EQ(k.flags(), 0);
  k.in("\x1b[?31u\x1b[?62;c");  // replies nobody asked for
  EXPECT_FALSE(k.kb.replies().kitty_flags);
  EXPECT_EQ(k.kb.replies().device_attrs, 0);
  k.in("x");
  EXPECT_EQ(k.read(), 0x2D78);
}

TEST(TtyKeyboard, KeysBehindChangesComeToAProgramThatNeverPolls) {
  // Shift and ALT tapped, then a key, to a program that only tests for
  // keys: the changes cannot wait for a poll that never comes.
  Kb k(true);
  k.in(
      "\x1b[57441u\x1b[57441;2:3u\x1b[57443u\x1b[57443;3:3u"
      "a");
  int tests = 0;
  while (!k.avail()) ASSERT_LT(++tests, 50) << "the key never came";
  EXPECT_EQ(k.read(), 0x1E61);
}

TEST(TtyKeyboard, KittyAltTapNoPollSawIsSeenByOne) {
  Kb k(true);
  k.in("\x1b[57443u\x1b[57443;3:3u");  // pressed and released between two polls
  k.wait(500);
  EXPECT_EQ(k.flags(), ZEM_ALT);
  EXPECT_EQ(k.flags(), 0);
}

TEST(TtyKeyboard, LockKeysToggleAndOrdinaryKeysCorrectThem) {
  Kb k(true);
  k.in("\x1b[57358u\x1b[57358;65:3u");
  EXPECT_EQ(k.settled(), ZEM_CAPS_LOCK);
  k.in("\x1b[57358;65u\x1b[57358;65:3u");
  EXPECT_EQ(k.settled(), 0);
  k.in("\x1b[57360u\x1b[57359u");
  EXPECT_EQ(k.settled(), ZEM_NUM_LOCK | ZEM_SCROLL_LOCK);
  k.in("\x1b[97;65u");  // an ordinary key says Caps Lock is on and Num Lock off
  EXPECT_EQ(k.settled(), ZEM_CAPS_LOCK | ZEM_SCROLL_LOCK);
  EXPECT_EQ(k.read(), 0x1E41);
  // A key with no modifiers held clears a modifier whose release was lost.
  k.in("\x1b[57441u");
  EXPECT_EQ(k.settled() & ZEM_LEFT_SHIFT, ZEM_LEFT_SHIFT);
  k.in("\x1b[98;65u");
  EXPECT_EQ(k.settled() & 0x0F, 0);
  // Focus lost: everything held counts as released.
  k.in("\x1b[57442u\x1b[O");
  EXPECT_EQ(k.settled() & 0x0F, 0);
}

TEST(TtyKeyboard, InsertTogglesItsFlagOnEachPress) {
  Kb k;
  k.in("\x1b[2~");
  EXPECT_EQ(k.flags(), ZEM_INSERT);
  EXPECT_EQ(k.read(), 0x5200);
  k.in("\x1b[2~");
  EXPECT_EQ(k.flags(), 0);
  Kb r(true);
  r.in("\x1b[2~\x1b[2;1:2~");  // a repeat does not toggle
  EXPECT_EQ(r.flags(), ZEM_INSERT);
}

// The keyboard makes the word and the toggle of Ins, as for a window's
// keys: the keypad's 0 the terminal names as a digit types 0 and leaves
// insert alone; Ins with Ctrl is Ins all the same.
TEST(TtyKeyboard, KeypadDigitZeroIsNoInsAndCtrlInsToggles) {
  Kb k;
  k.in("\x1bOp");  // application keypad: the 0
  EXPECT_EQ(k.flags(), 0);
  EXPECT_EQ(k.read(), 0x5230);
  k.in("\x1b[2;5~");
  EXPECT_EQ(k.flags(), ZEM_INSERT);
  EXPECT_EQ(k.read(), 0x9200);
}

TEST(TtyKeyboard, FullBufferKeepsTheRestUntilThereIsRoom) {
  Kb k;
  k.in(std::string(200, 'a') + "z");
  int n = 0;
  std::uint16_t last = 0;
  while (k.avail()) {
    last = k.read();
    ++n;
  }
  EXPECT_EQ(n, 201);
  EXPECT_EQ(last, 0x2C7A);
  // A flood that nothing reads is bounded.
  k.in(std::string(100000, 'b'));
  n = 0;
  while (k.avail()) {
    k.read();
    ++n;
  }
  EXPECT_EQ(n, static_cast<int>(PcKeyboard::kBufferKeys + PcKeyboard::kQueueEvents));
}

TEST(TtyKeyboard, KittyCtrlCRaisesWhatTheTerminalDriverWould) {
  Kb k(true);
  k.in("\x1b[99;5u");
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.kb.take_signal(), SIGINT);
  EXPECT_EQ(k.kb.take_signal(), 0);
  k.in("\x1b[122;5u");
  EXPECT_EQ(k.kb.take_signal(), SIGTSTP);
  Kb legacy;
  legacy.in("\x03");  // a byte the terminal driver let through is a key
  EXPECT_EQ(legacy.read(), 0x2E03);
  EXPECT_EQ(legacy.kb.take_signal(), 0);
}

TEST(TtyKeyboard, LoneEscComesAfterItsWait) {
  Kb k;
  k.in("\x1b");
  EXPECT_FALSE(k.avail());
  EXPECT_EQ(k.deadline(), k.t + 50 * kMs);
  k.wait(50);
  EXPECT_EQ(k.read(), 0x011B);
}

TEST(TtyKeyboard, StartUpRepliesAreCollected) {
  Kb k;
  k.kb.set_asking(true);
  k.kb.decoder().set_replies(true);
  k.in("\x1bP1$r2 q\x1b\\\x1b[?11u\x1b[?2026;2$y\x1b[?1036;1$y\x1b[?62;c");
  const TerminalKeys::Replies& r = k.kb.replies();
  EXPECT_EQ(r.cursor_style, 2);
  EXPECT_TRUE(r.kitty_flags);
  EXPECT_EQ(r.kitty_value, 11u);
  EXPECT_EQ(r.sync_mode, 2);
  EXPECT_EQ(r.meta_escape_mode, 1);
  EXPECT_EQ(r.device_attrs, 1);
  EXPECT_FALSE(k.avail());
}

// SGR mouse reports name one button at a time: the buttons held are kept
// from press to release, through the moves of a drag; the wheel is steps.
TEST(TtyKeyboard, MouseReportsBecomeThePointersState) {
  Kb k;
  k.in(
      "\x1b[<0;3;1M\x1b[<2;3;1M\x1b[<32;5;4M\x1b[<0;5;4m\x1b[<64;6;4M\x1b[<65;6;4M"
      "\x1b[<2;7;30m\x1b[<1;9;9M\x1b[<3;9;9M");
  struct Want {
    int row, col;
    std::uint8_t buttons;
    long wheel;
  };
  const Want want[] = {{0, 2, 1, 0},  {0, 2, 3, 0},   {3, 4, 3, 0}, {3, 4, 2, 0}, {3, 5, 2, 1},
                       {3, 5, 2, -1}, {-1, -1, 0, 0}, {8, 8, 4, 0}, {8, 8, 0, 0}};
  for (const Want& w : want) {
    PcKeyboard::PointerReport r;
    ASSERT_TRUE(k.pc.take_pointer(r, true));
    EXPECT_EQ(r.at.row, w.row);
    EXPECT_EQ(r.at.col, w.col);
    EXPECT_EQ(r.at.buttons, w.buttons);
    EXPECT_EQ(r.at.wheel, w.wheel);
  }
  PcKeyboard::PointerReport r;
  EXPECT_FALSE(k.pc.take_pointer(r, true));
  EXPECT_FALSE(k.avail());  // and no key
}

}  // namespace
}  // namespace zem
