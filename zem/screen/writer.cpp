// The screen writer: one shared write position, COLOR, and "video fast"
// output of characters, strings and numbers straight into the video buffer.
#include <cstring>

#include "zem/console/internal.h"
#include "zem/core/internal.h"
#include "zem/screen/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

struct Writer {
  std::uint16_t segment = kColourSegment;  // chosen at start-up
  Console* cached_console = nullptr;       // console whose buffer `video` is
  std::uint32_t cached_changes = 0;        // console_changes() when it was taken
  Cell* video = nullptr;
  std::int16_t pos = 0;     // the write position
  std::int16_t paging = 0;  // newlines counted while TRACE is set
  std::int16_t saved_pos = 0, saved_color = 0;
  std::uint8_t saved_row = 0, saved_col = 0;  // the BIOS cursor bytes
};
Writer g_wr;

constexpr char kAnyKey[] = "Press any key ";

int color_byte() { return core_w(COLOR) & 0xFF; }

// Writes one character at the write position and advances it; off the
// screen nothing is written.
void put_at_pos(int c) {
  scr_poke(g_wr.pos, static_cast<Cell>((color_byte() << 8) | c));
  g_wr.pos = core_word(g_wr.pos + 1);
}

// The cursor follow-up of vf_putc_cursor and vf_puts_cursor.
void cursor_follow() {
  int p = g_wr.pos;
  vf_cursor(p / 80 + 1, p % 80 + 1);
}

}  // namespace

// ==== Internal ==============================================================

Cell* scr_video() {
  Console* c = &console();
  if (c != g_wr.cached_console || console_changes() != g_wr.cached_changes) {
    g_wr.cached_console = c;
    g_wr.cached_changes = console_changes();
    g_wr.video = c->video_segment(g_wr.segment);
    if (g_wr.video == nullptr) g_wr.video = c->video_segment(kColourSegment);
  }
  return g_wr.video;
}

void scr_set_segment(std::uint16_t segment) {
  g_wr.segment = segment;
  g_wr.cached_console = nullptr;
}

std::int16_t& scr_pos() { return g_wr.pos; }

namespace {
// Start-up: writing goes into the video buffer found, from its first cell.
[[maybe_unused]] const bool g_start_hooked = [] {
  core_start_hooks().screen = [](std::uint16_t segment) {
    g_wr.pos = 0;
    scr_set_segment(segment);
  };
  return true;
}();
}  // namespace

void scr_reset_paging() { g_wr.paging = 0; }

void scr_poke(int i, Cell c) {
  if (i >= 0 && i < kScreenCells) scr_video()[i] = c;
}

// ==== Position ===============================================================

void vf_at(int row, int col) {
  int p = 80 * (core_word(row) - 1) + (core_word(col) - 1);
  if (p < 0) p = 0;
  if (p >= kScreenCells) p = 1920;
  g_wr.pos = core_word(p);
}

void vf_setpos(int pos) { g_wr.pos = core_word(pos); }
int vf_pos() { return g_wr.pos; }
int vf_row_start() { return core_word(g_wr.pos / 80 * 80); }

// ==== Colours =================================================================

void set_attr(int attr) { core_w(COLOR) = core_word(attr); }

void set_color(int attr) {
  core_w(COLOR) = core_w(C_NORMAL);
  if (core_w(VMODE) != 7) core_w(COLOR) = core_word(attr);
}

void bright() { core_w(COLOR) = core_word(core_w(COLOR) | 8); }
void reverse() { core_w(COLOR) = core_w(C_REVERSE); }
void underline() { core_w(COLOR) = core_w(C_UNDER); }
void normal() { core_w(COLOR) = core_w(C_NORMAL); }

// ==== Characters and strings ====================================================

void vf_putc(int c) {
  c = core_u16(c);
  scr_poke(g_wr.pos, static_cast<Cell>((color_byte() << 8) | c));
  g_wr.pos = core_word(g_wr.pos + 1);
}

void vf_putc_at(int c, int pos) {
  c = core_u16(c);
  scr_poke(core_word(pos), static_cast<Cell>((color_byte() << 8) | c));
}

void vf_putc_cursor(int c) {
  vf_putc(c);
  cursor_follow();
}

// Off the screen there is no cell to read: 0.
int vf_peek() {
  int p = g_wr.pos;
  if (p < 0 || p >= kScreenCells) return 0;
  return scr_video()[p] & 0xFF;
}

void vf_space() { vf_putc(' '); }

void vf_puts(const char* s) {
  if (*s == 0) return;
  if (g_wr.pos > 1999) g_wr.pos = 0;
  for (; *s != 0; ++s) put_at_pos(static_cast<unsigned char>(*s));
}

