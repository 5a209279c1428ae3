// The PC keyboard fed by an exact keyboard (a window, a browser): key
// presses and releases by scan code give the BIOS words and shift flags.
#include "zem/console/keyboard.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "zem/console/keyboard_rules.h"
#include "zem/keys.h"

namespace zem {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

struct Ev {
  char what;  // 'p' press, 'r' release
  std::uint8_t scan;
  bool ext;
  int cp437;
};

struct Case {
  const char* name;
  std::vector<Ev> events;
  std::vector<std::uint16_t> words;  // what reads give, in order
  std::uint8_t flags;                // the held-key bits once the keys have been held a while
};

// Test listings show a case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExactKeyboard : public ::testing::TestWithParam<Case> {};

TEST_P(ExactKeyboard, GivesTheBiosWordsAndFlags) {
  const Case& c = GetParam();
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  for (const Ev& e : c.events) {
    t += kMs;
    if (e.what == 'p')
      kb.press(e.scan, e.ext, e.cp437, t);
    else
      kb.release(e.scan, e.ext, t);
  }
  std::vector<std::uint16_t> got;
  for (int i = 0; i < 32; ++i) {
    t += kMs;
    kb.settle(t);
    kb.shift_flags(t);
    if (kb.key_available(t)) got.push_back(kb.read_key(t));
  }
  EXPECT_EQ(got, c.words);
  t += kAltAloneNs;  // an ALT held alone counts from then on
  kb.settle(t);
  std::uint8_t f = 0;
  for (int i = 0; i < 8; ++i) f = kb.shift_flags(t);  // each change seen in turn
  EXPECT_EQ(f & 0x0F, c.flags);
}

constexpr std::uint8_t A = ZEM_SCAN_A, X = ZEM_SCAN_X;
const Case kCases[] = {
    {"Letter", {{'p', A, false, 'a'}, {'r', A, false, -1}}, {0x1E61}, 0},
    {"UsLayoutWhenTheDesktopGivesNone", {{'p', A, false, -1}}, {0x1E61}, 0},
    {"LeftShiftLetter",
     {{'p', ZEM_SCAN_LEFT_SHIFT, false, -1}, {'p', A, false, 'A'}},
     {0x1E41},
     ZEM_LEFT_SHIFT},
    {"RightShiftHeld", {{'p', ZEM_SCAN_RIGHT_SHIFT, false, -1}}, {}, ZEM_RIGHT_SHIFT},
    {"AltX", {{'p', ZEM_SCAN_ALT, false, -1}, {'p', X, false, 'x'}}, {0x2D00}, ZEM_ALT},
    {"RightAltIsAltToo", {{'p', ZEM_SCAN_ALT, true, -1}}, {}, ZEM_ALT},
    {"LoneAltPressedAndReleased",
     {{'p', ZEM_SCAN_ALT, false, -1}, {'r', ZEM_SCAN_ALT, false, -1}},
     {},
     0},
    {"CtrlLetter", {{'p', ZEM_SCAN_CTRL, false, -1}, {'p', A, false, 'a'}}, {0x1E01}, ZEM_CTRL},
    {"F10", {{'p', ZEM_SCAN_F10, false, -1}}, {0x4400}, 0},
    {"GreyUp", {{'p', ZEM_SCAN_UP, true, -1}}, {0x4800}, 0},
    {"KeypadEightWithNumLock",
     {{'p', ZEM_SCAN_NUM_LOCK, false, -1},
      {'r', ZEM_SCAN_NUM_LOCK, false, -1},
      {'p', ZEM_SCAN_UP, false, -1}},
     {0x4838},
     0},
    {"LayoutCharacterAboveAscii", {{'p', 0x1A, false, 0x82}}, {0x0082}, 0},  // é
    {"TextWithNoKeyOfItsOwn", {{'p', 0, false, 0x81}, {'r', 0, false, -1}}, {0x0081}, 0},
    {"RepeatIsAnotherPress", {{'p', A, false, 'a'}, {'p', A, false, 'a'}}, {0x1E61, 0x1E61}, 0},
};

INSTANTIATE_TEST_SUITE_P(Presses, ExactKeyboard, ::testing::ValuesIn(kCases));

TEST(ExactKeyboardFocus, ReleaseAllLeavesNothingHeld) {
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  kb.press(ZEM_SCAN_LEFT_SHIFT, false, -1, t);
  kb.press(ZEM_SCAN_CTRL, true, -1, t + kMs);
  kb.press(ZEM_SCAN_ALT, false, -1, t + 2 * kMs);
  kb.release_all(t + 3 * kMs);
  std::uint8_t f = 0;
  for (int i = 0; i < 8; ++i) {
    kb.settle(t + (4 + i) * kMs);
    f = kb.shift_flags(t + (4 + i) * kMs);
  }
  EXPECT_EQ(f & 0x0F, 0);
}

// A program's key wait over an exact keyboard: every poll sees the flags,
// every key available is read. What each poll saw of ALT, and the keys.
struct Seen {
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  bool alt_seen = false;
  std::vector<std::uint16_t> words;
  void polls(int n) {
    for (int i = 0; i < n; ++i) {
      t += kMs;
      kb.settle(t);
      if (kb.shift_flags(t) & ZEM_ALT) alt_seen = true;
      if (kb.key_available(t)) words.push_back(kb.read_key(t));
    }
  }
  Seen& p(std::uint8_t scan, bool ext = false) {
    kb.press(scan, ext, -1, t += kMs);
    polls(2);
    return *this;
  }
  Seen& r(std::uint8_t scan, bool ext = false) {
    kb.release(scan, ext, t += kMs);
    polls(2);
    return *this;
  }
  Seen& key(std::uint8_t scan) { return p(scan).r(scan); }
};

// Polls (a ms apart) after which an ALT let go has counted.
constexpr int kLetGo = int(kLetGoNs / kMs) + 8;

constexpr std::uint8_t kAltKey = ZEM_SCAN_ALT, kKp1 = 0x4F, kKp9 = 0x49, kKp7 = 0x47, kKp2 = 0x50,
                       kKp5 = 0x4C, kKp6 = 0x4D, kKp3 = 0x51, kKp0 = 0x52;

TEST(ExactKeyboardAlt, KeypadDigitsTypeTheirCharacterWhenAltIsLetGo) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> digits;
    std::vector<std::uint16_t> words;
  };
  const Case cases[] = {
      {"197: the cross of the box lines", {kKp1, kKp9, kKp7}, {0x00C5}},
      {"300 is 44 modulo 256", {kKp3, kKp0, kKp0}, {0x002C}},
      {"256 is 0: nothing", {kKp2, kKp5, kKp6}, {}},
      {"one digit", {kKp7}, {0x0007}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen s;
    s.p(kAltKey);
    for (std::uint8_t d : c.digits) {
      s.key(d);
      s.polls(100);  // slower than a chord: the ALT still waits for the digits
    }
    EXPECT_TRUE(s.words.empty());  // nothing while typing
    s.r(kAltKey).polls(kLetGo);
    EXPECT_EQ(s.words, c.words);
    EXPECT_FALSE(s.alt_seen);  // no lone ALT: the option bar stays shut
  }
  // With ALT held long enough to count, the digits still make the character.
  Seen held;
  held.p(kAltKey).polls(400);
  EXPECT_TRUE(held.alt_seen);
  held.key(kKp1).key(kKp9).key(kKp7).r(kAltKey).polls(kLetGo);
  EXPECT_EQ(held.words, (std::vector<std::uint16_t>{0x00C5}));
  // Num Lock pressed between the digits (as a desktop tool does to reach
  // them) neither ends the code nor makes ALT a chord.
  Seen locks;
  locks.p(kAltKey).key(ZEM_SCAN_NUM_LOCK).key(kKp1).key(ZEM_SCAN_NUM_LOCK).key(kKp9);
  locks.key(ZEM_SCAN_NUM_LOCK).key(kKp7).r(kAltKey).polls(kLetGo);
  EXPECT_EQ(locks.words, (std::vector<std::uint16_t>{0x00C5}));
  EXPECT_FALSE(locks.alt_seen);
  // Ctrl+Alt with the keypad is no character; the grey keys are no digits.
  Seen ctrl;
  ctrl.p(ZEM_SCAN_CTRL).p(kAltKey).key(kKp1).r(kAltKey).polls(kLetGo);
  EXPECT_TRUE(ctrl.words.empty());
  Seen grey;
  grey.p(kAltKey).p(kKp1, true).r(kKp1, true).r(kAltKey).polls(kLetGo);
  EXPECT_EQ(grey.words, (std::vector<std::uint16_t>{0x9F00}));  // Alt+End
}

