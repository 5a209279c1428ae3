// The keypad of an exact keyboard (a window, a browser), key by key, with
// Num Lock off and on, Shift, Ctrl and Alt: the BIOS words of the PC/AT.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zem/console/keyboard.h"
#include "zem/keys.h"

namespace zem {
namespace {

// Presses one key at a time on a fresh PcKeyboard, in time the test makes up, and compares the
// words read back with what is expected. A table gives each key's word under every mix of locks
// and modifiers, and one test runs each row through eight such mixes. Two further tests cover the
// Insert state, which shows in the shift flags as well as in a word, and Print Screen, which
// shares its scan code with the keypad's star.
constexpr std::uint64_t kMs = 1'000'000;

// What the PC reads after the key is pressed with `mods` held (scan codes
// of the modifier keys) and the locks `locks`: every word, in order.
std::vector<std::uint16_t> words_of(std::uint8_t scan, bool ext, std::uint8_t locks,
                                    std::vector<std::uint8_t> mods) {
  // A new keyboard for each call, so no lock, held key or unread word carries over from one case
  // to the next. The clock only moves forward, a millisecond for each event.
  PcKeyboard kb;
  std::uint64_t t = 1000 * kMs;
  kb.set_locks(locks, t);
  // The modifiers are never released, so they are still down while the words are read. The -1
  // gives no character, which leaves the word to come from scan code, locks and modifiers.
  for (std::uint8_t m : mods) kb.press(m, false, -1, t += kMs);
  kb.press(scan, ext, -1, t += kMs);
  kb.release(scan, ext, t += kMs);
  std::vector<std::uint16_t> got;
  // Goes on after the first word, so that a stray second one ends up in the result and fails the
  // comparison.
  for (int i = 0; i < 16; ++i) {
    t += kMs;
    kb.shift_flags(t);
    if (kb.key_available(t)) got.push_back(kb.read_key(t));
  }
  return got;
}

struct Row {
  const char* name;
  std::uint8_t scan;
  bool ext;
  // Num Lock off; with Shift; Num Lock on; on with Shift; Ctrl; Alt (0: none).
  std::uint16_t off, off_shift, on, on_shift, ctrl, alt;
};

// On the digit keys Shift and Num Lock cancel out: 7 gives 4737h (scan code 47h, character 37h)
// with either one, and 4700h with both or neither.
const Row kKeypad[] = {
    {"keypad 7 Home", 0x47, false, 0x4700, 0x4737, 0x4737, 0x4700, 0x7700, 0},
    {"keypad 8 Up", 0x48, false, 0x4800, 0x4838, 0x4838, 0x4800, 0x8D00, 0},
    {"keypad 9 PgUp", 0x49, false, 0x4900, 0x4939, 0x4939, 0x4900, 0x8400, 0},
    {"keypad 4 Left", 0x4B, false, 0x4B00, 0x4B34, 0x4B34, 0x4B00, 0x7300, 0},
    {"keypad 5", 0x4C, false, 0x4C00, 0x4C35, 0x4C35, 0x4C00, 0x8F00, 0},
    {"keypad 6 Right", 0x4D, false, 0x4D00, 0x4D36, 0x4D36, 0x4D00, 0x7400, 0},
    {"keypad 1 End", 0x4F, false, 0x4F00, 0x4F31, 0x4F31, 0x4F00, 0x7500, 0},
    {"keypad 2 Down", 0x50, false, 0x5000, 0x5032, 0x5032, 0x5000, 0x9100, 0},
    {"keypad 3 PgDn", 0x51, false, 0x5100, 0x5133, 0x5133, 0x5100, 0x7600, 0},
    {"keypad 0 Ins", 0x52, false, 0x5200, 0x5230, 0x5230, 0x5200, 0x9200, 0},
    {"keypad . Del", 0x53, false, 0x5300, 0x532E, 0x532E, 0x5300, 0x9300, 0},
    {"keypad *", 0x37, false, 0x372A, 0x372A, 0x372A, 0x372A, 0x9600, 0x3700},
    {"keypad -", 0x4A, false, 0x4A2D, 0x4A2D, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {"keypad +", 0x4E, false, 0x4E2B, 0x4E2B, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {"keypad /", 0x35, true, 0x352F, 0x352F, 0x352F, 0x352F, 0x9500, 0xA400},
    {"keypad Enter", 0x1C, true, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
    // The grey keys beside it ignore Num Lock and Shift.
    {"grey Home", 0x47, true, 0x4700, 0x4700, 0x4700, 0x4700, 0x7700, 0x9700},
    {"grey Up", 0x48, true, 0x4800, 0x4800, 0x4800, 0x4800, 0x8D00, 0x9800},
    {"grey PgDn", 0x51, true, 0x5100, 0x5100, 0x5100, 0x5100, 0x7600, 0xA100},
    {"grey Del", 0x53, true, 0x5300, 0x5300, 0x5300, 0x5300, 0x9300, 0xA300},
};

// Words are compared as text so that a failure prints them in hex: 4737h becomes " 4737", and an
// empty list " (none)".
std::string hex(const std::vector<std::uint16_t>& words) {
  std::string s;
  for (std::uint16_t w : words) {
    char b[8];
    std::snprintf(b, sizeof b, " %04X", w);
    s += b;
  }
  return s.empty() ? " (none)" : s;
}

TEST(Keypad, GivesThePcAtBiosWords) {
  constexpr std::uint8_t kShift = ZEM_SCAN_LEFT_SHIFT, kCtrl = ZEM_SCAN_CTRL, kAlt = ZEM_SCAN_ALT;
  for (const Row& r : kKeypad) {
    SCOPED_TRACE(r.name);
    struct Column {
      const char* name;
      std::uint8_t locks;
      std::vector<std::uint8_t> mods;
      std::uint16_t want;
    };
    // Ctrl must give the same word whatever Num Lock says, and with Ctrl and Alt both down the
    // word is Alt's.
    const Column columns[] = {
        {"Num Lock off", 0, {}, r.off},
        {"Shift", 0, {kShift}, r.off_shift},
        {"Num Lock on", ZEM_NUM_LOCK, {}, r.on},
        {"Num Lock on, Shift", ZEM_NUM_LOCK, {kShift}, r.on_shift},
        {"Ctrl", 0, {kCtrl}, r.ctrl},
        {"Ctrl, Num Lock on", ZEM_NUM_LOCK, {kCtrl}, r.ctrl},
        {"Alt", 0, {kAlt}, r.alt},
        {"Ctrl+Alt", ZEM_NUM_LOCK, {kCtrl, kAlt}, r.alt},
    };
    for (const Column& c : columns) {
      // A 0 in the table turns into an empty list: the key must store nothing, not a word of
      // 0000h.
      const auto want = c.want ? std::vector<std::uint16_t>{c.want} : std::vector<std::uint16_t>{};
      EXPECT_EQ(hex(words_of(r.scan, r.ext, c.locks, c.mods)), hex(want)) << c.name;
    }
  }
}

TEST(Keypad, InsertTogglesWhereTheKeyIsInsNotADigit) {
  auto insert_after = [](std::uint8_t locks, bool ext) {
    PcKeyboard kb;
    std::uint64_t t = 1000 * kMs;
    kb.set_locks(locks, t);
    kb.press(ZEM_SCAN_INS, ext, -1, t += kMs);
    std::uint8_t f = 0;
    // Each round overwrites the flags, so the answer is the state after the last one, with the key
    // still down.
    for (int i = 0; i < 8; ++i) {
      t += kMs;
      f = kb.shift_flags(t);
      if (kb.key_available(t)) kb.read_key(t);
    }
    return (f & ZEM_INSERT) != 0;
  };
  EXPECT_TRUE(insert_after(0, false));
  EXPECT_FALSE(insert_after(ZEM_NUM_LOCK, false));  // it typed 0
  EXPECT_TRUE(insert_after(ZEM_NUM_LOCK, true));    // the grey Ins
}

TEST(Keypad, PrintScreenStoresOnlyCtrlPrtSc) {
  // Only the extended flag tells this key from the keypad's star, which gives 372Ah here.
  EXPECT_EQ(hex(words_of(0x37, true, 0, {})), hex({}));
  EXPECT_EQ(hex(words_of(0x37, true, 0, {ZEM_SCAN_LEFT_SHIFT})), hex({}));
  EXPECT_EQ(hex(words_of(0x37, true, 0, {ZEM_SCAN_CTRL})), hex({0x7200}));
}

}  // namespace
}  // namespace zem
