// Data entry, internal: the state of the field being edited, shared by the
// field editor, the form fields and the amount field.
#pragma once

#include <cstdint>

namespace zem {

struct FieldEditor {
  // field_pad lies directly in front of field_buf in one array.
  char area[14 + 82];
  char* field_text = area + 14;  // into area; the empty text at first
  std::int16_t field_count;
  std::int16_t field_width;
  std::int16_t field_pos;
  std::int16_t field_type;  // 2 integer, 3 long, other text
  bool field_reset;
  std::uint16_t int_lo, int_hi;
  std::uint32_t long_lo, long_hi;
  // The current form field.
  std::int16_t label_pos;  // first cell of the label
  std::int16_t input_pos;  // first cell of the input area
  // The amount editor.
  char amount_digits[14];     // the digits, the sign character, a zero
  std::int16_t amount_count;  // digits held, 0..9
  bool amount_sign;           // the amount is negative
  std::int16_t amount_pos;    // first cell of the amount field
};
inline constexpr int kFieldPad = 14;
inline constexpr int kFieldBuf = 82;
inline constexpr int kFieldMax = 80;   // widest text field
inline constexpr int kNumberMax = 14;  // widest integer or long field

// The one field editor, owned by entry/field.cpp.
FieldEditor& ent_field();
inline char* ent_field_pad() { return ent_field().area; }
inline char* ent_field_buf() { return ent_field().area + kFieldPad; }

// Clamps a field width to 1..max.
inline int ent_clamp_width(int width, int max) { return width < 1 ? 1 : width > max ? max : width; }

// Writes s cell by cell from the write position with vf_putc: no wrap to
// the top-left cell, cells past the screen show nothing.
void ent_put_text(const char* s);

// Places and writes a form label (bright unless in the first pass) and
// sets label_pos and input_pos; in_row below 1 puts the input area at the
// second column behind the label.
void ent_begin_label(int row, int col, const char* label, int in_row, int in_col);

// The last key was the Up arrow.
bool ent_key_up();

}  // namespace zem