TEST(ExactKeyboardAlt, ALoneAltIsSeenAndLetGoAndHeldCountsAfterAWhile) {
  Seen tap;
  tap.p(kAltKey).r(kAltKey).polls(kLetGo);
  EXPECT_TRUE(tap.alt_seen);  // pressed and released: the option bar opens
  tap.alt_seen = false;
  tap.polls(8);
  EXPECT_FALSE(tap.alt_seen);

  Seen held;
  held.p(kAltKey);
  EXPECT_EQ(held.kb.deadline(), held.t - 2 * kMs + kAltAloneNs);  // a sleeping wait wakes then
  held.polls(int(kAltAloneNs / kMs) - 4);
  EXPECT_FALSE(held.alt_seen);
  held.polls(4);
  EXPECT_TRUE(held.alt_seen);

  Seen letter;  // ALT and a letter: ALT goes down before the key, at once
  letter.p(kAltKey).p(ZEM_SCAN_X).r(ZEM_SCAN_X).r(kAltKey);
  EXPECT_TRUE(letter.alt_seen);
  EXPECT_EQ(letter.words, (std::vector<std::uint16_t>{0x2D00}));
}

TEST(ExactKeyboardAlt, KeysReleasedByTheFocusLossAreNoKeysLetGo) {
  Seen chord;  // Alt+Tab: the desktop takes the Tab and the focus
  chord.p(kAltKey);
  chord.kb.release_all(chord.t += kMs);
  chord.polls(400);
  EXPECT_FALSE(chord.alt_seen);
  EXPECT_TRUE(chord.words.empty());

  // The window system lets the keys go just before it takes the focus:
  // those releases are none of the user's either.
  for (bool with_digits : {false, true}) {
    Seen reset;
    reset.p(kAltKey);
    if (with_digits) reset.key(kKp1).key(kKp9).key(kKp7);
    reset.kb.release(kAltKey, false, reset.t += kMs);
    reset.kb.release_all(reset.t += kMs);
    reset.polls(400);
    EXPECT_FALSE(reset.alt_seen) << with_digits;
    EXPECT_TRUE(reset.words.empty()) << with_digits;
  }

  Seen digits;  // ALT and keypad digits, then the focus goes
  digits.p(kAltKey).key(kKp1).key(kKp9).key(kKp7);
  digits.kb.release_all(digits.t += kMs);
  digits.r(kAltKey).polls(400);
  EXPECT_FALSE(digits.alt_seen);
  EXPECT_TRUE(digits.words.empty());
}

