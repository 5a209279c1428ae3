// The served console's wire: frames arrive as they were sent, in few bytes,
// and nothing malformed is taken, from the program or from a browser.
#include "zem/console/serve/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// The page shows what was sent: every cell alike, the one under the
// cursor (drawn in its foreground) with its foreground.
bool shows(const Screen& page, const Screen& sent) { return looks_alike(page, sent); }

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

// ==== The page's frames ============================================================

// A box of text at (row, col), w x h, in one colour.
void box(Screen& s, int row, int col, int w, int h, std::uint8_t attr, int seed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = 'a' + (seed + 7 * y + x) % 26;
      bool left = x == 0, right = x == w - 1;
      if (y == 0)
        c = left ? 0xDA : right ? 0xBF : 0xC4;
      else if (y == h - 1)
        c = left ? 0xC0 : right ? 0xD9 : 0xC4;
      else if (left || right)
        c = 0xB3;
      s.cells[(row + y) * 80 + col + x] = static_cast<std::uint16_t>(attr << 8 | c);
    }
}

// Sends `after` to a page that holds `page` (zem-serve's copy of it:
// `copy`), and checks that the page then shows it and that the copy is
// still the page's.
void send(PageView& page, PageView& copy, const Screen& after, std::string& msg) {
  msg.clear();
  std::size_t n = encode_page_frame(copy, after, msg);
  ASSERT_EQ(n, msg.size());
  ASSERT_LE(msg.size(), kMaxScreenMessage);
  auto b = bytes(msg);
  ASSERT_TRUE(is_page_frame(b.data(), b.size()));
  ASSERT_TRUE(take_page_frame(b.data(), b.size(), page));
  ASSERT_TRUE(shows(page.screen, after));
  ASSERT_TRUE(same(page.screen, copy.screen));
  ASSERT_EQ(std::memcmp(page.saved, copy.saved, sizeof page.saved), 0);
  ASSERT_EQ(page.kept_count, copy.kept_count);
  for (int k = 0; k < page.kept_count; ++k) ASSERT_EQ(page.kept[k], copy.kept[k]);
}

TEST(ServeWire, PageFramesArriveAsSent) {
  // Boxes that move every way, text typed and rubbed out, colours and
  // characters changed alone, random cells, a blank's foreground, the mode.
  std::mt19937 rng(11);
  PageView page, copy;
  Screen now;
  std::string msg;
  int row = 5, col = 10;
  for (int frame = 0; frame < 800; ++frame) {
    SCOPED_TRACE(frame);
    switch (rng() % 7) {
      case 0: {  // the box moves by up to two rows and columns
        int r = std::clamp(row + static_cast<int>(rng() % 5) - 2, 0, 25 - 8);
        int c = std::clamp(col + static_cast<int>(rng() % 5) - 2, 0, 80 - 30);
        for (int i = 0; i < kCells; ++i)
          now.cells[i] = static_cast<std::uint16_t>(0x1700 | (i % 7 + '0'));
        box(now, r, c, 30, 8, 0x4F, frame % 3);
        row = r, col = c;
        break;
      }
      case 1: {  // typed at the cursor, or rubbed out before it
        if (now.cursor_row > 24 || now.cursor_col > 70) now.cursor_row = 3, now.cursor_col = 20;
        int n = static_cast<int>(rng() % 3 + 1), at = now.cursor_row * 80 + now.cursor_col;
        bool back = rng() % 2 && now.cursor_col >= n;
        for (int k = 0; k < n; ++k) {
          int i = back ? at - n + k : at + k;
          now.cells[i] =
              static_cast<std::uint16_t>((now.cells[i] & 0xFF00) | (back ? ' ' : 'A' + k));
        }
        now.cursor_col = static_cast<std::uint8_t>(back ? now.cursor_col - n : now.cursor_col + n);
        break;
      }
      case 2: {  // a run's colour alone, or its characters alone
        int at = static_cast<int>(rng() % 1900), n = static_cast<int>(rng() % 90 + 1);
        bool colour = rng() % 2;
        for (int i = at; i < at + n && i < kCells; ++i)
          now.cells[i] = colour
                             ? static_cast<std::uint16_t>((now.cells[i] & 0xFF) | 0x7000)
                             : static_cast<std::uint16_t>((now.cells[i] & 0xFF00) | (i % 50 + 33));
        break;
      }
      case 3:  // a blank's foreground and blink: looks the same
        now.cells[rng() % kCells] = static_cast<std::uint16_t>(0x8C20 | (rng() % 2 ? 0x00 : 0xFF));
        break;
      case 4:  // the mode
        if (rng() % 8 == 0) now.mode = now.mode == 3 ? 7 : 3;
        break;
      default: {  // random cells
        int changes = static_cast<int>(rng() % 40);
        for (int k = 0; k < changes; ++k)
          now.cells[rng() % kCells] = static_cast<std::uint16_t>(rng());
        now.cursor_row = static_cast<std::uint8_t>(rng() % 26);
        now.cursor_col = static_cast<std::uint8_t>(rng() % 80);
      }
    }
    send(page, copy, now, msg);
  }
}

