// The frame renderer's economy: what it sends for typical frame changes.
// (Whether the terminal then shows the frame is vterm_test's business.)
#include "zem/console/terminal/render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zem {
namespace {

struct Frame {
  Cell cells[kScreenCells];
  std::uint8_t row = 0, col = 0;
  explicit Frame(Cell fill = 0x0720) {
    for (Cell& c : cells) c = fill;
  }
  void text(int r, int c, const char* s, std::uint8_t attr) {
    for (int i = 0; s[i] != 0; ++i)
      cells[r * 80 + c + i] = static_cast<Cell>(attr << 8 | static_cast<std::uint8_t>(s[i]));
  }
};

std::string render(TtyRenderer& r, const Frame& f) {
  std::string out;
  r.render(f.cells, f.row, f.col, out);
  return out;
}

TEST(TtyRender, SendsNothingForAnUnchangedFrame) {
  TtyRenderer r;
  Frame f;
  f.text(3, 10, "hello", 0x1F);
  EXPECT_FALSE(render(r, f).empty());
  EXPECT_EQ(render(r, f), "");
  // Blanks that differ only in what cannot be seen count as unchanged.
  f.cells[0] = 0x0F00;  // a 0 byte, white on black: still a black blank
  f.cells[1] = 0x8720;  // blinking blank
  EXPECT_EQ(render(r, f), "");
}

TEST(TtyRender, SmallChangesCostFewBytes) {
  TtyRenderer r;
  Frame f(0x1720);
  f.row = 25;  // the cursor hidden at first
  f.text(5, 0, "The quick brown fox jumps over the lazy dog", 0x17);
  render(r, f);

  f.text(5, 4, "Q", 0x17);  // one character, same colour: a move and one byte
  std::string one = render(r, f);
  EXPECT_LE(one.size(), 9u) << ::testing::PrintToString(one);

  f.row = 10;  // the cursor alone
  f.col = 20;
  std::string cur = render(r, f);
  EXPECT_LE(cur.size(), 14u) << ::testing::PrintToString(cur);  // a move, and showing it
  EXPECT_NE(cur.find("\x1b[?25h"), std::string::npos);
  f.col = 21;
  EXPECT_LE(render(r, f).size(), 4u);

  // Two changes with one unchanged cell between: writing that cell again
  // beats a cursor move.
  f.text(5, 10, "B", 0x17);
  f.text(5, 12, "O", 0x17);
  std::string two = render(r, f);
  EXPECT_NE(two.find("BrO"), std::string::npos) << ::testing::PrintToString(two);

  // A line typed in one colour: its characters and little else.
  f.text(7, 0, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do e", 0x17);
  EXPECT_LE(render(r, f).size(), 66u + 20u);
}

TEST(TtyRender, CursorMovesTakeTheShortestForm) {
  // From row 10, column 20 on a blank screen (line feeds keep the column:
  // the console sends no output processing).
  struct Case {
    int row, col;
    const char* bytes;
  } cases[] = {
      {11, 20, "\n"},      {13, 20, "\n\n\n"},       {15, 20, "\x1b[5B"},  {9, 20, "\x1b[A"},
      {10, 0, "\r"},       {11, 0, "\n\r"},          {10, 25, "\x1b[5C"},  {10, 22, "  "},
      {10, 12, "\x1b[8D"}, {12, 40, "\n\n\x1b[41G"}, {0, 30, "\x1b[;31H"}, {0, 0, "\x1b[H"},
  };
  TtyRenderer r;
  Frame f;
  f.row = 10;
  f.col = 20;
  render(r, f);
  for (const Case& c : cases) {
    f.row = static_cast<std::uint8_t>(c.row);
    f.col = static_cast<std::uint8_t>(c.col);
    EXPECT_EQ(render(r, f), c.bytes) << c.row << "," << c.col;
    f.row = 10;
    f.col = 20;
    render(r, f);
  }
}

TEST(TtyRender, CellsOfOneColourAreDrawnTogether) {
  // A column of red cells beside text on blue, row after row: colour by
  // colour beats changing colour twice a row.
  TtyRenderer r;
  Frame f(0x1720);
  f.row = 25;
  render(r, f);
  for (int row = 5; row < 15; ++row) {
    f.text(row, 10, "x", 0x4F);
    f.text(row, 11, "abcdefghij", 0x1E);
  }
  std::string out = render(r, f);
  int sgr = 0;
  for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    std::size_t end = out.find_first_of(
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
    if (end != std::string::npos && out[end] == 'm') ++sgr;
  }
  EXPECT_LE(sgr, 2) << ::testing::PrintToString(out);
  EXPECT_LE(out.size(), 240u) << ::testing::PrintToString(out);  // row by row: over 300
}

TEST(TtyRender, ClearingAScreenErasesRunsInsteadOfWritingBlanks) {
  TtyRenderer r;
  Frame f;
  std::mt19937 rng(1);
  for (Cell& c : f.cells) c = static_cast<Cell>(rng());
  render(r, f);
  Frame blue(0x1720);
  std::string out = render(r, blue);
  EXPECT_LE(out.size(), 25u * 12u) << out.size();
}

TEST(TtyRender, FullRedrawAfterInvalidate) {
  TtyRenderer r;
  Frame f(0x1720);
  render(r, f);
  r.invalidate();
  std::string out = render(r, f);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_LE(out.size(), 25u * 16u);
}

TEST(TtyRender, CellBytesNeverReachTheTerminalAsControls) {
  TtyRenderer r;
  Frame f;
  for (int i = 0; i < 256; ++i) f.cells[i] = static_cast<Cell>(0x0700 | i);
  std::string out = render(r, f);
  // Take out the escape sequences: what is left is text (and the CR/LF moves).
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      ++i;
      if (out[i] == '[') {
        while (++i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) {
        }
      }
      continue;
    }
    text += out[i];
  }
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || u == '\r' || u == '\n') << static_cast<int>(u);
    EXPECT_NE(u, 0x7F);
  }
  EXPECT_NE(text.find("\xe2\x98\xba"), std::string::npos);  // 01 as its face
  EXPECT_NE(text.find("\xe2\x8c\x82"), std::string::npos);  // 7F as its house
}

TEST(TtyRender, SynchronizedOutputWrapsEachFrame) {
  TtyRenderer r;
  r.set_sync(true);
  Frame f;
  std::string out = render(r, f);
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
  EXPECT_EQ(render(r, f), "");  // an empty frame is not wrapped either
}

}  // namespace
}  // namespace zem
