// Form fields and field sequencing: labelled fields kept in the caller's
// buffers and chained by field number through FIELD, FIRST_FIELD,
// LAST_FIELD and FIRST_PASS.
#include "zem/core/internal.h"
#include "zem/entry/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

inline constexpr int kFirstPassMark = 999;  // FIRST_FIELD during the first pass

const char* or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// The input cell is measured first and the label written last, so that the write position ends
// behind the label, where the in_row below 1 case picks it up.
void ent_begin_label(int row, int col, const char* label, int in_row, int in_col) {
  vf_at(in_row, in_col);
  ent_field().input_pos = static_cast<std::int16_t>(vf_pos());
  vf_at(row, col);
  ent_field().label_pos = static_cast<std::int16_t>(vf_pos());
  if (core_w(FIRST_PASS) == 0) bright();
  vf_puts(or_empty(label));
  if (in_row < 1) ent_field().input_pos = static_cast<std::int16_t>(vf_pos() + 1);
}

// ==== Sequencing ==========================================================

void form_begin() {
  // With the mark in FIRST_FIELD, field_show only draws each field and bumps FIELD, so counting
  // from 1 leaves FIELD one past the last field drawn.
  core_w(FIRST_PASS) = 1;
  core_w(FIRST_FIELD) = kFirstPassMark;
  core_w(FIELD) = 1;
}

int field_is(int n) { return core_w(FIELD) == core_word(n) ? 1 : 0; }

void form_next(int first) {
  if (core_w(FIRST_PASS) != 0) {
    core_w(FIRST_PASS) = 0;
    core_w(FIRST_FIELD) = core_word(first);
    // Taken before FIELD is overwritten: five fields drawn leave FIELD at 6, so LAST_FIELD becomes
    // 5.
    core_w(LAST_FIELD) = core_word(core_w(FIELD) - 1);
    core_w(FIELD) = core_word(first);
  }
  field_wrap();
}

// With five fields, Up on field 1 gives 0 and stays on 1, while going on from field 5 gives 6 and
// returns to FIRST_FIELD.
void field_wrap() {
  if (core_w(FIELD) < 1) core_w(FIELD) = 1;
  if (core_w(FIELD) > core_w(LAST_FIELD)) core_w(FIELD) = core_w(FIRST_FIELD);
}

void bump(int n) { set(n, get(n) + 1); }

// ==== Field routines ======================================================

void field_begin(int row, int col, const char* label, char* /*buf*/, int width, int in_row,
                 int in_col) {
  ent_field().field_width = static_cast<std::int16_t>(ent_clamp_width(width, kFieldMax));
  ent_begin_label(row, col, label, in_row, in_col);
}

// Returns 1 when the first pass has drawn the field and nothing is to be edited, 0 when the
// blanked input area is ready for typing.
int field_show(char* buf) {
  vf_setpos(ent_field().input_pos);
  if (core_w(FIRST_FIELD) == kFirstPassMark) {
    ent_put_text(or_empty(buf));
    bump(FIELD);
    return 1;
  }
  set_attr(core_w(C_INPUT));
  vf_blanks(ent_field().field_width);
  vf_setpos(ent_field().input_pos);
  return 0;
}

void field_end(const char* label, char* buf) {
  const FieldEditor& f = ent_field();
  vf_setpos(ent_field().label_pos);
  normal();
  vf_puts(or_empty(label));
  const int key = core_b(KEY);
  if (key == core_b(CLEAR_KEY)) buf[0] = 0;
  core_w(FIELD) = core_word(core_w(FIELD) + (ent_key_up() ? -1 : 1));
  // The editor finishes on Enter or on the character that fills the width. An arrow leaves
  // field_count at 0, as does Enter on an empty field, and buf then keeps its old text.
  const bool accepted = key == 13 || (f.field_count >= f.field_width && key >= 32 && key <= 126);
  // Number text comes right-aligned, 42 in width 5 as three blanks and 42, so buf needs room for
  // width characters and the closing zero.
  if (f.field_count != 0 && accepted) scopy(f.field_text, buf);
  vf_setpos(ent_field().input_pos);
  ent_put_text(buf);
}

void form_text(int row, int col, const char* label, char* buf, int width, int in_row, int in_col) {
  width = ent_clamp_width(width, kFieldMax);
  field_begin(row, col, label, buf, width, in_row, in_col);
  if (field_show(buf)) return;
  vf_setpos(ent_field().input_pos);
  input_field(width);
  field_end(label, buf);
}

void form_int(int row, int col, const char* label, char* buf, int width, int lo, int hi, int in_row,
              int in_col) {
  // Clamped here because field_begin allows up to 80 cells: a width of 20 would otherwise blank 20
  // cells for a 14-cell editor.
  width = ent_clamp_width(width, kNumberMax);
  field_begin(row, col, label, buf, width, in_row, in_col);
  if (field_show(buf)) return;
  vf_setpos(ent_field().input_pos);
  input_int(width, lo, hi);
  field_end(label, buf);
}

// Limits are compared as unsigned 32-bit values, and unlike form_int this leaves the NUMBER slot
// alone.
void form_long(int row, int col, const char* label, char* buf, int width, long lo, long hi,
               int in_row, int in_col) {
  width = ent_clamp_width(width, kNumberMax);
  field_begin(row, col, label, buf, width, in_row, in_col);
  if (field_show(buf)) return;
  vf_setpos(ent_field().input_pos);
  input_long(width, lo, hi);
  field_end(label, buf);
}

}  // namespace zem
