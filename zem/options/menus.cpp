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

// The screen shows `text` on row 1 from column `col` (as far as the screen
// goes).
bool row1_shows(int col, const char* text) {
  const Cell* cells = scr_video();
  for (int i = 0; text[i] != 0 && col + i <= 80; ++i) {
    if (col + i < 1 || (cells[col + i - 1] & 0xFF) != static_cast<unsigned char>(text[i]))
      return false;
  }
  return true;
}

// What a pointer report is over while a pull-down is open.
enum class Over { Nothing, Option, Box, Title, Help, Bar, Outside };
struct Hit {
  Over over = Over::Outside;
  int n = 0;  // the option or the group
};

Hit pull_hit(const PointerEvent& e) {
  Registry& r = opt_reg();
  if (e.row == 1) {
    if (int g = bar_title_at(e.row, e.col)) return {Over::Title, g};
    if (bar_help_at(e.row, e.col)) return {Over::Help, 0};
    return {Over::Bar, 0};
  }
  if (!pull_group_valid() || e.row == 0) return {Over::Outside, 0};
  int g = r.bar_group, col = r.g_col[g], width = r.g_width[g];
  int right = col + width + 3, bottom = 3 + r.g_lines[g];
  if (e.row < 2 || e.row > bottom || e.col < col || e.col > right) return {Over::Outside, 0};
  if (e.col > col && e.col < right) {
    for (int i = r.g_first[g]; i <= r.g_last[g]; ++i) {
      if (r.o_line[i] == e.row) return {Over::Option, i};
    }
  }
  return {Over::Box, 0};
}

// The highlight moves to option i as the arrows would move it there.
void pull_move_to(int i) {
  Registry& r = opt_reg();
  if (i == r.nop) return;
  int old = r.nop;
  r.nop = core_word(i);
  pull_item(old, 1);
  pull_item(r.nop, 0);
}

}  // namespace

int bar_title_at(int row, int col) {
  Registry& r = opt_reg();
  if (row != 1 || core_w(NO_BAR) != 0) return 0;
  for (int g = 1; g <= r.group_count; ++g) {
    if (col >= r.g_col[g] + 1 && col <= r.g_col[g + 1] && row1_shows(r.g_col[g] + 2, r.g_title[g]))
      return g;
  }
  return 0;
}

bool bar_help_at(int row, int col) {
  return row == 1 && col >= 72 && col <= 78 && core_w(NO_BAR) == 0 && row1_shows(72, "F1=Help");
}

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

void bar_select() { bar_run(0); }

void bar_run(int clicked) {
  Registry& r = opt_reg();
  r.bar_group = 1;
  option_bar();
  status_alt();
  status_esc();
  bar_item(r.bar_group, 1);
  for (bool first = true;;) {
    if (clicked == 0) {
      bar_item(r.bar_group, 1);
      next_input(1);
    }
    if (const PointerEvent* e = mouse_event(); e != nullptr || clicked != 0) {
      // A click on a title: the arrows to it and Enter; outside the bar: ESC.
      int g = clicked != 0 ? clicked : e->pressed() ? bar_title_at(e->row, e->col) : 0;
      clicked = 0;
      if (g != 0) {
        bar_item(r.bar_group, 0);
        r.bar_group = core_word(g);
        r.pull_state = 1;
        key_bar_open() = 0;
        return;
      }
      if (e->pressed() && e->row != 1) {
        clear_keys();
        core_b(KEY) = kEsc;
        r.nop = r.op;
        bar_item(r.bar_group, 0);
        key_bar_open() = 0;
        return;
      }
      mouse_unused();  // no key: the next one may still be the first
      continue;
    }
    if (!first && alt_held()) {
      key_bar_open() = 0;
      return;
    }
    first = false;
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

namespace {

enum class PullAct { Nothing, Moved, Pick, Escape };

// A pointer report in an open pull-down: a press or a drag over an option
// moves the highlight there, a release over one picks it (as Enter); over
// another group's title the pull-down changes as the arrows change it; the
// wheel over the box steps as the arrows, wrapping; a press outside the bar
// and the box, or a release there, closes it as ESC.
PullAct pull_pointer(const PointerEvent& e) {
  Registry& r = opt_reg();
  const Hit h = pull_hit(e);
  const bool has_options = pull_group_valid() && r.g_first[r.bar_group] <= r.g_last[r.bar_group];
  if (e.wheel != 0 && has_options && (h.over == Over::Option || h.over == Over::Box)) {
    int first = r.g_first[r.bar_group], last = r.g_last[r.bar_group];
    int steps = e.wheel < 0 ? -e.wheel : e.wheel;
    steps %= last - first + 1;  // whole turns come back to where they began
    int to = r.nop;
    for (int s = 0; s < steps; ++s) {
      if (e.wheel > 0) {
        to = to == first ? last : to - 1;
      } else {
        to = to == last ? first : to + 1;
      }
    }
    pull_move_to(to);
    return PullAct::Moved;
  }
  if (e.pressed() || e.dragged()) {
    if (h.over == Over::Title && h.n != r.bar_group) {
      r.bar_group = core_word(h.n);
      pull_down();
      return PullAct::Moved;
    }
    if (h.over == Over::Option) {
      pull_move_to(h.n);
      return PullAct::Moved;
    }
    if (e.pressed() && h.over == Over::Outside) return PullAct::Escape;
    return PullAct::Nothing;
  }
  if (e.released()) {
    if (h.over == Over::Option) {
      pull_move_to(h.n);
      return PullAct::Pick;
    }
    if (h.over == Over::Outside) return PullAct::Escape;
  }
  return PullAct::Nothing;
}

}  // namespace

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
    next_input(1);
    if (const PointerEvent* e = mouse_event()) {
      switch (pull_pointer(*e)) {
        case PullAct::Escape:
          r.nop = r.op;
          clear_keys();
          core_b(KEY) = kEsc;
          return;
        case PullAct::Pick:
          if (r.nop == r.op) r.pull_state = 99;
          return;
        case PullAct::Nothing:
          mouse_unused();
          break;
        case PullAct::Moved:
          break;
      }
      continue;
    }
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
