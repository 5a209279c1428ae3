// Amount field: money amounts in cents, typed calculator-style and shown
// with point, thousands separators and a sign cell.
#include <cstring>

#include "zem/core/internal.h"
#include "zem/entry/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

inline constexpr int kAmountDigits = 9;  // most digits an amount holds
inline constexpr int kAmountCells = 13;  // cells of the amount, sign cell apart

bool extended(int scan) { return core_w(IKEY) == 0 && core_w(IK_EXT) == scan; }

void show_amount() {
  FieldEditor& a = ent_field();
  a.amount_digits[a.amount_count] = a.amount_sign ? '-' : ' ';
  a.amount_digits[a.amount_count + 1] = 0;
  vf_setpos(a.amount_pos);
  put_amount(a.amount_digits);
}

}  // namespace

char* input_amount(int start, const char* text) {
  FieldEditor& a = ent_field();
  a.amount_pos = static_cast<std::int16_t>(vf_pos());
  if (core_w(VMODE) == 7) {
    normal();
    bright();
  } else {
    set_attr(core_w(C_INPUT));
  }
  std::memset(a.amount_digits, 0, sizeof a.amount_digits);
  a.amount_count = 0;
  a.amount_sign = false;
  if (start != 0 && text != nullptr) {
    for (const char* s = text; *s; ++s) {
      if (*s >= '0' && *s <= '9' && a.amount_count < kAmountDigits)
        a.amount_digits[a.amount_count++] = *s;
      if (*s == '-') a.amount_sign = true;
    }
  }
  for (;;) {
    show_amount();
    const int cents_cell = a.amount_pos + 12;
    vf_cursor_pos(cents_cell);
    vf_setpos(cents_cell);
    wait_key();
    if (extended(ZEM_SCAN_UP) || extended(ZEM_SCAN_DOWN) || core_b(KEY) == core_b(CLEAR_KEY)) {
      a.amount_digits[0] = 0;
      normal();
      show_amount();
      return a.amount_digits;
    }
    if (core_w(IKEY) == 32 && a.amount_count == 0) setb(KEY, 13);
    if (core_b(KEY) == 13) {
      normal();
      show_amount();
      return a.amount_digits;
    }
    if (extended(ZEM_SCAN_LEFT) || extended(ZEM_SCAN_RIGHT)) setb(KEY, 8);
    if (core_b(KEY) == 8 && a.amount_count > 0) {
      --a.amount_count;
      continue;
    }
    int ch = core_w(IKEY);
    if (ch == ' ') ch = '0';
    if (ch == '0' && a.amount_count == 0) continue;  // no leading zero
    if (ch >= '0' && ch <= '9') {
      if (a.amount_count < kAmountDigits) a.amount_digits[a.amount_count++] = static_cast<char>(ch);
    } else if (ch == '-') {
      a.amount_sign = true;
    } else if (ch == '+') {
      a.amount_sign = false;
    }
  }
}

void put_amount(const char* text) {
  if (text == nullptr) text = "";
  // The digits from the last one backwards; more than fill the cells are
  // never shown, so only those are kept.
  char digits[10];
  int count = 0;
  bool negative = false;
  for (int i = slen(text) - 1; i >= 0; --i) {
    const char c = text[i];
    if (c >= '0' && c <= '9' && count < static_cast<int>(sizeof digits)) digits[count++] = c;
    if (c == '-') negative = true;
  }
  // The picture from the right: cents, point, integer digits grouped by
  // three. A text of more than 10 digits shows its last ones.
  char cells[kAmountCells];
  std::memset(cells, ' ', sizeof cells);
  int at = kAmountCells - 1;
  cells[at--] = count > 0 ? digits[0] : '0';
  cells[at--] = count > 1 ? digits[1] : '0';
  cells[at--] = '.';
  for (int i = 2; i < count && at >= 0; ++i) {
    if (i > 2 && (i - 2) % 3 == 0) cells[at--] = ',';
    if (at >= 0) cells[at--] = digits[i];
  }
  for (char c : cells) vf_putc(static_cast<unsigned char>(c));
  if (negative)
    vf_putc('-');
  else
    vf_space();
}

void form_amount(int row, int col, const char* label, char* buf, int in_row, int in_col) {
  ent_begin_label(row, col, label, in_row, in_col);
  const FieldEditor& form = ent_field();
  vf_setpos(form.input_pos);
  if (core_w(FIRST_FIELD) == 999) {
    put_amount(buf);
    bump(FIELD);
    return;
  }
  vf_setpos(form.input_pos);
  char* edited = input_amount(1, buf);
  vf_setpos(form.label_pos);
  vf_puts(label ? label : "");
  if (core_b(KEY) == core_b(CLEAR_KEY)) {
    buf[0] = 0;
    edited[0] = 0;
  }
  if (edited[0] != 0 && core_b(KEY) == 13) scopy(edited, buf);
  vf_setpos(form.input_pos);
  put_amount(buf);
  core_w(FIELD) = core_word(core_w(FIELD) + (ent_key_up() ? -1 : 1));
}

}  // namespace zem
