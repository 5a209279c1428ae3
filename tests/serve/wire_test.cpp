// The served console's wire: frames arrive as they were sent, in few bytes,
// and nothing malformed is taken, from the program or from a browser.
#include "zem/console/serve/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace zem::wire {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool same(const Screen& a, const Screen& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.mode == b.mode &&
         a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col;
}
// The page shows what was sent: every cell alike.
bool shows(const Screen& page, const Screen& sent) {
  for (int i = 0; i < kCells; ++i)
    if (!alike(page.cells[i], sent.cells[i], sent.mode)) return false;
  return page.mode == sent.mode && page.cursor_row == sent.cursor_row &&
         page.cursor_col == sent.cursor_col;
}

void put(Screen& s, int index, const char* text, std::uint8_t attr) {
  for (int i = 0; text[i] != 0; ++i)
    s.cells[index + i] = static_cast<std::uint16_t>(attr << 8 | static_cast<std::uint8_t>(text[i]));
}

// ==== Frames ====================================================================

struct Change {
  const char* name;
  void (*apply)(Screen&);
};

const Change kChanges[] = {
    {"nothing", [](Screen&) {}},
    {"cursor only", [](Screen& s) { s.cursor_row = 7, s.cursor_col = 44; }},
    {"cursor hidden", [](Screen& s) { s.cursor_row = 25, s.cursor_col = 0; }},
    {"one cell", [](Screen& s) { put(s, 1234, "x", 0x4E); }},
    {"first and last cells", [](Screen& s) { put(s, 0, "a", 0x70), put(s, 1999, "z", 0x8F); }},
    {"a row in one colour", [](Screen& s) { put(s, 160, std::string(80, '=').c_str(), 0x1F); }},
    {"mixed colours side by side",
     [](Screen& s) {
       for (int i = 0; i < 300; ++i)
         s.cells[500 + i] = static_cast<std::uint16_t>((i * 37 & 0xFF) << 8 | i);
     }},
    {"changes with short gaps",
     [](Screen& s) { put(s, 80, "a", 7), put(s, 83, "b", 7), put(s, 87, "c", 7); }},
    {"a run longer than 256 cells",
     [](Screen& s) { put(s, 1000, std::string(700, '#').c_str(), 0x2A); }},
    {"every cell",
     [](Screen& s) {
       for (int i = 0; i < kCells; ++i)
         s.cells[i] = static_cast<std::uint16_t>(0x3000 | (i & 0xFF));
     }},
    {"monochrome", [](Screen& s) { s.mode = 7, put(s, 10, "mono", 0x70); }},
};

TEST(ServeWire, EveryChangeArrivesAsSent) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    Screen before, after;
    put(before, 900, "start screen", 0x17);
    after = before;
    c.apply(after);
    std::string msg;
    std::size_t n = encode_frame(before, after, msg);
    EXPECT_EQ(n, msg.size());
    EXPECT_LE(msg.size(), kMaxScreenMessage);
    Screen page = before;
    auto b = bytes(msg);
    ASSERT_TRUE(apply_frame(b.data(), b.size(), page));
    EXPECT_TRUE(shows(page, after));
    // A full screen brings any screen there too.
    std::string full;
    encode_full(after, full);
    Screen fresh;
    auto f = bytes(full);
    ASSERT_TRUE(apply_frame(f.data(), f.size(), fresh));
    EXPECT_TRUE(same(fresh, after));
  }
}

TEST(ServeWire, RandomScreensArriveAsSent) {
  std::mt19937 rng(7);
  Screen page, now;
  for (int frame = 0; frame < 500; ++frame) {
    int changes = static_cast<int>(rng() % 60);
    for (int k = 0; k < changes; ++k) {
      int at = static_cast<int>(rng() % kCells), len = static_cast<int>(rng() % 12 + 1);
      std::uint16_t attr = static_cast<std::uint16_t>((rng() % 4 == 0 ? rng() : 0x1F) << 8);
      for (int i = at; i < at + len && i < kCells; ++i)
        now.cells[i] = static_cast<std::uint16_t>((attr & 0xFF00) | (rng() & 0xFF));
    }
    now.cursor_row = static_cast<std::uint8_t>(rng() % 26);
    now.cursor_col = static_cast<std::uint8_t>(rng() % 80);
    Screen sent = page;
    std::string msg;
    encode_frame(sent, now, msg);
    auto b = bytes(msg);
    ASSERT_TRUE(apply_frame(b.data(), b.size(), page));
    ASSERT_TRUE(shows(page, now)) << "frame " << frame;
  }
}