TEST(ServeWire, TheBlankUnderTheCursorArrivesWithItsForeground) {
  // A blank in red on black looks as the grey one the page has until the
  // cursor, drawn in red, is on it: then it comes, from the program and to
  // the page, whether it changed there or the cursor moved onto it.
  Screen was, now;
  now.cells[6 * 80 + 29] = now.cells[6 * 80 + 40] = 0x0C20;
  for (int col : {29, 40}) {
    SCOPED_TRACE(col);
    now.cursor_row = 6, now.cursor_col = static_cast<std::uint8_t>(col);
    std::string msg;
    encode_frame(was, ScreenView{now.cells, now.mode, now.cursor_row, now.cursor_col}, msg);
    auto b = bytes(msg);
    ASSERT_TRUE(apply_frame(b.data(), b.size(), was));
    EXPECT_EQ(was.cells[6 * 80 + col], 0x0C20);
  }
  PageView page, copy;
  std::string msg;
  for (int col : {29, 40}) {
    SCOPED_TRACE(col);
    now.cursor_col = static_cast<std::uint8_t>(col);
    send(page, copy, now, msg);
    EXPECT_EQ(page.screen.cells[6 * 80 + col] & 0x0F00, 0x0C00);
    if (col == 29) {
      EXPECT_EQ(page.screen.cells[6 * 80 + 40], 0x0720) << "a blank away from the cursor";
    }
  }
}

TEST(ServeWire, PageFramesAreShort) {
  PageView page, copy;
  Screen now;
  std::string msg;
  for (int i = 0; i < kCells; ++i)
    now.cells[i] = static_cast<std::uint16_t>(0x1700 | (i % 7 + '0'));
  box(now, 5, 10, 30, 8, 0x4F, 0);
  now.cursor_row = 3, now.cursor_col = 20;
  send(page, copy, now, msg);
  // The box one column right: a copy, and the column it left as one edit.
  Screen moved = now;
  for (int i = 0; i < kCells; ++i)
    moved.cells[i] = static_cast<std::uint16_t>(0x1700 | (i % 7 + '0'));
  box(moved, 5, 11, 30, 8, 0x4F, 0);
  send(page, copy, moved, msg);
  EXPECT_EQ(msg.size(), 3u + 5 + (4 + 8));
  // One character typed at the cursor: itself alone, unless it could be
  // taken for the place of a kept frame or for the bell; one rubbed out
  // before it.
  Screen typed = moved;
  for (std::uint8_t c : {'x', 'B', '\x03'}) {
    typed.cells[3 * 80 + 20] = static_cast<std::uint16_t>(0x1700 | c);
    typed.cursor_col = 21;
    send(page, copy, typed, msg);
    std::string want = c == 'x' ? std::string("x") : std::string{'C', static_cast<char>(c)};
    EXPECT_EQ(msg, want);
    typed.cells[3 * 80 + 20] = 0x1720;
    typed.cursor_col = 20;
    send(page, copy, typed, msg);
    EXPECT_EQ(msg, "c ");
  }
  // A bar's colour alone: one attribute for the run.
  Screen bar = typed;
  for (int i = 160; i < 200; ++i)
    bar.cells[i] = static_cast<std::uint16_t>(0x7000 | (bar.cells[i] & 0xFF));
  send(page, copy, bar, msg);
  EXPECT_EQ(msg.size(), 3u + 5);
}

TEST(ServeWire, AWindowClosingBringsBackWhatItCoveredFromTheSavedScreen) {
  PageView page, copy;
  Screen form;
  for (int i = 80; i < 21 * 80; ++i)
    form.cells[i] = static_cast<std::uint16_t>(0x1700 | ('a' + i * 7 % 26));
  std::string msg;
  send(page, copy, form, msg);
  Screen help = form;
  box(help, 5, 10, 40, 10, 0x4F, 3);
  send(page, copy, help, msg);
  // Closed: one copy of the 40 x 10 cells from the saved screen, the
  // distance to cell 410 in two bytes.
  send(page, copy, form, msg);
  EXPECT_EQ(msg.size(), 3u + 5) << "a copy from the saved screen";
  // A message that changes fewer cells leaves the saved screen as it was.
  Screen small = form;
  put(small, 100, "xyz", 0x70);
  send(page, copy, small, msg);
  send(page, copy, help, msg);
  EXPECT_EQ(std::memcmp(page.saved, small.cells, sizeof page.saved), 0);
}

