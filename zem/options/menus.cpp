// The option bar on row 1, the status lines on row 25, the pull-down
// lists and the two keyboard loops that move over them.
//
// Every menu cell is written only where it lies on the 80x25 screen: a bar
// whose titles run past column 80 or a pull-down that reaches past the
// right or bottom edge is cut at the edge instead of wrapping into the next
// row.
#include "zem/core/internal.h"
#include "zem/keys/internal.h"
#include "zem/options/internal.h"
#include "zem/screen/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

constexpr int kUp = ZEM_SCAN_UP, kDown = ZEM_SCAN_DOWN, kLeft = ZEM_SCAN_LEFT,
              kRight = ZEM_SCAN_RIGHT;
constexpr int kEsc = 27, kEnter = 13;
constexpr int kMonoBar = 112;  // bar and status line on a monochrome display

// Box and tab characters, code page 437.
constexpr int kTabBar = 179;    // │ on row 1
constexpr int kTabBox = 193;    // ┴ on row 2
constexpr int kSepLeft = 195;   // ├
constexpr int kSepLine = 196;   // ─
constexpr int kSepRight = 180;  // ┤
constexpr int kTopLeft = 0xDA, kHoriz = 0xC4, kTopRight = 0xBF, kVert = 0xB3, kBottomLeft = 0xC0,
              kBottomRight = 0xD9;

// Scan codes of the letters A..Z.
constexpr const std::uint8_t (&kLetterScan)[26] = scan::kLetters;

bool on_screen(int row, int col) { return row >= 1 && row <= 25 && col >= 1 && col <= 80; }

// One cell in COLOR at row, col; nothing off the screen. The write
// position goes to the cell after it.
void put_cell(int row, int col, int ch) {
  if (on_screen(row, col)) vf_putc_at(ch, 80 * (row - 1) + col - 1);
  vf_setpos(80 * (row - 1) + col);
}

// A text from row, col in COLOR, padded with blanks to `width`, cut at the
// screen's edge.
void put_text(int row, int col, const char* s, int width = 0) {
  int n = 0;
  for (; s[n] != 0; ++n) put_cell(row, col + n, static_cast<unsigned char>(s[n]));
  for (; n < width; ++n) put_cell(row, col + n, ' ');
}

void put_repeat(int row, int col, int ch, int count) {
  for (int i = 0; i < count; ++i) put_cell(row, col + i, ch);
}

int key() { return core_b(KEY); }
int ikey() { return core_w(IKEY); }
bool alt_held() { return (core_w(IK_CODE) & ZEM_ALT) != 0; }
bool ext_key(int scan) { return ikey() == 0 && core_w(IK_EXT) == scan; }

void bar_colour() { set_attr(opt_mono() ? kMonoBar : core_w(C_BAR)); }

bool status_off() { return core_w(NO_STATUS) != 0 || core_w(NO_BAR) != 0; }

// The box of a pull-down: vf_box when it fits on the screen, otherwise the
// same box cut at the screen's edge, with the same box and window slots.
void pull_box(int row, int col, int width, int height) {
  if (width > 78) width = 78;
  if (col >= 1 && col + width + 1 <= 80 && row >= 1 && row + height + 1 <= 25) {
    vf_box(row, col, width, height);
    return;
  }
  put_cell(row, col, kTopLeft);
  put_repeat(row, col + 1, kHoriz, width);
  put_cell(row, col + width + 1, kTopRight);
  for (int r = row + 1; r <= row + height; ++r) {
    put_cell(r, col, kVert);
    put_repeat(r, col + 1, ' ', width);
    put_cell(r, col + width + 1, kVert);
  }
  put_cell(row + height + 1, col, kBottomLeft);
  put_repeat(row + height + 1, col + 1, kHoriz, width);
  put_cell(row + height + 1, col + width + 1, kBottomRight);
  vf_at(row + 1, col + 1);
  core_w(B_ROW) = core_word(row + 2);
  core_w(B_COL) = core_word(col + 2);
  core_w(B_WIDTH) = core_word(width);
  core_w(B_HEIGHT) = core_word(height);
  core_w(W_ROW) = 1;
  core_w(W_COL) = core_word(col + 2);
}

