// The renderer through a real terminal emulator (libvterm): after any run of
// frames the emulated screen shows the last frame, glyphs, colours, blink
// and cursor; in the monochrome looks, and on terminals that are not UTF-8.
#include <gtest/gtest.h>

#if ZEM_HAVE_VTERM

#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "zem/console/cp437.h"
#include "zem/console/terminal/render.h"

namespace zem {
namespace {

constexpr std::uint8_t kRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

class Terminal {
 public:
  Terminal(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Terminal*>(user)->cursor_visible_ = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  void write(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return cell;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursor_visible() const { return cursor_visible_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int rows_, cols_;
};

// How the frames are drawn.
struct Looks {
  bool truecolour = false;
  bool mono = false;
  TtyCharset charset = TtyCharset::Utf8;
};

// The glyphs the DEC special graphics set has (libvterm draws its less
// and greater than or equal slanted): drawn exactly where the
// terminal's own set lacks them.
bool dec_has(char32_t u) {
  static constexpr char32_t kDec[] = {
      0x25C6, 0x2592, 0xB0,   0xB1,   0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x2500, 0x251C,
      0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x2A7D, 0x2A7E, 0x3C0,  0xA3,   0xB7};
  for (char32_t d : kDec) {
    if (d == u) return true;
  }
  return false;
}

// What is wrong with the glyph shown for cell byte `ch` (empty: nothing).
// Outside UTF-8, a glyph the terminal's set or DEC graphics has is drawn
// exactly, any other as one printable character of the set, never more.
std::string glyph_wrong(const VTermScreenCell& got, std::uint8_t ch, TtyCharset cs) {
  char32_t want = cp437_to_unicode(ch), g = got.chars[0];
  if (got.chars[1] != 0 || got.width != 1) return "more than one character";
  bool exact = cs == TtyCharset::Utf8 || (want >= 0x20 && want < 0x7F) ||
               (cs == TtyCharset::Latin1 && want >= 0xA0 && want <= 0xFF) || dec_has(want);
  auto slanted = [](char32_t u) { return u == 0x2264 ? 0x2A7D : u == 0x2265 ? 0x2A7E : u; };
  if (exact ? g == (cs == TtyCharset::Utf8 ? want : slanted(want))
            : (g > 0x20 && g < 0x7F) || dec_has(g))
    return "";
  return "glyph U+" + std::to_string(g) + " for byte " + std::to_string(ch);
}

// What is wrong with the emulated screen against `cells` (empty: nothing).
std::string compare(const Terminal& t, const Cell* cells, std::uint8_t row, std::uint8_t col,
                    const Looks& looks) {
  const bool truecolour = looks.truecolour;
  auto colour_ok = [&](VTermColor c, int pc, bool fg) {
    if (truecolour) {
      return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == kRgb[pc][0] && c.rgb.green == kRgb[pc][1] &&
             c.rgb.blue == kRgb[pc][2];
    }
    int ansi = ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
    int want = fg && (pc & 8) ? ansi + 8 : ansi;
    return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == want;
  };
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      Cell v = cells[r * 80 + c];
      std::uint8_t ch = v & 0xFF, a = v >> 8;
      VTermScreenCell got = t.cell(r, c);
      std::string where = "row " + std::to_string(r) + " col " + std::to_string(c) + ": ";
      bool blank = ch == 0 || ch == 0x20 || ch == 0xFF;
      if (looks.mono) {
        // The monochrome adapter: foreground 0 is reverse on background 7
        // and nothing to see elsewhere; 1 is underlined, a blank too (an
        // input field shows its width); bit 3 bright.
        int fg = a & 7, bg = a >> 4 & 7;
        bool reverse = fg == 0 && bg == 7;
        blank = blank || (fg == 0 && !reverse);
        if (!VTERM_COLOR_IS_DEFAULT_FG(&got.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&got.bg))
          return where + "a colour";
        if (static_cast<bool>(got.attrs.reverse) != reverse) return where + "reverse";
        if (got.attrs.underline != (fg == 1)) return where + "underline";
        if (!blank && (static_cast<bool>(got.attrs.bold) != (!reverse && (a & 8)) ||
                       got.attrs.blink != ((a & 0x80) != 0)))
          return where + "bright or blink";
      }
      if (blank) {
        if (got.chars[0] != 0 && got.chars[0] != ' ') return where + "not blank";
      } else if (std::string e = glyph_wrong(got, ch, looks.charset); !e.empty()) {
        return where + e;
      }
      if (looks.mono) continue;
      if (!colour_ok(got.bg, (a >> 4) & 7, false)) return where + "background";
      if (!blank) {
        if (!colour_ok(got.fg, a & 15, true)) return where + "foreground";
        if (got.attrs.blink != ((a & 0x80) != 0)) return where + "blink";
        if (got.attrs.bold || got.attrs.reverse || got.attrs.underline)
          return where + "stray attribute";
      }
    }
  }
  // Around the 80 x 25 screen nothing is left.
  for (int r = 0; r < t.rows(); ++r) {
    for (int c = r < 25 ? 80 : 0; c < t.cols(); ++c) {
      VTermScreenCell got = t.cell(r, c);
      if (got.chars[0] != 0 && got.chars[0] != ' ')
        return "stale cell at " + std::to_string(r) + "," + std::to_string(c);
      if (!VTERM_COLOR_IS_DEFAULT_BG(&got.bg))
        return "coloured margin at " + std::to_string(r) + "," + std::to_string(c);
    }
  }
  bool visible = row < 25 && col < 80;
  if (t.cursor_visible() != visible) return visible ? "cursor hidden" : "cursor shown";
  if (visible && (t.cursor().row != row || t.cursor().col != col)) return "cursor misplaced";
  return "";
}

struct Frame {
  Cell cells[kScreenCells];
  std::uint8_t row = 0, col = 0;
};

// Random edits of the kinds programs make: single cells, runs of text in
// one colour, cleared rows and boxes of blanks, the cursor moved or hidden.
void edit(Frame& f, std::mt19937& rng) {
  auto any_cell = [&] { return static_cast<Cell>(rng()); };
  switch (rng() % 6) {
    case 0:  // scattered cells
      for (int n = rng() % 20; n >= 0; --n) f.cells[rng() % kScreenCells] = any_cell();
      break;
    case 1: {  // a run of text
      std::uint8_t a = static_cast<std::uint8_t>(rng());
      int at = rng() % kScreenCells, len = rng() % 90;
      for (int i = 0; i < len && at + i < kScreenCells; ++i)
        f.cells[at + i] = static_cast<Cell>(a << 8 | (32 + rng() % 95));
      break;
    }
    case 2: {  // rows cleared to one colour
      Cell blank = static_cast<Cell>((rng() & 0xFF00) | (rng() % 3 == 0 ? 0 : 0x20));
      int r0 = rng() % 25, r1 = r0 + static_cast<int>(rng() % 5);
      for (int r = r0; r <= r1 && r < 25; ++r)
        for (int c = 0; c < 80; ++c) f.cells[r * 80 + c] = blank;
      break;
    }
    case 3: {  // a box of blanks with text in it
      Cell blank = static_cast<Cell>((rng() & 0x7F00) | 0x20);
      int r0 = rng() % 20, c0 = rng() % 60, h = 2 + rng() % 5, w = 5 + rng() % 20;
      for (int r = r0; r < r0 + h; ++r)
        for (int c = c0; c < c0 + w; ++c) f.cells[r * 80 + c] = blank;
      f.cells[r0 * 80 + c0 + 1] = static_cast<Cell>((blank & 0xFF00) | 0xC9);
      break;
    }
    case 4:  // the whole screen anew
      for (Cell& c : f.cells) c = any_cell();
      break;
    default:
      break;
  }
  switch (rng() % 4) {
    case 0:
      f.row = static_cast<std::uint8_t>(rng());
      f.col = static_cast<std::uint8_t>(rng());
      break;
    case 1:
      f.row = rng() % 25;
      f.col = rng() % 80;
      break;
    case 2:
      f.col = f.col < 79 ? f.col + 1 : 0;
      break;
    default:
      break;
  }
}

// The runs of cells that differ between two frames, as the PC finds them.
std::vector<FrameRun> runs_between(const Frame& a, const Frame& b) {
  std::vector<FrameRun> runs;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (a.cells[r * 80 + c] == b.cells[r * 80 + c]) continue;
      if (!runs.empty() && runs.back().row == r && runs.back().col + runs.back().length == c)
        ++runs.back().length;
      else
        runs.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c), 1});
    }
  }
  return runs;
}