TEST(ServeWire, AFrameThePageKeepsGoesByItsPlace) {
  // A form whose highlight goes from field to field and round again: the
  // second round is the first one's messages, each in one byte.
  PageView page, copy;
  Screen form;
  for (int f = 0; f < 4; ++f) put(form, 80 * (2 + 2 * f) + 10, "field:          ", 0x17);
  std::string msg;
  send(page, copy, form, msg);
  auto highlight = [&](int f) {
    Screen s = form;
    for (int i = 0; i < 10; ++i) s.cells[80 * (2 + 2 * f) + 17 + i] = 0x7020;
    s.cursor_row = static_cast<std::uint8_t>(2 + 2 * f), s.cursor_col = 17;
    return s;
  };
  for (int f : {0, 1, 2, 3, 0}) {
    send(page, copy, highlight(f), msg);
    EXPECT_EQ(msg[0], 'E');
  }
  for (int step = 1; step <= 8; ++step) {
    send(page, copy, highlight(step % 4), msg);
    // The move to this field was sent, then the three others: the fourth.
    EXPECT_EQ(msg, std::string(1, 3)) << step;
  }
  // Only what came whole is kept, at most the newest kKeptFrames, and a
  // place that holds nothing is refused.
  for (int i = 0; i < kKeptFrames + 2; ++i) {
    Screen s = form;
    put(s, 1900 + i, "#", 0x1F);  // each move of it a message of its own
    send(page, copy, s, msg);
  }
  EXPECT_EQ(page.kept_count, kKeptFrames);
  PageView fresh = page;
  fresh.kept_count = 0;
  const std::uint8_t place[] = {0};
  EXPECT_FALSE(take_page_frame(place, 1, fresh));
  EXPECT_TRUE(same(fresh.screen, page.screen));
}

TEST(ServeWire, MalformedPageFramesChangeNothing) {
  Screen ok;
  put(ok, 0, "keep", 0x1E);
  ok.cursor_row = 2, ok.cursor_col = 3;
  const std::vector<std::vector<std::uint8_t>> bad = {
      {'E', 0},                                       // header cut short
      {'E', 0, 0, 0x08, 0, 0},                        // no such edit
      {'E', 0, 0, 1, 0, 1, 'a', 7},                   // two pairs announced, one sent
      {'E', 0, 0, 1, 0xCF},                           // a position cut short
      {'E', 0, 0, 1, 0xCF, 0x0F, 1, 'a', 7, 'b', 7},  // cells 1999 and 2000
      {'E', 0, 0, 6, 0x80, 0x0F, 1, 7, 'a', 'b'},     // a column off the bottom
      {'E', 0, 0, 0x10, 0, 0, 0},                     // a copy from before the first cell
      {'E', 0, 0, 0x11, 0x4F, 1, 0},                  // a copy past the end of its row
      {'E', 0, 0, 0x13, 0xC0, 0x0E, 0, 1},            // a copy from below the last row
      {'E', 0, 0, 0x1C, 5, 0, 0},                     // no such copy
      {'E', 0, 0, 4, 5, 0},                           // characters without their byte
      {'C'},                                          // typed nothing
      {'c', 'a', 'b', 'c', 'd'},                      // rubbed out past the row's start
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    Screen s = ok;
    EXPECT_FALSE(apply_frame(bad[i].data(), bad[i].size(), s)) << "case " << i;
    EXPECT_TRUE(same(s, ok)) << "case " << i;
  }
  Screen hidden = ok, edge = ok;
  hidden.cursor_row = 25;  // no cursor to type at
  edge.cursor_col = 79;    // typing would leave the row
  const std::uint8_t typed[] = {'C', 'x'};
  for (Screen* s : {&hidden, &edge}) {
    Screen was = *s;
    EXPECT_FALSE(apply_frame(typed, sizeof typed, *s));
    EXPECT_TRUE(same(*s, was));
  }
  // A good edit followed by a bad one: the good one is not applied either.
  std::vector<std::uint8_t> half = {'E', 5, 5, 4, 0, 0, 'Z', 1, 0xCF, 0x0F, 1, 'a', 7, 'b', 7};
  Screen s = ok;
  EXPECT_FALSE(apply_frame(half.data(), half.size(), s));
  EXPECT_TRUE(same(s, ok));
}

// ==== The packed stream ============================================================