// The group whose pull-down is drawn: bar_group when it is declared.
bool pull_group_valid() { return opt_group_valid(opt_reg().bar_group); }

// Moves bar_group one group left or right, wrapping round.
void step_group(int by) {
  Registry& r = opt_reg();
  r.bar_group = core_word(r.bar_group + by);
  if (r.bar_group < 1) r.bar_group = r.group_count;
  if (r.bar_group > r.group_count) r.bar_group = 1;
}

}  // namespace

// ==== Drawing ================================================================

void option_bar() {
  Registry& r = opt_reg();
  if (core_w(NO_BAR) != 0) {
    normal();
    return;
  }
  bar_colour();
  vf_at(1, 1);
  vf_blanks(71);
  vf_puts("F1=Help  ");
  for (int g = 1; g <= r.group_count; ++g) bar_item(g, 0);
  normal();
}

// A group that is not declared has no title to draw.
void bar_item(int g, int highlight) {
  Registry& r = opt_reg();
  if (core_w(NO_BAR) != 0 || !opt_group_valid(g)) return;
  if (highlight != 0) {
    set_attr(core_w(C_NORMAL));
  } else {
    set_attr(opt_mono() ? core_w(C_REVERSE) : core_w(C_BAR));
  }
  int col = r.g_col[g] + 1;
  put_cell(1, col, ' ');
  put_text(1, col + 1, r.g_title[g]);
  put_cell(1, r.g_col[g + 1], ' ');
}

void status_alt() {
  Registry& r = opt_reg();
  if (status_off()) {
    normal();
    return;
  }
  bar_colour();
  vf_at(25, 1);
  vf_blanks(57);
  vf_puts("ALT=Select");
  if (core_w(NO_EXIT) != 0) {
    vf_blanks(11);
  } else {
    put_text(25, 68, ", ALT X=Exit   ");  // cut at column 80
  }
  if (opt_valid(r.op)) put_text(25, 1, r.o_text[r.op]);
  normal();
}

void status_esc() {
  if (status_off()) {
    normal();
    return;
  }
  bar_colour();
  vf_at(25, 1);
  vf_blanks(67);
  vf_puts("ESC returns ");
  vf_at(25, 1);
  vf_puts("Select: ");
  vf_cursor(25, 9);
  normal();
}

// A group without options (or none declared) opens an empty pull-down
// that highlights nothing: nop stays on the running option.
void pull_down() {
  Registry& r = opt_reg();
  set_attr(core_w(C_BOX));
  if (r.pull_state == 0) {
    vf_restore_rows();
  } else {
    r.pull_state = 0;
  }
  if (!pull_group_valid()) {
    r.nop = r.op;
    return;
  }
  int g = r.bar_group;
  int first = r.g_first[g], last = r.g_last[g];
  r.nop = first <= last ? core_word(first) : r.op;
  int col = r.g_col[g], width = r.g_width[g];
  pull_box(2, col, width + 2, r.g_lines[g]);
  put_cell(1, col + 1, kTabBar);
  put_cell(2, col + 1, kTabBox);
  put_cell(1, r.g_col[g + 1], kTabBar);
  put_cell(2, r.g_col[g + 1], kTabBox);
  for (int i = first; i <= last; ++i) {
    pull_item(i, i - r.nop);
    if (r.o_flags[i] & 1) {
      set_attr(core_w(C_BOX));
      int row = r.o_line[i] + 1;
      put_cell(row, col, kSepLeft);
      put_repeat(row, col + 1, kSepLine, width + 2);
      put_cell(row, col + width + 3, kSepRight);
    }
  }
}