// The bytes as a terminal in `cs` reads them, for the UTF-8 emulator: ISO
// 8859-1 is the first 256 code points.
std::string as_utf8(const std::string& s, TtyCharset cs) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (cs == TtyCharset::Ascii) {
      EXPECT_LT(b, 0x80) << "an 8-bit byte to an ASCII terminal";
    }
    if (b < 0x80 || cs == TtyCharset::Utf8) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

void run_frames(Looks looks, bool sync, int rows, int cols, unsigned seed) {
  const bool truecolour = looks.truecolour;
  Terminal t(rows, cols);
  t.write("garbage the program never wrote\r\n\x1b[31;44m coloured\x1b[20;90Hmore");
  if (seed % 2 == 0) t.write("\x1b[?7l");  // the console turns autowrap off; survive it on too
  TtyRenderer r;
  r.set_columns(cols);
  r.set_truecolour(truecolour);
  r.set_sync(sync);
  r.set_mono(looks.mono);
  r.set_charset(looks.charset);
  std::mt19937 rng(seed);
  Frame f;
  for (Cell& c : f.cells) c = 0x0720;
  // Fixed frames first: the start screen, every byte and attribute, the
  // bottom-right cell, an empty screen with the cursor off.
  std::string out;
  r.render(f.cells, f.row, f.col, out);
  t.write(as_utf8(out, looks.charset));
  ASSERT_EQ(compare(t, f.cells, f.row, f.col, looks), "") << "start frame";
  for (int i = 0; i < kScreenCells; ++i)
    f.cells[i] = static_cast<Cell>((i % 256) << 8 | (i * 7 % 256));
  f.cells[kScreenCells - 1] = 0x4F41;
  f.row = 24;
  f.col = 79;
  out.clear();
  r.render(f.cells, f.row, f.col, out);
  t.write(as_utf8(out, looks.charset));
  ASSERT_EQ(compare(t, f.cells, f.row, f.col, looks), "") << "all bytes and attributes";
  for (Cell& c : f.cells) c = 0x0000;
  f.row = 25;
  out.clear();
  r.render(f.cells, f.row, f.col, out);
  t.write(as_utf8(out, looks.charset));
  ASSERT_EQ(compare(t, f.cells, f.row, f.col, looks), "") << "empty, cursor off";
  // Then random frames, most with the runs that changed, now and then after
  // the terminal forgot everything, or after frames kept undrawn while it
  // was too small.
  for (int frame = 0; frame < 400; ++frame) {
    Frame before = f;
    edit(f, rng);
    if (rng() % 50 == 0) r.invalidate();
    out.clear();
    std::vector<FrameRun> runs = runs_between(before, f);
    const int n = static_cast<int>(runs.size());
    if (rng() % 40 == 0) {
      r.keep(f.cells, runs.data(), n);
      before = f;
      edit(f, rng);
      runs = runs_between(before, f);
      r.keep(f.cells, runs.data(), static_cast<int>(runs.size()));
      r.invalidate();
      r.redraw(f.row, f.col, out);
    } else if (frame % 3 == 0) {
      r.render(f.cells, f.row, f.col, out);
    } else {
      r.render(f.cells, runs.data(), n, f.row, f.col, out);
    }
    t.write(as_utf8(out, looks.charset));
    ASSERT_EQ(compare(t, f.cells, f.row, f.col, looks), "")
        << "frame " << frame << " seed " << seed;
  }
}

