// Data entry, internal: the field editor's state shared with form fields.
#pragma once

#include <cstdint>

namespace zem {

struct FieldEditor {
  // field_pad lies directly in front of field_buf in one array.
  char area[14 + 82];
  char* field_text;         // into area
  std::int16_t field_count;
  std::int16_t field_width;
  std::int16_t field_pos;
  std::int16_t field_type;  // 2 integer, 3 long, other text
  bool field_reset;
  std::uint16_t int_lo, int_hi;
  std::uint32_t long_lo, long_hi;
};
inline constexpr int kFieldPad = 14;
inline constexpr int kFieldBuf = 82;

// The one field editor, owned by entry/field.cpp.
FieldEditor& ent_field();
inline char* ent_field_pad() { return ent_field().area; }
inline char* ent_field_buf() { return ent_field().area + kFieldPad; }

}  // namespace zem