// The page's frames of a form's session: fields highlighted and left,
// lines of text, characters typed (one byte each), random cells.
std::vector<std::string> session_messages(unsigned seed, int frames) {
  std::mt19937 rng(seed);
  PageView page;
  Screen now;
  std::vector<std::string> out;
  for (int f = 0; f < frames; ++f) {
    int at = static_cast<int>(rng() % 1900), n = static_cast<int>(rng() % 40 + 1);
    switch (rng() % 4) {
      case 0:  // a field highlighted, then left
        for (int i = at; i < at + n; ++i)
          now.cells[i] =
              static_cast<std::uint16_t>((now.cells[i] & 0xFF) | (f % 2 ? 0x7000 : 0x1700));
        break;
      case 1:  // a line of text
        put(now, at, f % 3 ? "Enter the name and the street:" : "Press any key", 0x1F);
        break;
      case 2:  // typed at the cursor
        now.cursor_row = 10;
        now.cells[10 * 80 + now.cursor_col] = static_cast<std::uint16_t>(0x1700 | ('a' + f % 26));
        now.cursor_col = static_cast<std::uint8_t>((now.cursor_col + 1) % 70);
        break;
      default:  // random cells
        for (int k = 0; k < n; ++k) now.cells[rng() % kCells] = static_cast<std::uint16_t>(rng());
    }
    std::string msg;
    encode_page_frame(page, now, msg);
    out.push_back(msg);
  }
  return out;
}

// Packs `msgs` as zem-serve does and unpacks them as the page does.
void round_trip(const std::vector<std::string>& msgs, std::string_view texts = {}) {
  Packer packer(texts);
  Unpacker unpacker(texts);
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& m = msgs[i];
    if (m.size() == 1) {
      packer.take_in(typed_characters(m));
      unpacker.take_in(typed_characters(m));
      continue;
    }
    std::string packed, back;
    packer.pack(m, packed);
    EXPECT_GE(packed.size(), 2u);
    auto b = bytes(packed);
    EXPECT_TRUE(unpacker.unpack(b.data(), b.size(), back));
    EXPECT_EQ(back, m);
    if (back != m) break;
  }
}

TEST(ServeWire, PackedMessagesArriveAsSent) {
  // A session's frames, with and without a program's texts to start from.
  auto msgs = session_messages(5, 600);
  round_trip(msgs);
  round_trip(msgs, "Enter the name and the street:  Press any key");
  // The longest message (as long as the glyphs), the shortest, the same
  // message again and again, every byte value, runs longer than a match.
  std::string glyphs(kMaxPackedMessage, 'G'), every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  std::mt19937 rng(3);
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>(rng());
  round_trip({glyphs, "cx", every, every, every + every, noise, noise.substr(100), "E\x10\x05",
              std::string(1000, '\xc4') + every});
}

TEST(ServeWire, PackedMessagesAreShort) {
  // What came before is a match: the same frame again, a field's text shown
  // again after it was typed, the program's texts.
  Packer packer("  Update customer file  ");
  std::string frame(200, ' '), out;
  for (int i = 0; i < 200; i += 2)
    frame[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  packer.pack(frame, out);
  out.clear();
  packer.pack(frame, out);
  EXPECT_LE(out.size(), 6u);
  packer.take_in("Jonathan");
  out.clear();
  packer.pack("E\x05\x07\x02\x00\x07\x17Jonathan", out);
  EXPECT_LE(out.size(), 7u);
  out.clear();
  packer.pack("E\x00\x00\x02\x00\x15\x70Update customer file", out);
  EXPECT_LE(out.size(), 8u);
}

TEST(ServeWire, MalformedPackedStreamsAreRefused) {
  std::string out;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Zeros code literal zeros without end: longer than any message. All
  // ones end at once: an empty message.
  for (const Case& c :
       {Case{"too long", std::string(2, '\0')}, Case{"empty", std::string(8, '\xff')}}) {
    SCOPED_TRACE(c.what);
    Unpacker u;
    auto b = bytes(c.bytes);
    EXPECT_FALSE(u.unpack(b.data(), b.size(), out));
  }
  // A match into texts the page did not start with: from before its stream.
  std::mt19937 rng(9);
  std::string texts;
  for (int i = 0; i < 900; ++i) texts += static_cast<char>('a' + rng() % 26);
  Packer packer(texts);
  std::string packed;
  packer.pack("E\x01\x02" + texts.substr(300, 60), packed);
  Unpacker stranger;
  auto b = bytes(packed);
  EXPECT_FALSE(stranger.unpack(b.data(), b.size(), out));
  // Garbage never gives more than the longest message, and is refused or
  // taken without harm.
  int refused = 0;
  for (int k = 0; k < 300; ++k) {
    std::string junk;
    for (std::size_t i = rng() % 40 + 2; i > 0; --i) junk += static_cast<char>(rng());
    Unpacker u;
    auto j = bytes(junk);
    if (!u.unpack(j.data(), j.size(), out)) {
      ++refused;
    } else {
      EXPECT_LE(out.size(), kMaxPackedMessage);
    }
  }
  EXPECT_GT(refused, 0);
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
