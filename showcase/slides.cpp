// The showcase's slide show: an animated title screen, kept as the
// background, and twelve framed text slides that unroll, travel across it
// and roll up again, for ever.
#include <zem/zem.h>

#include "showcase.h"

using namespace zem;

int slide_row = 4;

namespace {

// ==== Slide texts ========================================================
// Each slide is rows of exactly 19 characters, one after the other.
constexpr int kWidth = 19;

constexpr char kSlide1[] =
    "ZEM is the first in"
    "a series which lets"
    "the 'C' programmer "
    "write programs in  "
    "minutes.           ";
constexpr char kSlide2[] =
    "zem is free to use,"
    "copy and share: the"
    "README tells how.  ";
constexpr char kSlide3[] =
    "Use ZEM for almost "
    "any programming    "
    "application.       ";
constexpr char kSlide4[] =
    "Easy installation  "
    "for Quick C  and   "
    "    Turbo C        "
    "programmers.       ";
constexpr char kSlide5[] =
    "ZEM runs on all    "
    "IBM PC, XT, AT 286,"
    "386 and compatible "
    "computers and on   "
    "monochrome, CGA,   "
    "EGA and VGA, etc.  ";
constexpr char kSlide6[] =
    "ZEM monitors every "
    "key pressed in your"
    "program.           ";
constexpr char kSlide7[] =
    "ZEM lets you select"
    "any option from any"
    "option.            ";
constexpr char kSlide8[] =
    "ZEM provides you   "
    "with a full set of "
    "video fast 'vf'    "
    "windowing.         ";
constexpr char kSlide9[] =
    "The README holds   "
    "the whole reference"
    "of every zem call  "
    "and control slot.  ";
constexpr char kSlide10[] =
    "See examples:      "
    "    dozurid1       "
    "    zemshow2       "
    "    zemshow3       "
    "    zemshow4       "
    "    zemshow5       ";
constexpr char kSlide11[] =
    "The ZEM functions  "
    "can be used to give"
    "you  100% control  "
    "over your program. ";
constexpr char kSlide12[] =
    "To use sample input"
    "Press F3 anytime   "
    "during this demo.  ";

struct Slide {
  const char* text;
  int rows;
};
constexpr Slide kSlides[] = {
    {kSlide1, 5}, {kSlide2, 3}, {kSlide3, 3}, {kSlide4, 4},  {kSlide5, 6},  {kSlide6, 3},
    {kSlide7, 3}, {kSlide8, 4}, {kSlide9, 4}, {kSlide10, 6}, {kSlide11, 4}, {kSlide12, 3},
};

constexpr bool rows_exact(const char* text, int rows) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n == kWidth * rows;
}
constexpr bool all_rows_exact() {
  for (const Slide& s : kSlides)
    if (!rows_exact(s.text, s.rows)) return false;
  return true;
}
static_assert(all_rows_exact(), "every slide row is 19 characters");

// ==== Title screen texts =================================================
constexpr char kWalk[] = "ZEM ";  // the walk characters

// The banner's lines from its second row down, 23 columns each; the second
// one is written in bright red.
constexpr const char* kBanner[] = {
    "                       ",
    "         ZEM           ",
    "                       ",
    "for Quick C and Turbo C",
    "      programmers      ",
    " ",
    "Allows the C programmer",
    "to write programs in   ",
    "minutes instead of days",
    "weeks or even months.  ",
    " ",
    " zem: text-mode menus  ",
    " and forms for 80x25   ",
    "  See the README file  ",
    " for the documentation ",
};
constexpr bool notice_lines_exact() {
  for (int i = 11; i < 15; ++i) {
    int n = 0;
    while (kBanner[i][n] != 0) ++n;
    if (n != 23) return false;
  }
  return true;
}
static_assert(notice_lines_exact(), "the banner's notice lines are 23 wide");

constexpr char kHint[] = "Any key stop/start";

// ==== Drawing a slide window =============================================
// The window in play: its text, its rows and its top row.
struct Window {
  const char* text;
  int rows;
  int top;
};
Window g_win;