void vf_puts_cursor(const char* s) {
  vf_puts(s);
  cursor_follow();
}

void vf_puts_bright(const char* s) {
  bright();
  vf_puts(s);
  normal();
}

void vf_puts_pad(const char* s, int width) {
  if (g_wr.pos > 1999) g_wr.pos = 0;
  vf_puts(s);
  int n = static_cast<int>(std::strlen(s));
  vf_blanks(core_word(width) - n);
}

int vf_repeat(int ch, int count) {
  count = core_word(count);
  if (count < 1) count = 1;
  if (count > 80) count = 80;
  for (int i = 0; i < count; ++i) vf_putc(ch);
  return count;
}

void vf_blanks(int count) {
  if (in_range(count, 1, 80)) vf_repeat(' ', count);
}

void vf_clear_eol() {
  int start = g_wr.pos;
  int end = (start / 80 + 1) * 80;
  Cell blank = static_cast<Cell>((color_byte() << 8) | ' ');
  for (int i = start; i < end; ++i) scr_poke(i, blank);
}

void vf_cls() {
  Cell blank = static_cast<Cell>((color_byte() << 8) | ' ');
  Cell* v = scr_video();
  for (int i = 0; i < kScreenCells; ++i) v[i] = blank;
  g_wr.pos = 0;
}

void vf_newline() {
  g_wr.pos = core_word(g_wr.pos / 80 * 80 + 80);
  if (core_w(TRACE) == 0) return;
  g_wr.paging = core_word(g_wr.paging + 1);
  if (g_wr.paging > 23) {
    vf_more();
    vf_cls();
    g_wr.paging = 0;
  }
}

void vf_newlines(int count) {
  for (int i = 0; i < core_word(count); ++i) vf_newline();
}

// ==== Numbers =====================================================================

// Negative numbers are written with a leading '-' (the debug key display
// shows negative key values).
void vf_putnum(int n) {
  n = core_word(n);
  if (n == 0) {
    vf_puts("0");
    return;
  }
  int v = n;
  if (v < 0) {
    vf_putc('-');
    v = -v;
  }
  char digits[6];
  int k = 0;
  while (v != 0) {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (k > 0) vf_putc(digits[--k]);
}

// Negative numbers are written by their magnitude.
void vf_putnum_right(int n, int width) {
  vf_blanks(width);
  int e = g_wr.pos;
  int v = core_word(n);
  if (v < 0) v = -v;
  for (int cell = e - 1; v != 0; --cell, v /= 10) {
    vf_putc_at('0' + v % 10, cell);
  }
  g_wr.pos = core_word(e);
}

void vf_putbits(int byte) {
  for (int bit = 7; bit >= 0; --bit) {
    vf_puts((byte >> bit) & 1 ? "1" : "0");
    if (bit == 4) vf_space();
  }
}

// ==== Paging prompt ====================================================================

void vf_more() {
  vf_at(25, 13);
  bright();
  vf_repeat(0xC4, 17);
  vf_space();
  vf_puts_cursor(kAnyKey);
  vf_repeat(0xC4, 17);
  core_dos_key();
  normal();
  vf_at(25, 1);
  vf_clear_eol();
}

const char* any_key_text() { return kAnyKey; }

// ==== Hardware cursor and saved state ======================================================

namespace {
// The BIOS byte of a cursor row or column. One beyond a byte is off the
// screen too: it becomes 255 rather than wrap round onto the screen.
std::uint8_t cursor_byte(int v) { return v >= 0 && v <= 255 ? static_cast<std::uint8_t>(v) : 255; }
}  // namespace

void vf_cursor(int row, int col) {
  vf_at(row, col);
  console().set_cursor(cursor_byte(row - 1), cursor_byte(col - 1));
}

int vf_cursor_pos(int pos) {
  pos = core_word(pos);
  if (pos == -1) return console().video_mode();
  vf_cursor(pos / 80 + 1, pos % 80 + 1);
  return 0;
}

int vf_where() {
  std::uint8_t row = 0, col = 0;
  console().get_cursor(row, col);
  return core_word(80 * row + col);
}

// The cursor is kept as its BIOS bytes rather than as 80 * row + column:
// the linear form would bring a cursor hidden at column 0 (byte 255) back
// on a visible cell.
void save_state() {
  g_wr.saved_pos = g_wr.pos;
  console().get_cursor(g_wr.saved_row, g_wr.saved_col);
  g_wr.saved_color = core_w(COLOR);
}

void restore_state() {
  console().set_cursor(g_wr.saved_row, g_wr.saved_col);
  g_wr.pos = g_wr.saved_pos;
  set(COLOR, g_wr.saved_color);
}

}  // namespace zem
