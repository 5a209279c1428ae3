// The pixel renderer: how single cells look (glyph, ninth column, colours,
// blink, cursor, monochrome) and what a render redraws.
#include "zem/console/pixels/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace zem {
namespace {

constexpr std::uint32_t kBlack = 0x000000, kBlue = 0x0000AA, kGrey = 0xAAAAAA, kWhite = 0xFFFFFF,
                        kYellow = 0xFFFF55, kRed = 0xAA0000;

// A screen of blanks (attribute 07h) with some cells set.
struct TestScreen {
  std::array<std::uint16_t, 2000> cells;
  Screen screen;
  TestScreen() {
    cells.fill(0x0720);
    screen.cells = cells.data();
  }
};

// The 9x16 pixels of cell (row, col) as 16 strings: '#' ink, '.' paper,
// anything else as its colour in hex.
std::array<std::string, 16> cell_picture(const Renderer& r, int row, int col, std::uint32_t ink,
                                         std::uint32_t paper) {
  std::array<std::string, 16> rows;
  const int s = r.scale();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) {
      std::uint32_t c = r.rgb_at((col * 9 + x) * s, (row * 16 + y) * s);
      if (c == ink) {
        rows[y] += '#';
      } else if (c == paper) {
        rows[y] += '.';
      } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "[%06X]", c);
        rows[y] += hex;
      }
    }
  }
  return rows;
}

std::array<std::string, 16> rows_of(std::initializer_list<const char*> l) {
  std::array<std::string, 16> a;
  int i = 0;
  for (const char* s : l) a[i++] = s;
  return a;
}

const auto kBlankCell =
    rows_of({".........", ".........", ".........", ".........", ".........", ".........",
             ".........", ".........", ".........", ".........", ".........", ".........",
             ".........", ".........", ".........", "........."});
// The VGA's capital A, with its ninth column blank.
const auto kLetterA =
    rows_of({".........", ".........", "...#.....", "..###....", ".##.##...", "##...##..",
             "##...##..", "#######..", "##...##..", "##...##..", "##...##..", "##...##..",
             ".........", ".........", ".........", "........."});
const auto kLetterAWithCursor =
    rows_of({".........", ".........", "...#.....", "..###....", ".##.##...", "##...##..",
             "##...##..", "#######..", "##...##..", "##...##..", "##...##..", "##...##..",
             ".........", ".........", "#########", "#########"});
const auto kCursorOnly =
    rows_of({".........", ".........", ".........", ".........", ".........", ".........",
             ".........", ".........", ".........", ".........", ".........", ".........",
             ".........", ".........", "#########", "#########"});
// C4h, a horizontal line: the ninth column repeats the eighth, so lines join.
const auto kHorizontalLine =
    rows_of({".........", ".........", ".........", ".........", ".........", ".........",
             ".........", "#########", ".........", ".........", ".........", ".........",
             ".........", ".........", ".........", "........."});
// C9h, the double corner: its right-going lines run on through column 9.
const auto kDoubleCorner =
    rows_of({".........", ".........", ".........", ".........", ".........", ".........",
             "..#######", "..##.....", "..##.####", "..##.##..", "..##.##..", "..##.##..",
             "..##.##..", "..##.##..", "..##.##..", "..##.##.."});
// B3h, a vertical line, is no line-drawing character of the C0h-DFh range:
// it does not run on (it joins above and below only).
const auto kVerticalLine =
    rows_of({"...##....", "...##....", "...##....", "...##....", "...##....", "...##....",
             "...##....", "...##....", "...##....", "...##....", "...##....", "...##....",
             "...##....", "...##....", "...##....", "...##...."});
const auto kUnderlinedA =
    rows_of({".........", ".........", "...#.....", "..###....", ".##.##...", "##...##..",
             "##...##..", "#######..", "##...##..", "##...##..", "##...##..", "##...##..",
             ".........", ".........", ".........", "#########"});

struct CellCase {
  const char* name;
  std::uint16_t cell;
  bool mono;
  bool cursor;  // the cursor is on the cell
  Phase phase;
  std::uint32_t ink, paper;
  const std::array<std::string, 16>* picture;
};

const Phase kOn{true, true}, kOff{false, false}, kTextOffCursorOn{false, true};