// An option number that is not declared has no row to draw.
void pull_item(int i, int plain) {
  Registry& r = opt_reg();
  if (!opt_valid(i)) return;
  int g = r.o_group[i];
  int row = r.o_line[i], col = r.g_col[g], width = r.g_width[g];
  set_attr(plain != 0 ? core_w(C_BAR) : core_w(C_PICK));
  put_cell(row, col + 1, ' ');
  put_cell(row, col + 2, ' ');
  put_text(row, col + 3, r.o_text[i], width);
  if (r.o_fkey[i] != 0) {
    put_cell(row, col + width + 1, 'F');
    put_cell(row, col + width + 2, '0' + r.o_fkey[i]);
  }
  set_attr(core_w(C_HOT));
  if (i != r.nop) {
    bright();
    int hot_col = col + 3 + r.o_hotpos[i];
    if (on_screen(row, hot_col)) {
      int cell = 80 * (row - 1) + hot_col - 1;
      put_cell(row, hot_col, scr_video()[cell] & 0xFF);
    }
    set_attr(core_w(C_BAR));
  }
}

// ==== Keyboard loops =========================================================

void bar_select() {
  Registry& r = opt_reg();
  r.bar_group = 1;
  option_bar();
  status_alt();
  status_esc();
  bar_item(r.bar_group, 1);
  for (bool first = true;; first = false) {
    bar_item(r.bar_group, 1);
    next_key(1);
    if (!first && alt_held()) {
      key_bar_open() = 0;
      return;
    }
    if (key() == kEsc) {
      clear_keys();
      core_b(KEY) = kEsc;
      r.nop = r.op;
      bar_item(r.bar_group, 0);
      key_bar_open() = 0;
      return;
    }
    if (ext_key(kLeft)) {
      bar_item(r.bar_group, 0);
      step_group(-1);
    }
    if (ext_key(kRight)) {
      bar_item(r.bar_group, 0);
      step_group(+1);
    }
    if (key() == kEnter || ext_key(kDown)) {
      r.pull_state = 1;
      bar_item(r.bar_group, 0);
      key_bar_open() = 0;
      return;
    }
    vf_cursor(8, 0);
    int scan = core_w(IK_AH_REG);
    for (int g = 1; g <= r.group_count; ++g) {
      int hot = r.g_hot[g];
      if (hot >= 'A' && hot <= 'Z' && scan == kLetterScan[hot - 'A']) {
        bar_item(r.bar_group, 0);
        r.bar_group = core_word(g);
        r.pull_state = core_word(g);
        key_bar_open() = 0;
        return;
      }
    }
    clear_keys();
  }
}

void pull_select() {
  Registry& r = opt_reg();
  key_bar_open() = 0;
  pull_down();
  status_esc();
  // Wait for the release of an ALT still held from the bar (ALT and a group
  // letter); an ALT seen only from now on is a new press.
  while (alt_held()) read_shift();
  for (;;) {
    clear_keys();
    next_key(1);
    if (key() == kEsc) {
      r.nop = r.op;
      clear_keys();
      core_b(KEY) = kEsc;
      return;
    }
    if (alt_held()) {
      r.pull_state = 0;
      key_bar_open() = 1;
      r.nop = r.op;
      return;
    }
    bool has_options = pull_group_valid() && r.g_first[r.bar_group] <= r.g_last[r.bar_group];
    int first = has_options ? r.g_first[r.bar_group] : 0;
    int last = has_options ? r.g_last[r.bar_group] : -1;
    if (has_options && (ext_key(kUp) || ext_key(kDown))) {
      int old = r.nop;
      if (ext_key(kUp)) {
        r.nop = core_word(r.nop == first ? last : r.nop - 1);
      } else {
        r.nop = core_word(r.nop == last ? first : r.nop + 1);
      }
      pull_item(old, 1);
      pull_item(r.nop, 0);
    }
    if (ext_key(kLeft)) {
      step_group(-1);
      pull_down();
    }
    if (ext_key(kRight)) {
      step_group(+1);
      pull_down();
    }
    if (key() == kEnter) {
      if (r.nop == r.op) r.pull_state = 99;
      return;
    }
    for (int i = first; i <= last; ++i) {
      if (static_cast<std::uint8_t>(core_b(KEYU)) == r.o_hot[i]) {
        r.nop = core_word(i);
        if (r.nop == r.op) r.pull_state = 99;
        return;
      }
    }
    int u = core_w(IKEYU);
    if (u >= 'A' && u <= 'Z' && core_w(NO_BEEP) == 0) core_bell();
  }
}

}  // namespace zem