// A program may poll the flags several times between two reads of keys
// typed ahead (its own waits, a redraw that looks at Shift): the change
// typed after the keys still takes effect only once they are read. One
// that polls on past keys it never reads gets the change all the same.
TEST(TypedOrder, PollsBetweenReadsKeepTheOrderAndPollsPastTheKeysGetTheChange) {
  for (int polls : {1, 3, 8}) {
    SCOPED_TRACE(polls);
    PcKeyboard kb;
    std::uint64_t t = 1000 * kMs;
    for (char c : std::string("abc")) kb.type_key(static_cast<std::uint16_t>(0x1E00 | c), false, t);
    kb.type_held(ZEM_ALT, ZEM_ALT, t);
    std::string read;
    while (read.size() < 3) {
      for (int i = 0; i < polls; ++i) EXPECT_EQ(kb.shift_flags(t += kMs) & ZEM_ALT, 0) << read;
      ASSERT_TRUE(kb.key_available(t));
      read += static_cast<char>(kb.read_key(t) & 0xFF);
    }
    EXPECT_EQ(read, "abc");
    std::uint8_t f = 0;
    for (int i = 0; i < 4; ++i) f = kb.shift_flags(t += kMs);
    EXPECT_EQ(f & ZEM_ALT, ZEM_ALT);
  }
  PcKeyboard kb;  // keys it never reads: the polls pass them by
  std::uint64_t t = 1000 * kMs;
  kb.type_key(0x1E61, false, t);
  kb.type_held(ZEM_ALT, ZEM_ALT, t);
  int polls = 0;
  while ((kb.shift_flags(t += kMs) & ZEM_ALT) == 0) ASSERT_LT(++polls, 64);
  EXPECT_TRUE(kb.keys_waiting());
}

