// Boxes, window lines, row clearing, rulers and the screen copies.
#include <cstring>

#include "zem/core/internal.h"
#include "zem/screen/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

// Draws boxes and rulers through the vf_ writer, and copies whole screens with memcpy straight
// between video memory and a buffer. vf_box leaves the window's place in shared core words, from
// which vf_line later takes its default step and column. The parameterless save and the restores
// without a buffer argument share one copy, so a second save overwrites the first. Restoring
// brings back cells only, not the write position or those words.
struct Boxes {
  Cell copy[kScreenCells];  // the library's one screen copy; zero until saved
};
Boxes g_box;

// Box characters, code page 437.
constexpr int kTopLeft = 0xDA, kHoriz = 0xC4, kTopRight = 0xBF, kVert = 0xB3, kBottomLeft = 0xC0,
              kBottomRight = 0xD9;

}  // namespace

Cell* scr_copy() { return g_box.copy; }

void vf_box(int row, int col, int width, int height) {
  int r = core_word(row), c = core_word(col), w = core_word(width), h = core_word(height);
  // Two borders are added to the width, so 78 fills an 80-column row.
  if (w > 78) w = 78;
  vf_at(r, c);
  vf_putc(kTopLeft);
  vf_repeat(kHoriz, w);
  vf_putc(kTopRight);
  for (int i = r + 1; i <= r + h; ++i) {
    vf_at(i, c);
    vf_putc(kVert);
    vf_repeat(' ', w);
    vf_putc(kVert);
  }
  vf_at(r + h + 1, c);
  vf_putc(kBottomLeft);
  vf_repeat(kHoriz, w);
  vf_putc(kBottomRight);
  vf_at(r + 1, c + 1);
  core_w(B_ROW) = core_word(r + 2);
  core_w(B_COL) = core_word(c + 2);
  core_w(B_WIDTH) = core_word(w);
  core_w(B_HEIGHT) = core_word(h);
  core_w(W_ROW) = 1;
  core_w(W_COL) = core_word(c + 2);
}

void vf_line(const char* text, int step, int col) {
  vf_puts(text);
  step = core_word(step);
  if (step == -1) {
    step = core_w(W_ROW);
    col = core_w(W_COL);
  } else {
    core_w(W_ROW) = core_word(step);
    core_w(W_COL) = core_word(col);
  }
  // Columns count from 1, cells from 0: step 1 and column 3 land 82 cells past the row start.
  vf_setpos(vf_row_start() + 80 * step + core_word(col) - 1);
}

void vf_clear_rows(int first, int last) {
  first = core_word(first);
  last = core_word(last);
  for (int r = first; r <= last; ++r) {
    vf_at(r, 1);
    vf_clear_eol();
  }
  vf_at(first + 1, 1);
}

void clear_work_area() {
  if (core_w(NO_BOX) != 0) {
    vf_clear_rows(2, 24);
  } else {
    // Borders fall on rows 2 and 24 around 21 inner rows, the same span the other branch clears.
    vf_box(2, 1, 78, 21);
  }
}

void vf_ruler() {
  for (int c = 1; c <= 80; ++c) {
    vf_putc_at('0' + c % 10, c - 1);
    vf_putc_at('0' + c % 10, 1920 + c - 1);
  }
  // Runs second, so row digits win the corners: cell 79 changes from 0 to 1.
  for (int r = 1; r <= 25; ++r) {
    vf_putc_at('0' + r % 10, 80 * (r - 1));
    vf_putc_at('0' + r % 10, 80 * (r - 1) + 79);
  }
  vf_setpos(81);
}

void vf_char_chart() {
  for (int i = 0; i < kScreenCells; ++i) vf_putc_at(i + 32, i);
}

void vf_save(Cell* cells) { std::memcpy(cells, scr_video(), sizeof(Cell) * kScreenCells); }

void vf_restore(const Cell* cells) { std::memcpy(scr_video(), cells, sizeof(Cell) * kScreenCells); }

void vf_save_screen() { vf_save(g_box.copy); }
void vf_restore_screen() { vf_restore(g_box.copy); }

// An index off the screen names no cell of either the screen or the copy.
void vf_restore_cell(int index) {
  index = core_word(index);
  if (index < 0 || index >= kScreenCells) return;
  scr_video()[index] = g_box.copy[index];
}

// 1920 cells are 24 rows of 80; row 25 keeps what it shows.
void vf_restore_rows() { std::memcpy(scr_video(), g_box.copy, sizeof(Cell) * 1920); }

}  // namespace zem