void put(int row, int col, int ch) {
  vf_at(row, col);
  vf_putc(ch);
}

// The frame's left side at column x: corner, bars, corner.
void left_edge(int x) {
  put(g_win.top, x, 218);
  for (int r = 1; r <= g_win.rows; ++r) put(g_win.top + r, x, 179);
  put(g_win.top + g_win.rows + 1, x, 192);
}

void right_edge(int x) {
  put(g_win.top, x, 191);
  for (int r = 1; r <= g_win.rows; ++r) put(g_win.top + r, x, 179);
  put(g_win.top + g_win.rows + 1, x, 217);
}

// Column c of the text (from 0) between two rules, at column x. Columns
// past the end of the rows show blank: never a neighbouring row's text.
void text_column(int c, int x) {
  put(g_win.top, x, 196);
  for (int r = 0; r < g_win.rows; ++r) {
    int ch = c < kWidth ? static_cast<unsigned char>(g_win.text[r * kWidth + c]) : ' ';
    put(g_win.top + 1 + r, x, ch);
  }
  put(g_win.top + g_win.rows + 1, x, 196);
}

// The whole window with its left edge at column x.
void window(int x) {
  left_edge(x);
  for (int c = 0; c < kWidth; ++c) text_column(c, x + 1 + c);
  right_edge(x + kWidth + 1);
}

// Column x of the window's rows back from the background.
void restore_column(int x) {
  for (int r = g_win.top; r <= g_win.top + g_win.rows + 1; ++r)
    vf_restore_cell(80 * (r - 1) + x - 1);
}

// The travelling frame with its left edge at column x, then the text.
void travel_frame(int x) {
  int bottom = g_win.top + g_win.rows + 1;
  vf_at(g_win.top, x);
  vf_putc(218);
  for (int i = 0; i < kWidth; ++i) vf_putc(196);
  vf_putc(191);
  for (int r = 1; r <= g_win.rows; ++r) {
    put(g_win.top + r, x, 179);
    put(g_win.top + r, x + kWidth, ' ');
    put(g_win.top + r, x + kWidth + 1, 179);
  }
  vf_at(bottom, x);
  vf_putc(192);
  for (int i = 0; i < kWidth; ++i) vf_putc(196);
  vf_putc(217);
  for (int r = 0; r < g_win.rows; ++r) {
    vf_at(g_win.top + 1 + r, x + 1);
    for (int c = 0; c < kWidth; ++c)
      vf_putc(static_cast<unsigned char>(g_win.text[r * kWidth + c]));
  }
}

}  // namespace

// ==== The show ===========================================================
void slide_show() {
  set(NO_HELP, 1);
  set(NO_ALT, 1);
  set_color(WHITE);
  vf_cls();

  set_color(RED);
  for (int i = 0; i < 3; ++i) {
    vf_at(6, 38 + i);
    char letter[2] = {kWalk[i], 0};
    vf_puts_cursor(letter);
    delay(20);
  }
  pause(9);

  struct Walk {
    int k;
    char c;
  };
  constexpr Walk kWalks[] = {
      {0, 'Z'}, {1, 'Z'}, {2, 'M'}, {0, ' '}, {1, ' '}, {2, ' '}, {0, 'Z'}, {1, 'E'}, {2, 'M'},
  };
  for (const Walk& w : kWalks) {
    delay(1);
    border_walk(w.k, w.c);
  }

  set_color(BLACK ONRED);
  banner(4, 27);

  pause(12);
  pause(2);
  fade_pair("Quick C a trademark ", "  of Microsoft Corp.", 14);
  pause(3);
  pause(2);
  fade_pair("Turbo C trademark of", "  Borland Internat'l", 16);

  pause(3);
  set_color(BLUE);
  vf_at(19, 6);
  vf_puts(kHint);
  delay(20);
  vf_at(20, 6);
  vf_puts("F3 lets you input.");
  vf_at(21, 6);
  vf_puts("ALT X to exit");

  set_color(BLUE);
  bright();
  typewriter(kHint, 19, 6, 27);
  vf_cursor(19, 25);
  delay(1);

  pause(6);
  vf_save_screen();  // the title screen becomes the background
  pause(6);
  slide_row = 4;
  set_color(WHITE ONBLUE);
  bright();
  for (;;)
    for (const Slide& s : kSlides) roll_slide(s.text, s.rows);
}