// The table of the keyboard's rules stays one machine per state, and no row
// is hidden behind an earlier one that always applies.
TEST(KeyboardRules, EachStateBelongsToOneMachineAndEveryRowCanBeTaken) {
  std::map<kb::State, kb::Machine> owner;
  for (const kb::Rule& r : kb::kRules) {
    for (kb::State st : {r.from, r.to}) {
      auto it = owner.emplace(st, r.machine).first;
      EXPECT_EQ(it->second, r.machine) << r.why;
    }
  }
  for (std::size_t i = 0; i < std::size(kb::kRules); ++i) {
    for (std::size_t j = i + 1; j < std::size(kb::kRules); ++j) {
      const kb::Rule &a = kb::kRules[i], &b = kb::kRules[j];
      EXPECT_FALSE(a.machine == b.machine && a.from == b.from && a.on == b.on &&
                   a.when == kb::When::Always)
          << "never taken: " << b.why;
    }
  }
}

// A flood nobody reads fills the queue: a release typed then takes effect
// at once, and the press typed before it, still waiting in the queue, must
// not take effect after it and leave the key held for good.
TEST(ExactKeyboardFlood, ReleaseAtAFullQueueIsNotUndoneByThePressBeforeIt) {
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  auto tap_a = [&] {
    kb.press(A, false, 'a', t);
    kb.release(A, false, t);
  };
  for (std::size_t i = 0; i < PcKeyboard::kBufferKeys; ++i) tap_a();
  kb.press(ZEM_SCAN_ALT, true, -1, t);  // waits behind the full buffer
  for (std::size_t i = 0; i < PcKeyboard::kQueueEvents; ++i) tap_a();
  kb.release(ZEM_SCAN_ALT, true, t);  // the queue is full
  int reads = 0;
  for (int i = 0; i < 20000 && (kb.pending() > 0 || i < 8); ++i) {
    t += kMs;
    kb.shift_flags(t);
    if (kb.key_available(t) && kb.read_key(t) != 0) ++reads;
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(kb.shift_flags(t) & ZEM_ALT, 0);
  EXPECT_TRUE(kb.take_lost());  // the keys lost beeped, once
  EXPECT_FALSE(kb.take_lost());
}

// A program that polls the flags past the keys it leaves unread waits for a
// change, not for the keys: ALT let go behind more keys than the keyboard
// takes ahead still reaches it, the transport feeding as the keyboard has
// room, and none of the keys is lost.
TEST(ExactKeyboardFlood, ReleaseBehindAFloodReachesAProgramPollingPastTheKeys) {
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  kb.type_held(ZEM_ALT, ZEM_ALT, t);
  kb.shift_flags(t);
  const int keys = static_cast<int>(2 * PcKeyboard::kQueueEvents);
  int typed = 0;
  bool released = false;
  for (int i = 0; i < 100000 && (kb.shift_flags(t) & ZEM_ALT); ++i) {
    t += kMs / 10;
    while (kb.has_room() && !released) {
      if (typed < keys) {
        kb.type_key(0x1E61, false, t);
        ++typed;
      } else {
        kb.type_held(ZEM_ALT, 0, t);
        released = true;
      }
    }
  }
  ASSERT_TRUE(released);
  EXPECT_EQ(kb.shift_flags(t) & ZEM_ALT, 0);
  int reads = 0;
  while (kb.key_available(t) && kb.read_key(t) != 0) {
    ++reads;
    t += kMs / 10;
  }
  EXPECT_EQ(reads, keys);
  EXPECT_FALSE(kb.take_lost());
}

// Pointer reports wait in order behind the keys typed before them, and in
// bounded room: a flood of moves no program reads keeps the press and the
// release after it, where they were.
TEST(PcKeyboardPointer, ReportsWaitBehindEarlierKeysInBoundedRoom) {
  PcKeyboard kb;
  PcKeyboard::PointerReport r;
  kb.type_key(0x1E61, false, 0);  // a
  kb.pointer(0, 2, 1, 0, 0);      // a press typed after it
  kb.settle(0);
  EXPECT_FALSE(kb.take_pointer(r, true));  // the key first
  ASSERT_TRUE(kb.key_available(0));
  EXPECT_EQ(kb.read_key(0), 0x1E61);
  ASSERT_TRUE(kb.take_pointer(r, true));
  EXPECT_EQ(r.at.buttons, 1);
  EXPECT_FALSE(r.stale);

  for (int i = 0; i < 1000; ++i) kb.pointer(i % 25, i % 80, 1, 0, 0);
  kb.pointer(7, 9, 0, 0, 0);    // the release
  kb.pointer(30, 90, 1, 0, 0);  // a press beside the screen
  std::vector<PcKeyboard::PointerReport> got;
  while (kb.take_pointer(r, true)) got.push_back(r);
  ASSERT_LE(got.size(), PcKeyboard::kPointerReports);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].at.buttons, 0);
  EXPECT_EQ(got[got.size() - 2].at.row, 7);
  EXPECT_EQ(got.back().at.buttons, 1);
  EXPECT_EQ(got.back().at.row, -1);
  EXPECT_EQ(got.back().at.col, -1);

  kb.type_key(0x1E61, false, 0);
  kb.pointer(1, 1, 0, 1, 0);
  kb.type_key(0x3062, false, 0);  // b, after it
  kb.settle(0);
  kb.read_key(0);
  kb.read_key(0);  // both keys read past it: the report is stale
  ASSERT_TRUE(kb.take_pointer(r, true));
  EXPECT_TRUE(r.stale);
  EXPECT_EQ(r.at.wheel, 1);
}