TEST(ServeWire, FramesAreShort) {
  Screen before, after;
  std::string msg;
  EXPECT_EQ(encode_frame(before, after, msg), 4u);  // the header: mode and cursor
  msg.clear();
  put(after, 100, "x", 0x07);
  EXPECT_EQ(encode_frame(before, after, msg), 4u + 3 + 2);
  msg.clear();
  after = before;
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('A' + i % 26);
  put(after, 160, text.c_str(), 0x1F);  // one colour: the attribute once
  EXPECT_EQ(encode_frame(before, after, msg), 4u + 3 + 1 + 80);
  msg.clear();
  put(after, 160, std::string(80, '-').c_str(), 0x1F);  // one cell 80 times: that cell once
  EXPECT_EQ(encode_frame(before, after, msg), 4u + 3 + 2);
  msg.clear();
  after = before;
  put(after, 0, std::string(2000, ' ').c_str(), 0x17);  // a fill: one cell a run of 256
  EXPECT_EQ(encode_frame(before, after, msg), 4u + 8 * 5);
  msg.clear();
  after = before;
  after.cells[5] = 0x0F00;  // a blank that looks the same: nothing sent
  EXPECT_EQ(encode_frame(before, after, msg), 4u);
  msg.clear();
  after = before;
  after.mode = 7;  // another mode: the whole screen
  EXPECT_EQ(encode_frame(before, after, msg), kMaxScreenMessage);
  EXPECT_EQ(msg[0], 'S');
}

TEST(ServeWire, MalformedFramesChangeNothing) {
  Screen ok;
  put(ok, 0, "keep", 0x1E);
  std::string full;
  encode_full(ok, full);
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                                             // empty
      {'D', 3, 0},                                    // header cut short
      {'D', 4, 0, 0},                                 // no such video mode
      {'Q', 3, 0, 0},                                 // no such message
      {'D', 3, 0, 0, 0x10},                           // a run head cut short
      {'D', 3, 0, 0, 0x00, 0x00, 1, 'a', 7},          // two cells announced, one sent
      {'D', 3, 0, 0, 0xCF, 0x07, 1, 'a', 7, 'b', 7},  // cells 1999 and 2000: off the screen
      {'D', 3, 0, 0, 0x00, 0x08, 0, 'a', 7},          // reserved head bits
      {'D', 3, 0, 0, 0x05, 0x80, 2, 0x1F, 'a', 'b'},  // one colour, a character short
      {'D', 3, 0, 0, 0x05, 0xC0, 2, 'a', 0x1F},       // one colour and one cell at once
      {'D', 3, 0, 0, 0xCF, 0x47, 1, 'a', 0x1F},       // a repeat off the screen
      {'D', 3, 0, 0, 0x05, 0x40, 2, 'a'},             // a repeat without its attribute
      {'S', 3, 0, 0, 'a', 7},                         // a full screen of one cell
      {'X', 0, 0},                                    // not a frame
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    Screen s = ok;
    EXPECT_FALSE(apply_frame(bad[i].data(), bad[i].size(), s)) << "case " << i;
    EXPECT_TRUE(same(s, ok)) << "case " << i;
  }
  // A good run followed by a bad one: the good one is not applied either.
  std::vector<std::uint8_t> half = {'D', 3, 5, 5, 0x00, 0x00, 0, 'Z', 0x4F, 0xD0, 0x07, 0, 'q', 7};
  Screen s = ok;
  EXPECT_FALSE(apply_frame(half.data(), half.size(), s));
  EXPECT_TRUE(same(s, ok));
}