void roll_slide(const char* text, int n) {
  if (++slide_row > 12) slide_row = 5;
  g_win = {text, n, slide_row};
  delay(1);

  // Unroll: the text comes out leftwards from behind column 25.
  for (int s = 0; s <= 19; ++s) {
    left_edge(25 - s);
    for (int c = 0; c < s; ++c) text_column(c, 26 - s + c);
    if (s == 19) right_edge(26);
    key_pause();
  }

  // Drift left to column 2.
  for (int x = 5; x >= 2; --x) {
    window(x);
    restore_column(x + 21);
  }

  for (int i = 0; i < 5; ++i) delay(120);
  delay(1);

  // Travel right to column 59.
  for (int s = 1; s <= 58; ++s) {
    travel_frame(s + 1);
    restore_column(s);
    key_pause();
  }

  // Drift back to column 58.
  for (int x = 59; x >= 58; --x) {
    window(x);
    restore_column(x + 21);
    key_pause();
  }

  // Roll up into column 58; column 54 shows each column that has gone in,
  // four steps behind.
  for (int i = 0; i <= 20; ++i) {
    if (i == 2) left_edge(54);
    if (i >= 4) text_column(i - 4, 54);
    for (int c = i; c < kWidth; ++c) text_column(c, 58 + c - i);
    right_edge(i < 19 ? 77 - i : 58);
    restore_column(78 - i);
    key_pause();
  }

  // Run-out: the last columns go in at column 54.
  for (int i = 21; i <= 25; ++i) {
    text_column(i - 4, 54);
    if (i < 25) key_pause();
  }
  right_edge(54);
  restore_column(54);

  delay(122);
}

void key_pause() {
  if (console().dos_key_available()) {
    wait_key();  // the key that stops the show
    wait_key();  // the key that lets it go on
  }
}

void border_walk(int k, int c) {
  int top = k + 1, bottom = k + 22, left = k + 1, right = k + 55;
  auto cell = [c](int row, int col, bool corner) {
    vf_at(row, col);
    if (corner) {
      int color = get(COLOR);
      bright();
      vf_putc(c);
      set(COLOR, color);
    } else {
      vf_putc(c);
    }
    delay(10);
  };
  for (int col = left; col <= right; ++col) cell(top, col, col == left);
  for (int row = top; row <= bottom; ++row) cell(row, right, row == top);
  for (int col = right; col >= left; --col) cell(bottom, col, col == right);
  for (int row = bottom; row >= top + 1; --row) cell(row, left, row == bottom);
}

void banner(int row, int col) {
  vf_box(row, col, 25, 16);
  vf_at(row + 1, col + 2);
  for (int i = 0; i < 15; ++i) {
    if (i == 1) {  // the product word in bright red
      int color = get(COLOR);
      set_color(RED);
      bright();
      vf_puts(kBanner[i]);
      set(COLOR, color);
    } else {
      vf_puts(kBanner[i]);
    }
    vf_at(row + 2 + i, col + 2);
  }
}

void fade_pair(const char* first, const char* second, int row) {
  auto type_pair = [&] {
    for (int i = 0; first[i] != 0; ++i) {
      vf_at(row, 6 + i);
      vf_putc(static_cast<unsigned char>(first[i]));
      vf_at(row + 1, 6 + i);
      vf_putc(static_cast<unsigned char>(second[i]));
      delay(-1);
    }
  };
  set_color(BLUE);
  bright();
  delay(27);
  type_pair();
  set_color(BLUE);
  vf_cursor(row + 1, slen(first) + 6);
  type_pair();
  delay(1);
}

void pause(int n) {
  for (int i = 1; i < n; ++i) delay(233);
  delay(1);
}