const CellCase kCells[] = {
    {"blank white on blue", 0x1F20, false, false, kOn, kWhite, kBlue, &kBlankCell},
    {"NUL draws as a blank", 0x1F00, false, false, kOn, kWhite, kBlue, &kBlankCell},
    {"letter, yellow on red", 0x4E41, false, false, kOn, kYellow, kRed, &kLetterA},
    {"bit 7 blinks, not a bright background", 0xCE41, false, false, kOn, kYellow, kRed, &kLetterA},
    {"blinking text hidden in the off phase", 0xCE41, false, false, kOff, kYellow, kRed,
     &kBlankCell},
    {"steady text in the off phase", 0x4E41, false, false, kOff, kYellow, kRed, &kLetterA},
    {"line C4h joins to the right", 0x07C4, false, false, kOn, kGrey, kBlack, &kHorizontalLine},
    {"double corner C9h joins to the right", 0x07C9, false, false, kOn, kGrey, kBlack,
     &kDoubleCorner},
    {"line B3h has a blank ninth column", 0x07B3, false, false, kOn, kGrey, kBlack, &kVerticalLine},
    {"cursor in its on phase, in the text colour", 0x1F41, false, true, kOn, kWhite, kBlue,
     &kLetterAWithCursor},
    {"cursor in its off phase", 0x1F41, false, true, kOff, kWhite, kBlue, &kLetterA},
    {"cursor on hidden blinking text", 0x9F20, false, true, kTextOffCursorOn, kWhite, kBlue,
     &kCursorOnly},
    {"mono normal", 0x0741, true, false, kOn, kGrey, kBlack, &kLetterA},
    {"mono bright", 0x0F41, true, false, kOn, kWhite, kBlack, &kLetterA},
    {"mono reverse", 0x7041, true, false, kOn, kBlack, kGrey, &kLetterA},
    {"mono underline", 0x0141, true, false, kOn, kGrey, kBlack, &kUnderlinedA},
    {"mono bright underline", 0x0941, true, false, kOn, kWhite, kBlack, &kUnderlinedA},
    {"mono colours other than reverse are normal", 0x1E41, true, false, kOn, kWhite, kBlack,
     &kLetterA},
    {"mono 00h shows nothing", 0x0041, true, false, kOn, kGrey, kBlack, &kBlankCell},
    {"mono blinking text hidden", 0x8741, true, false, kOff, kGrey, kBlack, &kBlankCell},
};

TEST(Pixels, CellsLookAsTheVgaDrawsThem) {
  for (int scale : {1, 3}) {
    for (const CellCase& c : kCells) {
      SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
      TestScreen t;
      t.cells[5 * 80 + 7] = c.cell;
      t.screen.mono = c.mono;
      if (c.cursor) t.screen.cursor_row = 5, t.screen.cursor_col = 7;
      Renderer r = render_screen(t.screen, c.phase, scale);
      ASSERT_EQ(r.width(), 720 * scale);
      ASSERT_EQ(r.height(), 400 * scale);
      auto pic = cell_picture(r, 5, 7, c.ink, c.paper);
      for (int y = 0; y < 16; ++y) EXPECT_EQ(pic[y], (*c.picture)[y]) << "row " << y;
      // Every pixel of a scaled pixel's block is the same.
      for (int y = 0; y < 16 * scale; ++y) {
        for (int x = 0; x < 9 * scale; ++x) {
          int px = 7 * 9 * scale + x, py = 5 * 16 * scale + y;
          ASSERT_EQ(r.rgb_at(px, py), r.rgb_at(px - x % scale, py - y % scale));
        }
      }
    }
  }
}