TEST(ServeWire, EndMessages) {
  std::string msg;
  encode_end(EndReason::Idle, 0, msg);
  auto b = bytes(msg);
  EndReason why;
  std::uint8_t code;
  ASSERT_TRUE(decode_end(b.data(), b.size(), why, code));
  EXPECT_EQ(why, EndReason::Idle);
  std::vector<std::uint8_t> unknown = {'X', 9, 0}, longer = {'X', 0, 0, 0};
  EXPECT_FALSE(decode_end(unknown.data(), unknown.size(), why, code));
  EXPECT_FALSE(decode_end(longer.data(), longer.size(), why, code));
}

// ==== Input =====================================================================

TEST(ServeWire, InputEventsArriveInOrder) {
  std::string msg;
  encode_press(0x38, false, -1, msg);   // ALT down
  encode_release(0x38, false, msg);     // and up
  encode_press(0x48, true, -1, msg);    // grey Up
  encode_press(0x1E, false, 'a', msg);  // 'a'
  encode_press(0, false, 0x82, msg);    // a pasted 'é', typed by no key
  encode_locks(0x40, msg);              // Caps Lock on
  encode_release_all(msg);
  encode_pointer(24, 79, 1, -3, msg);  // left button down, wheel towards the user
  encode_pointer(25, 0, 0, 500, msg);  // off the screen; the wheel clamped
  auto b = bytes(msg);
  static InputBatch batch;
  ASSERT_TRUE(decode_input(b.data(), b.size(), batch));
  ASSERT_EQ(batch.count, 9u);
  EXPECT_EQ(batch.events[0].kind, InputEvent::Press);
  EXPECT_EQ(batch.events[0].scan, 0x38);
  EXPECT_EQ(batch.events[0].cp437, -1);
  EXPECT_EQ(batch.events[1].kind, InputEvent::Release);
  EXPECT_TRUE(batch.events[2].extended);
  EXPECT_EQ(batch.events[3].cp437, 'a');
  EXPECT_EQ(batch.events[4].scan, 0);
  EXPECT_EQ(batch.events[4].cp437, 0x82);
  EXPECT_EQ(batch.events[5].locks, 0x40);
  EXPECT_EQ(batch.events[6].kind, InputEvent::ReleaseAll);
  const InputEvent& m = batch.events[7];
  EXPECT_EQ(m.kind, InputEvent::Pointer);
  EXPECT_EQ(std::make_tuple(m.row, m.col, m.buttons, m.wheel), std::make_tuple(24, 79, 1, -3));
  const InputEvent& off = batch.events[8];
  EXPECT_EQ(std::make_tuple(off.row, off.col, off.buttons, off.wheel),
            std::make_tuple(-1, -1, 0, 127));
}

TEST(ServeWire, MalformedInputDeliversNothing) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                    // empty
      {'Z'},                 // no such event
      {'P', 0x1E, 0},        // press cut short
      {'P', 0x80, 0, 0},     // not a make code
      {'P', 0, 0, 0},        // scan code 0 without a character
      {'P', 0, 1 | 2, 'x'},  // scan code 0 with the E0 prefix
      {'P', 0x1E, 4, 0},     // unknown flag
      {'P', 0x1E, 0, 'a'},   // a character without its flag
      {'R', 0x1E, 2},        // a release has no character
      {'L', 0x08},           // ALT is not a lock
      {'L'},                 // lock bits missing
      {'A', 'P', 0x1E, 0},   // a good event, then a bad one
      {'M', 3, 4, 1},        // pointer cut short
      {'M', 25, 0, 0, 0},    // below the screen
      {'M', 0, 80, 0, 0},    // right of it
      {'M', 255, 0, 0, 0},   // off the screen is both 255
      {'M', 0, 0, 8, 0},     // no such button
  };
  static InputBatch batch;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(decode_input(bad[i].data(), bad[i].size(), batch)) << "case " << i;
    EXPECT_EQ(batch.count, 0u) << "case " << i;
  }
  std::vector<std::uint8_t> big(kMaxInputMessage + 1, 'A');
  EXPECT_FALSE(decode_input(big.data(), big.size(), batch));
  big.resize(kMaxInputMessage);
  EXPECT_TRUE(decode_input(big.data(), big.size(), batch));
  EXPECT_EQ(batch.count, kMaxInputMessage);
}

}  // namespace
}  // namespace zem::wire