TEST(TtyVterm, SixteenColourFramesShowExactly) {
  for (unsigned seed : {1u, 2u, 3u}) run_frames({}, false, 25, 80, seed);
}

TEST(TtyVterm, TruecolourFramesShowExactly) {
  for (unsigned seed : {4u, 5u}) run_frames({.truecolour = true}, true, 25, 80, seed);
}

TEST(TtyVterm, BiggerTerminalShowsTheScreenTopLeftAndNothingElse) {
  for (unsigned seed : {6u, 7u}) run_frames({.truecolour = seed % 2 == 0}, false, 40, 132, seed);
}

TEST(TtyVterm, MonochromeFramesShowTheAdaptersLooks) {
  for (unsigned seed : {8u, 9u}) run_frames({.mono = true}, seed % 2 == 0, 25, 80, seed);
}

// Every glyph in one cell, the line drawing through DEC graphics.
TEST(TtyVterm, TerminalsThatAreNotUtf8GetOneCharacterACell) {
  run_frames({.charset = TtyCharset::Latin1}, false, 25, 80, 10);
  run_frames({.charset = TtyCharset::Ascii}, false, 25, 80, 11);
  run_frames({.mono = true, .charset = TtyCharset::Ascii}, true, 25, 80, 12);
}

// A box sliding right and back below text: on a terminal of 80 columns its
// rows are shifted (ICH, DCH) and only the column it leaves is drawn, on a
// wider one (where a shift would move what lies past the screen) drawn again.
TEST(TtyVterm, BoxesSlidingSidewaysShowExactlyInFewBytes) {
  std::size_t bytes[2] = {};
  for (int columns : {80, 100}) {
    SCOPED_TRACE(columns);
    Terminal t(25, columns);
    TtyRenderer r;
    r.set_columns(columns);
    Frame f;
    f.row = 24, f.col = 0;
    std::string out;
    for (int step = 0; step < 60; ++step) {
      int at = step < 30 ? 5 + step : 65 - step;
      for (int i = 0; i < kScreenCells; ++i)
        f.cells[i] = static_cast<Cell>(i / 80 < 6 ? 0x4E00 | ('a' + i % 23) : 0x1720);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x) {
          bool edge = y == 0 || y == 5 || x == 0 || x == 29;
          f.cells[(8 + y) * 80 + at + x] =
              static_cast<Cell>((edge ? 0x1F00 : 0x1700) | (edge ? 0xB0 + y : 'A' + (x + y) % 26));
        }
      out.clear();
      r.render(f.cells, f.row, f.col, out);
      t.write(out);
      ASSERT_EQ(compare(t, f.cells, f.row, f.col, {}), "") << "step " << step;
      if (step > 0) bytes[columns == 80 ? 0 : 1] += out.size();
      if (step == 1 && columns == 80) {
        EXPECT_NE(out.find("\x1b[@"), std::string::npos) << out;
      }
    }
  }
  EXPECT_LT(bytes[0] * 3, bytes[1]) << bytes[0] << " against " << bytes[1];
}

}  // namespace
}  // namespace zem

#else

TEST(TtyVterm, NeedsLibvterm) {
  GTEST_SKIP()
      << "libvterm not found (Debian package libvterm-dev): renderer emulation test skipped";
}

#endif