// A terminal's key report tells the whole keyboard's modifiers: the side
// held stays the one held (else letting it go would leave the other held),
// a modifier no key holds goes down on its left, one not told goes up on
// both sides; Num and Caps Lock become as told, Scroll Lock stays.
TEST(PcKeyboardReports, ModifiersPutRightTheHeldKeysAndLocks) {
  struct Case {
    const char* name;
    std::uint8_t held;  // by side, before the report
    std::uint8_t told;
    std::uint8_t let_go;  // by side, after it
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"right Shift stays the one held", ZEM_RIGHT_SHIFT, ZEM_LEFT_SHIFT, 0, ZEM_RIGHT_SHIFT},
      {"right Ctrl stays: letting it go leaves none", kHeldRightCtrl, ZEM_CTRL, kHeldRightCtrl, 0},
      {"none held: the left keys go down", 0, ZEM_CTRL | ZEM_ALT, 0, ZEM_CTRL | ZEM_ALT},
      {"not told: up on both sides", ZEM_LEFT_SHIFT | kHeldRightAlt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcKeyboard kb;
    std::uint64_t t = 1000 * kMs;
    auto settled = [&] {
      std::uint8_t f = 0;
      for (int i = 0; i < 8; ++i) f = kb.shift_flags(t += kMs);
      return f;
    };
    kb.hold(0xFF, c.held, t);
    settled();
    kb.modifiers(c.told, t);
    kb.hold(c.let_go, 0, t);
    EXPECT_EQ(settled(), c.flags);
  }
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  kb.toggle(ZEM_SCROLL_LOCK | ZEM_NUM_LOCK, t);
  kb.modifiers(ZEM_CAPS_LOCK, t);
  std::uint8_t f = 0;
  for (int i = 0; i < 8; ++i) f = kb.shift_flags(t += kMs);
  EXPECT_EQ(f, ZEM_SCROLL_LOCK | ZEM_CAPS_LOCK);
}

// ALT X found in input a back end still holds back goes ahead of the keys
// waiting. A program polling the flags past unread keys makes the keyboard
// take more than few of them (it has room): a key that must act at once
// asks whether few wait, or it would wait behind them all.
TEST(TypedOrder, AKeyTypedAheadPassesTheKeysTheKeyboardTakesPastFew) {
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  for (int i = 0; i < 100000 && !(kb.has_room() && kb.pending() > PcKeyboard::kTypedAhead); ++i) {
    kb.shift_flags(t += kMs / 10);
    if (kb.has_room()) kb.type_key(0x1E61, false, t);
  }
  ASSERT_TRUE(kb.has_room());
  ASSERT_GT(kb.pending(), PcKeyboard::kTypedAhead);
  EXPECT_FALSE(kb.few_waiting());
  kb.stroke_ahead(X, false, -1, ZEM_ALT, t);
  std::size_t reads = 0;
  std::uint16_t w = 0;
  while (w != ZEM_KEY_ALT_X && kb.key_available(t += kMs)) {
    w = kb.read_key(t);
    ++reads;
  }
  EXPECT_EQ(w, ZEM_KEY_ALT_X);
  EXPECT_LE(reads, PcKeyboard::kBufferKeys + 1);  // behind what the BIOS buffer held only
  EXPECT_EQ(kb.shift_flags(t) & ZEM_ALT, 0);      // no stand-in ALT came with it
}

}  // namespace
}  // namespace zem