TEST(Pixels, PaletteIsTheVgaOne) {
  const std::uint32_t expect[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(vga_rgb(c), expect[c]) << c;
  // The bytes in memory are R, G, B, A.
  TestScreen t;
  t.cells[0] = 0x6020;  // brown paper
  Renderer r = render_screen(t.screen, kOn);
  const std::uint8_t* p = r.pixels();
  EXPECT_EQ(p[0], 0xAA);
  EXPECT_EQ(p[1], 0x55);
  EXPECT_EQ(p[2], 0x00);
  EXPECT_EQ(p[3], 0xFF);
}

TEST(Pixels, EveryGlyphFitsItsByte) {
  // Blanks are blank, every other byte has ink, and no two bytes of the
  // printable range share a glyph.
  for (int ch : {0x00, 0x20, 0xFF}) {
    for (int y = 0; y < 16; ++y) EXPECT_EQ(glyph_rows(static_cast<std::uint8_t>(ch))[y], 0);
  }
  for (int a = 1; a < 255; ++a) {
    if (a == 0x20) continue;
    const std::uint8_t* ga = glyph_rows(static_cast<std::uint8_t>(a));
    bool ink = false;
    for (int y = 0; y < 16; ++y) ink |= ga[y] != 0;
    EXPECT_TRUE(ink) << std::hex << a;
    for (int b = a + 1; b < 255; ++b) {
      if (b == 0x20) continue;
      EXPECT_NE(std::memcmp(ga, glyph_rows(static_cast<std::uint8_t>(b)), 16), 0)
          << std::hex << a << " " << b;
    }
  }
}

TEST(Pixels, BlinkPhases) {
  EXPECT_EQ(phase_at(0), (Phase{true, true}));
  EXPECT_EQ(phase_at(kCursorHalfNs), (Phase{true, false}));
  EXPECT_EQ(phase_at(kBlinkHalfNs), (Phase{false, true}));
  EXPECT_EQ(phase_at(kBlinkHalfNs + kCursorHalfNs), (Phase{false, false}));
  EXPECT_EQ(phase_at(2 * kBlinkHalfNs), (Phase{true, true}));
  // 16 and 8 frames of the VGA text mode's 70 Hz: about 2.2 Hz for the text.
  EXPECT_NEAR(1e9 / (2.0 * kBlinkHalfNs), 70.0 / 32, 0.001);
  EXPECT_EQ(next_phase_change(0, false), kBlinkHalfNs);
  EXPECT_EQ(next_phase_change(0, true), kCursorHalfNs);
  EXPECT_EQ(next_phase_change(kCursorHalfNs, true), kBlinkHalfNs);
  EXPECT_EQ(next_phase_change(kBlinkHalfNs - 1, false), kBlinkHalfNs);
  EXPECT_EQ(next_phase_change(kBlinkHalfNs, false), 2 * kBlinkHalfNs);
}

// What a render redraws, and that the redrawn picture equals a fresh one.
TEST(Pixels, RendersOnlyWhatChanged) {
  TestScreen t;
  t.screen.cursor_row = 3, t.screen.cursor_col = 4;
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Renderer r(scale);
    const int s = scale;
    r.render(t.screen, kOn);
    EXPECT_EQ(r.cells_drawn(), 2000);

    Rect none = r.render(t.screen, kOn);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(r.cells_drawn(), 0);

    t.cells[10 * 80 + 20] = 0x1F41;
    Rect one = r.render(t.screen, kOn);
    EXPECT_EQ(r.cells_drawn(), 1);
    EXPECT_EQ(one.x, 20 * 9 * s);
    EXPECT_EQ(one.y, 10 * 16 * s);
    EXPECT_EQ(one.w, 9 * s);
    EXPECT_EQ(one.h, 16 * s);

    // The text phase turns: the blinking cells alone are drawn.
    t.cells[0] = 0x8F41, t.cells[1999] = 0x8F42, t.cells[1000] = 0xF020;
    r.render(t.screen, kOn);
    EXPECT_EQ(r.cells_drawn(), 3);
    Rect blink = r.render(t.screen, {false, true});
    EXPECT_EQ(r.cells_drawn(), 3);
    EXPECT_EQ(blink.w, 720 * s);
    EXPECT_EQ(blink.h, 400 * s);

    // The cursor phase turns: its cell alone.
    Rect cur = r.render(t.screen, {false, false});
    EXPECT_EQ(r.cells_drawn(), 1);
    EXPECT_EQ(cur.x, 4 * 9 * s);
    EXPECT_EQ(cur.y, 3 * 16 * s);

    // The cursor moves: the cell it left and the one it entered.
    t.screen.cursor_row = 24, t.screen.cursor_col = 79;
    r.render(t.screen, {false, true});
    EXPECT_EQ(r.cells_drawn(), 2);
    // It goes off the screen.
    t.screen.cursor_row = 25;
    r.render(t.screen, {false, true});
    EXPECT_EQ(r.cells_drawn(), 1);
    // A cursor phase with no cursor draws nothing.
    r.render(t.screen, {false, false});
    EXPECT_EQ(r.cells_drawn(), 0);

    // Mono draws everything again.
    t.screen.mono = true;
    r.render(t.screen, kOn);
    EXPECT_EQ(r.cells_drawn(), 2000);
    t.screen.mono = false;
    t.screen.cursor_row = 7;
    t.cells[500] = 0x2E31;
    r.render(t.screen, kOn);

    Renderer fresh = render_screen(t.screen, kOn, scale);
    ASSERT_EQ(std::memcmp(r.pixels(), fresh.pixels(),
                          static_cast<std::size_t>(r.width()) * r.height() * 4),
              0);
    t.screen.cursor_row = 3, t.screen.cursor_col = 4;
    t.cells.fill(0x0720);
  }
}

}  // namespace
}  // namespace zem
